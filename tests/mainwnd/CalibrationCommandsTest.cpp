// Board Calibration (33019) and F6 (33041) on the main window over simulated boards: the
// English-only rule, the wizard, and the repeated calibration that opens its instruments first
// and starts on the report or the confirm page.
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/ui/CalPluginPage.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/Config.h"
#include "core/Global.h"
#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/MainWindowCommands.h"
#include "platform/ui/Ids.h"
#include "resources/CommandIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using korvel::test::ScriptedPrompts;

class CalibrationCommandsTest : public korvel::test::SimulatedMainWindowFixture
{
protected:
    CalibrationCommandsTest() : savedCal(CCalConfig::Instance())
    {
        config().ShowDemoDlg = false;
        CCalConfig::Instance() = CCalConfig();
        global.m_calibrationSettingsFile = home.Root() / "Calibrator/Calibrator.ini";
        global.m_calibrationReportsFolder = home.Root() / "Calibrator/Reports";
        std::filesystem::create_directories(global.m_calibrationReportsFolder);
        savedLanguage = global.m_language;
    }
    ~CalibrationCommandsTest() override
    {
        global.m_language = savedLanguage;
        CCalConfig::Instance() = savedCal;
    }

    CCalConfig savedCal;
    std::uint16_t savedLanguage = 9;
};

TEST_F(CalibrationCommandsTest, OnlyAnEnglishUserInterfaceOpensTheWizard)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    CCommandRouter& router = dlg.MainCommands().Router();
    EXPECT_FALSE(router.IsStandIn(cmd::ToolsBoardCalibration));
    EXPECT_FALSE(router.IsStandIn(cmd::ToolsRepeatCalibration));
    {
        global.m_language = 12;
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Only English language is supported for calibration !");
        EXPECT_TRUE(router.Dispatch(cmd::ToolsBoardCalibration));
        EXPECT_TRUE(prompts.Done());
        EXPECT_TRUE(prompts.DialogsRun().empty());
    }
    {
        global.m_language = 9;
        ScriptedPrompts prompts;
        prompts.Dialog(258, [](platform::Dialog& d) {
            auto& sheet = static_cast<CCalPropSheet&>(d);
            EXPECT_EQ(sheet.GetActiveIndex(), CCalPropSheet::PageWelcome);
            EXPECT_EQ(sheet.windowTitle().toStdString(), "Calibration Wizard");
            d.Click(platform::IDCANCEL);
        });
        EXPECT_TRUE(router.Dispatch(cmd::ToolsBoardCalibration));
        EXPECT_TRUE(prompts.Done());
    }
}

// Finish refreshes the display with a reset (the loaded file is forgotten) and the settings keep
// the built-in calibrator as the program's path; Cancel refreshes nothing.
TEST_F(CalibrationCommandsTest, FinishRefreshesTheDisplayAndStoresThePluginPath)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    global.m_language = 9;
    CStateMachine* engine = System().GetEngine();
    ASSERT_NE(engine, nullptr);
    for (const bool finish : {false, true}) {
        SCOPED_TRACE(finish);
        engine->LoadedFileName = "capture.kdf";
        engine->LoadedAcquisition = 3;
        ScriptedPrompts prompts;
        prompts.Dialog(258, [&](platform::Dialog& d) {
            auto& sheet = static_cast<CCalPropSheet&>(d);
            if (!finish) {
                d.Click(platform::IDCANCEL);
                return;
            }
            for (int i = 0; i < 10 && sheet.GetActiveIndex() != CCalPropSheet::PageBusy; ++i)
                d.Click(platform::ID_WIZNEXT);
            ASSERT_TRUE(korvel::test::WaitUntil(
                [&] { return sheet.GetActiveIndex() == CCalPropSheet::PageFinish; }));
            d.Click(platform::ID_WIZFINISH);
        });
        EXPECT_TRUE(dlg.MainCommands().Router().Dispatch(cmd::ToolsBoardCalibration));
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(engine->LoadedFileName.empty(), finish);
        EXPECT_EQ(engine->LoadedAcquisition, finish ? 0 : 3);
    }
    EXPECT_EQ(CCalConfig::Instance().PluginPath, global.m_programPath.string());
    CCalConfig stored;
    ASSERT_TRUE(stored.Read(global.m_calibrationSettingsFile));
    EXPECT_EQ(stored.PluginPath, global.m_programPath.string());
}

TEST_F(CalibrationCommandsTest, TheLastCalibrationOpensTheInstrumentsAndSkipsToTheReportOrConfirmPage)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    global.m_language = 9;
    CCalConfig& cal = CCalConfig::Instance();
    cal.PluginPath = global.m_programPath.string();
    cal.SwitchPluginPath = global.m_programPath.string();
    const struct
    {
        int lastcal;
        int page;
    } cases[] = {{0, CCalPropSheet::PageReport}, {1, CCalPropSheet::PageConfirm}};
    for (const auto& c : cases) {
        config().LastCalibrationFlag = c.lastcal;
        ScriptedPrompts prompts;
        prompts.Dialog(258, [&](platform::Dialog& d) {
            auto& sheet = static_cast<CCalPropSheet&>(d);
            EXPECT_EQ(sheet.GetActiveIndex(), c.page);
            EXPECT_NE(sheet.State().Device(CAL_DEVICE_ANALOG), nullptr);
            EXPECT_NE(sheet.State().Device(CAL_DEVICE_SWITCH), nullptr);
            EXPECT_EQ(sheet.PluginPage().m_displayName, "Simulator calibrator plugin");
            d.Click(platform::IDCANCEL);
        });
        EXPECT_TRUE(dlg.MainCommands().Router().Dispatch(cmd::ToolsRepeatCalibration));
        EXPECT_TRUE(prompts.Done());
    }
    // A stored selection the system cannot name (no range is chosen yet) starts the wizard as
    // Board Calibration does.
    cal.CalibrateAllInputRanges = 0;
    ASSERT_TRUE(cal.Write(global.m_calibrationSettingsFile)); // what the wizard reads
    ScriptedPrompts prompts;
    prompts.Dialog(258, [](platform::Dialog& d) {
        auto& sheet = static_cast<CCalPropSheet&>(d);
        EXPECT_EQ(sheet.GetActiveIndex(), CCalPropSheet::PageWelcome);
        EXPECT_EQ(sheet.State().Device(CAL_DEVICE_ANALOG), nullptr);
        d.Click(platform::IDCANCEL);
    });
    EXPECT_TRUE(dlg.MainCommands().Router().Dispatch(cmd::ToolsRepeatCalibration));
    EXPECT_TRUE(prompts.Done());
}

} // namespace
