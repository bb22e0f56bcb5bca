#pragma once

#include "platform/Export.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertyPage.h"

#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace platform {

// A property sheet (tabs; OK, Cancel, Apply) or, after SetWizardMode, a wizard (Back, Next or
// Finish, Cancel). It holds its pages without owning them: pages are usually members of the
// sheet class or of its caller. Pages rely on the fixed order of their notifications, see
// README.md. DoModal returns IDOK, IDCANCEL or ID_WIZFINISH.
class KORVEL_API PropertySheet : public Dialog
{
    Q_OBJECT
public:
    // id: the sheet's own number (its dialog texts and the id a modeless sheet announces).
    explicit PropertySheet(std::string caption, QWidget* parent = nullptr, int startPage = 0, int id = 0,
                           const TextCatalog& texts = ProgramTexts());
    ~PropertySheet() override;

    void AddPage(PropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    PropertyPage* GetPage(int index) const;
    int GetPageIndex(const PropertyPage* page) const;
    PropertyPage* GetActivePage() const { return GetPage(m_active); }
    int GetActiveIndex() const { return m_active; }
    // As a click on the page's tab: the active page must let go first.
    bool SetActivePage(int index);

    // Before DoModal.
    void SetStartPage(int index) { m_startPage = index; }
    void SetWizardMode() { m_wizard = true; }
    bool IsWizard() const { return m_wizard; }
    // Wizard with a header strip (each page's title and subtitle) and a watermark beside the
    // pages that hide the header; before DoModal.
    void SetWizard97(QPixmap watermark, QPixmap header);
    // Finish stands beside Next on every page, enabled by PSWIZB_FINISH.
    void SetHasFinish(bool on = true) { m_hasFinish = on; }
    bool HasFinish() const { return m_hasFinish; }
    // A Help button (ID_HELP) in the button row; OnCommand(ID_HELP) is the sheet's to answer.
    void SetHelpButton(bool on = true) { m_helpButton = on; }
    // What the wizard shows now.
    bool HeaderShown() const;
    bool WatermarkShown() const;
    std::string HeaderTitleText() const;
    std::string HeaderSubtitleText() const;

    void SetWizardButtons(std::uint32_t flags);
    std::uint32_t WizardButtons() const { return m_wizardButtons; }

    // One button of the caller's own (a wizard's Report..., say) in the button row, left of Back
    // with Back's size and 10 units between them, hidden until the caller shows it. Its clicks
    // reach OnCommand(id). One per sheet; a second call returns the first button.
    QPushButton* AddCallerButton(int id, const std::string& text);
    QPushButton* CallerButton() const { return m_callerButton; }

    // Runs a button (ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDOK, IDCANCEL, ID_APPLY_NOW) as a
    // click does, whether it is enabled or not (a worker moves a wizard on past a page that
    // enables no button). PSM_PRESSBUTTON posted to the handle comes here.
    void PressButton(int id);

    bool OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    friend class PropertyPage;
    void Forget(PropertyPage* page);
    void UpdateApplyButton();
    bool Activate(int index, int direction);
    void Show(int index);
    bool ApplyAll();
    void Back();
    void Next();
    void Finish();
    void Apply();
    void TabClicked(int index);

    std::vector<QPointer<PropertyPage>> m_pages;
    void UpdateWizardFrame();

    QTabBar* m_tabs;
    QStackedWidget* m_stack;
    QWidget* m_header;
    QBoxLayout* m_buttonRow;
    QPushButton* m_callerButton = nullptr;
    QLabel* m_headerTitle;
    QLabel* m_headerSubtitle;
    QLabel* m_headerBitmap;
    QLabel* m_watermark;
    bool m_wizard97 = false;
    bool m_hasFinish = false;
    bool m_helpButton = false;
    int m_startPage;
    int m_active = -1;
    bool m_wizard = false;
    std::uint32_t m_wizardButtons = PSWIZB_BACK | PSWIZB_NEXT;
};

} // namespace platform
