/*
 * Carries a dialog from initialisation to its result. DoModal initialises, then hands the dialog
 * to the prompt handler, and EndDialog finishes that run through QDialog::done. Create registers
 * and shows a modeless dialog, whose EndDialog goes through DestroyWindow to unregister, announce
 * and delete it. Clicks, Qt's accept and reject, and window messages meet in OnOK and OnCancel;
 * m_open tells running code whether the dialog has ended.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/PromptHandler.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/UiContext.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace platform {

namespace {

// UI thread only.
std::unordered_map<std::string, Dialog*>& ModelessDialogs()
{
    static std::unordered_map<std::string, Dialog*> dialogs;
    return dialogs;
}

} // namespace

Dialog* FindModelessDialog(const std::string& key)
{
    auto it = ModelessDialogs().find(key);
    return it == ModelessDialogs().end() ? nullptr : it->second;
}

void RegisterModelessDialog(const std::string& key, Dialog* dialog)
{
    ModelessDialogs()[key] = dialog;
}

void UnregisterModelessDialog(const std::string& key, Dialog* dialog)
{
    auto it = ModelessDialogs().find(key);
    // A closed dialog unregisters again in its destructor, when a new one may hold the key;
    // comparing pointers keeps that newer entry.
    if (it != ModelessDialogs().end() && it->second == dialog)
        ModelessDialogs().erase(it);
}

Dialog::Dialog(int templateId, QWidget* parent, const TextCatalog& texts)
    : QDialog(parent), ControlSite(this, templateId, texts), m_destroyedId(templateId)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (const char* caption = texts.FindDialogText(static_cast<std::uint32_t>(templateId), 0))
        setWindowTitle(QString::fromUtf8(caption));
    m_handle =
        CreateWindowHandle(this, [this](std::uint32_t msg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
            // Handlers set with OnMessage come first, so one for WM_COMMAND or WM_CLOSE replaces
            // the built-in answer.
            if (auto it = m_messages.find(msg); it != m_messages.end() && it->second)
                return it->second(wParam, lParam);
            if (msg == WM_COMMAND) {
                Click(static_cast<int>(wParam & 0xFFFF));
                return 0;
            }
            if (msg == WM_CLOSE) {
                // On a visible dialog QDialog's close event calls reject(), which leads to
                // OnCancel.
                close();
                return 0;
            }
            return 0;
        });
}

Dialog::~Dialog()
{
    if (m_modeless) {
        UnregisterModelessDialog(m_modelessKey, this);
        // Deleted with its parent rather than closed: the main window still hears of it.
        if (!m_announced)
            Announce();
    }
    // The handle's callback captures this, so it must not outlive the dialog.
    DestroyWindowHandle(m_handle);
}

int Dialog::DoModal()
{
    m_modeless = false;
    if (!parentWidget()) {
        QWidget* owner = DefaultPromptParent();
        // Passing the flags keeps the dialog a window; setParent without them would make it an
        // embedded child.
        if (owner && owner != this)
            setParent(owner, windowFlags());
    }
    // Nobody is there to answer while the program ends on a signal.
    if (PromptsEnded()) {
        m_result = IDCANCEL;
        return m_result;
    }
    m_result = 0;
    // Set before InitDialog, so that an EndDialog during initialisation can clear it for the check
    // below.
    m_open = true;
    InitDialog();
    // An initialisation that ended the dialog (no board to edit, say) never shows it.
    if (!m_open)
        return m_result;
    const int result = CurrentPromptHandler().RunModal(*this);
    m_open = false;
    return result;
}

bool Dialog::Create()
{
    m_modeless = true;
    m_open = true;
    m_result = 0;
    if (!m_modelessKey.empty())
        RegisterModelessDialog(m_modelessKey, this);
    InitDialog();
    show();
    return true;
}

void Dialog::InitDialog()
{
    NotifyBlocker blocker(*this);
    // False means the override chose the focus itself.
    if (!OnInitDialog())
        return;
    for (const auto& [id, control] : Controls()) {
        // The dialog is not shown yet, so isVisible() would be false here; isVisibleTo asks
        // whether the control will show with it.
        if ((control->focusPolicy() & Qt::TabFocus) && control->isEnabled() && control->isVisibleTo(this) &&
            !qobject_cast<QLabel*>(control)) {
            control->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

bool Dialog::OnHelpInfo()
{
    return false;
}

void Dialog::EndDialog(int result)
{
    m_result = result;
    if (m_modeless) {
        DestroyWindow();
        return;
    }
    m_open = false;
    QDialog::done(result);
}

void Dialog::DestroyWindow()
{
    // Stops a second call, say from a reaction to the announcement, from announcing and deleting
    // twice.
    if (m_destroying)
        return;
    m_destroying = true;
    m_open = false;
    hide();
    UnregisterModelessDialog(m_modelessKey, this);
    Announce();
    // A handler that pumps messages could have the deferred delete run beneath it, so deletion
    // then waits for OnHandlersReturned.
    if (HandlerRunning())
        m_deletePending = true;
    else
        deleteLater();
}

void Dialog::OnHandlersReturned()
{
    if (m_deletePending) {
        m_deletePending = false;
        deleteLater();
    }
}

void Dialog::Announce()
{
    // Set before sending, so the destructor does not announce again.
    m_announced = true;
    if (const std::uint32_t message = DialogDestroyedMessage())
        SendMessage(MainWindowHandle(), message, static_cast<uintptr_t>(m_destroyedId), 0);
}

void Dialog::OnMessage(std::uint32_t message, std::function<intptr_t(uintptr_t, intptr_t)> handler)
{
    m_messages[message] = std::move(handler);
}

QPushButton* Dialog::AddButton(int id, bool isDefault)
{
    auto* button = Add<QPushButton>(id);
    // Qt makes a dialog's buttons auto-default, which would let a focused button take Enter from
    // the default one.
    button->setAutoDefault(false);
    if (isDefault)
        button->setDefault(true);
    return button;
}

QBoxLayout* Dialog::ButtonRow(std::initializer_list<int> ids, int defaultId)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (int id : ids)
        row->addWidget(AddButton(id, id == defaultId));
    return row;
}

bool Dialog::OnCommand(int id)
{
    // A true result here for IDOK or IDCANCEL keeps OnOK or OnCancel from running.
    if (ControlSite::OnCommand(id))
        return true;
    if (id == IDOK) {
        RunGuarded([this] { OnOK(); });
        return true;
    }
    if (id == IDCANCEL) {
        RunGuarded([this] { OnCancel(); });
        return true;
    }
    return false;
}

void Dialog::accept()
{
    RunGuarded([this] { OnOK(); });
}

void Dialog::reject()
{
    // Esc arrives here too; QDialog::reject would close without asking OnCancel.
    RunGuarded([this] { OnCancel(); });
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        OnHelpInfo();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace platform
