// The simulated calibrator's entry driven by its commands, as the calibration host will drive
// it, on a running simulated system; and its options file.
#include "sim/SimCalibrator.h"

#include "acquisition/BoardSystemEngine.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/BoardTypeRules.h"
#include "board/BoardTypes.h"
#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "calibration/wizard/CalPlugin.h"
#include "core/Config.h"
#include "core/Global.h"
#include "kvx/CalibratorDate.h"
#include "kvx/CalibratorPlugin.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "sim/SimBoardFactory.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingFrameTarget.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {
namespace {

// Binary mode keeps the CR LF pairs, so the text can be compared byte for byte with a golden
// string.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the lowest matching type number, so a given channel count always leads to the same model;
// 0 means that no type has that many channels.
std::uint32_t BoardTypeWithChannels(int channels)
{
    for (std::uint32_t type = 1; type < 64; ++type)
        if (GetChannelCountOfKind(type) == channels)
            return type;
    return 0;
}

// The mean of channel A's first shown record in volts; code: the volts of one code step
// (0 when nothing could be read).
double MeanVoltsOfChannelA(CStateMachine& engine, double& code)
{
    // Cleared first, so that the early return below leaves the caller with a step of 0.
    code = 0;
    const std::vector<CCaptureBuffer*>* shown = engine.GetCaptureBuffers();
    EXPECT_NE(shown, nullptr);
    if (!shown || shown->empty())
        return 0;
    CCaptureBuffer& capture = *(*shown)[0];
    CSampleReader reader(capture);
    const std::uint32_t n = capture.SamplesPerRecord;
    std::vector<std::uint16_t> words(n);
    EXPECT_TRUE(reader.Open(0, 0, 0, n));
    EXPECT_TRUE(reader.Read(0, n, words.data()));
    // Half the input range covers the codes from mid-scale to full scale; 1 V over 127 codes makes
    // a step of about 7.9 mV.
    const double step =
        capture.Channels[0].PeakToPeakInputRangeVolts / 2 / (capture.FullScaleCode - capture.MidScaleCode);
    double sum = 0;
    for (std::uint16_t w : words)
        sum += ((w >> capture.CodeShift) - capture.MidScaleCode) * step;
    code = step;
    // An empty record gives 0 instead of a division by zero.
    return n ? sum / n : 0;
}

using Paths = std::vector<std::pair<int, int>>;

// Sends a switch matrix holding just these paths. A caller that wants to see what the calibrator
// writes back, such as the available inputs and outputs, passes its own matrix; otherwise a
// temporary one is used. The list must fit the matrix's path array.
std::int32_t SetPaths(const Paths& paths, CALIBRATOR_SWITCH_MATRIX* matrix = nullptr)
{
    auto owned = std::make_unique<CALIBRATOR_SWITCH_MATRIX>();
    CALIBRATOR_SWITCH_MATRIX& m = matrix ? *matrix : *owned;
    // Clears whatever an earlier call left, so the path entries after the last one given are zero.
    m = {};
    for (std::size_t i = 0; i < paths.size(); ++i)
        m.paths[i] = {paths[i].first, paths[i].second};
    return SimCalibratorPlugin(CALIBRATOR_SET_SWITCH_PATHS, &m);
}

// Provides a simulated board system without a driver, a window and a recording canvas. A test
// opens the boards itself, since the channel count or model differs between tests.
class SimCalibratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sleeps return at once, so simulated delays do not slow the tests down.
        platform::SetSleepSource([](std::uint32_t) {});
        CGlobal& global = CGlobal::Instance();
        CConfig::Instance() = CConfig();
        global.BuildValueTables();
        log = std::make_unique<LogCapture>();
        // The message id is kept in the singleton, so it is registered only if no earlier test has
        // done so.
        if (!global.WM_DSO_ACQUIRE_STOPPED)
            global.WM_DSO_ACQUIRE_STOPPED = platform::RegisterWindowMessage(CGlobal::kMessageNames[0]);
        CBoardSystemEngine::Install();
        // The factories are replaced as one set: boards come from the simulator, the board system
        // is the normal one, and the driver is reported as not loaded.
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return false; };
        global.SetBoardParts(std::move(parts));
        // Lets the simulated factory find a board that is already open by its id. The board system
        // may not exist yet, in which case the answer is null.
        CSimBoardFactory::SetOpenBoardLookup([](std::uint32_t boardId) -> CBoard* {
            const auto& system = CGlobal::Instance().m_boardSystem;
            return system ? system->FindBoard(boardId) : nullptr;
        });
        // The window only has to exist as a message target; it answers each message with 0.
        m_window = platform::CreateWindowHandle(
            [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t(0); });
        canvas.SetParentWindow(m_window);
        // The calibrator keeps its route from one call to the next, so an empty matrix clears the
        // route of the previous test.
        SetPaths({});
        CSimCalConfig::Instance() = CSimCalConfig();
    }

    void TearDown() override
    {
        // The system is closed first, while the window, the hooks and the factories it was opened
        // with are still in place.
        if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get())
            system->Close();
        CGlobal::Instance().SetBoardParts({});
        CBoardSystem::SetEngineHooks({});
        // This lookup and the hooks above are static, so they would otherwise stay registered
        // after the fixture is gone.
        CSimBoardFactory::SetOpenBoardLookup(nullptr);
        platform::DestroyWindowHandle(m_window);
        log.reset();
        platform::SetSleepSource(nullptr);
        CConfig::Instance() = CConfig();
    }

    // Opens three simulated boards of the first type with the wanted channel count. The
    // configuration has to be complete before Open, and the checks afterwards confirm that the
    // system really has that shape. The returned system belongs to CGlobal.
    CBoardSystem& OpenSystem(int channelsPerBoard)
    {
        CConfig& config = CConfig::Instance();
        config.SystemId = 2;
        config.UseSimulator = true;
        config.SimBoardType = static_cast<std::int32_t>(BoardTypeWithChannels(channelsPerBoard));
        config.SimBoardCount = 3;
        config.SimBoardMaxKSamples = 64;
        CBoardSystem& system = *CGlobal::Instance().m_boardSystem;
        EXPECT_TRUE(system.Open(&canvas));
        EXPECT_EQ(system.GetBoardCount(), 3);
        EXPECT_EQ(system.GetBoard(0)->GetChannelCount(), channelsPerBoard);
        // Initialises each board's settings, so that Published has values to compare before a test
        // sends a signal.
        for (int i = 0; i < system.GetBoardCount(); ++i)
            system.GetBoard(i)->GetSettings().InitParameters();
        return system;
    }

    // Returns a copy, so a value taken before a command can be compared with one taken after it.
    static SimSignalSnapshot::Channel Published(CBoardSystem& system, int board, int channel)
    {
        return system.GetBoard(board)->GetSettings().GetSnapshot().Sim.Channels[channel];
    }

    TempHome home;
    RecordingFrameTarget canvas;
    std::unique_ptr<LogCapture> log;

private:
    platform::HWND m_window = nullptr;
};

TEST_F(SimCalibratorTest, OpenWithoutFileKeepsDefaultsAndAnswersVersion3)
{
    const std::u16string folder = (home.Temp() / "Plugins/").u16string();
    CALIBRATOR_OPEN_PARAMS open{};
    // The caller states the size of the record it passes; the calibrator fills in the version
    // numbers.
    open.size = sizeof open;
    open.dataFolder = folder.c_str();
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_OPEN, &open), CALIBRATOR_OK);
    EXPECT_EQ(open.versionMajor, 3u);
    EXPECT_EQ(open.versionMinor, 0u);
    EXPECT_EQ(open.versionPatch, 0u);
    const CSimCalConfig& config = CSimCalConfig::Instance();
    // The path is set even though no such file exists, and the limits stay at their defaults.
    EXPECT_EQ(config.Path, home.Temp() / "Plugins/CalSimulator.ini");
    EXPECT_EQ(config.MinFrequency, 1.0);
    EXPECT_EQ(config.MaxFrequency, 1e7);
    EXPECT_EQ(config.MinLevel, -10.0);
    EXPECT_EQ(config.MaxLevel, 10.0);

    CALIBRATOR_LIMITS limits{};
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_GET_WAVEFORM_LIMITS, &limits), CALIBRATOR_OK);
    EXPECT_EQ(limits.minAmplitude, 0.01);
    // The largest amplitude is the distance between the level limits: 10 - (-10) = 20 V.
    EXPECT_EQ(limits.maxAmplitude, 20.0);
    limits.highImpedance = 1;
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_GET_WAVEFORM_LIMITS, &limits), CALIBRATOR_OK);
    // Into a high impedance both amplitude limits double: 0.01 becomes 0.02 and 20 becomes 40.
    EXPECT_EQ(limits.minAmplitude, 0.02);
    EXPECT_EQ(limits.maxAmplitude, 40.0);
    EXPECT_EQ(limits.minPulseWidth, 1e-12);
}

TEST_F(SimCalibratorTest, OptionsFileIsWrittenExactlyAndReadBack)
{
    CSimCalConfig& config = CSimCalConfig::Instance();
    config.Path = home.Temp() / "CalSimulator.ini";
    config.MinFrequency = 10;
    config.MaxFrequency = 2e7;
    config.MinLevel = -2.5;
    config.MaxLevel = 0.125;
    ASSERT_TRUE(config.Write());
    // Fixes the exact layout, including the line ends, the blank line after each section and the
    // short number form, in which 2e7 is written as 2e+07.
    const std::string golden =
        "[SimCalibrator]\r\nFileVersion, 1\r\n\r\n[Options]\r\nMinFrequency_hz, 10\r\n"
        "MaxFrequency_hz, 2e+07\r\nMinLevel_volts, -2.5\r\nMaxLevel_volts, 0.125\r\n\r\n";
    EXPECT_EQ(ReadAll(config.Path), golden);

    CSimCalConfig read;
    read.Path = config.Path;
    ASSERT_TRUE(read.Read());
    EXPECT_EQ(read.MinFrequency, 10);
    EXPECT_EQ(read.MaxFrequency, 2e7);
    EXPECT_EQ(read.MinLevel, -2.5);
    EXPECT_EQ(read.MaxLevel, 0.125);

    // A write that fails keeps the old file and the limits in it.
    config.MaxLevel = 7;
    {
        // The log file may be past the limit too: its line is not asserted here.
        FileSizeLimit limit(64);
        // The text is longer than 64 bytes, so the write cannot complete. The inner scope lifts
        // the limit before the file is read again.
        EXPECT_FALSE(config.Write());
    }
    EXPECT_EQ(ReadAll(config.Path), golden);

    // A file of another version is refused with its line.
    std::ofstream(config.Path, std::ios::binary) << "[SimCalibrator]\r\nFileVersion, 2\r\n";
    EXPECT_FALSE(read.Read());
    ASSERT_FALSE(log->Lines().empty());
    // Only the beginning is compared; the reason follows after the dashes.
    EXPECT_TRUE(log->Lines().back().starts_with("[1010] Read \"" + config.Path.string() + "\" failed -- "));
}

// Changes the signal from a second thread while captures are running, then checks the published
// values of the target channel, of its neighbours and finally the captured samples.
TEST_F(SimCalibratorTest, SignalReachesTheChannelBehindTheSwitchWhileTheEngineRuns)
{
    CBoardSystem& system = OpenSystem(4);
    CStateMachine* engine = system.GetEngine();
    ASSERT_TRUE(engine->Start(1, 1, 0, false, true));
    // One finished buffer proves that the engine is capturing before the signal is changed.
    ASSERT_TRUE(WaitUntil([&] { return engine->BuffersDone >= 1; }));
    const SimSignalSnapshot::Channel untouchedA = Published(system, 0, 0);
    const SimSignalSnapshot::Channel untouchedBoard2 = Published(system, 1, 1);

    // The calibration worker's thread, as the host will call it.
    std::int32_t results[3] = {-1, -1, -1};
    std::thread worker([&] {
        CALIBRATOR_SWITCH_MATRIX matrix;
        // Output 18 is channel B through the filter box, so the sine should arrive at channel
        // index 1 of the first board.
        results[0] = SetPaths({{1, 18}}, &matrix);
        CALIBRATOR_SIGNAL sine{};
        sine.waveform = CALIBRATOR_WAVEFORM_SINE;
        sine.frequency = 1000;
        sine.amplitude = 1.0;
        results[1] = SimCalibratorPlugin(CALIBRATOR_SET_WAVEFORM, &sine);
        results[2] = SimCalibratorPlugin(CALIBRATOR_MEASURE_POWER, nullptr);
    });
    // The results are checked only after the join, when the worker can no longer write them.
    worker.join();
    EXPECT_EQ(results[0], CALIBRATOR_OK);
    EXPECT_EQ(results[1], CALIBRATOR_OK);
    const std::int32_t done = engine->BuffersDone;
    // Two more buffers are awaited because the next one to finish may have been started before the
    // signal changed.
    ASSERT_TRUE(WaitUntil([&] { return engine->BuffersDone >= done + 2; }));

    const SimSignalSnapshot::Channel b = Published(system, 0, 1);
    EXPECT_EQ(b.Function, 0);
    EXPECT_EQ(b.FrequencyHz, 1000.0);
    // The period is published along with the frequency and has to match it: 1 / 1000 Hz is 1 ms.
    EXPECT_DOUBLE_EQ(b.PeriodSeconds, 1e-3);
    EXPECT_EQ(b.AmplitudeVolts, 1.0);
    EXPECT_EQ(b.NoiseVolts, 0.01);
    EXPECT_EQ(system.GetBoard(0)->GetSettings().GetSnapshot().Sim.TriggerTimeoutMs, 10);
    // Channel A and the second board must keep what they had, since the route leads only to
    // channel B of the first board.
    EXPECT_EQ(Published(system, 0, 0).AmplitudeVolts, untouchedA.AmplitudeVolts);
    EXPECT_EQ(Published(system, 1, 1).FrequencyHz, untouchedBoard2.FrequencyHz);

    // A DC level through the filter box to channel A.
    EXPECT_EQ(SetPaths({{2, 17}}), CALIBRATOR_OK);
    CALIBRATOR_SIGNAL dc{};
    dc.level = 0.25;
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_DC_LEVEL, &dc), CALIBRATOR_OK);
    // A DC level is published as a signal of zero amplitude whose offset is the level.
    EXPECT_EQ(Published(system, 0, 0).AmplitudeVolts, 0.0);
    EXPECT_EQ(Published(system, 0, 0).OffsetVolts, 0.25);

    const std::int32_t dcDone = engine->BuffersDone;
    // Again two buffers, so that the one left on show after the stop was taken with the DC level.
    ASSERT_TRUE(WaitUntil([&] { return engine->BuffersDone >= dcDone + 2; }));
    ASSERT_TRUE(engine->Stop(0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !engine->Running; }));

    // The captured samples of channel A centre on the level.
    double code = 0;
    // Averaging over the whole record reduces the added noise, so the mean can be held to 10 mV of
    // the level.
    EXPECT_NEAR(MeanVoltsOfChannelA(*engine, code), 0.25, 0.01);
}

// Accepted routes are followed by refused ones, and then a signal shows that a refusal does not
// disturb the stored route.
TEST_F(SimCalibratorTest, RoutesOfTheCalibrationTasksAreAcceptedAndOthersRefused)
{
    CBoardSystem& system = OpenSystem(4);
    CALIBRATOR_SWITCH_MATRIX matrix;
    for (const Paths& route :
         {Paths{{1, 1}}, Paths{{2, 4}}, Paths{{1, 17}, {1, 20}}, Paths{{10, 26}}, Paths{{1, 26}},
          Paths{{2, 25}}, Paths{{3, 25}}, Paths{{7, 25}}, Paths{{1, 27}}})
        EXPECT_EQ(SetPaths(route, &matrix), CALIBRATOR_OK) << route[0].first << " -> " << route[0].second;
    // The calibrator lists its available inputs in the matrix. Position 4 holds input 10 as the
    // last entry, and the 0 after it ends the list.
    EXPECT_EQ(matrix.inputs[4], 10);
    EXPECT_EQ(matrix.inputs[5], 0);

    // Sets a known route to channel B, which the refused requests below must leave in force.
    ASSERT_EQ(SetPaths({{1, 18}}), CALIBRATOR_OK);
    const SimSignalSnapshot::Channel before = Published(system, 0, 1);
    // Each case names an input or output this system does not have; the log line has to name the
    // offending number. Output 21 would be a fifth filtered channel and output 5 a fifth direct
    // one, but the first board has four.
    const struct
    {
        Paths route;
        std::string line;
    } refused[] = {
        {{{1, 21}}, "[1443] Requested path contains unavailable output 21"},
        {{{4, 17}}, "[1443] Requested path contains unavailable input 4"},
        {{{1, 5}}, "[1443] Requested path contains unavailable output 5"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(SetPaths(c.route), CALIBRATOR_UNSUPPORTED_PARAMETER);
        ASSERT_FALSE(log->Lines().empty());
        EXPECT_EQ(log->Lines().back(), c.line);
    }
    // The stored route stays: the signal still goes to channel B.
    CALIBRATOR_SIGNAL square{};
    square.waveform = CALIBRATOR_WAVEFORM_SQUARE;
    square.frequency = 500;
    square.amplitude = 2;
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_WAVEFORM, &square), CALIBRATOR_OK);
    // The square wave is published as function 1, where the sine of the earlier test was function
    // 0.
    EXPECT_EQ(Published(system, 0, 1).Function, 1);
    EXPECT_NE(Published(system, 0, 1).FrequencyHz, before.FrequencyHz);

    CALIBRATOR_MEASUREMENT m{};
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_MEASURE_VOLTAGE, &m), CALIBRATOR_OK);
    const double voltage = m.voltage; // a packed field: compared through a copy
    // No offset has been staged on the board, so the voltmeter reads 0 V.
    EXPECT_EQ(voltage, 0.0);
}

// Each channel connector, direct (1..4) or through the filter box (17..20), feeds its own
// channel of the first board and no other.
TEST_F(SimCalibratorTest, EachOutputFeedsItsOwnChannel)
{
    CBoardSystem& system = OpenSystem(4);
    const struct
    {
        int output;
        int channel;
    } routes[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {17, 0}, {18, 1}, {19, 2}, {20, 3}};
    for (const auto& r : routes) {
        SCOPED_TRACE(r.output);
        double before[4];
        // Read again on each pass, because earlier passes have already changed some of the
        // frequencies.
        for (int c = 0; c < 4; ++c)
            before[c] = Published(system, 0, c).FrequencyHz;
        ASSERT_EQ(SetPaths({{1, r.output}}), CALIBRATOR_OK);
        CALIBRATOR_SIGNAL sine{};
        sine.waveform = CALIBRATOR_WAVEFORM_SINE;
        // Each output gets its own frequency, for example 1180 Hz for output 18. Outputs 2 and 18
        // feed the same channel, so a shared value could hide a signal that did not arrive.
        sine.frequency = 1000 + 10 * r.output;
        sine.amplitude = 0.5;
        ASSERT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_WAVEFORM, &sine), CALIBRATOR_OK);
        for (int c = 0; c < 4; ++c) {
            if (c == r.channel)
                EXPECT_EQ(Published(system, 0, c).FrequencyHz, 1000.0 + 10 * r.output);
            else
                EXPECT_EQ(Published(system, 0, c).FrequencyHz, before[c]) << "channel " << c;
        }
    }
}

// The boards carry the known errors; the calibrator's signal stays nominal, without noise
// when noise is off.
TEST_F(SimCalibratorTest, TheCalibratorSendsNominalValuesAndNoiseOffSilencesIt)
{
    CBoardSystem& system = OpenSystem(4);
    ASSERT_EQ(SetPaths({{1, 1}}), CALIBRATOR_OK);
    CALIBRATOR_SIGNAL sine{};
    sine.waveform = CALIBRATOR_WAVEFORM_SINE;
    sine.frequency = 1000;
    sine.amplitude = 0.5;
    sine.level = 0.25;
    ASSERT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_WAVEFORM, &sine), CALIBRATOR_OK);
    EXPECT_EQ(Published(system, 0, 0).AmplitudeVolts, 0.5);
    // The calibrator adds 10 mV of noise by default, although the signal record does not ask for
    // it.
    EXPECT_EQ(Published(system, 0, 0).NoiseVolts, 0.01);

    // The factor and the offset are there to show that they do not touch the published signal: 0.5
    // V stays 0.5 V and not 0.5075 V. Only the noise switch has an effect.
    SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = 1.015, .levelOffsetVolts = 0.003, .noise = false});
    ASSERT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_WAVEFORM, &sine), CALIBRATOR_OK);
    // The error terms are process-wide, so the defaults are put back as soon as the command has
    // run.
    SetSimErrorTerms(CSimErrorTerms{});
    EXPECT_EQ(Published(system, 0, 0).AmplitudeVolts, 0.5);
    EXPECT_EQ(Published(system, 0, 0).OffsetVolts, 0.25);
    EXPECT_EQ(Published(system, 0, 0).NoiseVolts, 0.0);
}

// Opens its own system, because OpenSystem chooses a type by channel count alone and this test
// also needs a model with offset calibration.
TEST_F(SimCalibratorTest, MeasuredVoltageFollowsTheOffsetTheCalibrationStaged)
{
    // A four-channel type with the per-model offset calibration.
    std::uint32_t type = 0;
    for (std::uint32_t t = 1; t < 64 && !type; ++t)
        if (GetChannelCountOfKind(t) == 4 && board_rules::HasOffsetCalibration(t))
            type = t;
    ASSERT_NE(type, 0u);
    CConfig& config = CConfig::Instance();
    config.SystemId = 2;
    config.UseSimulator = true;
    config.SimBoardType = static_cast<std::int32_t>(type);
    config.SimBoardCount = 3;
    config.SimBoardMaxKSamples = 64;
    CBoardSystem& system = *CGlobal::Instance().m_boardSystem;
    ASSERT_TRUE(system.Open(&canvas));
    CBoard& board = *system.GetBoard(0);
    ASSERT_TRUE(board.HasOffsetCalibration());
    const int bits = board.GetCalDacBits();
    // The number of DAC codes: 12 bits would give 4096, with mid-scale at 2048.
    const double full = std::ldexp(1.0, bits);
    const auto measure = [] {
        CALIBRATOR_MEASUREMENT m{};
        EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_MEASURE_VOLTAGE, &m), CALIBRATOR_OK);
        const double voltage = m.voltage; // a packed field: compared through a copy
        return voltage;
    };
    ASSERT_EQ(SetPaths({{1, 17}}), CALIBRATOR_OK);
    // Nothing staged yet: the offset DAC at mid-scale reads 0 V.
    EXPECT_EQ(measure(), 0.0);

    const double polarity = board.GetCalPolarity();
    // The voltage is (offset / full - 0.5) * 0.1 V times the board's polarity. With 4096 codes, an
    // offset of 3072 gives 0.25 * 0.1 = 0.025 V, and an offset of 0 gives -0.05 V.
    const struct
    {
        std::int32_t offset;
        double volts;
    } cases[] = {
        {static_cast<std::int32_t>(full / 2), 0.0},
        {static_cast<std::int32_t>(full / 2 + full / 4), 0.025 * polarity},
        {0, -0.05 * polarity},
    };
    for (const auto& c : cases) {
        // Only the third argument varies between the cases, since that is the offset the voltmeter
        // follows.
        ASSERT_TRUE(board.StageCalTableEntry(0x1, 100, c.offset, 200));
        EXPECT_DOUBLE_EQ(measure(), c.volts) << c.offset;
    }
    // A single value staged after the table entry: the board no longer knows its offset.
    ASSERT_TRUE(board.StageCalValue(5, 7));
    EXPECT_EQ(measure(), 0.0);
}

TEST_F(SimCalibratorTest, TheFrequencyFactorShiftsTheSignalsFrequency)
{
    CBoardSystem& system = OpenSystem(4);
    ASSERT_EQ(SetPaths({{1, 2}}), CALIBRATOR_OK);
    CALIBRATOR_SIGNAL sine{};
    sine.waveform = CALIBRATOR_WAVEFORM_SINE;
    sine.frequency = 1e6;
    sine.amplitude = 0.5;
    // Unlike the amplitude factor, this term does reach the signal: 1 MHz is published as 1.011
    // MHz.
    SetSimErrorTerms(CSimErrorTerms{.frequencyFactor = 1.011});
    ASSERT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_WAVEFORM, &sine), CALIBRATOR_OK);
    SetSimErrorTerms(CSimErrorTerms{});
    EXPECT_DOUBLE_EQ(Published(system, 0, 1).FrequencyHz, 1.011e6);
    // The period has to be derived from the shifted frequency, not from the requested one.
    EXPECT_DOUBLE_EQ(Published(system, 0, 1).PeriodSeconds, 1.0 / 1.011e6);
}

// Without the cable the voltmeter leaves a reading over {1, 27} as it was given and the board
// reads back its own output level; with it, the AUX connector answers both ways.
TEST_F(SimCalibratorTest, TheAuxCableWiresTheVoltmeterAndTheDcSourceToTheFirstBoardsAux)
{
    CBoardSystem& system = OpenSystem(4);
    CBoard& board = *system.GetBoard(0);
    const auto measure = [] {
        CALIBRATOR_MEASUREMENT m{};
        // A value the voltmeter would not produce here, so an untouched reading can be recognised.
        m.voltage = -7.0;
        EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_MEASURE_VOLTAGE, &m), CALIBRATOR_OK);
        const double voltage = m.voltage;
        return voltage;
    };
    const auto drive = [](double level) {
        CALIBRATOR_SIGNAL dc{};
        dc.level = level;
        EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_DC_LEVEL, &dc), CALIBRATOR_OK);
    };
    const auto input = [&] {
        bool level = false;
        EXPECT_TRUE(board.GetAuxInput(level));
        return level;
    };
    ASSERT_EQ(SetPaths({{1, 27}}), CALIBRATOR_OK);
    // Mode 14 with argument 1 drives the board's own output high. Without the cable that is what
    // the board reads back, even while the calibrator sends 0 V.
    ASSERT_TRUE(board.ConfigureAuxIO(14, 1));
    EXPECT_EQ(measure(), -7.0);
    drive(0.0);
    EXPECT_TRUE(input());

    SetSimErrorTerms(CSimErrorTerms{.auxCable = true, .auxErrorVolts = 0.25});
    // With the cable, a high output measures 3.3 V and a low one 0 V, each with the configured
    // error of 0.25 V added.
    EXPECT_DOUBLE_EQ(measure(), 3.3 + 0.25);
    ASSERT_TRUE(board.ConfigureAuxIO(14, 0));
    EXPECT_DOUBLE_EQ(measure(), 0.25);
    // The input switches at 1.4 V: 1.39 V still reads low and 1.4 V reads high. The last entry
    // leaves the input low, which the next check relies on.
    for (const auto& [level, high] : {std::pair{3.3, true}, {1.39, false}, {1.4, true}, {0.0, false}}) {
        drive(level);
        EXPECT_EQ(input(), high) << level;
    }
    // Only a path to AUX 1 reaches it.
    ASSERT_EQ(SetPaths({{1, 1}}), CALIBRATOR_OK);
    // 5 V would read as high if it arrived; the input keeps the low level driven before the route
    // changed.
    drive(5.0);
    EXPECT_FALSE(input());
    SetSimErrorTerms(CSimErrorTerms{});
}

TEST_F(SimCalibratorTest, TwoChannelFirstBoardOffersOnlyItsOwnConnectors)
{
    OpenSystem(2);
    CALIBRATOR_SWITCH_MATRIX matrix;
    // Output 19 is the third filtered channel, which a two-channel board lacks.
    EXPECT_EQ(SetPaths({{1, 19}}, &matrix), CALIBRATOR_UNSUPPORTED_PARAMETER);
    EXPECT_EQ(log->Lines().back(), "[1443] Requested path contains unavailable output 19");
    const std::vector<std::int32_t> outputs(matrix.outputs, matrix.outputs + 7);
    // The list of outputs is filled in although the request was refused: two direct connectors,
    // the same two through the filter box, and then 25 to 27, which do not depend on the channel
    // count.
    EXPECT_EQ(outputs, (std::vector<std::int32_t>{1, 2, 17, 18, 25, 26, 27}));
    EXPECT_EQ(SetPaths({{1, 18}}), CALIBRATOR_OK);
}

// Runs without opening a board system, so these answers must not depend on one.
TEST_F(SimCalibratorTest, CommandsWithoutASystemAndPlainAnswers)
{
    // Null records of the switch and filter commands.
    const struct
    {
        std::uint32_t command;
        const char* line;
    } nulls[] = {{CALIBRATOR_GET_SWITCH_INFO, "[1441] NULL parameter"},
                 {CALIBRATOR_SET_SWITCH_PATHS, "[1442] NULL parameter"},
                 {CALIBRATOR_GET_FILTERS, "[1443] NULL parameter"},
                 {CALIBRATOR_SET_FILTER, "[1444] NULL parameter"}};
    for (const auto& c : nulls) {
        EXPECT_EQ(SimCalibratorPlugin(c.command, nullptr), CALIBRATOR_UNSUPPORTED_PARAMETER);
        EXPECT_EQ(log->Lines().back(), c.line);
    }

    auto filters = std::make_unique<CALIBRATOR_FILTER_LIST>();
    filters->selected = {1, 123.0, 4.0};
    // A selection of type 1 is accepted even with the odd frequencies 123 and 4. One of type 2
    // passes as 1e8 to 1e8 but is refused as 1e8 to 2e8.
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_FILTER, filters.get()), CALIBRATOR_OK);
    EXPECT_EQ(filters->filters[3].frequency1, 5e8);
    // The command also fills in the list of available filters; it has four entries, and type 0
    // follows the last.
    EXPECT_EQ(filters->filters[4].type, 0);
    filters->selected = {2, 1e8, 1e8};
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_FILTER, filters.get()), CALIBRATOR_OK);
    filters->selected = {2, 1e8, 2e8};
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_FILTER, filters.get()), CALIBRATOR_UNSUPPORTED_PARAMETER);
    EXPECT_EQ(log->Lines().back(), "[1444] Requested filter is unavailable.");

    CALIBRATOR_MEASUREMENT power{};
    // 5 kHz is refused while 1 MHz is accepted, so the frequency of the request is checked before
    // the power is measured.
    power.frequency = 5000;
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_MEASURE_POWER, &power), CALIBRATOR_UNSUPPORTED_PARAMETER);
    power.frequency = 1e6;
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_MEASURE_POWER, &power), CALIBRATOR_OK);
    const double unread = power.power; // a packed member: compare a copy
    EXPECT_EQ(unread, 0.0);            // no power-reading term: the sensor reads nothing
    // With the term: a 2 Vpp sine into 50 ohm is 10 mW, read 0.5 dB low from 1 MHz up.
    CALIBRATOR_SIGNAL sine{};
    sine.waveform = CALIBRATOR_WAVEFORM_SINE;
    // 2 Vpp is 0.707 V rms, and 0.5 V squared over 50 ohm is 0.01 W, the reference used in the
    // loop below.
    sine.amplitude = 2.0;
    sine.frequency = 1e6;
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_SET_WAVEFORM, &sine), CALIBRATOR_OK);
    SetSimErrorTerms(CSimErrorTerms{.powerReading = true, .powerErrorDb = -0.5, .powerErrorFromHz = 1e6});
    // The two frequencies lie on either side of the 1 MHz limit of the error. Only the measuring
    // request changes; the signal itself stays at 1 MHz.
    for (const double f : {1e6, 999e3}) {
        power.frequency = f;
        EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_MEASURE_POWER, &power), CALIBRATOR_OK);
        // Expressed in dB against 10 mW, the reading shows the error directly: -0.5 dB is about
        // 8.9 mW.
        EXPECT_NEAR(10.0 * std::log10(power.power / 0.01), f >= 1e6 ? -0.5 : 0.0, 1e-12) << f;
    }
    SetSimErrorTerms(CSimErrorTerms{});
    EXPECT_EQ(SimCalibratorPlugin(24, nullptr), CALIBRATOR_UNSUPPORTED_COMMAND);

    CALIBRATOR_MEASUREMENT capacitance{};
    capacitance.inputRange = 11;
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_MEASURE_CAPACITANCE, &capacitance), CALIBRATOR_OK);
    EXPECT_EQ(capacitance.capacitance, 3.5e-11);

    // The product version becomes the last of the four comma-separated identity fields.
    CGlobal::Instance().m_productVersionText = "1.2.3.4";
    CALIBRATOR_IDENTITY_TEXT identity{};
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_IDENTIFY, &identity), CALIBRATOR_OK);
    EXPECT_EQ(std::u16string(identity.text), u"KorvelTech,CAL_SIMULATOR,0000,1.2.3.4");

    CALIBRATOR_DEVICE_LIST devices{};
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_GET_DEVICES, &devices), CALIBRATOR_OK);
    ASSERT_EQ(devices.count, 1);
    EXPECT_STREQ(devices.devices[0].name, "Simulation Calibrator");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::uint32_t due = devices.devices[0].dueDate;
    // The date is packed with the year in the low 16 bits, the month above it and the day in the
    // top byte. tm_year counts from 1900, so adding 1901 means next year: 1 March 2031 would be
    // 0x010307EF.
    EXPECT_EQ(static_cast<int>(due & 0xFFFF), local.tm_year + 1901);
    EXPECT_EQ(static_cast<int>(due >> 16 & 0xFF), local.tm_mon + 1);
    EXPECT_EQ(due >> 24, 1u);
    // Subtracting 1 changes only the year field, so the calibration date is the same day one year
    // earlier.
    EXPECT_EQ(devices.devices[0].calibrationDate, due - 1);
}

// Repeats the DC level check through CCalPlugin, the host's wrapper, instead of calling the
// calibrator's entry directly.
TEST_F(SimCalibratorTest, BuiltInCalibratorThroughTheHostsTypedOperations)
{
    CGlobal& global = CGlobal::Instance();
    // The program path is part of the global state and is put back at the end of the test.
    const std::filesystem::path savedProgram = global.m_programPath;
    global.m_programPath = home.Root() / "bin/KorvelDSO";
    global.m_userDataRoot = home.Documents() / "KorvelDSO/";
    CBoardSystem& system = OpenSystem(4);
    CStateMachine* engine = system.GetEngine();
    ASSERT_TRUE(engine->Start(1, 1, 0, false, true));
    ASSERT_TRUE(WaitUntil([&] { return engine->BuffersDone >= 1; }));

    // Given the program's own path, the wrapper uses the built-in calibrator, which is why
    // IsLoaded is false although its operations work.
    CCalPlugin plugin(global.m_programPath);
    std::thread worker([&] {
        plugin.Open();
        plugin.Identify();
        // Output 17 is channel A through the filter box, the channel whose mean is taken at the
        // end.
        std::vector<CALIBRATOR_SWITCH_PATH> paths = {{1, 17}};
        plugin.SetSwitchMatrix(paths);
        plugin.SetDcLevel(2, 0.25);
    });
    worker.join();
    EXPECT_EQ(plugin.GetDisplayName(), "Simulator calibrator plugin");
    EXPECT_FALSE(plugin.IsLoaded());
    // Manufacturer, model and serial number are the first three fields of the identity text.
    EXPECT_EQ(plugin.GetManufacturer(), "KorvelTech");
    EXPECT_EQ(plugin.GetModel(), "CAL_SIMULATOR");
    EXPECT_EQ(plugin.GetSerialNumber(), "0000");
    ASSERT_EQ(plugin.GetDevices().size(), 1u);
    EXPECT_EQ(plugin.GetDevices()[0].name, "Simulation Calibrator");
    EXPECT_FALSE(CalibratorDueBeforeToday(plugin.GetDevices()[0].dueDate));

    const std::int32_t dcDone = engine->BuffersDone;
    // As before, the second new buffer is certain to have been started after the level was set.
    ASSERT_TRUE(WaitUntil([&] { return engine->BuffersDone >= dcDone + 2; }));
    ASSERT_TRUE(engine->Stop(0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !engine->Running; }));
    plugin.Reset();
    plugin.Close();

    double code = 0;
    const double mean = MeanVoltsOfChannelA(*engine, code);
    // A step of 0 would mean that no samples were read. The same step is then the tolerance, so
    // the mean has to lie within one code of 0.25 V.
    EXPECT_GT(code, 0.0);
    EXPECT_NEAR(mean, 0.25, code);
    global.m_programPath = savedProgram;
}

} // namespace
} // namespace korvel::test
