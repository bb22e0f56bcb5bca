/*
 * Builds a set of commands on a window and checks that menu actions, shortcuts and direct calls by
 * id all reach one dispatch function. Accelerator rows supply the shortcuts, and update handlers
 * decide whether a command is enabled or checked. A command's update handler has the last word
 * when the command is run, so a state left over from an earlier update must not decide.
 */
#include "platform/ui/CommandSet.h"

#include "resources/CommandIds.h"
#include "tests/support/WidgetInput.h"

#include <QAction>
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform;

TEST(CommandSet, AcceleratorRowsBecomeShortcuts)
{
    struct Case
    {
        Accelerator accel;
        QKeySequence keys;
    };
    // With FVIRTKEY the number is a virtual key code, otherwise a character: 15 is the control
    // character of Ctrl+O, as "O" is the 15th letter. A code with no matching key gives an empty
    // sequence.
    const Case cases[] = {
        {{FVIRTKEY, 0x79, 1}, QKeySequence(Qt::Key_F10)},
        {{FVIRTKEY | FCONTROL, 0x72, 1}, QKeySequence(Qt::CTRL | Qt::Key_F3)},
        {{FVIRTKEY | FCONTROL | FSHIFT, 'S', 1}, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {{FVIRTKEY | FALT, 0x2E, 1}, QKeySequence(Qt::ALT | Qt::Key_Delete)},
        {{FVIRTKEY, 0x6B, 1}, QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
        {{0, 15, 1}, QKeySequence(Qt::CTRL | Qt::Key_O)}, // the character Ctrl+O
        {{FVIRTKEY, 0xFF, 1}, QKeySequence()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceleratorKeys(c.accel), c.keys) << c.accel.key;
}

TEST(CommandSet, OneDispatchByIdHonouringTheUpdateHandlers)
{
    QWidget window;
    CommandSet commands(&window);
    std::vector<uint32_t> run;
    commands.SetDispatch([&](uint32_t id) { run.push_back(id); });
    const Accelerator table[] = {{FVIRTKEY, 0x79, cmd::ConfigurePreferences},
                                 {FVIRTKEY | FCONTROL, 'O', 57601}};
    commands.Add(cmd::ConfigurePreferences, "&Preferences...\tF10");
    commands.SetAccelerators(table);
    EXPECT_EQ(commands.Action(cmd::ConfigurePreferences)->shortcut(), QKeySequence(Qt::Key_F10));
    // This id was not added by hand; its accelerator row alone created the action.
    EXPECT_EQ(commands.Action(57601)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(commands.Action(cmd::ConfigurePreferences)->text().toStdString(), "&Preferences...\tF10");
    // Qt needs an action to be attached to a widget before its shortcut can fire there.
    EXPECT_TRUE(window.actions().contains(commands.Action(cmd::ConfigurePreferences)));

    bool running = false;
    // The handler captures running by reference, so changing the variable later changes the next
    // answer.
    commands.OnUpdate(57601, [&](CmdUI& ui) {
        ui.Enable(!running);
        ui.SetCheck(running ? 1 : 0);
    });
    commands.Action(cmd::ConfigurePreferences)->trigger();
    EXPECT_TRUE(commands.Execute(57601));
    running = true;
    EXPECT_FALSE(commands.Execute(57601)); // a posted command meets the same update handler
    commands.Action(57601)->trigger();     // disabled: Qt does not trigger it
    EXPECT_TRUE(commands.Action(57601)->isChecked());
    // One run each: the refused call and the disabled trigger left no entry.
    EXPECT_EQ(run, (std::vector<uint32_t>{cmd::ConfigurePreferences, 57601}));
    EXPECT_EQ(commands.Action(4711), nullptr);
}

TEST(CommandSet, AKeyMeetsItsUpdateHandlerWhenPressed)
{
    QWidget window;
    auto* focus = new QWidget(&window);
    focus->setFocusPolicy(Qt::StrongFocus);
    CommandSet commands(&window);
    std::vector<uint32_t> run;
    commands.SetDispatch([&](uint32_t id) { run.push_back(id); });
    const Accelerator table[] = {{FVIRTKEY | FCONTROL, 'S', cmd::FileSaveAs}};
    commands.SetAccelerators(table);
    bool enabled = false;
    commands.OnUpdate(cmd::FileSaveAs, [&](CmdUI& ui) { ui.Enable(enabled); });
    window.show();
    window.activateWindow();
    // Shortcuts only fire in the active window, so the test activates it and sets the focus before
    // sending keys.
    QApplication::setActiveWindow(&window);
    focus->setFocus();

    commands.UpdateAll();
    // Qt ignores the shortcut of a disabled action, so the key below works only if the handler is
    // asked again first.
    ASSERT_FALSE(commands.Action(cmd::FileSaveAs)->isEnabled());
    enabled = true; // the state changed since the last update: the key still works
    EXPECT_TRUE(korvel::test::PressKey(focus, Qt::Key_S, Qt::ControlModifier));
    enabled = false; // and the other way round it is refused
    korvel::test::PressKey(focus, Qt::Key_S, Qt::ControlModifier);
    // A single entry: the first press ran and the second did not.
    EXPECT_EQ(run, (std::vector<uint32_t>{cmd::FileSaveAs}));
}
