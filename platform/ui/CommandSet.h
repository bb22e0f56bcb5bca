#pragma once

#include "platform/Export.h"

#include <QKeySequence>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

class QAction;
class QWidget;

namespace platform {

// Accelerator table rows, in the form the program's key tables are written in: flags, key (a
// virtual-key code with FVIRTKEY, else a character) and command id.
inline constexpr std::uint8_t FVIRTKEY = 0x01;
inline constexpr std::uint8_t FNOINVERT = 0x02;
inline constexpr std::uint8_t FSHIFT = 0x04;
inline constexpr std::uint8_t FCONTROL = 0x08;
inline constexpr std::uint8_t FALT = 0x10;

struct Accelerator
{
    std::uint8_t fVirt;
    std::uint16_t key;
    std::uint32_t cmd;
};

// The key sequence of a row; empty for a key that has no counterpart here.
KORVEL_API QKeySequence AcceleratorKeys(const Accelerator& accel);

// What an update handler decides for a command: enabled, checked (0, 1, 2), its text.
class KORVEL_API CmdUI
{
public:
    explicit CmdUI(std::uint32_t id) : m_nID(id) {}
    void Enable(bool enable = true) { m_enabled = enable; }
    void SetCheck(int check = 1) { m_check = check; }
    void SetText(std::string_view text) { m_text = std::string(text); }

    const std::uint32_t m_nID;
    bool m_enabled = true;
    std::optional<int> m_check;
    std::optional<std::string> m_text;
};

// The commands of a window: one QAction per command id, with its shortcut from the accelerator
// table, its state from its update handler, and one dispatch by id for menus, shortcuts,
// buttons and posted commands alike. Shortcuts act only while the window is active and
// enabled; a key meets its update handler when it is pressed, so a state gone stale since
// the last update neither swallows nor lets through a key.
class KORVEL_API CommandSet : public QObject
{
    Q_OBJECT
public:
    explicit CommandSet(QWidget* window);
    ~CommandSet() override;

    // The action of id, made on first use; text (a menu text, "&Preferences...\tF10") is set
    // when given.
    QAction* Add(std::uint32_t id, std::string_view text = {});
    // Null for an unknown id.
    QAction* Action(std::uint32_t id) const;
    // Gives each row's command its shortcut (several rows of one command: all of them).
    void SetAccelerators(std::span<const Accelerator> table);

    void SetDispatch(std::function<void(std::uint32_t id)> dispatch) { m_dispatch = std::move(dispatch); }
    void OnUpdate(std::uint32_t id, std::function<void(CmdUI&)> handler);
    // Runs the update handler of id (or of every command) into its action.
    void Update(std::uint32_t id);
    void UpdateAll();
    // Updates, then dispatches when enabled. False when disabled or nothing dispatches.
    bool Execute(std::uint32_t id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateShortcuts();

    QWidget* m_window;
    std::unordered_map<std::uint32_t, QAction*> m_actions;
    std::unordered_map<std::uint32_t, std::function<void(CmdUI&)>> m_update;
    std::function<void(std::uint32_t)> m_dispatch;
};

} // namespace platform
