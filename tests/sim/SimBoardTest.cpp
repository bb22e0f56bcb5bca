/*
 * Drives a simulated board through configure, prepare, start, poll and transfer, and checks
 * trigger timing, synthesized samples, refusals, fixed answers and sensor codes. The fixture
 * resets the process-wide configuration before each test; its helpers write signals and trigger
 * settings there, and a board picks them up when its settings are initialised or published. The
 * timing tests move a manual clock by hand, so due ticks can be compared exactly, while transfers
 * run on the board's own thread and have to be waited for. Sample checks derive the expected codes
 * from the buffer's own scaling rather than from fixed numbers.
 */
#include "sim/SimBoard.h"

#include "board/BoardTypes.h"
#include "core/Config.h"
#include "core/Global.h"
#include "kvx/BoardCapabilities.h"
#include "platform/Tick.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

using namespace korvel::test;

namespace {

// Positions in the trigger-source table: channels A..P, then External, PXI Star, Disabled.
constexpr int kSourceA = 0;
constexpr int kSourceB = 1;
// Sixteen channels fill positions 0 to 15, which puts External at 16, PXI Star at 17 and Disabled
// at 18.
constexpr int kSourceExternal = 16;
constexpr int kSourceDisabled = 18;

// Polls because the transfer finishes on another thread. Callers assert the result before touching
// samples; whether the transfer succeeded is a separate question, asked through TransferFailed.
bool WaitDone(CBoard& board)
{
    return korvel::test::WaitUntil([&] { return board.IsTransferDone(); });
}

// Records lie back to back in a channel's memory, so with 1000 samples of 2 bytes per record,
// sample 5 of record 1 starts at byte (1000 + 5) * 2 = 2010. The buffer must be held in memory,
// not in a file.
std::uint32_t CodeAt(const CCaptureBuffer& b, int channel, std::uint32_t record, std::uint32_t n)
{
    // Widening the record number first makes the whole offset a 64-bit calculation.
    const std::uint8_t* p =
        b.Channels[channel].Samples + (std::uint64_t(record) * b.SamplesPerRecord + n) * b.BytesPerSample;
    std::uint32_t word = *p;
    if (b.BytesPerSample == 2) {
        std::uint16_t w;
        // Copying the two bytes avoids reading through a pointer of the wrong type or alignment.
        std::memcpy(&w, p, 2);
        word = w;
    }
    // The code sits in the upper bits of the sample word; the shift drops the unused low bits.
    return word >> b.CodeShift;
}

// Half the input range spans the codes from mid-scale to full scale. With a 2 Vpp range, mid-scale
// 128 and full scale 255, 0.5 V gives 0.5 * 127 / 1 + 128 = 191.5, truncated to 191. The tests
// compare for equality, so the truncation matters.
std::uint32_t Expected(const CCaptureBuffer& b, int channel, double volts)
{
    const double H = b.Channels[channel].PeakToPeakInputRangeVolts / 2;
    return static_cast<std::uint32_t>(volts * (b.FullScaleCode - b.MidScaleCode) / H + b.MidScaleCode);
}

// The board class is given the plain function below as its query, so the answer has to live
// outside the test body. The test that clears the flag sets it back to true.
bool g_engineRunning = true;
bool EngineRunning()
{
    return g_engineRunning;
}

class SimBoardTest : public ::testing::Test
{
protected:
    // The configuration is a singleton, so it is replaced whole before the test values go in.
    // Otherwise settings changed by one test, such as SimTriggerOffset or DebugFlags, would carry
    // over into the next.
    void SetUp() override
    {
        CGlobal::Instance();
        CConfig::Instance() = CConfig();
        CConfig& config = CConfig::Instance();
        config.SampleRateHz = 1e6;
        config.SimBoardType = 9;
        config.SimBoardCount = 1;
        config.SimBoardMaxKSamples = 64;
        config.SimTriggerTimeout_ms = 500;
        config.MaxBytesPerTransfer = 1 << 20;
        // Zero amplitude and zero noise keep both traces flat until a test asks for a signal.
        for (int t = 0; t < 2; ++t)
            Signal(t, 0, 0.0, 1000.0);
        CGlobal::Instance().BuildValueTables();
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override
    {
        // The query is registered for the class, not for one board, so it would outlast the test
        // that set it.
        CSimBoard::SetEngineRunningQuery(nullptr);
        m_log.reset();
    }

    // Changes the configuration only; the capture thread goes on using the old signal until the
    // board's settings are published.
    static void Signal(int trace, int function, double amplitude, double frequency, double noise = 0.0)
    {
        CChannelConfig& c = *CConfig::Instance().GetTrace(trace);
        c.SimFunction = function;
        c.SimAmplitudeVolts = amplitude;
        c.SimFrequencyHz = frequency;
        // The period must agree with the frequency: 50 Hz gives 0.02 s. A frequency of zero gives
        // period 0 instead of a division by zero.
        c.SimPeriodSeconds = frequency > 0 ? 1.0 / frequency : 0.0;
        c.SimNoiseVolts = noise;
        c.SimOffsetVolts = 0.0;
        c.SimEnableModulation = false;
    }
    // sourceJ goes to the first trigger engine and sourceK to the second, both as positions in the
    // source table. The operation is stored as id and as list position with the same number.
    static void Trigger(int mode, int operation, int sourceJ, int sourceK)
    {
        CBoardConfig& board = CConfig::Instance().Boards[0];
        board.TrigModeId = mode;
        board.TrigOperationId = operation;
        board.TrigOperationListItem = operation;
        board.TriggerEngine[0].SourceListItem = sourceJ;
        board.TriggerEngine[1].SourceListItem = sourceK;
    }
    // The caller owns the board. Start is checked with EXPECT because ASSERT needs a function
    // returning void, so a board that failed to start is still returned.
    std::unique_ptr<CSimBoard> StartedBoard(std::uint32_t system = 2, std::uint32_t type = 9)
    {
        auto board = std::make_unique<CSimBoard>(system, 1, type, 2);
        EXPECT_TRUE(board->Start());
        return board;
    }
    // Due tick after StartCapture, relative to the start.
    static std::uint32_t DueAfterStart(CSimBoard& board)
    {
        // Carries over the signals and trigger settings the test has just written, so one board
        // can be timed under many configurations.
        board.GetSettings().InitParameters();
        EXPECT_TRUE(board.ConfigureAcquisition(board.GetNextCaptureBuffer()));
        EXPECT_TRUE(board.StartCapture());
        // Unsigned subtraction gives the right distance even if the counter wraps in between.
        return board.GetDueTick() - board.GetStartTick();
    }

    TempHome m_home;
    std::unique_ptr<LogCapture> m_log;
};

} // namespace

// A source that can trigger falls due after its period in whole milliseconds: 50 Hz gives 20, and
// 1500 Hz gives 0.67, truncated to 0. A source without amplitude, a disabled one or the external
// one waits for the 500 ms time-out. Auto trigger takes 25 ms.
TEST_F(SimBoardTest, TriggerFallsAtTheSourcesPeriodOrAfterTheTimeOut)
{
    ManualClock clock(1000);
    auto board = StartedBoard();
    struct Case
    {
        const char* name;
        int mode, operation, sourceJ, sourceK;
        double amplitudeA, frequencyA, amplitudeB, frequencyB;
        std::uint32_t due;
    };
    // Operation 0 looks at J alone and operation 1 at K alone. With operation 2, K can step in
    // when J has no signal: A is silent, B runs at 100 Hz, and the trigger is due after 10.
    const Case cases[] = {
        {"auto trigger", 0, 0, kSourceA, kSourceB, 1.0, 50.0, 0.0, 0.0, 25},
        {"50 Hz on A", 1, 0, kSourceA, kSourceB, 1.0, 50.0, 0.0, 0.0, 20},
        {"no amplitude on A nor on the K source", 1, 2, kSourceA, kSourceB, 0.0, 50.0, 0.0, 20.0, 500},
        {"J without signal, K on B", 1, 2, kSourceA, kSourceB, 0.0, 50.0, 1.0, 100.0, 10},
        {"K only, K disabled: J is not looked at", 1, 1, kSourceA, kSourceDisabled, 1.0, 50.0, 1.0, 1.0, 500},
        {"external source", 1, 0, kSourceExternal, kSourceB, 1.0, 50.0, 1.0, 100.0, 500},
        {"1 kHz", 2, 0, kSourceA, kSourceB, 1.0, 1000.0, 0.0, 0.0, 1},
        {"above 1 kHz: due at once", 2, 0, kSourceA, kSourceB, 1.0, 1500.0, 0.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trigger(c.mode, c.operation, c.sourceJ, c.sourceK);
        Signal(0, 0, c.amplitudeA, c.frequencyA);
        Signal(1, 0, c.amplitudeB, c.frequencyB);
        EXPECT_EQ(DueAfterStart(*board), c.due);
    }
    // The time-out is taken from the configuration at each capture, so the new value applies to a
    // board that is already started.
    CConfig::Instance().SimTriggerTimeout_ms = 40;
    Trigger(1, 0, kSourceExternal, kSourceB);
    EXPECT_EQ(DueAfterStart(*board), 40u);
}

// Follows one capture through its two waits, first for the trigger and then for the record, and
// checks the ticks on either side of each boundary.
TEST_F(SimBoardTest, AutoTriggerThenBusyForOneRecordTimeAcrossTheTickWrap)
{
    // The tick counter wraps 9 ms after the start.
    ManualClock clock(0xFFFFFFF0u);
    auto board = StartedBoard();
    Trigger(0, 0, kSourceA, kSourceB);
    board->GetSettings().InitParameters();
    CCaptureBuffer* buffer = board->GetNextCaptureBuffer();
    ASSERT_TRUE(board->ConfigureAcquisition(buffer));
    const std::uint32_t recordTime = board->GetRecordTime();
    // The record time is truncated to whole milliseconds: at 1e6 samples per second, 20480 samples
    // last 20.48 ms and count as 20.
    EXPECT_EQ(recordTime,
              static_cast<std::uint32_t>(buffer->SamplesPerRecord * 1000.0 / buffer->SamplesPerSecond));
    // The steps below need a real busy phase; a record time of 0 would also turn
    // Advance(recordTime - 1) into a huge unsigned step.
    ASSERT_GT(recordTime, 2u);
    ASSERT_TRUE(board->PrepareCapture());
    ASSERT_TRUE(board->StartCapture());
    // Starting at 0xFFFFFFF0, 16 steps bring the counter to 0 and the other 9 of the 25 ms wait
    // bring it to 9.
    EXPECT_EQ(board->GetDueTick(), 9u);

    clock.Advance(5); // 0xFFFFFFF5: before the due tick although larger as a number
    EXPECT_TRUE(board->IsBusy());
    EXPECT_FALSE(board->IsTriggered());
    clock.Advance(20); // at the due tick: not yet after it
    EXPECT_FALSE(board->IsBusy());
    EXPECT_FALSE(board->IsTriggered());
    clock.Advance(1);
    EXPECT_TRUE(board->IsTriggered());
    // The record time counts from tick 10, where the trigger was seen, not from the due tick 9.
    EXPECT_EQ(board->GetDueTick(), 10u + recordTime);
    clock.Advance(recordTime - 1);
    EXPECT_TRUE(board->IsBusy());
    clock.Advance(1);
    EXPECT_FALSE(board->IsBusy());

    // Abort and force end the wait at once.
    ASSERT_TRUE(board->StartCapture());
    // The clock stands still from here on, so only the abort or the forced trigger can end the
    // busy state.
    EXPECT_TRUE(board->IsBusy());
    EXPECT_TRUE(board->AbortCapture());
    EXPECT_FALSE(board->IsBusy());
    ASSERT_TRUE(board->StartCapture());
    EXPECT_TRUE(board->ForceTrigger());
    EXPECT_FALSE(board->IsBusy());
}

// Captures once, then transfers into the same buffer again and again, changing one input each
// time, to show which values the capture thread uses: the published snapshot, the amplitudes kept
// from the last acquisition and the separately published trigger values.
TEST_F(SimBoardTest, ConfigureStartTriggerAndTransferOnTheCaptureThread)
{
    ManualClock clock(5000);
    Trigger(0, 0, kSourceA, kSourceB);
    Signal(0, 0, 1.0, 1000.0);
    Signal(1, 3, 2.0, 500.0);
    auto board = StartedBoard();
    ASSERT_TRUE(board->HasAmplitudeCache());
    CCaptureBuffer* buffer = board->GetNextCaptureBuffer();
    ASSERT_TRUE(board->ConfigureAcquisition(buffer));
    ASSERT_FALSE(buffer->FileBacked);
    ASSERT_TRUE(board->PrepareCapture());
    ASSERT_TRUE(board->StartCapture());
    // The clock moves only when told to, so these loops supply the time for the trigger wait and
    // then for the record.
    while (!board->IsTriggered())
        clock.Advance(1);
    while (board->IsBusy())
        clock.Advance(1);
    clock.Advance(1000);
    // Taken after the last advance; the clock then stands still, so the thread sees the same
    // elapsed time when it stamps the record.
    const std::uint32_t elapsed = clock.Tick() - board->GetStartTick();

    ASSERT_TRUE(board->PostTransfer(buffer));
    ASSERT_TRUE(WaitDone(*board));
    ASSERT_FALSE(board->TransferFailed());
    EXPECT_TRUE(board->FinishCapture(false));

    // The 1 Vpp sine crosses mid-scale upwards at the trigger point.
    const std::uint32_t P = buffer->PreTriggerSamples - buffer->TriggerDelaySamples;
    ASSERT_LT(P + 750, buffer->SamplesPerRecord);
    EXPECT_EQ(CodeAt(*buffer, 0, 0, P), static_cast<std::uint32_t>(buffer->MidScaleCode));
    // At 1 MS/s a 1 kHz period has 1000 samples, so 250 after the crossing the 1 Vpp sine is at
    // its 0.5 V crest. The divisor 1 + 2 * pi * f * coefficient is the simulated bandwidth
    // roll-off.
    EXPECT_EQ(CodeAt(*buffer, 0, 0, P + 250),
              Expected(*buffer, 0, 0.5 / (1 + 1000 * 6.283185307179586 * board->GetBandwidthCoefficient())));
    EXPECT_EQ(CodeAt(*buffer, 1, 0, P + 1000),
              Expected(*buffer, 1, 1.0 / (1 + 500 * 6.283185307179586 * board->GetBandwidthCoefficient())));
    // The timestamp counts at half the sample rate and is split into its low 8 bits and the rest.
    // One second at 1 MS/s gives 500000, stored as high 1953 and low 32.
    const auto t = static_cast<std::int64_t>(elapsed / 1000.0 * buffer->SamplesPerSecond * 0.5);
    EXPECT_EQ(buffer->RecordTimestamps[0].TimestampHigh, static_cast<std::uint32_t>(t >> 8));
    EXPECT_EQ(buffer->RecordTimestamps[0].TimestampLow, static_cast<std::uint32_t>(t & 0xFF));

    // What the thread synthesizes comes from the published snapshot, not from the settings.
    Signal(0, 0, 0.0, 1000.0);
    ASSERT_TRUE(board->PostTransfer(buffer));
    ASSERT_TRUE(WaitDone(*board));
    EXPECT_NE(CodeAt(*buffer, 0, 0, P + 250), static_cast<std::uint32_t>(buffer->MidScaleCode));
    board->GetSettings().PublishSnapshot();
    ASSERT_TRUE(board->PostTransfer(buffer));
    ASSERT_TRUE(WaitDone(*board));
    EXPECT_EQ(CodeAt(*buffer, 0, 0, P + 250), static_cast<std::uint32_t>(buffer->MidScaleCode));

    // The engine stopped: a redraw keeps the amplitudes of the last acquisition.
    CSimBoard::SetEngineRunningQuery(&EngineRunning);
    g_engineRunning = false;
    // This 1.5 Vpp is published while the engine reports itself stopped, so the 0 V of the last
    // transfer still applies and the crest stays at mid-scale.
    Signal(0, 0, 1.5, 1000.0);
    board->GetSettings().PublishSnapshot();
    ASSERT_TRUE(board->PostTransfer(buffer));
    ASSERT_TRUE(WaitDone(*board));
    EXPECT_EQ(CodeAt(*buffer, 0, 0, P + 250), static_cast<std::uint32_t>(buffer->MidScaleCode));
    g_engineRunning = true;

    // The board system's per-trigger values reach the thread through their own publication.
    CConfig::Instance().SimTriggerOffset = 250;
    // With the engine running again, the 1.5 Vpp published earlier takes effect. An offset of 250
    // samples is a quarter period, which moves the 0.75 V crest onto the trigger point.
    board->GetSettings().PublishSimulatedTrigger();
    ASSERT_TRUE(board->PostTransfer(buffer));
    ASSERT_TRUE(WaitDone(*board));
    EXPECT_EQ(CodeAt(*buffer, 0, 0, P),
              Expected(*buffer, 0, 0.75 / (1 + 1000 * 6.283185307179586 * board->GetBandwidthCoefficient())));

    board->Stop();
    EXPECT_FALSE(board->HasAmplitudeCache());
    EXPECT_FALSE(board->IsCaptureThreadRunning());
}

// Configuring succeeds and the refusal comes only from StartCapture, which leaves its return code
// and error text on the board and a line in the log.
TEST_F(SimBoardTest, StartCaptureRefusesCapturesBeyondTheOnBoardMemory)
{
    CConfig::Instance().SimBoardMaxKSamples = 0; // a FIFO board: no on-board memory
    auto board = StartedBoard();
    Trigger(0, 0, kSourceA, kSourceB);
    board->GetSettings().InitParameters();
    CCaptureBuffer* buffer = board->GetNextCaptureBuffer();
    ASSERT_TRUE(board->ConfigureAcquisition(buffer));
    ASSERT_GT(buffer->EnabledChannelCount, 1);
    EXPECT_FALSE(board->StartCapture());
    EXPECT_EQ(board->GetLastReturnCode(), 591u);
    // rfind with position 0 is a starts-with test, so text following the return code does not
    // matter.
    EXPECT_EQ(board->GetLastErrorText().rfind("[417] Simulated start capture failed. retCode = 591", 0), 0u);
    bool logged = false;
    for (const std::string& line : m_log->Lines())
        logged = logged || line.starts_with("[417] Simulated start capture failed. retCode = 591");
    EXPECT_TRUE(logged);
}

TEST_F(SimBoardTest, StartSetsTheModelsRatesAndFlags)
{
    auto plain = std::make_unique<CSimBoard>(2, 1, 25, 2);
    const double modelRate = plain->GetMaxRateHz();
    ASSERT_GT(modelRate, 0.0);
    ASSERT_TRUE(plain->Start());
    // Doubling is expected only where the capability table grants dual-edge sampling to this board
    // type and revision.
    const bool dualEdge = kvu::supports_dual_edge_sampling(kvx::board_type_t::kv125, {}, {1, 4});
    EXPECT_DOUBLE_EQ(plain->GetMaxRateHz(), dualEdge ? 2 * modelRate : modelRate);

    // The flag is set before the second board is created and started, so its rates can be compared
    // with those of the plain board.
    CConfig::Instance().DebugFlags = 0x40;
    auto fast = std::make_unique<CSimBoard>(2, 1, 25, 2);
    ASSERT_TRUE(fast->Start());
    EXPECT_DOUBLE_EQ(fast->GetMaxRateHz(), dualEdge ? 4e9 : 2e9);
    EXPECT_DOUBLE_EQ(fast->GetMaxClockMHz(), 2000.0);
    // The roll-off keeps the model's own rate.
    EXPECT_DOUBLE_EQ(fast->GetBandwidthCoefficient(),
                     (std::sqrt(2.0) - 1.0) / (modelRate * 3.455751918948773));
}

TEST_F(SimBoardTest, FixedAnswersOfTheRemainingSlots)
{
    CSimBoard board(2, 1, 22, 2);
    CSimBoard second(2, 2, 22, 2);
    EXPECT_TRUE(board.GetBoardOptions().empty());
    EXPECT_EQ(board.GetBoardRevision(), (kvu::version_pair_t{1, 4}));
    EXPECT_TRUE(board.IsMasterBoard());
    EXPECT_FALSE(second.IsMasterBoard());
    // Under the same configuration, system 2 answers with the fixture's 64 K samples, system 1
    // with 8192 K and system 3 with 0.
    EXPECT_EQ(board.GetChannelInfo(), 64u * 1024);
    EXPECT_EQ(CSimBoard(1, 1, 9, 2).GetChannelInfo(), 8192u * 1024);
    EXPECT_EQ(CSimBoard(3, 1, 9, 2).GetChannelInfo(), 0u);
    EXPECT_EQ(board.GetHandle(), nullptr);
    EXPECT_FALSE(board.HasExtClockOption());
    EXPECT_TRUE(board.PulseControlBits());
    EXPECT_TRUE(board.ResetTransferEvent());

    double celsius = 0;
    EXPECT_TRUE(board.GetTemperature(celsius));
    EXPECT_EQ(celsius, 20.0);
    int lo = 0, hi = 0;
    EXPECT_TRUE(board.GetFirLengthLimit(lo, hi));
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 8191);
    for (int i = 0; i < 100; ++i) {
        // Starts outside the accepted range, so a call that leaves it unwritten fails. The loop is
        // there because one reading would say little about the bounds.
        double percent = -1;
        EXPECT_TRUE(board.GetTransferProgress(percent));
        EXPECT_GE(percent, 0.0);
        EXPECT_LE(percent, 100.0);
        EXPECT_LE(board.GetBuffersCompleted(), 100u);
    }

    bool level = true;
    EXPECT_TRUE(board.GetAuxInput(level));
    EXPECT_FALSE(level);
    // In mode 14 the second argument sets the level: the nonzero 5 reads back as high.
    EXPECT_TRUE(board.ConfigureAuxIO(14, 5));
    EXPECT_TRUE(board.GetAuxInput(level));
    EXPECT_TRUE(level);
    EXPECT_TRUE(board.ConfigureAuxIO(3, 0)); // other modes leave the level
    EXPECT_TRUE(board.GetAuxInput(level));
    EXPECT_TRUE(level);

    for (auto [type, samples] : {std::pair{22u, 4080u}, {33u, 8176u}, {48u, 8160u}, {16u, 0u}, {9u, 0u}})
        EXPECT_EQ(CSimBoard(2, 1, type, 2).GetMaxNptPretriggerSamples(), samples) << type;

    int gain = -1, offset = -1, position = -1;
    EXPECT_TRUE(board.GetCalTableEntry({}, 1, 12, 2, 2, gain, offset, position));
    // The two result sets start from different values, -1 and -2, so they cannot match merely
    // because neither call wrote anything.
    std::int32_t g = -2, o = -2, p = -2;
    board.GetNominalCalValues(kvx::channel_t::a, kvx::input_range_t::pm_4V, static_cast<kvx::impedance_t>(2),
                              kvx::coupling_t::dc, g, o, p);
    EXPECT_EQ(gain, g);
    EXPECT_EQ(offset, o);
    EXPECT_EQ(position, p);

    CBoard::EepromImage image;
    // A nonzero fill shows that the read really overwrites the image with zeros. The write further
    // down succeeds but stores nothing.
    image.fill(0x5A);
    EXPECT_TRUE(board.ReadEeprom(image));
    EXPECT_EQ(image, CBoard::EepromImage{});
    image.fill(0x33);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(board.WriteEeprom(image));
    // The simulated write takes about a second of real time; 990 ms leaves a little room for timer
    // granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(990));
    EXPECT_TRUE(board.ReadEeprom(image));
    EXPECT_EQ(image, CBoard::EepromImage{});
}

TEST_F(SimBoardTest, FilledSensorTablesReadAroundTheirIdeals)
{
    // One board type per sensor family. Every channel reads within the draw's +-10.5 % of its
    // ideal, give or take one code; the diode of KV116/117 near its 80 degrees.
    for (const std::uint32_t type : {14u, 25u, 30u, 16u, 11u, 22u, 13u}) {
        CSimBoard board(2, 1, type, 2);
        CPsuSensorChannels& table = board.GetSensorTable();
        ASSERT_TRUE(table.InitChannelInfoArray(&board)) << type;
        for (int i = 0; i < table.GetCount(); ++i) {
            const CPsuSensorChannelInfo& e = *table.GetChannelInfo(i);
            // Unassigned inputs have no value; the 6.75 V nominal of "N1V5_P3V3_AMP" lies
            // beyond its input's span.
            if (e.type == CPsuSensorChannelInfo::TypeUnassigned || e.description == "N1V5_P3V3_AMP")
                continue;
            // The size of one ten-bit code in the sensor's own unit. A diode's volts become
            // degrees through its negative gain: 2.25 V full scale and -500 give about 1.1
            // degrees. The internal temperature sensor counts in quarter degrees.
            double step = e.fullScale / 1023;
            if (e.type == CPsuSensorChannelInfo::TypeDiodeTemperature)
                step *= -e.gain;
            if (e.type == CPsuSensorChannelInfo::TypeInternalTemperature)
                step = 0.25;
            for (int n = 0; n < 20; ++n) {
                double value = 0;
                ASSERT_TRUE(table.GetActualValue(i, &value));
                // For a 3.3 V ideal on a 4.5 V span this allows 0.347 V for the draw plus 0.009 V
                // for two codes.
                EXPECT_NEAR(value, e.ideal, std::fabs(e.ideal) * 0.105 + 2 * step)
                    << type << " " << e.description << " " << e.name;
            }
        }
        if (type == 16) {
            double celsius = 0;
            ASSERT_TRUE(table.GetActualValue(22, &celsius));
            // The loop above trusts the table's own ideal; this compares with a fixed 80 degrees,
            // where 10.5 % is 8.4.
            EXPECT_NEAR(celsius, 80.0, 9.0);
        }
    }
}

TEST_F(SimBoardTest, PowerSensorCodesLieAroundTheIdealValue)
{
    CSimBoard board(2, 1, 22, 2);
    // Entries go straight into the table, so the channel numbers 0 to 5 read below follow the
    // order of the add calls.
    auto& table = board.GetSensorTable().m_channels;
    auto add = [&](int type, double ideal, double fullScale, double gain, double offset) {
        CPsuSensorChannelInfo info;
        info.type = type;
        info.ideal = ideal;
        info.fullScale = fullScale;
        info.gain = gain;
        info.offset = offset;
        table.push_back(info);
    };
    add(CPsuSensorChannelInfo::TypeVoltage, 3.3, 4.5, 0, 0);
    add(CPsuSensorChannelInfo::TypeInternalTemperature, 40.0, 2.25, 0, 0);
    add(CPsuSensorChannelInfo::TypeInternalTemperature, -20.0, 2.25, 0, 0);
    add(CPsuSensorChannelInfo::TypeDiodeTemperature, 40.0, 2.25, -500.0, 0);
    add(CPsuSensorChannelInfo::TypeDiodeTemperature, 40.0, 2.25, 0.0, 0);
    add(CPsuSensorChannelInfo::TypeVoltage, 3.3, 0.0, 0, 0);
    EXPECT_TRUE(board.ReadPsuSensors());
    const double lo = 1 - 0.105, hi = 1 + 0.105;
    for (int i = 0; i < 200; ++i) {
        std::int32_t code = -1;
        ASSERT_TRUE(board.ReadPsuSensorChannel(0, code));
        // The bounds are truncated like the codes: 3.3 V on a 4.5 V span must read between 671 and
        // 828.
        EXPECT_GE(code, static_cast<int>(3.3 * lo * 1023 / 4.5));
        EXPECT_LE(code, static_cast<int>(3.3 * hi * 1023 / 4.5));
        ASSERT_TRUE(board.ReadPsuSensorChannel(1, code));
        EXPECT_GE(code, static_cast<int>(40 * lo * 4));
        EXPECT_LE(code, static_cast<int>(40 * hi * 4));
        // Below zero in ten-bit two's complement: -20 degrees is about 1024 - 80.
        ASSERT_TRUE(board.ReadPsuSensorChannel(2, code));
        EXPECT_GE(code, 1024 - static_cast<int>(20 * hi * 4));
        EXPECT_LE(code, 1024 - static_cast<int>(20 * lo * 4));
        ASSERT_TRUE(board.ReadPsuSensorChannel(3, code));
        // The diode voltage falls from 0.708 V by 1/500 V per degree, so 40 degrees is 0.628 V or
        // about code 285.5. The 10.5 % draw moves it by under 4 codes, within the tolerance of 5.
        EXPECT_NEAR(code, (0.708 - 40.0 / 500) * 1023 / 2.25, 5);
        ASSERT_TRUE(board.ReadPsuSensorChannel(4, code));
        // A zero gain, and a zero full scale on channel 5, cannot be divided by; such a channel
        // reads successfully as code 0.
        EXPECT_EQ(code, 0);
        ASSERT_TRUE(board.ReadPsuSensorChannel(5, code));
        EXPECT_EQ(code, 0);
    }
}
