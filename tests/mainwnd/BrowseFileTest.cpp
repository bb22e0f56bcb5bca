// View > Browse File on the main window over a simulated system: the last capture file at the
// acquisition and record it showed last.
#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "files/ui/ViewDlg.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/ToolWindowPosition.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

using namespace korvel::test;

namespace {

// Fixture for tests that record a capture file with the simulator under the temporary home and
// then reopen it with the browser. The configuration and the global object are shared with the
// main window, so values set here count only if they are in place before the window or dialog
// reads them.
class BrowseFileTest : public SimulatedMainWindowFixture
{
protected:
    BrowseFileTest()
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        CBoardSystem::SetEngineHooks({});
    }

    // Looked up on each call and dereferenced without a null check, so call it only once the board
    // system has an engine.
    CStateMachine& Engine() { return *global.m_boardSystem->GetEngine(); }

    // Records acquisitions of records each into path, as the recording runs do.
    void Record(CKorvelDsoDlg& dlg, int acquisitions, int records)
    {
        // The record count is held in the configuration and again in each board's entry. Both must
        // agree before ReapplySettings, which comes ahead of fetching the engine and starting the
        // run.
        config().RecordsPerCapture = records;
        for (auto& board : config().Boards)
            board.RecordsPerCapture = records;
        dlg.ReapplySettings();
        CStateMachine& engine = Engine();
        // A failed ASSERT in this helper returns from Record alone; the calling test goes on, so
        // later failures may only follow from the first one reported here.
        ASSERT_TRUE(engine.CreateCaptureFile(path.string(), acquisitions, false, false, false, false));
        ASSERT_TRUE(engine.Start(records, 1, acquisitions, true, true));
        ASSERT_TRUE(WaitUntil([&] { return engine.Running.load() == 0; }));
        ASSERT_EQ(engine.FileAcquisitionsWritten, acquisitions);
        // The header gets its count after the engine has stopped. Draining afterwards keeps
        // messages the run posted from arriving in the middle of the test's later steps.
        ASSERT_TRUE(engine.UpdateFileHeader(path.string(), acquisitions, 0));
        DrainPostedMessages();
    }
    // Runs Browse File as its menu item and key do: through the command set, rule first.
    static void BrowseFile(CKorvelDsoDlg& dlg)
    {
        dlg.Commands().Execute(cmd::ViewBrowseFile);
        DrainPostedMessages();
    }

    // The base class is constructed first, so home is ready when this initialiser runs.
    std::filesystem::path path = home.Root() / "browse.kvb";
};

// The engine counts acquisitions and records from 0 and the dialog from 1: loading indexes 2 and 1
// must read as "3" and "2".
TEST_F(BrowseFileTest, ReopensTheLastFileAtItsShownAcquisitionAndRecordAndOkStoresTheViewSettings)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Record(dlg, 3, 4);
    config().ViewDelay_ms = 250;
    config().ViewRepeat = false;
    config().ViewStep_records = 3;
    // The browser showed acquisition 3, record 2 of the file last.
    ASSERT_TRUE(Engine().LoadCaptureFile(path.string(), 2, 1, true, UINT_MAX));
    // The file went straight into the engine, not through the browser, so the remembered path is
    // set by hand. Update then lets the command's rule work out the enabled state again.
    global.m_browseFilePath = path.string();
    dlg.Commands().Update(cmd::ViewBrowseFile);
    EXPECT_TRUE(dlg.Commands().Action(cmd::ViewBrowseFile)->isEnabled());

    ScriptedPrompts prompts;
    prompts.Dialog(CViewDlg::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_ACQUISITION)->text(), "3");
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_RECORD)->text(), "2");
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_ACQUISITION_COUNT)->text(), "3");
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_RECORD_COUNT)->text(), "4");
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_DELAY)->text(), "250");
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_INCREMENT)->text(), "3");
        // Steps reach the engine: another record, then another acquisition at that record.
        d.Click(CViewDlg::IDC_NEXT_RECORD);
        // A click moves by one record, from index 1 to 2, although the increment is 3.
        EXPECT_EQ(Engine().RecordIndex.load(), 2);
        d.Click(CViewDlg::IDC_FIRST_ACQUISITION);
        EXPECT_EQ(Engine().LoadedAcquisition, 0);
        EXPECT_EQ(Engine().RecordIndex.load(), 2);
        d.Control<QLineEdit>(CViewDlg::IDC_DELAY)->setText("40");
        d.Control<QLineEdit>(CViewDlg::IDC_INCREMENT)->setText("5");
        // Repeat was set to false above, so this one click turns it on and OK must store true.
        d.Click(CViewDlg::IDC_REPEAT);
        d.Click(platform::IDOK);
    });
    BrowseFile(dlg);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(config().ViewDelay_ms, 40);
    EXPECT_TRUE(config().ViewRepeat);
    EXPECT_EQ(config().ViewStep_records, 5);
    EXPECT_NE(WindowPosNamed("ViewDlg")->x, -1);

    // Opened again: where the browser left the display; Cancel keeps the settings.
    prompts.Dialog(CViewDlg::IDD, [&](platform::Dialog& d) {
        // The first session left the engine at indexes 0 and 2, hence "1" and "3".
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_ACQUISITION)->text(), "1");
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_RECORD)->text(), "3");
        d.Control<QLineEdit>(CViewDlg::IDC_DELAY)->setText("900");
        d.Click(platform::IDCANCEL);
    });
    BrowseFile(dlg);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(config().ViewDelay_ms, 40);
    dlg.OnExit();
}

// A recording killed before its header was patched still names its planned count.
TEST_F(BrowseFileTest, AFileCutShortShowsTheAcquisitionsItHoldsAndTellsTheUserOnce)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Record(dlg, 3, 2);
    {
        // Opening for both reading and writing keeps the existing content. The enclosing block
        // closes the stream, so the changed bytes are written out before the file is resized.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::uint32_t planned = 100000;
        // The four bytes at offset 52 hold the acquisition count that the warning below quotes as
        // 100000.
        file.seekp(52);
        file.write(reinterpret_cast<const char*>(&planned), sizeof planned);
    }
    // Cut inside the last acquisition.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 100);
    ASSERT_TRUE(Engine().LoadCaptureFile(path.string(), 0, 0, true, UINT_MAX));
    global.m_browseFilePath = path.string();
    config().ViewRepeat = false;

    ScriptedPrompts prompts;
    // Only one answer is queued for two openings of the browser: the second opening of the same
    // file is expected to give no warning.
    prompts.Answer(platform::IDOK, "holds 2 acquisitions, fewer than the 100000 its header names");
    for (int run = 0; run < 2; ++run) {
        prompts.Dialog(CViewDlg::IDD, [&](platform::Dialog& d) {
            // Three acquisitions were recorded and the last lost 100 bytes, so two whole ones
            // remain. The last is index 1, and Next must stay there instead of following the
            // header's count.
            EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_ACQUISITION_COUNT)->text(), "2");
            d.Click(CViewDlg::IDC_LAST_ACQUISITION);
            EXPECT_EQ(Engine().LoadedAcquisition, 1);
            d.Click(CViewDlg::IDC_NEXT_ACQUISITION);
            EXPECT_EQ(Engine().LoadedAcquisition, 1);
            d.Click(platform::IDCANCEL);
        });
        BrowseFile(dlg);
    }
    EXPECT_TRUE(prompts.Done());
    dlg.OnExit();
}

TEST_F(BrowseFileTest, AfterALiveRunTheBrowserReopensAtTheAcquisitionItShowedLast)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Record(dlg, 3, 2);
    ASSERT_TRUE(Engine().LoadCaptureFile(path.string(), 0, 0, true, UINT_MAX));
    ScriptedPrompts prompts;
    prompts.Dialog(CViewDlg::IDD, [&](platform::Dialog& d) {
        d.Click(CViewDlg::IDC_LAST_ACQUISITION);
        d.Click(CViewDlg::IDC_NEXT_RECORD);
        d.Click(platform::IDOK);
    });
    // The arguments after the path are 2 records and 3 acquisitions, matching the Record call. The
    // result is true because the handler closes with OK; the animation test below gets false after
    // Cancel.
    EXPECT_TRUE(dlg.ShowCaptureFileBrowser(path.string(), 2, 3, 1, 1, false));
    EXPECT_TRUE(prompts.Done());
    // A live capture replaces the file on display.
    ASSERT_TRUE(Engine().Start(2, 1, 1, false, true));
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() == 0; }));
    DrainPostedMessages();
    // With no file loaded in the engine, the reopened browser can't take its place from there and
    // has to rely on what was remembered.
    ASSERT_TRUE(Engine().LoadedFileName.empty());
    prompts.Dialog(CViewDlg::IDD, [&](platform::Dialog& d) {
        // Only the acquisition is restored: the browser had moved on to record 2 but reopens at
        // record 1.
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_ACQUISITION)->text(), "3");
        EXPECT_EQ(d.Control<QLineEdit>(CViewDlg::IDC_RECORD)->text(), "1");
        d.Click(platform::IDCANCEL);
    });
    BrowseFile(dlg);
    EXPECT_TRUE(prompts.Done());
    // Opening the browser loaded the file again at index 2, and Cancel leaves it on display.
    EXPECT_EQ(Engine().LoadedAcquisition, 2);
    dlg.OnExit();
}

TEST_F(BrowseFileTest, AVanishedFileShowsOpenFileFailedWithItsPath)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Record(dlg, 2, 2);
    global.m_browseFilePath = path.string();
    std::filesystem::remove(path);
    ScriptedPrompts prompts;
    // No dialog is queued, only this message: the browser must not open when its file is gone.
    prompts.Answer(platform::IDOK, "Open file " + path.string() + " failed");
    BrowseFile(dlg);
    EXPECT_TRUE(prompts.Done());
    // The size is asserted before element 0 is read, as an empty list would make that access
    // invalid.
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_NE(prompts.Asked()[0].type & platform::MB_ICONERROR, 0u);
    dlg.OnExit();
}

TEST_F(BrowseFileTest, ABrowserThatStartsAnimatingOpensBesideTheCanvas)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    // Left of the screen, so that the browser's place beside the canvas lies inside it.
    dlg.show();
    dlg.move(-600, 40);
    DrainPostedMessages();
    Record(dlg, 1, 4);
    ASSERT_TRUE(Engine().LoadCaptureFile(path.string(), 0, 0, true, UINT_MAX));
    const QWidget* canvas = dlg.Item(CKorvelDsoDlg::IDC_CANVAS);
    // One pixel right of the canvas's right edge and one above its top, in screen coordinates. For
    // a canvas 800 wide, that is its local point (801, -1).
    const QPoint corner = canvas->mapToGlobal(QPoint(canvas->width(), 0)) + QPoint(1, -1);
    ScriptedPrompts prompts;
    prompts.Dialog(CViewDlg::IDD, [&](platform::Dialog& d) {
        auto& view = static_cast<CViewDlg&>(d);
        EXPECT_TRUE(platform::PumpUntil([&] { return view.Animating(); }, 2000));
        // The tick is called directly, so the step from record 0 to 1 does not depend on the
        // configured delay.
        view.OnTimer();
        EXPECT_EQ(Engine().RecordIndex.load(), 1);
        d.Click(CViewDlg::IDC_STOP);
        d.Click(platform::IDCANCEL);
    });
    EXPECT_FALSE(dlg.ShowCaptureFileBrowser(path.string(), 4, 1, 1, 1, true));
    EXPECT_TRUE(prompts.Done());
    const CWindowPos* position = WindowPosNamed("ViewDlg");
    EXPECT_EQ(QPoint(position->x, position->y), corner);
    // Nothing in this test sets the path, so it was remembered on the way through the browser,
    // even though the user cancelled.
    EXPECT_EQ(global.m_browseFilePath, path.string());
    dlg.OnExit();
}

} // namespace
