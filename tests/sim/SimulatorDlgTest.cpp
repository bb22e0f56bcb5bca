// The simulator tool on the main window of two simulated boards of two channels, driven by its
// commands and its controls.
#include "sim/ui/SimulatorDlg.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "kvx/CalibratorPlugin.h"
#include "core/Config.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "kvx/Electrical.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "sim/SimCalibrator.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace korvel::test;

namespace {

// Common steps for the tests below. Each drives the real main window and tool through commands and
// controls, then checks the channel records in the config, the boards' snapshots or a capture
// against what was typed.
class SimulatorDlgTest : public ToolWindowTest
{
protected:
    // The tool by Configure > Simulator > Ch n (0-based channel).
    CSimulatorDlg* OpenTool(int channel)
    {
        // The command is posted rather than called, so the tool is fetched only after Settle. The
        // result is null when no tool is open, which is why callers assert on it before use.
        dlg->PostCommand(cmd::ConfigureSimulator.At(static_cast<std::uint32_t>(channel)));
        Settle();
        return dlg->SimulatorTool();
    }
    static QComboBox* Combo(CSimulatorDlg& tool, int id) { return tool.Control<QComboBox>(id); }
    static bool On(CSimulatorDlg& tool, int id) { return tool.Item(id)->isEnabled(); }
    // Selects the unit combo's entry showing text, as the user would.
    static void SelectUnit(CSimulatorDlg& tool, int comboId, const char* text)
    {
        QComboBox* combo = Combo(tool, comboId);
        const int at = combo->findText(text);
        // A fatal assertion leaves this helper only; the calling test goes on with the unit it
        // had. Choosing the entry already shown emits no index change in Qt, so nothing is
        // converted then.
        ASSERT_GE(at, 0) << text;
        combo->setCurrentIndex(at);
    }
    // Builds the expected text from the same string resource and number formatter as the
    // application. The limits test also compares two results with literal text, so a wrong format
    // cannot agree with itself unnoticed.
    static std::string RangeText(double low, double high, const char* unit)
    {
        return FormatResString(sid::EnterValueBetween, FormatSiValue(low, unit), FormatSiValue(high, unit));
    }
    static std::string Focused(CSimulatorDlg& tool)
    {
        // QWidget::focusWidget() gives the child that last took the focus inside this window, even
        // when the window is not the active one. The result is the control's id as text, or
        // "other" for a control outside the list.
        const QWidget* focus = tool.focusWidget();
        for (int id : {CSimulatorDlg::IDC_AMPLITUDE, CSimulatorDlg::IDC_OFFSET, CSimulatorDlg::IDC_NOISE,
                       CSimulatorDlg::IDC_FREQUENCY, CSimulatorDlg::IDC_MOD_FREQUENCY,
                       CSimulatorDlg::IDC_MOD_PERCENT, CSimulatorDlg::IDC_CHANNEL, platform::IDOK})
            if (focus == tool.Item(id))
                return std::to_string(id);
        return "other";
    }
};

// Lowest and highest volts of a channel's first record in a capture.
std::pair<double, double> VoltsSpan(CCaptureBuffer& capture, int channel)
{
    CSampleReader reader(capture);
    const std::uint32_t n = capture.SamplesPerRecord;
    std::vector<std::uint16_t> words(n);
    // A failed open or read gives a span of zero, which no caller expecting a real signal will
    // accept.
    if (!reader.Open(0, channel, 0, n) || !reader.Read(0, n, words.data()))
        return {0.0, 0.0};
    const double half = capture.Channels[channel].PeakToPeakInputRangeVolts / 2;
    const auto volts = [&](std::uint16_t w) {
        // The shift drops the unused low bits, then codes are scaled so that full scale lands on
        // half the range. With a shift of 8, mid scale 128, full scale 255 and a 10 V range, word
        // 0xFF00 is code 255 and gives 127 * 5 / 127 = 5 V, while 0x8000 gives 0 V. The cast to
        // double keeps codes below mid scale negative.
        return ((w >> capture.CodeShift) - static_cast<double>(capture.MidScaleCode)) * half /
               (capture.FullScaleCode - capture.MidScaleCode);
    };
    // Samples are compared by their volts, not by the raw words, so bits below the shift cannot
    // decide the result. The record must hold at least one sample, since both iterators are
    // dereferenced.
    const auto [low, high] = std::minmax_element(
        words.begin(), words.end(), [&](std::uint16_t a, std::uint16_t b) { return volts(a) < volts(b); });
    return {volts(*low), volts(*high)};
}

} // namespace

TEST_F(SimulatorDlgTest, CommandsOpenOneToolOnTheirChannelAndApplyFollowsTheEdits)
{
    OpenWindow();
    EXPECT_FALSE(dlg->Item(CFrontPanel::IDC_SIMULATOR)->isEnabled());
    // The record is filled before the tool opens, because opening loads it. In stored units, 1e6
    // Hz with unit 5 must show as 1000 KHz, 1.0 V with unit 3 as 1000 mV, and 0.01 V as 10 mV.
    CChannelConfig& channel = *config().GetTrace(2);
    channel.SimFunction = 0;
    channel.SimFrequencyHz = 1e6;
    channel.SimFrequencyUnits = 5;
    channel.SimAmplitudeVolts = 1.0;
    channel.SimAmplitudeUnits = 3;
    channel.SimNoiseVolts = 0.01;
    channel.SimNoiseUnits = 3;
    channel.SimEnableModulation = false;
    channel.SimModulationFrequencyUnits = 4;
    channel.SimModulationType = 0;
    // Board 2's channel A, the third of four.
    CSimulatorDlg* tool = OpenTool(2);
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Simulator");
    EXPECT_EQ(Combo(*tool, CSimulatorDlg::IDC_CHANNEL)->count(), 4);
    EXPECT_EQ(Combo(*tool, CSimulatorDlg::IDC_CHANNEL)->currentIndex(), 2);
    EXPECT_EQ(tool->LoadedChannel(), 2);
    // The record's defaults in their stored units.
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_FUNCTION), "Sine");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_FREQUENCY), "1000");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_FREQUENCY_UNITS), "KHz");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_AMPLITUDE), "1000");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_AMPLITUDE_UNITS), "mV");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_NOISE), "10");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_MOD_FREQUENCY_UNITS), "Hz");
    EXPECT_EQ(Combo(*tool, CSimulatorDlg::IDC_MODE)->count(), 3);
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_MODE), "Amplitude");

    // Apply is on exactly while the controls differ from the record; the modulation controls
    // follow the check box.
    EXPECT_FALSE(On(*tool, CSimulatorDlg::IDC_APPLY));
    EXPECT_FALSE(On(*tool, CSimulatorDlg::IDC_MOD_FREQUENCY));
    tool->Click(CSimulatorDlg::IDC_MODULATION);
    EXPECT_TRUE(On(*tool, CSimulatorDlg::IDC_MOD_FREQUENCY));
    EXPECT_TRUE(On(*tool, CSimulatorDlg::IDC_MODE));
    EXPECT_TRUE(On(*tool, CSimulatorDlg::IDC_APPLY));
    // A second click brings the box back to the stored state, so Apply goes off again: it follows
    // the difference from the record, not the fact that something was touched.
    tool->Click(CSimulatorDlg::IDC_MODULATION);
    EXPECT_FALSE(On(*tool, CSimulatorDlg::IDC_MODE));
    EXPECT_FALSE(On(*tool, CSimulatorDlg::IDC_APPLY));
    tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, "999");
    EXPECT_TRUE(On(*tool, CSimulatorDlg::IDC_APPLY));
    // The comparison is by value and not by text: "1000.0" mV is still the 1.0 V of the record.
    tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, "1000.0");
    EXPECT_FALSE(On(*tool, CSimulatorDlg::IDC_APPLY));
    // The same value in another unit is no change.
    SelectUnit(*tool, CSimulatorDlg::IDC_AMPLITUDE_UNITS, "V");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_AMPLITUDE), "1");
    EXPECT_FALSE(On(*tool, CSimulatorDlg::IDC_APPLY));
    Combo(*tool, CSimulatorDlg::IDC_FUNCTION)->setCurrentIndex(1);
    EXPECT_TRUE(On(*tool, CSimulatorDlg::IDC_APPLY));
    tool->Click(CSimulatorDlg::IDC_APPLY);
    EXPECT_EQ(config().GetTrace(2)->SimFunction, 1);
    // The unit picked earlier did not count as a change, yet it is stored along with the next real
    // one.
    EXPECT_EQ(config().GetTrace(2)->SimAmplitudeUnits, CSimulatorDlg::kUnitBase);
    EXPECT_FALSE(On(*tool, CSimulatorDlg::IDC_APPLY));
    // The click has just turned Apply off, so the focus is expected on OK instead.
    EXPECT_EQ(Focused(*tool), std::to_string(platform::IDOK));
    // Hidden, nothing is modified.
    tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, "2");
    tool->hide();
    EXPECT_FALSE(tool->IsModified());
    tool->show();
    EXPECT_TRUE(tool->IsModified());
    // Reloading throws the edit away. Without this, the channel switches that follow would stop to
    // ask about unsaved changes.
    tool->LoadChannelSettings();

    // A channel the system lacks is ignored; a second command switches the open tool, and so
    // does the panel's Simulator... on the input panel's channel.
    dlg->PostCommand(cmd::ConfigureSimulator.At(4));
    Settle();
    EXPECT_EQ(tool->LoadedChannel(), 2);
    EXPECT_EQ(OpenTool(1), tool);
    EXPECT_EQ(tool->LoadedChannel(), 1);
    // The menu's way, through the command's enabling rule.
    EXPECT_TRUE(dlg->Commands().Execute(cmd::ConfigureSimulator.At(0)));
    EXPECT_EQ(tool->LoadedChannel(), 0);
    dlg->FrontPanel().m_nSelectedInput = 3;
    dlg->PostCommand(cmd::PanelSimulator);
    Settle();
    EXPECT_EQ(dlg->SimulatorTool(), tool);
    EXPECT_EQ(tool->LoadedChannel(), 3);
}

TEST_F(SimulatorDlgTest, ValuesOutsideTheirLimitsAreRefusedWithTheirMessageAndFocus)
{
    OpenWindow();
    CSimulatorDlg* tool = OpenTool(2);
    ASSERT_NE(tool, nullptr);
    // A copy, not a reference: the tool writes to the live record, and the comparison below needs
    // the values from before.
    const CChannelConfig before = *config().GetTrace(2);
    struct Case
    {
        int edit;
        const char* text;
        std::string message;
    };
    // The first four pass the check on the raw number and fail after conversion: 11000 mV is 11 V,
    // above 10 V, and 0.05 Hz is above the raw minimum of 1e-06 but below 0.1 Hz. The last three
    // fail on the raw number itself, so the expected limits carry no unit.
    const Case cases[] = {
        // Checked in volts and hertz, with the limits in SI form.
        {CSimulatorDlg::IDC_AMPLITUDE, "11000", RangeText(0, 10, "V")},
        {CSimulatorDlg::IDC_OFFSET, "-10001", RangeText(-10, 10, "V")},
        {CSimulatorDlg::IDC_FREQUENCY, "0.0005", RangeText(1, 1e9, "Hz")},
        {CSimulatorDlg::IDC_MOD_FREQUENCY, "0.05", RangeText(0.1, 10, "Hz")},
        // The raw numbers first: the framework's range messages.
        {CSimulatorDlg::IDC_AMPLITUDE, "-1", "between 0 and 1000000"},
        {CSimulatorDlg::IDC_MOD_FREQUENCY, "11", "between 1e-06 and 10"},
        {CSimulatorDlg::IDC_MOD_PERCENT, "101", "between 0 and 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Drops the text refused in the previous round, so that each case has a single wrong value
        // and the message can only be about that one.
        tool->LoadChannelSettings();
        // The modulation's controls take the focus only while they are enabled.
        tool->Control<QCheckBox>(CSimulatorDlg::IDC_MODULATION)->setChecked(true);
        tool->SetItemText(c.edit, c.text);
        {
            // The answers must be in place before the click, because the click itself raises the
            // message.
            ScriptedPrompts prompts;
            prompts.Answer(platform::IDOK, c.message);
            tool->Click(platform::IDOK);
        }
        // A refused value stops OK from closing the tool. The focus goes to the offending edit,
        // and the stored values compared below stay as they were.
        EXPECT_TRUE(tool->isVisible());
        EXPECT_EQ(dlg->SimulatorTool(), tool);
        EXPECT_EQ(Focused(*tool), std::to_string(c.edit));
        const CChannelConfig& now = *config().GetTrace(2);
        EXPECT_EQ(now.SimAmplitudeVolts, before.SimAmplitudeVolts);
        EXPECT_EQ(now.SimOffsetVolts, before.SimOffsetVolts);
        EXPECT_EQ(now.SimFrequencyHz, before.SimFrequencyHz);
        EXPECT_EQ(now.SimModulationFrequencyHz, before.SimModulationFrequencyHz);
        EXPECT_EQ(now.SimModulationPercent, before.SimModulationPercent);
    }
    // The limits as the user reads them.
    EXPECT_EQ(RangeText(0, 10, "V"), "Please enter a value between 0 V and 10 V.");
    EXPECT_EQ(RangeText(0.1, 10, "Hz"), "Please enter a value between 100 mHz and 10 Hz.");
}

TEST_F(SimulatorDlgTest, ValuesAreStoredInBaseUnitsWithTheirUnitsAndShownAgain)
{
    OpenWindow();
    CSimulatorDlg* tool = OpenTool(3);
    ASSERT_NE(tool, nullptr);
    // The unit is chosen before the number is typed. The other way round, the typed number would
    // be converted: 2 entered in KHz would turn into 0.002 in MHz.
    SelectUnit(*tool, CSimulatorDlg::IDC_FREQUENCY_UNITS, "MHz");
    tool->SetItemText(CSimulatorDlg::IDC_FREQUENCY, "2");
    // 5 Hz of modulation written in kilohertz.
    tool->Click(CSimulatorDlg::IDC_MODULATION);
    SelectUnit(*tool, CSimulatorDlg::IDC_MOD_FREQUENCY_UNITS, "KHz");
    // The 1 Hz already in the record, seen in kilohertz.
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_MOD_FREQUENCY), "0.001");
    tool->SetItemText(CSimulatorDlg::IDC_MOD_FREQUENCY, "0.005");
    tool->SetItemText(CSimulatorDlg::IDC_MOD_PERCENT, "30");
    Combo(*tool, CSimulatorDlg::IDC_MODE)->setCurrentIndex(2);
    Combo(*tool, CSimulatorDlg::IDC_MOD_FUNCTION)->setCurrentIndex(3);
    tool->SetItemText(CSimulatorDlg::IDC_OFFSET, "-250");
    ASSERT_TRUE(tool->ApplyChannelSettings(3));

    const CChannelConfig& record = *config().GetTrace(3);
    // The record holds base units, with the period kept as the reciprocal: 2 MHz gives 2e6 Hz and
    // 1 / 2e6 = 5e-7 s, and 0.005 KHz gives 5 Hz and 0.2 s. The unit ids 5 and 6 record only how
    // the values were written.
    EXPECT_EQ(record.SimFrequencyHz, 2e6);
    EXPECT_DOUBLE_EQ(record.SimPeriodSeconds, 5e-7);
    EXPECT_EQ(record.SimFrequencyUnits, 6);
    EXPECT_TRUE(record.SimEnableModulation);
    EXPECT_DOUBLE_EQ(record.SimModulationFrequencyHz, 5.0);
    EXPECT_DOUBLE_EQ(record.SimModulationPeriodSeconds, 0.2);
    EXPECT_EQ(record.SimModulationFrequencyUnits, 5);
    EXPECT_EQ(record.SimModulationPercent, 30.0);
    EXPECT_EQ(record.SimModulationType, 2);
    EXPECT_EQ(record.SimModulationFunction, 3);
    EXPECT_DOUBLE_EQ(record.SimOffsetVolts, -0.25);
    // Board 2's capture thread has the channel as its B in its snapshot; board 1 keeps its own.
    const SimSignalSnapshot::Channel published =
        System().GetBoard(1)->GetSettings().GetSnapshot().Sim.Channels[1];
    EXPECT_EQ(published.FrequencyHz, 2e6);
    EXPECT_DOUBLE_EQ(published.OffsetVolts, -0.25);
    // Channel 1 of board index 0 is system channel 1, which was not edited, so its snapshot must
    // still agree with its own record.
    EXPECT_EQ(System().GetBoard(0)->GetSettings().GetSnapshot().Sim.Channels[1].FrequencyHz,
              config().GetTrace(1)->SimFrequencyHz);

    // The kilohertz unit turns 2 MHz into 2000.
    SelectUnit(*tool, CSimulatorDlg::IDC_FREQUENCY_UNITS, "KHz");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_FREQUENCY), "2000");
    // Showing the applied frequency in another unit leaves nothing to apply, and the reload below
    // returns to the stored unit.
    EXPECT_FALSE(tool->IsModified());
    // Reloaded, each value comes back in its stored unit.
    tool->LoadChannelSettings();
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_FREQUENCY), "2");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_FREQUENCY_UNITS), "MHz");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_MOD_FREQUENCY), "0.005");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_MOD_FREQUENCY_UNITS), "KHz");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_MODE), "Period");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_MOD_PERCENT), "30");
    EXPECT_TRUE(On(*tool, CSimulatorDlg::IDC_MOD_FREQUENCY));
    EXPECT_FALSE(On(*tool, CSimulatorDlg::IDC_APPLY));

    // A unit id the prefix table lacks has no factor: the value shows in volts.
    config().GetTrace(3)->SimAmplitudeUnits = 42;
    config().GetTrace(3)->SimAmplitudeVolts = 0.5;
    tool->LoadChannelSettings();
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_AMPLITUDE), "0.5");
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_AMPLITUDE_UNITS), "V");
    // Falling back to another unit for display must not make the tool look edited.
    EXPECT_FALSE(tool->IsModified());
}

TEST_F(SimulatorDlgTest, SwitchingChannelsWithEditsAsksYesNoOrCancel)
{
    OpenWindow();
    CSimulatorDlg* tool = OpenTool(2);
    ASSERT_NE(tool, nullptr);
    const double amplitude = config().GetTrace(2)->SimAmplitudeVolts;
    tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, "300");
    {
        ScriptedPrompts prompts;
        // The prompt counts channels from 1, so index 2 is named as Ch 3. Cancel must keep the
        // channel, the combo's entry and the typed text.
        prompts.Answer(platform::IDCANCEL, FormatResString(sid::ApplyChannelChanges, 3));
        tool->SelectChannel(0);
    }
    EXPECT_EQ(tool->LoadedChannel(), 2);
    EXPECT_EQ(Combo(*tool, CSimulatorDlg::IDC_CHANNEL)->currentIndex(), 2);
    EXPECT_EQ(tool->ItemText(CSimulatorDlg::IDC_AMPLITUDE), "300");
    {
        // Yes with a value the apply refuses keeps the channel too.
        tool->SetItemText(CSimulatorDlg::IDC_NOISE, "20000");
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, "Apply changes to Ch 3 configuration?");
        prompts.Answer(platform::IDOK, RangeText(-10, 10, "V"));
        Combo(*tool, CSimulatorDlg::IDC_CHANNEL)->setCurrentIndex(0); // as the user picks
    }
    EXPECT_EQ(tool->LoadedChannel(), 2);
    // The pick had already moved the combo to entry 0, so the refused switch has to set it back to
    // the loaded channel.
    EXPECT_EQ(Combo(*tool, CSimulatorDlg::IDC_CHANNEL)->currentIndex(), 2);
    EXPECT_EQ(config().GetTrace(2)->SimAmplitudeVolts, amplitude);
    // The noise is back within its limits, but the amplitude edit is still pending, so the next
    // switch asks again.
    tool->SetItemText(CSimulatorDlg::IDC_NOISE, "10");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDNO, "Apply changes to Ch 3 configuration?");
        tool->SelectChannel(0);
    }
    EXPECT_EQ(tool->LoadedChannel(), 0);
    // No switches the channel and drops the edits without writing them.
    EXPECT_EQ(config().GetTrace(2)->SimAmplitudeVolts, amplitude);
    tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, "300");
    {
        // Through the command, as from the menu.
        ScriptedPrompts prompts;
        // The edit now belongs to channel 0, so the question names Ch 1 although the command asks
        // for channel 1. Yes stores 300 mV as 0.3 V before the switch.
        prompts.Answer(platform::IDYES, "Apply changes to Ch 1 configuration?");
        EXPECT_EQ(OpenTool(1), tool);
    }
    EXPECT_EQ(tool->LoadedChannel(), 1);
    EXPECT_DOUBLE_EQ(config().GetTrace(0)->SimAmplitudeVolts, 0.3);
    EXPECT_EQ(Focused(*tool), std::to_string(CSimulatorDlg::IDC_CHANNEL));
}

TEST_F(SimulatorDlgTest, AnAmplitudeAppliedDuringARunShowsInTheBoardsNextCaptures)
{
    // Keeps the run going until OnStop, so that there are captures both before and after the
    // apply.
    config().AcquireUntilStopButton = true;
    OpenWindow();
    // Board 2's channel A on the smallest range of the board that holds 5 V peak to peak.
    CBoard& board = *System().GetBoard(1);
    CChannelConfig& channel = *config().GetTrace(2);
    const auto impedance = kvx::from_c<kvx::impedance_t>(channel.Impedance);
    double rangeVolts = 0.0;
    // Takes the first supported id between 6 V and 20 V peak to peak. The lower bound leaves
    // headroom: on a 6 V range the limits are +/-3 V, so a square wave of +/-2.5 V is not clipped.
    for (int id = 1; id <= 18 && rangeVolts == 0.0; ++id) {
        const auto range = kvx::from_c<kvx::input_range_t>(id);
        if (!board.IsInputRangeSupported(range, impedance))
            continue;
        if (const double volts = kvx::input_range_pkpk_volts(range); volts >= 6.0 && volts <= 20.0) {
            channel.InputRangeId = id;
            rangeVolts = volts;
        }
    }
    ASSERT_NE(rangeVolts, 0.0);
    channel.SetRangeFromScale = false;
    CStateMachine& engine = *System().GetEngine();
    dlg->OnRun();
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() >= 2; }, 5000));
    CSimulatorDlg* tool = OpenTool(2);
    ASSERT_NE(tool, nullptr);
    Combo(*tool, CSimulatorDlg::IDC_FUNCTION)->setCurrentIndex(1); // square: its span is its amplitude
    tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, "5000");
    // Without noise the highest and lowest samples are the two levels of the square wave, which
    // lets the span be checked closely.
    tool->SetItemText(CSimulatorDlg::IDC_NOISE, "0");
    tool->Click(CSimulatorDlg::IDC_APPLY);
    EXPECT_EQ(config().GetTrace(2)->SimAmplitudeVolts, 5.0);
    const int finished = engine.AcquisitionsFinished.load();
    // Waits for two more acquisitions, not one: the one under way when the count was read may
    // still carry the old signal. From 7 finished, the wait ends at 9.
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() > finished + 1; }, 5000));
    EXPECT_NE(engine.Running.load(), 0);
    dlg->OnStop();
    // The engine must have stopped before its display buffers are read, or a capture could change
    // them during the check.
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.Running.load() == 0; }, 5000));
    ASSERT_GE(engine.DisplayBuffers.size(), 2u);
    CCaptureBuffer* board2 = engine.DisplayBuffers[1];
    ASSERT_NE(board2, nullptr);
    // Confirms that the capture used the range chosen above before its codes are turned into
    // volts.
    ASSERT_EQ(board2->Channels[0].PeakToPeakInputRangeVolts, rangeVolts);
    const auto [low, high] = VoltsSpan(*board2, 0);
    EXPECT_NEAR(high - low, 5.0, 0.1);
    // A 5 V span alone would also fit a shifted signal; the peak at 2.5 V shows that it is centred
    // on zero.
    EXPECT_NEAR(high, 2.5, 0.1);
    // Board 1 keeps its signal.
    EXPECT_EQ(System().GetBoard(0)->GetSettings().GetSnapshot().Sim.Channels[0].AmplitudeVolts, 1.0);
}

TEST_F(SimulatorDlgTest, OkAndCancelCloseAndTheNextCommandReopensWhereItWas)
{
    OpenWindow();
    CSimulatorDlg* tool = OpenTool(2);
    ASSERT_NE(tool, nullptr);
    tool->move(150, 80);
    // The frame's corner is noted before closing, since the saved position and the reopened window
    // are both compared with it.
    const QPoint corner = tool->frameGeometry().topLeft();
    tool->Click(platform::IDCANCEL);
    Settle();
    // Template 216 announced: the window forgets the tool.
    EXPECT_EQ(dlg->SimulatorTool(), nullptr);
    const CWindowPos* pos = nullptr;
    for (const CWindowPos& p : config().WindowPositions)
        if (p.name && std::string(p.name) == "SimulatorDlg")
            pos = &p;
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(QPoint(pos->x, pos->y), corner);

    // The old pointer is replaced here, as the window no longer knows the closed tool.
    tool = OpenTool(3);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->frameGeometry().topLeft(), corner);
    EXPECT_EQ(tool->LoadedChannel(), 3);
    // OK applies first.
    tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, "250");
    tool->Click(platform::IDOK);
    Settle();
    EXPECT_EQ(dlg->SimulatorTool(), nullptr);
    EXPECT_DOUBLE_EQ(config().GetTrace(3)->SimAmplitudeVolts, 0.25);
    EXPECT_NE(OpenTool(0), nullptr);
}

TEST_F(SimulatorDlgTest, AReopenedSystemWithoutTheChannelShowsChannelOne)
{
    OpenWindow();
    CSimulatorDlg* tool = OpenTool(3);
    ASSERT_NE(tool, nullptr);
    // Going from two boards to one leaves channels 0 and 1, so the loaded channel 3 no longer
    // exists. The same tool window stays open and falls back to channel 0.
    config().SimBoardCount = 1;
    dlg->ReopenSystem();
    ASSERT_EQ(System().GetBoardCount(), 1);
    EXPECT_EQ(dlg->SimulatorTool(), tool);
    EXPECT_EQ(Combo(*tool, CSimulatorDlg::IDC_CHANNEL)->count(), 2);
    EXPECT_EQ(Combo(*tool, CSimulatorDlg::IDC_CHANNEL)->currentIndex(), 0);
    EXPECT_EQ(tool->LoadedChannel(), 0);
    EXPECT_EQ(tool->ChannelIndex, 0);
    // A channel it still has stays selected.
    tool->SelectChannel(1);
    dlg->ReopenSystem();
    EXPECT_EQ(tool->LoadedChannel(), 1);
    EXPECT_EQ(Combo(*tool, CSimulatorDlg::IDC_CHANNEL)->currentIndex(), 1);
}

TEST_F(SimulatorDlgTest, TheToolAndTheCalibratorWriteOneChannelWhileTheEngineModulates)
{
    config().AcquireUntilStopButton = true;
    OpenWindow();
    CStateMachine& engine = *System().GetEngine();
    dlg->OnRun();
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() >= 1; }, 5000));
    CSimulatorDlg* tool = OpenTool(0);
    ASSERT_NE(tool, nullptr);
    tool->Click(CSimulatorDlg::IDC_MODULATION);

    // The calibration worker sets DC levels on channel A while the tool applies to it; its
    // settling waits are skipped.
    platform::SetSleepSource([](std::uint32_t) {});
    // Starting at -1 makes a call that was never reached count as a failure. The worker writes
    // these plain integers and the test reads them only after the join; the flag polled in the
    // meantime is atomic.
    std::int32_t results[2] = {-1, -1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        CALIBRATOR_SWITCH_MATRIX matrix{};
        matrix.paths[0] = {2, 17};
        results[0] = SimCalibratorPlugin(CALIBRATOR_SET_SWITCH_PATHS, &matrix);
        results[1] = CALIBRATOR_OK;
        // Up to 500 levels from 0 to 0.499, ending at the first call that fails so that its result
        // is the one kept.
        for (int i = 0; i < 500 && results[1] == CALIBRATOR_OK; ++i) {
            CALIBRATOR_SIGNAL dc{};
            dc.level = 0.001 * i;
            results[1] = SimCalibratorPlugin(CALIBRATOR_SET_DC_LEVEL, &dc);
        }
        done = true;
    });
    // Runs at least 20 rounds even if the worker finishes early, and otherwise for as long as it
    // is still writing.
    for (int i = 0; i < 20 || !done; ++i) {
        // The worker may have changed the record since the last round, so each round starts from
        // what is stored now.
        tool->LoadChannelSettings();
        tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, std::to_string(100 + i % 100));
        // The calibrator's DC level has no frequency; the tool's apply needs one.
        tool->SetItemText(CSimulatorDlg::IDC_FREQUENCY, "1000");
        tool->SetItemText(CSimulatorDlg::IDC_MOD_FREQUENCY, "1");
        // The answer depends on timing and is not checked; the call compares the controls with the
        // record while the worker may be writing it.
        tool->IsModified();
        ASSERT_TRUE(tool->ApplyChannelSettings(0));
    }
    worker.join();
    platform::SetSleepSource(nullptr);
    EXPECT_EQ(results[0], CALIBRATOR_OK);
    EXPECT_EQ(results[1], CALIBRATOR_OK);
    // An empty matrix takes the place of the path the worker had set.
    CALIBRATOR_SWITCH_MATRIX none{};
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_SWITCH_PATHS, &none), CALIBRATOR_OK);

    // The last writer wins, whole: the tool's values reach board 1's snapshot.
    tool->LoadChannelSettings();
    // setChecked gives the same result whatever the record held after the race, where a click
    // would only flip it.
    tool->Control<QCheckBox>(CSimulatorDlg::IDC_MODULATION)->setChecked(true);
    tool->SetItemText(CSimulatorDlg::IDC_AMPLITUDE, "400");
    tool->SetItemText(CSimulatorDlg::IDC_OFFSET, "100");
    ASSERT_TRUE(tool->ApplyChannelSettings(0));
    const SimSignalSnapshot::Channel a = System().GetBoard(0)->GetSettings().GetSnapshot().Sim.Channels[0];
    EXPECT_DOUBLE_EQ(a.AmplitudeVolts, 0.4);
    EXPECT_DOUBLE_EQ(a.OffsetVolts, 0.1);
    EXPECT_TRUE(a.EnableModulation);
    dlg->OnStop();
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.Running.load() == 0; }, 5000));
}
