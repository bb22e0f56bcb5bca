// Board Calibration (33019) and F6 (33041) on the main window over simulated boards: the
// English-only rule, the wizard, the repeated calibration that opens its instruments first and
// starts on the report or the confirm page, and a channel calibration picked from the menu during
// a run against the known errors of the simulated board.
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/ui/CalConfirmPage.h"
#include "calibration/wizard/ui/CalFinishPage.h"
#include "calibration/wizard/ui/CalModeBasicPage.h"
#include "calibration/wizard/ui/CalOptionsPage.h"
#include "calibration/wizard/ui/CalPluginListBox.h"
#include "calibration/wizard/ui/CalPluginPage.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "calibration/wizard/ui/CalReportPage.h"
#include "calibration/wizard/ui/CalSwitchPluginPage.h"
#include "calibration/wizard/ui/CalWelcomePage.h"
#include "core/Config.h"
#include "core/Global.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/MainWindowCommands.h"
#include "platform/ui/Ids.h"
#include "resources/CommandIds.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/ChannelCalTruth.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using korvel::test::ScriptedPrompts;

class CalibrationCommandsTest : public korvel::test::SimulatedMainWindowFixture
{
protected:
    explicit CalibrationCommandsTest(int systemId = 1)
        : SimulatedMainWindowFixture(systemId), savedCal(CCalConfig::Instance())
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
            ASSERT_TRUE(
                korvel::test::WaitUntil([&] { return sheet.GetActiveIndex() == CCalPropSheet::PageFinish; }));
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

namespace {

using namespace korvel::test;

// One simulated board of type 19 (12-bit samples, an 8-bit gain DAC, a 16-bit position DAC, DC
// coupling) whose channels read amplitudes x 1.015 and levels + 3 mV, without noise; the stored
// calibration settings wait no settling time and take one transfer per acquisition.
class CalibrationKnownTruthTest : public CalibrationCommandsTest
{
protected:
    CalibrationKnownTruthTest() : CalibrationCommandsTest(2)
    {
        config().SimBoardCount = 1;
        config().SimBoardType = 19;
        config().AcquireUntilStopButton = true;
        global.m_language = 9;
        CCalConfig& cal = CCalConfig::Instance();
        cal.SettlingTime_ms = 0;
        cal.TransfersPerAcquisition = 1;
        EXPECT_TRUE(cal.Write(global.m_calibrationSettingsFile));
        SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = 1.015, .levelOffsetVolts = 0.003, .noise = false});
    }
    ~CalibrationKnownTruthTest() override { SetSimErrorTerms(CSimErrorTerms{}); }

    bool WaitAcquisitions(int count)
    {
        const int target = Engine().AcquisitionsFinished.load() + count;
        return WaitUntil([&] { return Engine().AcquisitionsFinished.load() >= target; });
    }
    static int ActiveId(CCalPropSheet& sheet) { return sheet.GetActivePage()->TemplateId(); }
};

constexpr std::uint32_t kRangePm1V = 10;

// Board Calibration picked from the opened Tools > Calibration menu during a run: the run stops,
// the wizard calibrates channel A's +/-1 V range at 50 ohm with the built-in calibrator, the
// logged codes are the analytic inverse of the known errors, the report's rows read the levels
// within one code and pass, Finish writes the data, and the run resumes.
TEST_F(CalibrationKnownTruthTest, BoardCalibrationFromTheMenuDuringARunFindsTheKnownTruth)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    ASSERT_EQ(System().GetBoardCount(), 1);
    ASSERT_EQ(System().GetBoard(0)->GetBoardType(), 19u);
    ASSERT_EQ(System().GetBoard(0)->GetBitsPerSample(), 12);
    dlg.OnRun();
    ASSERT_TRUE(WaitAcquisitions(1));
    ASSERT_NE(Engine().Running.load(), 0);
    log.Clear();

    std::string reportPath;
    ScriptedPrompts prompts;
    prompts.Dialog(258, [&](platform::Dialog& d) {
        auto& sheet = static_cast<CCalPropSheet&>(d);
        // Stopped for the wizard.
        EXPECT_EQ(Engine().Running.load(), 0);
        EXPECT_EQ(ActiveId(sheet), CCalWelcomePage::IDD);
        sheet.Click(platform::ID_WIZNEXT);
        ASSERT_EQ(ActiveId(sheet), CCalModeBasicPage::IDD);
        sheet.ModeBasicPage().Click(CCalModeBasicPage::IDC_VERIFY + 1); // Calibrate channels
        sheet.Click(platform::ID_WIZNEXT);

        ASSERT_EQ(ActiveId(sheet), CCalOptionsPage::IDD);
        CCalOptionsPage& options = sheet.OptionsPage();
        options.Click(CCalOptionsPage::IDC_SELECTED_CHANNEL);
        options.Control<QComboBox>(CCalOptionsPage::IDC_CHANNELS)->setCurrentIndex(0);
        options.Click(CCalOptionsPage::IDC_SELECTED_IMPEDANCE);
        auto* impedances = options.Control<QComboBox>(CCalOptionsPage::IDC_IMPEDANCES);
        impedances->setCurrentIndex(impedances->findData(QVariant::fromValue(std::int32_t{2}))); // 50 ohm
        options.Click(CCalOptionsPage::IDC_SELECTED_RANGE);
        auto* ranges = options.Control<QComboBox>(CCalOptionsPage::IDC_RANGES);
        ranges->setCurrentIndex(ranges->findData(QVariant::fromValue(kRangePm1V)));
        ASSERT_EQ(options.m_selectedRange, kRangePm1V);
        sheet.Click(platform::ID_WIZNEXT);

        ASSERT_EQ(ActiveId(sheet), CCalPluginPage::IDD);
        CCalPluginPage& plugin = sheet.PluginPage();
        auto* list = plugin.Control<CCalPluginListBox>(CCalPluginPage::IDC_LIST);
        const QList<QListWidgetItem*> simulator =
            list->findItems("Simulator calibrator plugin", Qt::MatchExactly);
        ASSERT_EQ(simulator.size(), 1);
        list->setCurrentItem(simulator.front());
        EXPECT_EQ(plugin.m_displayName, "Simulator calibrator plugin");
        sheet.Click(platform::ID_WIZNEXT);
        ASSERT_EQ(ActiveId(sheet), CCalSwitchPluginPage::IDD);
        sheet.Click(platform::ID_WIZNEXT);
        ASSERT_EQ(ActiveId(sheet), CCalReportPage::IDD);
        sheet.ReportPage().Click(CCalReportPage::IDC_HTML);
        sheet.Click(platform::ID_WIZNEXT);

        ASSERT_EQ(ActiveId(sheet), CCalConfirmPage::IDD);
        CCalConfirmPage& confirm = sheet.ConfirmPage();
        EXPECT_EQ(confirm.ItemText(CCalConfirmPage::IDC_MODE), "Calibrate channels");
        EXPECT_EQ(confirm.ItemText(CCalConfirmPage::IDC_RANGE), "+/-1V");
        EXPECT_EQ(confirm.ItemText(CCalConfirmPage::IDC_PLUGIN), "Simulator calibrator plugin");
        sheet.Click(platform::ID_WIZNEXT);
        ASSERT_TRUE(WaitUntil([&] { return ActiveId(sheet) == CCalFinishPage::IDD; }));

        CCalFinishPage& finish = sheet.FinishPage();
        EXPECT_EQ(finish.ItemText(CCalFinishPage::IDC_RESULT),
                  "The calibration wizard completed with success.");
        EXPECT_EQ(finish.ItemText(CCalFinishPage::IDC_HEADLINE), "Calibration Result: SUCCESS");
        reportPath = sheet.State().reportPath;
        // Finish writes the new data to the board; the run goes on without a restart.
        prompts.Answer(platform::IDYES, "Are you sure you want to overwrite your current calibration data?");
        prompts.Answer(platform::IDNO,
                       "The program must restart for the new calibration data to take effect.");
        sheet.Click(platform::ID_WIZFINISH);
    });
    QMenu* calibration = dlg.FindMenuOf(cmd::ToolsBoardCalibration);
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->title().toStdString(), "&Calibration");
    auto* tools = qobject_cast<QMenu*>(calibration->parentWidget());
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->title().toStdString(), "&Tools");
    emit tools->aboutToShow();
    emit calibration->aboutToShow();
    QAction* item = dlg.Commands().Action(cmd::ToolsBoardCalibration);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(WaitUntil([&] { return prompts.Done() && Engine().Running.load() != 0; }));
    EXPECT_EQ(prompts.DialogsRun(), std::vector<int>{258});
    EXPECT_TRUE(WaitAcquisitions(2));
    // The run opened the system again with the user's settings: the same model.
    CBoard& board = *System().GetBoard(0);
    ASSERT_EQ(board.GetBoardType(), 19u);

    // (1 + (g - 2^b/2) x polarity / 2^b) x 1.015 = 1 within one gain step; the position
    // cancels the 3 mV within one sample code (without noise a level reads to a code).
    const LoggedCodes logged = LastLoggedCodes(log.Lines());
    ASSERT_EQ(logged.result, "PASS");
    const double gainSteps = std::ldexp(1.0, board.GetGainDacBits());
    const double inverse = gainSteps / 2 + (1.0 / 1.015 - 1.0) * gainSteps / board.GetCalPolarity3();
    EXPECT_NEAR(logged.gain, inverse, 1.0);
    const double code = SampleCodeVolts(board, kRangePm1V);
    EXPECT_NEAR(ChannelPositionShift(board, kRangePm1V, logged.position), -0.003, code);

    ASSERT_FALSE(reportPath.empty());
    const nlohmann::json table =
        ReportTableCaptioned(ParseReportHtml(home.Root() / "parse", reportPath), "Calibrate");
    ASSERT_TRUE(table.is_object());
    ASSERT_EQ(table["rows"].size(), 4u); // the header and the three levels
    const double levels[] = {0.0, 0.75, -0.75};
    for (std::size_t row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_NEAR(ReportVolts(ReportCell(table, row, "Setting")), levels[row - 1], 1e-9);
        EXPECT_NEAR(ReportVolts(ReportCell(table, row, "Reading")), levels[row - 1], code);
        EXPECT_THAT(ReportCell(table, row, "Result"), ::testing::StartsWith("PASS"));
        EXPECT_THAT(ReportCell(table, row, "Result", "style"), ::testing::HasSubstr(kPassColour));
    }
    dlg.OnExit();
}

} // namespace
