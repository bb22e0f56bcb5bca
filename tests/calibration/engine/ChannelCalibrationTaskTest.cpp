// Channel calibration and offset nulling run by the dispatcher on one simulated board whose
// channels read amplitudes x 1.015 and levels + 3 mV: the codes found against the known
// truth, the log, the run's EEPROM image and the report's rows as python3 reads them.
#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/CaptureBuffer.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalEntry.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/report/CalReportWriter.h"
#include "core/Config.h"
#include "kvx/Electrical.h"
#include "sim/SimBoard.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/calibration/engine/ChannelCalTruth.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Python.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

namespace korvel::test {
namespace {

// One simulated board of a model, its 50 ohm DC input at +/-1 V, the run's EEPROM image, the
// report written by the program's writer.
template <std::int32_t BoardType> class ChannelCalOnModel : public CalTaskFixture
{
protected:
    ChannelCalOnModel() : CalTaskFixture(1, BoardType), savedSim(CSimCalConfig::Instance())
    {
        std::filesystem::create_directories(state.reportDirectory);
        state.eeprom.assign(512, 0);
        context->eepromImages = state.eeprom.data();
        context->selectedInputRange = 10;
        context->taskCount = 1;
        CCalConfig::Instance().ShowDacValues = 1;
        SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = 1.015, .levelOffsetVolts = 0.003, .noise = false});
        SetCalReportWriterMaker([] { return std::make_unique<CCalReportWriter>(); });
    }
    ~ChannelCalOnModel() override
    {
        SetCalReportWriterMaker({});
        SetSimErrorTerms(CSimErrorTerms{});
        CSimCalConfig::Instance() = savedSim;
    }

    CBoard& Board() { return *System().GetBoard(0); }

    // Runs the kinds through the dispatcher; its result.
    int Run(std::initializer_list<std::int32_t> kinds)
    {
        context->taskMask = 0;
        for (const std::int32_t kind : kinds)
            context->taskMask |= CalTaskBit(kind);
        sent.clear();
        int result = 0;
        RunOnWorker([&](CCalRunContext& c) { result = RunCalibrationTasks(c); });
        return result;
    }

    LoggedCodes Logged() const { return LastLoggedCodes(log.Lines()); }
    // The trace lines that start with the text.
    std::vector<std::string> Traced(const std::string& start) const
    {
        std::vector<std::string> lines;
        for (const std::string& text : log.Lines())
            if (text.rfind(start, 0) == 0)
                lines.push_back(text);
        return lines;
    }
    // The image's entry of channel A as the run left it.
    LoggedCodes ImageEntry()
    {
        CBoard::EepromImage image{};
        std::copy(state.eeprom.begin(), state.eeprom.begin() + 512, image.begin());
        LoggedCodes codes;
        EXPECT_TRUE(Board().CBoard::GetCalTableEntry(image, 1, context->selectedInputRange,
                                                     context->selectedImpedance, context->selectedCoupling,
                                                     codes.gain, codes.offset, codes.position));
        return codes;
    }
    // The report's table whose caption contains the text, as html.parser reads it.
    nlohmann::json ReportTable(const std::string& caption)
    {
        EXPECT_FALSE(context->reportPath.empty());
        return ReportTableCaptioned(ParseReportHtml(home.Root() / "parse", context->reportPath), caption);
    }
    // One sample code of the selected range, in volts.
    double CodeVolts()
    {
        return SampleCodeVolts(Board(), static_cast<std::uint32_t>(context->selectedInputRange));
    }
    // The gain factor the code gives the board's waveforms.
    double GainFactor(int code) { return ChannelGainFactor(Board(), code); }
    // Volts the position code moves a level on the selected range.
    double PositionShift(int code)
    {
        return ChannelPositionShift(Board(), static_cast<std::uint32_t>(context->selectedInputRange), code);
    }

    LogCapture log;
    CSimCalConfig savedSim;
};

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// DC coupling, 12-bit samples, an 8-bit gain DAC, a 16-bit position DAC, neither offset nor
// null-offset DAC.
using EightBitGainTest = ChannelCalOnModel<19>;

// The gain code solves (1 + (g - 2^b/2) x polarity / 2^b) x 1.015 = 1 within one step, the
// position cancels the 3 mV within the last step; the codes are logged, kept in the run's
// image and in effect; the report's rows read the levels within one code and pass.
TEST_F(EightBitGainTest, FindsTheKnownGainAndPositionAndReportsThem)
{
    CCalConfig::Instance().EnableTrace = 1;
    context->trace = 1;
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    const LoggedCodes logged = Logged();
    ASSERT_EQ(logged.result, "PASS");
    const double full = std::ldexp(1.0, Board().GetGainDacBits());
    EXPECT_NEAR(GainFactor(logged.gain) * 1.015, 1.0, 1.0 / full);
    // The fine position phase steps 2^(16/4) codes, less than a sample code.
    EXPECT_NEAR(PositionShift(logged.position) + 0.003, 0.0, CodeVolts());
    const LoggedCodes image = ImageEntry();
    EXPECT_EQ(image.gain, logged.gain);
    EXPECT_EQ(image.offset, logged.offset);
    EXPECT_EQ(image.position, logged.position);
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Calibrating ..."));
    EXPECT_THAT(sent, ::testing::Contains("3:$PPASS\n"));
    EXPECT_EQ(CConfig::Instance().DebugFlags & 8u, 0u);
    EXPECT_EQ(CBoardSettings::GetCalibratingBoard(), 0u);

    const nlohmann::json table = ReportTable("Calibrate");
    ASSERT_EQ(table["rows"].size(), 4u); // the header and the three levels
    const double levels[] = {0.0, 0.75, -0.75};
    int nominalGain = 0, nominalOffset = 0, nominalPosition = 0;
    ASSERT_TRUE(Board().GetNominalCalValues(kvx::channel_t{1}, kvx::input_range_t{10}, kvx::impedance_t{2},
                                            kvx::coupling_t{2}, nominalGain, nominalOffset, nominalPosition));
    for (std::size_t row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_NEAR(ReportVolts(ReportCell(table, row, "Setting")), levels[row - 1], 1e-9);
        EXPECT_NEAR(ReportVolts(ReportCell(table, row, "Reading")), levels[row - 1], CodeVolts());
        EXPECT_THAT(ReportCell(table, row, "Result"), ::testing::StartsWith("PASS"));
        EXPECT_THAT(ReportCell(table, row, "Result", "style"), ::testing::HasSubstr(kPassColour));
        // The simulated board reads its table entries as the nominal codes.
        EXPECT_EQ(ReportCell(table, row, "Gain"), std::to_string(nominalGain));
        EXPECT_EQ(ReportCell(table, row, "Position"), std::to_string(nominalPosition));
    }
}

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// The gain search's trace lines' codes, in order.
std::vector<int> GainCodes(const std::vector<std::string>& lines)
{
    std::vector<int> codes;
    for (const std::string& line : lines)
        codes.push_back(std::stoi(line.substr(std::string("gain = ").size())));
    return codes;
}

// The levels the gain search read (volts), in order.
std::vector<double> GainReadings(const std::vector<std::string>& lines)
{
    std::vector<double> volts;
    for (const std::string& line : lines)
        volts.push_back(std::stod(line.substr(line.find("reading = ") + 10)));
    return volts;
}

TEST_F(EightBitGainTest, CalibratesAtTheLevelTheCalibratorAllowsOrSkipsBeyondTheRange)
{
    context->trace = 1;
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    // 75 % of the 1 V half span.
    EXPECT_NEAR(GainReadings(Traced("gain = ")).back(), 0.75, 0.01);
    EXPECT_EQ(context->footnoteCounters[kFootnoteSettingChanged], 0);

    // A calibrator that stops at 0.5 V: 0.5 V, counted for the limited setting's footnote.
    CSimCalConfig::Instance().MaxLevel = 0.5;
    log.Clear();
    context->FreeSeries();
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    EXPECT_NEAR(GainReadings(Traced("gain = ")).back(), 0.5, 0.01);
    EXPECT_GE(context->footnoteCounters[kFootnoteSettingChanged], 1);
    const nlohmann::json limited = ReportTable("Calibrate");
    EXPECT_NEAR(ReportVolts(ReportCell(limited, 2, "Setting")), 0.5, 1e-9);
    EXPECT_FALSE(limited["rows"][2].back()["refs"].empty()); // the limited mark's footnote

    // 150 % lies beyond the range: [796] and a skipped point with the not-supported footnote.
    CSimCalConfig::Instance().MaxLevel = 10.0;
    CCalConfig::Instance().CalibrateLevel_percent = 150.0;
    log.Clear();
    context->FreeSeries();
    context->pointsTotal = context->pointsSkipped = 0;
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    EXPECT_TRUE(log.Has("[796] Setting 1.5V exceeds input range 1V"));
    EXPECT_THAT(sent, ::testing::Contains("3:$SSKIP\n"));
    EXPECT_TRUE(Traced("gain = ").empty());
    const nlohmann::json skipped = ReportTable("Calibrate");
    ASSERT_EQ(skipped["rows"].size(), 2u);
    EXPECT_THAT(ReportCell(skipped, 1, "Result"), ::testing::StartsWith("SKIP"));
    const nlohmann::json refs = skipped["rows"][1].back()["refs"];
    ASSERT_EQ(refs.size(), 1u);
}

// An amplitude the gain DAC cannot bring back: [1372], FAIL, the gain code in the fail colour
// with the gain-correction footnote. A code within DacWarningThreshold_percent of an end of
// its range is shown in the warning colour.
TEST_F(EightBitGainTest, AGainOutOfReachFailsAndACodeNearItsEndWarns)
{
    SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = 2.5, .levelOffsetVolts = 0.003, .noise = false});
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    EXPECT_TRUE(log.Has("[1372] Gain calibration failed"));
    EXPECT_EQ(Logged().result, "FAIL");
    EXPECT_THAT(sent, ::testing::Contains("3:$FFAIL\n"));
    const nlohmann::json failed = ReportTable("Calibrate");
    EXPECT_THAT(ReportCell(failed, 1, "Gain", "style"), ::testing::HasSubstr(kFailColour));
    EXPECT_EQ(context->footnoteCounters[kFootnoteGainCorrection], 1);

    SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = 1.015, .levelOffsetVolts = 0.003, .noise = false});
    CCalConfig::Instance().DacWarningThreshold_percent = 60.0; // every code of the middle warns
    log.Clear();
    context->FreeSeries();
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    const nlohmann::json warned = ReportTable("Calibrate");
    EXPECT_THAT(ReportCell(warned, 1, "Gain", "style"), ::testing::HasSubstr(kWarningColour));
}

// An abort while an entry is measured ends the run with "Calibration aborted"; the unfinished
// series is freed and the calibration flag is clear again.
TEST_F(EightBitGainTest, AnAbortMidSeriesEndsTheRunAndClearsTheFlag)
{
    platform::DestroyWindowHandle(state.sheetHandle);
    state.sheetHandle =
        platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
            if (msg == WM_WIZARD_PROGRESS && w == 3 &&
                std::string(reinterpret_cast<const char*>(l)).rfind("Calibrating channel", 0) == 0)
                state.abortRequested = 1;
            return std::intptr_t{0};
        });
    EXPECT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 0);
    EXPECT_TRUE(log.Has("Calibration aborted"));
    EXPECT_EQ(CConfig::Instance().DebugFlags & 8u, 0u);
    EXPECT_EQ(CBoardSettings::GetCalibratingBoard(), 0u);
    const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_CALIBRATE_CHANNELS);
    EXPECT_TRUE(!array || array->size() == 0u);
}

// The offset-nulling task runs the DC method without its gain step.
TEST_F(EightBitGainTest, TheNullOffsetTaskHasNoGainStep)
{
    context->trace = 1;
    ASSERT_EQ(Run({CAL_TASK_NULL_OFFSET}), 1);
    EXPECT_TRUE(Traced("gain = ").empty());
    EXPECT_FALSE(Traced("position = ").empty());
    EXPECT_EQ(Logged().result, "PASS");
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Nulling offset ..."));
    const nlohmann::json table = ReportTable("Null offset");
    EXPECT_EQ(table["rows"].size(), 4u);
}

// The varicap search measures the codes of its three passes (at most 11 + 20 + 20), each
// figure from the capture's own record; a range narrower than the board's varicap range has
// no varicap calibration.
TEST_F(EightBitGainTest, TheVaricapSearchMeasuresItsPassesAndSkipsNarrowRanges)
{
    CCalConfig::Instance().CalibrateVaricap = 1;
    context->trace = 1;
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    const std::vector<std::string> codes = Traced("Varicap value ");
    EXPECT_GE(codes.size(), 31u);
    EXPECT_LE(codes.size(), 51u);
    EXPECT_TRUE(log.HasLineStarting("Calibrating varicap channel A : 50 Ohm : +/-1V ... Pass ("));

    Board().SetVaricapInputRange(12); // +/-4 V
    log.Clear();
    context->FreeSeries();
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    EXPECT_TRUE(Traced("Varicap value ").empty());
    EXPECT_FALSE(log.HasLineStarting("Calibrating varicap"));
    Board().SetVaricapInputRange(0);
}

// Samples of record 0 are read through the sample reader, never past the capture's record.
TEST_F(EightBitGainTest, RecordSamplesStopAtTheCapturesRecord)
{
    std::vector<std::uint16_t> samples;
    std::uint32_t record = 0;
    RunOnWorker([&](CCalRunContext& c) {
        c.currentKind = CAL_TASK_CALIBRATE_CHANNELS;
        SetupAcquisition(c, 1, {}, {});
        ShowChannel(c, 0, 10, 0.0);
        Acquire(c, 1, 1, 10000);
        record = (*Engine().GetCaptureBuffers())[0]->SamplesPerRecord;
        EXPECT_TRUE(RecordSamples(0, record * 4, samples));
    });
    EXPECT_GT(record, 0u);
    EXPECT_EQ(samples.size(), record);
}

// 16-bit gain and position DACs with four channels, AC verification, no offset calibration.
using SixteenBitGainTest = ChannelCalOnModel<16>;

// Without interpolation the gain steps 256 codes, then 16, and no jump is logged.
TEST_F(SixteenBitGainTest, StepsCoarseThenFineWithoutInterpolation)
{
    context->trace = 1;
    context->interpolation = 0;
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    EXPECT_FALSE(log.HasLineStarting("--> jump"));
    const std::vector<int> codes = GainCodes(Traced("gain = "));
    std::vector<int> steps;
    for (std::size_t i = 1; i < codes.size(); ++i) {
        const int step = std::abs(codes[i] - codes[i - 1]);
        if (step != 0 && (steps.empty() || steps.back() != step))
            steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<int>{256, 16}));
    const LoggedCodes logged = Logged();
    EXPECT_EQ(logged.result, "PASS");
    EXPECT_NEAR(GainFactor(logged.gain) * 1.015, 1.0, 16.0 / 65536.0 + CodeVolts() / 0.75);
}

// AC coupling of a board with AC verification and without offset calibration keeps the
// position in the offset slot: the searched code lands there, the position slot keeps its.
TEST_F(SixteenBitGainTest, TheSwapCaseSearchesTheOffsetSlot)
{
    context->selectedCoupling = 1;
    context->trace = 1;
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    int nominalGain = 0, nominalOffset = 0, nominalPosition = 0;
    ASSERT_TRUE(Board().GetNominalCalValues(kvx::channel_t{1}, kvx::input_range_t{10}, kvx::impedance_t{2},
                                            kvx::coupling_t{1}, nominalGain, nominalOffset, nominalPosition));
    const LoggedCodes logged = Logged();
    ASSERT_EQ(logged.result, "PASS");
    const LoggedCodes image = ImageEntry();
    EXPECT_EQ(image.position, nominalPosition);
    EXPECT_NE(image.offset, nominalOffset);
    EXPECT_EQ(image.offset, logged.offset);
    // The board's working values took the searched code in the offset slot.
    const auto* simulated = dynamic_cast<const CSimBoard*>(&Board());
    ASSERT_NE(simulated, nullptr);
    ASSERT_TRUE(simulated->WorkingCalOffset().has_value());
    EXPECT_EQ(*simulated->WorkingCalOffset(), image.offset);
}

// An offset DAC (8 bits) besides the position DAC: the offset search runs and both together
// cancel the 3 mV within a step of the offset DAC.
class OffsetDacTest : public ChannelCalOnModel<9>
{
protected:
    OffsetDacTest() { context->selectedInputRange = 9; } // +/-800 mV
};

TEST_F(OffsetDacTest, TheOffsetSearchRunsAndTheLevelsCancel)
{
    context->trace = 1;
    ASSERT_TRUE(Board().HasOffsetCalibration());
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    EXPECT_FALSE(Traced("offset = ").empty());
    const LoggedCodes logged = Logged();
    ASSERT_EQ(logged.result, "PASS");
    const double step = 0.8 / 256.0;
    const double shift =
        PositionShift(logged.position) + (logged.offset - 128) / 256.0 * Board().GetCalPolarity() * 0.8;
    EXPECT_NEAR(shift + 0.003, 0.0, step);
    const nlohmann::json table = ReportTable("Calibrate");
    EXPECT_FALSE(ReportCell(table, 1, "Offset").empty());
}

// A null-offset DAC, judged with the calibrator's voltmeter (which reads 0 V here): each phase
// ends at its second reading.
class NullOffsetDacTest : public ChannelCalOnModel<18>
{
protected:
    NullOffsetDacTest() { context->selectedInputRange = 7; } // +/-400 mV, the 50 ohm range
};

TEST_F(NullOffsetDacTest, EachNullOffsetPhaseEndsAtItsSecondReading)
{
    Board().SetNullOffsetDac(true);
    context->trace = 1;
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    Board().SetNullOffsetDac(false);
    EXPECT_EQ(Traced("null offset = ").size(), 4u);
    EXPECT_EQ(Logged().result, "PASS");
}

// AC coupling only: the sine at CalibrateFrequency_hz through the simulated roll-off of record
// captures; the gain solves (1 + (g - 2^b/2) x polarity / 2^b) x 1.015 / roll-off = 1.
class AcOnlyTest : public ChannelCalOnModel<22>
{
protected:
    AcOnlyTest()
    {
        context->selectedCoupling = 1;
        context->selectedInputRange = 33; // its one range, 2.5 V peak to peak
    }
};

TEST_F(AcOnlyTest, TheSineFindsTheGainThroughTheRollOff)
{
    const auto* board = dynamic_cast<const CSimBoard*>(&Board());
    ASSERT_NE(board, nullptr);
    const double rollOff =
        1.0 + 2.0 * M_PI * CCalConfig::Instance().CalibrateFrequency_hz * board->GetBandwidthCoefficient();
    ASSERT_EQ(Run({CAL_TASK_CALIBRATE_CHANNELS}), 1);
    const LoggedCodes logged = Logged();
    ASSERT_EQ(logged.result, "PASS");
    const double fine = 16.0 / 65536.0; // 16 bits: steps of 2^(16/4)
    EXPECT_NEAR(GainFactor(logged.gain) * 1.015 / rollOff, 1.0, 2 * fine);
    const nlohmann::json table = ReportTable("Calibrate");
    EXPECT_THAT(ReportCell(table, 1, "Result"), ::testing::StartsWith("PASS"));
}

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// Two boards of four channels: an entry of system channel 5 is board 2's channel B, and its
// codes go to that board under its on-board index.
class TwoBoardEntryTest : public CalTaskFixture
{
protected:
    TwoBoardEntryTest() : CalTaskFixture(2, 16) {}
};

TEST_F(TwoBoardEntryTest, AnEntryAddressesItsOwnBoardAndOnBoardChannel)
{
    ASSERT_EQ(System().GetBoardCount(), 2);
    RunOnWorker([](CCalRunContext& c) {
        const CalEntry e = MakeCalEntry(5, 10, 2, 2);
        EXPECT_EQ(e.boardIndex, 1);
        EXPECT_EQ(e.onBoardChannel, 1);
        EXPECT_EQ(e.channelBit, 2u);
        EXPECT_TRUE(PutCalCodes(c, e, 100, 1234, 200));
    });
    const auto* first = dynamic_cast<const CSimBoard*>(System().GetBoard(0));
    const auto* second = dynamic_cast<const CSimBoard*>(System().GetBoard(1));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->WorkingCalOffset().has_value());
    ASSERT_TRUE(second->WorkingCalOffset().has_value());
    EXPECT_EQ(*second->WorkingCalOffset(), 1234);
    // With the slots exchanged the offset code goes to the position slot.
    context->swapOffsetPosition = 1;
    RunOnWorker([](CCalRunContext& c) { PutCalCodes(c, MakeCalEntry(5, 10, 2, 2), 100, 1234, 200); });
    EXPECT_EQ(*second->WorkingCalOffset(), 200);
}

} // namespace
} // namespace korvel::test
