/*
 * Checks that three commands, posted to the main window in turn, open the same playback dialog,
 * and that only OK changes the stored delay and repeat settings. The dialog handlers are queued
 * first and are used up in order as the commands run: the first confirms, the other two cancel.
 * The configuration is shared with the window, so the final values show the effect of all three
 * runs.
 */
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/ui/PlaybackDlg.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Messages.h"
#include "sim/SimBoardFactory.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using korvel::test::ScriptedPrompts;

class BrowseRecordsTest : public korvel::test::SimulatedMainWindowFixture
{
protected:
    BrowseRecordsTest() { config().ShowDemoDlg = false; }
};

TEST_F(BrowseRecordsTest, EveryWayToTheCommandOpensTheDialogAndOkStoresDelayAndRepeat)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    CConfig& config = CConfig::Instance();
    config.PlaybackDelay_ms = 700;
    config.PlaybackRepeat = false;
    ScriptedPrompts prompts;
    prompts.Dialog(CPlaybackDlg::IDD, [](platform::Dialog& d) {
        EXPECT_EQ(d.Control<QLineEdit>(CPlaybackDlg::IDC_DELAY)->text(), "700");
        d.Control<QLineEdit>(CPlaybackDlg::IDC_DELAY)->setText("320");
        d.Click(CPlaybackDlg::IDC_REPEAT);
        d.Click(platform::IDOK);
    });
    // Cancel keeps the settings.
    for (int i = 0; i < 2; ++i) {
        prompts.Dialog(CPlaybackDlg::IDD, [](platform::Dialog& d) {
            d.Control<QLineEdit>(CPlaybackDlg::IDC_DELAY)->setText("20");
            d.Click(platform::IDCANCEL);
        });
    }
    for (const std::uint32_t id :
         {cmd::ViewBrowseRecords, cmd::ContextBrowseRecords, cmd::GraticuleBrowseRecords}) {
        dlg.PostCommand(id);
        // The predicate is never true, so this pumps messages for the full 50 ms, giving the
        // posted command time to run before the next is posted.
        platform::PumpUntil([&] { return false; }, 50);
    }
    EXPECT_TRUE(prompts.Done());
    // The cancelled runs typed 20, so 320 shows that they stored nothing. Repeat began as false
    // and was clicked once.
    EXPECT_EQ(config.PlaybackDelay_ms, 320);
    EXPECT_TRUE(config.PlaybackRepeat);
    dlg.OnExit();
}

} // namespace
