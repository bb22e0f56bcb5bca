/*
 * Runs an acquisition to a file twice through the main window's command, with a simulated system
 * and scripted answers in place of a user. Each script is queued before the command starts,
 * because the dialogs are modal and the call returns only when they are done. The first run ends
 * in a report and its file is read back; the second starts from the values the first one left in
 * the settings and ends in the file browser.
 */
#include "acquisition/StateMachine.h"
#include "acquisition/ui/StreamDlg.h"
#include "board/BoardSystem.h"
#include "board/CaptureFileHeader.h"
#include "core/Config.h"
#include "core/Global.h"
#include "files/ui/ViewDlg.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/MainWindowCommands.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using korvel::test::ScriptedPrompts;

class AcquireToFileCommandTest : public korvel::test::SimulatedMainWindowFixture
{
protected:
    // Set in the constructor, so it holds before the test body creates the window.
    AcquireToFileCommandTest() { config().ShowDemoDlg = false; }
};

// Tools > Acquire To File on the main window: the dialog by control id, the run with its progress
// window, the file and the report; the dialog's values are kept for the next time.
TEST_F(AcquireToFileCommandTest, TheDialogsChoicesRunAndAreKept)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    EXPECT_FALSE(dlg.MainCommands().Router().IsStandIn(cmd::ToolsAcquireToFile));
    const std::string folder = (home.Root() / "captures").string();
    std::filesystem::create_directories(folder);
    CConfig& c = config();
    // Preset so that the check after the run can show that the user's transfer method is the same
    // as before.
    c.TransferMethod = 1;
    ScriptedPrompts prompts;
    prompts.Dialog(CStreamDlg::IDD, [&](platform::Dialog& d) {
        using D = CStreamDlg;
        EXPECT_FALSE(d.Control<QLineEdit>(D::IDC_FILE)->text().isEmpty()); // a time stamp
        d.Control<QLineEdit>(D::IDC_FILE)->setText("first");
        d.Control<QLineEdit>(D::IDC_DIRECTORY)->setText(QString::fromStdString(folder));
        // Zero acquisitions need no space and cannot be started, so OK is disabled until a
        // positive count is typed.
        d.Control<QLineEdit>(D::IDC_ACQUISITIONS)->setText("0");
        EXPECT_FALSE(d.Item(platform::IDOK)->isEnabled());
        EXPECT_EQ(d.Control<QLineEdit>(D::IDC_REQUIRED)->text(), "0");
        d.Control<QLineEdit>(D::IDC_ACQUISITIONS)->setText("3");
        EXPECT_TRUE(d.Item(platform::IDOK)->isEnabled());
        d.Control<QLineEdit>(D::IDC_PAUSE)->setText("5");
        d.Control<QCheckBox>(D::IDC_DISPLAY_FILE)->setChecked(false);
        d.Click(platform::IDOK);
    });
    // The name was typed as "first"; the report and the file carry the added extension.
    prompts.Answer(platform::IDOK, "Saved 3 acquisitions to\n" + folder + "/first.kvb");
    dlg.OnToolsAcquireToFile();
    EXPECT_TRUE(prompts.Done());
    CAPTURE_FILE_HEADER h{};
    ASSERT_TRUE(ReadCaptureFileHeader(folder + "/first.kvb", &h, nullptr));
    EXPECT_EQ(h.Acquisitions, 3u);
    EXPECT_EQ(c.StreamFolder, folder);
    EXPECT_EQ(c.StreamAcquisitionsToComplete, 3);
    EXPECT_EQ(c.StreamDelay_ms, 5u);
    EXPECT_FALSE(c.StreamShowViewDlg);
    EXPECT_EQ(c.TransferMethod, 1);
    // The engine must be idle again before the command can be run a second time below.
    EXPECT_EQ(global.m_boardSystem->GetEngine()->Running.load(), 0);

    // Again with the file shown afterwards: the capture file browser opens on it, no report.
    prompts.Dialog(CStreamDlg::IDD, [&](platform::Dialog& d) {
        // The folder and the count come from the first run; only the file name is typed anew, so
        // that "first.kvb" is not written again.
        EXPECT_EQ(d.Control<QLineEdit>(CStreamDlg::IDC_DIRECTORY)->text().toStdString(), folder);
        EXPECT_EQ(d.Control<QLineEdit>(CStreamDlg::IDC_ACQUISITIONS)->text(), "3");
        d.Control<QLineEdit>(CStreamDlg::IDC_FILE)->setText("second");
        d.Control<QCheckBox>(CStreamDlg::IDC_DISPLAY_FILE)->setChecked(true);
        d.Click(platform::IDOK);
    });
    // Queued after the stream dialog, in the order the two appear. No report answer is queued this
    // time.
    prompts.Dialog(CViewDlg::IDD, [&](platform::Dialog& d) { d.Click(platform::IDOK); });
    dlg.OnToolsAcquireToFile();
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(c.StreamShowViewDlg);
    dlg.OnExit();
}

} // namespace
