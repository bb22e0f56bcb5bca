#pragma once

#include "platform/Export.h"
#include "platform/ui/ControlSite.h"

#include <QWidget>
#include <string>

namespace platform {

class PropertySheet;

// One page of a PropertySheet: a control site like a dialog (Add<T>(id), DoDataExchange), with
// the page notifications below in the order README.md gives. The defaults store, check and
// apply the page's data, so a page overrides only what it does differently.
class KORVEL_API PropertyPage : public QWidget, public ControlSite
{
    Q_OBJECT
public:
    explicit PropertyPage(int templateId, const TextCatalog& texts = ProgramTexts());
    ~PropertyPage() override;

    // The tab text: the template's caption unless set.
    std::string Caption() const;
    void SetCaption(std::string caption) { m_caption = std::move(caption); }

    PropertySheet* Sheet() const { return m_sheet; }
    // A wizard's header strip: the page's title and subtitle. A page without a header (the
    // welcome and completion pages) shows the sheet's watermark instead.
    void SetHeader(std::string title, std::string subtitle)
    {
        m_headerTitle = std::move(title);
        m_headerSubtitle = std::move(subtitle);
    }
    const std::string& HeaderTitle() const { return m_headerTitle; }
    const std::string& HeaderSubtitle() const { return m_headerSubtitle; }
    void SetHideHeader(bool hide) { m_hideHeader = hide; }
    bool HidesHeader() const { return m_hideHeader; }

    // Enables the sheet's Apply button while any page is modified.
    void SetModified(bool changed = true);
    bool IsModified() const { return m_modified; }
    // OnInitDialog has run since the sheet was opened.
    bool IsCreated() const { return m_created; }

    // Loads the controls (first activation).
    virtual bool OnInitDialog();
    // Each activation; later ones reload the controls. False refuses the page (a wizard then
    // goes on to the next one in the same direction).
    virtual bool OnSetActive();
    // Leaving the page: stores and checks its data; false keeps it.
    virtual bool OnKillActive();
    // OK and Apply, on every page shown so far: OnOK, true. False keeps the sheet open on it.
    virtual bool OnApply();
    virtual void OnOK();
    // Cancel, on every page shown so far: OnCancel.
    virtual void OnReset();
    virtual void OnCancel();
    // Cancel on the active page: false keeps the sheet open.
    virtual bool OnQueryCancel();
    // Wizard buttons: 0 goes to the neighbouring page, -1 stays, a page's template id jumps.
    virtual int OnWizardBack();
    virtual int OnWizardNext();
    // False keeps the wizard open.
    virtual bool OnWizardFinish();

private:
    friend class PropertySheet;
    void Attach(PropertySheet* sheet) { m_sheet = sheet; }
    void Create();
    void Reset();

    PropertySheet* m_sheet = nullptr;
    std::string m_caption;
    std::string m_headerTitle;
    std::string m_headerSubtitle;
    bool m_hideHeader = false;
    bool m_created = false;
    bool m_firstSetActive = true;
    bool m_modified = false;
};

} // namespace platform
