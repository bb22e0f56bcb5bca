/*
 * Ties numeric command ids to QActions of one window, with their shortcuts, state handlers and a
 * common dispatch function. A triggered action goes to Execute, which refreshes the command's
 * state and dispatches it if still enabled. Shortcuts need an earlier refresh, because Qt ignores
 * those of disabled actions: an application-wide event filter updates the commands that have keys
 * before the key is matched. Accelerator tables are translated to Qt key sequences on the way in.
 */
#include "platform/ui/CommandSet.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace platform {

namespace {

// Returns the Qt key for a virtual key code, or 0 when there is no mapping. Keypad keys add
// KeypadModifier to extra, which keeps them apart from the same characters on the main keys.
int VirtualKeyToQt(std::uint16_t vk, Qt::KeyboardModifiers& extra)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return vk; // Qt::Key_A.. and Qt::Key_0.. share the ASCII codes
    // For example, 0x74 is 4 past the start and gives Qt::Key_F5.
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    // 0x65 gives Qt::Key_5 with the keypad modifier.
    if (vk >= 0x60 && vk <= 0x69) {
        extra |= Qt::KeypadModifier;
        return Qt::Key_0 + (vk - 0x60);
    }
    switch (vk) {
    case 0x03: // VK_CANCEL: Ctrl+Break
    case 0x13:
        return Qt::Key_Pause;
    case 0x08:
        return Qt::Key_Backspace;
    case 0x09:
        return Qt::Key_Tab;
    case 0x0D:
        return Qt::Key_Return;
    case 0x1B:
        return Qt::Key_Escape;
    case 0x20:
        return Qt::Key_Space;
    case 0x21:
        return Qt::Key_PageUp;
    case 0x22:
        return Qt::Key_PageDown;
    case 0x23:
        return Qt::Key_End;
    case 0x24:
        return Qt::Key_Home;
    case 0x25:
        return Qt::Key_Left;
    case 0x26:
        return Qt::Key_Up;
    case 0x27:
        return Qt::Key_Right;
    case 0x28:
        return Qt::Key_Down;
    case 0x2D:
        return Qt::Key_Insert;
    case 0x2E:
        return Qt::Key_Delete;
    case 0x6A:
        extra |= Qt::KeypadModifier;
        return Qt::Key_Asterisk;
    case 0x6B:
        extra |= Qt::KeypadModifier;
        return Qt::Key_Plus;
    case 0x6D:
        extra |= Qt::KeypadModifier;
        return Qt::Key_Minus;
    case 0x6E:
        extra |= Qt::KeypadModifier;
        return Qt::Key_Period;
    case 0x6F:
        extra |= Qt::KeypadModifier;
        return Qt::Key_Slash;
    case 0xBB:
        return Qt::Key_Plus;
    case 0xBC:
        return Qt::Key_Comma;
    case 0xBD:
        return Qt::Key_Minus;
    case 0xBE:
        return Qt::Key_Period;
    default:
        return 0;
    }
}

} // namespace

QKeySequence AcceleratorKeys(const Accelerator& accel)
{
    Qt::KeyboardModifiers modifiers;
    int key = 0;
    if (accel.fVirt & FVIRTKEY) {
        key = VirtualKeyToQt(accel.key, modifiers);
        if (accel.fVirt & FSHIFT)
            modifiers |= Qt::ShiftModifier;
        if (accel.fVirt & FCONTROL)
            modifiers |= Qt::ControlModifier;
        if (accel.fVirt & FALT)
            modifiers |= Qt::AltModifier;
    } else if (accel.key >= 1 && accel.key <= 26) {
        // For example, 3 gives 'A' + 3 - 1 = 'C', so the sequence is Ctrl+C.
        key = 'A' + accel.key - 1; // a control character: Ctrl + letter
        modifiers |= Qt::ControlModifier;
    } else {
        // Qt's letter keys have the codes of the capitals, so 'a' must become 'A' to match
        // Qt::Key_A.
        key = QChar(accel.key).toUpper().unicode();
    }
    // An empty sequence tells SetAccelerators to skip the entry.
    if (key == 0)
        return {};
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

CommandSet::CommandSet(QWidget* window) : QObject(window), m_window(window)
{
    // The key's override query reaches the focus widget just before the shortcut map looks
    // for an enabled shortcut: the moment to bring the states up to date.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

// Qt drops the application's event filter when this object goes, and the window owns the actions,
// so nothing is released by hand.
CommandSet::~CommandSet() = default;

QAction* CommandSet::Add(std::uint32_t id, std::string_view text)
{
    // A reference into the map: a new id inserts a null entry that is filled in below, and a known
    // id gets its existing action back, so that repeated calls neither duplicate it nor connect it
    // twice.
    QAction*& action = m_actions[id];
    if (!action) {
        action = new QAction(m_window);
        action->setData(id);
        action->setShortcutContext(Qt::WindowShortcut);
        m_window->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    }
    // Empty text leaves the present text alone, which lets SetAccelerators and OnUpdate call this
    // just to make sure the action exists.
    if (!text.empty())
        action->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return action;
}

QAction* CommandSet::Action(std::uint32_t id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CommandSet::SetAccelerators(std::span<const Accelerator> table)
{
    // Gathered per command first, because setShortcuts replaces the whole list: two entries for
    // one command must arrive together. Their table order is kept, and Qt treats the first as the
    // primary shortcut.
    std::unordered_map<std::uint32_t, QList<QKeySequence>> keys;
    for (const Accelerator& a : table)
        if (QKeySequence k = AcceleratorKeys(a); !k.isEmpty())
            keys[a.cmd].append(k);
    for (auto& [id, list] : keys)
        Add(id)->setShortcuts(list);
}

void CommandSet::OnUpdate(std::uint32_t id, std::function<void(CmdUI&)> handler)
{
    // Update does nothing for an id without an action, so one is created along with the handler.
    Add(id);
    m_update[id] = std::move(handler);
}

void CommandSet::Update(std::uint32_t id)
{
    QAction* action = Action(id);
    auto it = m_update.find(id);
    if (!action || it == m_update.end() || !it->second)
        return;
    // A new CmdUI for each run, so nothing carries over from the previous one. The enabled state
    // is applied every time; check mark and text change only if the handler set them.
    CmdUI ui(id);
    it->second(ui);
    action->setEnabled(ui.m_enabled);
    if (ui.m_check) {
        action->setCheckable(true);
        // Any non-zero check value shows as checked.
        action->setChecked(*ui.m_check != 0);
    }
    if (ui.m_text)
        action->setText(QString::fromStdString(*ui.m_text));
}

void CommandSet::UpdateAll()
{
    for (auto& [id, handler] : m_update)
        Update(id);
}

bool CommandSet::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of the application's objects, so it narrows them to key queries
    // inside this window; other top-level windows are left out. The isWidgetType test is what
    // makes the static_cast valid.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == m_window)
        UpdateShortcuts();
    return QObject::eventFilter(watched, event);
}

void CommandSet::UpdateShortcuts()
{
    // This runs during key handling, so commands without a shortcut are passed over; UpdateAll or
    // Execute refreshes them.
    for (auto& [id, action] : m_actions)
        if (!action->shortcuts().isEmpty())
            Update(id);
}

bool CommandSet::Execute(std::uint32_t id)
{
    // The state may have changed since the last refresh, so it is brought up to date before the
    // enabled test. An id without an action skips that test and is still dispatched.
    Update(id);
    if (QAction* action = Action(id); action && !action->isEnabled())
        return false;
    if (!m_dispatch)
        return false;
    m_dispatch(id);
    return true;
}

} // namespace platform
