#include "acquisition/ui/StdPropSheet.h"
#include "acquisition/ui/StmPropSheet.h"
#include "acquisition/ui/StreamParamsPage.h"
#include "board/BoardSystem.h"
#include "board/CaptureFileHeader.h"
#include "core/Config.h"
#include "core/Global.h"
#include "mainwnd/HorizontalDlg.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/TriggerDlg.h"
#include "mainwnd/VerticalDlg.h"
#include "platform/ui/Ids.h"
#include "resources/CommandIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

namespace {

using korvel::test::ScriptedPrompts;

class StreamCommandsTest : public korvel::test::SimulatedMainWindowFixture
{
protected:
    StreamCommandsTest()
    {
        config().ShowDemoDlg = false;
        std::filesystem::create_directories(folder);
        CConfig& c = config();
        c.StreamToDiskMode = 0;
        c.AutoDmaSamplesPerTransfer = 4096;
        c.AutoDmaTransfersPerAcquisition = 3;
        c.StreamSaveToFile = true;
        c.AutoDmaFolder = folder.string();
        c.StreamBufferCount = 4;
        c.AutoDmaShowViewDlg = false;
        c.StreamEnableExport = false;
        c.StreamToDiskHideWelcomePage = false;
        c.TransferMethod = 0;
        c.SamplesPerRecord = 1024;
    }

    const std::filesystem::path folder = home.Root() / "runs";
};

// F8 on the main window: the wizard opens on its Mode page, Finish runs the stream into a file
// the engine plays back; the menu rows are live.
TEST_F(StreamCommandsTest, F8RunsTheWizardAndStreamsAFileThatLoads)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    for (const cmd::Id id : {cmd::ToolsStreamToDisk, cmd::ToolsStreamToDiskKey, cmd::ToolsStreamToMemory})
        EXPECT_FALSE(dlg.MainCommands().Router().IsStandIn(id)) << id;
    ScriptedPrompts prompts;
    prompts.Dialog(CStdPropSheet::kSheetId, [](platform::Dialog& d) {
        auto& sheet = static_cast<CStdPropSheet&>(d);
        EXPECT_EQ(sheet.GetActivePage()->TemplateId(), 221);
        sheet.Click(platform::ID_WIZFINISH);
    });
    // The simulated board's rate is above its bus's: the wizard asks, and the user goes on.
    prompts.Answer(platform::IDOK, "greater than the peak I/O bus speed");
    prompts.Answer(platform::IDOK, "Saved 3 transfers to\n" + folder.string() + "/");
    dlg.MainCommands().Router().Dispatch(cmd::ToolsStreamToDiskKey);
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(config().StreamToDiskHideWelcomePage);
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        path = entry.path().string();
    ASSERT_FALSE(path.empty());
    CAPTURE_FILE_HEADER h{};
    ASSERT_TRUE(ReadCaptureFileHeader(path, &h, nullptr));
    EXPECT_EQ(h.Acquisitions, 3u);
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(global.m_boardSystem->GetEngine()->LoadCaptureFile(path, t, 0, false, UINT_MAX)) << t;
    dlg.OnExit();
}

// The Params page's buttons run the main window's Configure tools modally over the wizard;
// Cancel on the memory wizard stores nothing and runs nothing.
TEST_F(StreamCommandsTest, TheWizardsOpenTheConfigureToolsAndCancelRunsNothing)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    ScriptedPrompts prompts;
    std::vector<int> opened;
    // The sheet's step comes first; the tools are asked for while it runs.
    prompts.Dialog(CStdPropSheet::kSheetId, [](platform::Dialog& d) {
        auto& sheet = static_cast<CStdPropSheet&>(d);
        sheet.SetActivePage(4);
        for (const int button : {1595, 1598, 1602})
            sheet.ParamsPage().Click(button);
        sheet.Click(platform::IDCANCEL);
    });
    for (const int idd : {int(CHorizontalDlg::IDD), int(CVerticalDlg::IDD), int(CTriggerDlg::IDD)})
        prompts.Dialog(idd, [&opened, idd](platform::Dialog& d) {
            opened.push_back(idd);
            d.Click(platform::IDCANCEL);
        });
    dlg.MainCommands().Router().Dispatch(cmd::ToolsStreamToDisk);
    EXPECT_EQ(opened, (std::vector<int>{CHorizontalDlg::IDD, CVerticalDlg::IDD, CTriggerDlg::IDD}));

    const CConfig before = config();
    prompts.Dialog(CStmPropSheet::kSheetId, [](platform::Dialog& d) { d.Click(platform::IDCANCEL); });
    dlg.MainCommands().Router().Dispatch(cmd::ToolsStreamToMemory);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(config().StreamSaveToFile, before.StreamSaveToFile);
    EXPECT_EQ(config().TransferMethod, before.TransferMethod);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(global.m_boardSystem->GetEngine()->Running.load(), 0);
    dlg.OnExit();
}

} // namespace
