#pragma once

#include "platform/Export.h"
#include "platform/Messages.h"
#include "platform/ui/ControlSite.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <unordered_map>

class QBoxLayout;
class QPushButton;

namespace platform {

// The dialog base. A derived dialog creates the controls of its template in its constructor
// (Add<T>(id), laid out with Qt layouts in the template's order), exchanges its value members
// in DoDataExchange, and is used either modally (DoModal, through the prompt layer) or
// modelessly (ShowModeless<T>: one instance per class, deleted when it closes, announcing that
// to the main window with the dialog-destroyed message).
class KORVEL_API Dialog : public QDialog, public ControlSite
{
    Q_OBJECT
public:
    explicit Dialog(int templateId, QWidget* parent = nullptr, const TextCatalog& texts = ProgramTexts());
    ~Dialog() override;

    // Initialises the controls (OnInitDialog) and runs the dialog; its result (IDOK, IDCANCEL,
    // or what EndDialog was given).
    int DoModal();
    // Initialises and shows the dialog without waiting. It deletes itself when it closes;
    // prefer ShowModeless, which also keeps it to one instance.
    bool Create();
    // Modal: ends DoModal with the result. Modeless: closes and destroys the dialog.
    void EndDialog(int result);
    // Modeless: hides the dialog, announces its end and deletes it once control returns to the
    // event loop and no handler of its controls runs any more (one that pumps messages sees
    // IsOpen() false meanwhile and ends early).
    void DestroyWindow();

    bool IsModeless() const { return m_modeless; }
    bool IsOpen() const { return m_open; }
    // What EndDialog was given; 0 while open.
    int Result() const { return m_result; }

    // The handle other threads and plugins post and send to; WM_COMMAND runs OnCommand with
    // the low word of wParam, WM_CLOSE closes, other messages go to their OnMessage handler.
    HWND Handle() const { return m_handle; }
    void OnMessage(std::uint32_t message, std::function<intptr_t(uintptr_t wParam, intptr_t lParam)> handler);

    // A push button registered under id; the default one answers Enter.
    QPushButton* AddButton(int id, bool isDefault = false);
    // A row of buttons aligned right, as dialogs end.
    QBoxLayout* ButtonRow(std::initializer_list<int> ids, int defaultId = IDOK);

    // The id announced when the modeless dialog closes: the template id unless set.
    void SetDestroyedId(int id) { m_destroyedId = id; }
    int DestroyedId() const { return m_destroyedId; }

    // HID_BASE_RESOURCE + template id.
    std::uint32_t HelpContext() const { return HID_BASE_RESOURCE + static_cast<std::uint32_t>(TemplateId()); }

    // The class key of the modeless registry.
    void SetModelessKey(std::string key) { m_modelessKey = std::move(key); }

    bool OnCommand(int id) override;

    // Runs the initialisation again without showing (used by DoModal, Create and tests).
    void InitDialog();

protected:
    // Loads the controls from the members; true gives the first control the focus.
    virtual bool OnInitDialog();
    // Stores the controls; ends with IDOK when every check passed.
    virtual void OnOK();
    virtual void OnCancel();
    // F1; true when help was shown.
    virtual bool OnHelpInfo();

    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void OnHandlersReturned() override;

private:
    void Announce();

    HWND m_handle = nullptr;
    bool m_modeless = false;
    bool m_open = false;
    bool m_destroying = false;
    bool m_announced = false;
    bool m_deletePending = false;
    int m_result = 0;
    int m_destroyedId;
    std::string m_modelessKey;
    std::unordered_map<std::uint32_t, std::function<intptr_t(uintptr_t, intptr_t)>> m_messages;
};

// The open modeless dialog registered under key, or null.
KORVEL_API Dialog* FindModelessDialog(const std::string& key);
KORVEL_API void RegisterModelessDialog(const std::string& key, Dialog* dialog);
KORVEL_API void UnregisterModelessDialog(const std::string& key, Dialog* dialog);

template <class D> D* FindModeless()
{
    return static_cast<D*>(FindModelessDialog(typeid(D).name()));
}

// The one instance of D: an open one is raised and activated, else a new one is made from
// args and shown.
template <class D, class... A> D* ShowModeless(A&&... args)
{
    if (D* open = FindModeless<D>()) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    D* dialog = new D(std::forward<A>(args)...);
    dialog->SetModelessKey(typeid(D).name());
    dialog->Create();
    return dialog;
}

} // namespace platform
