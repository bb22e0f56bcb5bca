// The power-supply verification over simulated boards, configurable test boards and boards of
// the stand-in driver, on a fixed clock whose sleeps only move it.
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/KorvelBoardFactory.h"
#include "board/PsuSensorChannels.h"
#include "calibration/engine/CalDataPoint.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/engine/PsuSensorDataSeries.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalSheetState.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "core/WindowMessages.h"
#include "platform/Messages.h"
#include "platform/Random.h"
#include "platform/Tick.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/BeepCapture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoardFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {
namespace {

using Info = CPsuSensorChannelInfo;
using Point = CPsuSensorDataPoint;

// Start of the manual clock. The simulated board seeds its random generator with the tick, so a
// fixed start makes the readings the same on every run.
constexpr std::uint32_t kStartTick = 4242;

// Gives each test a clean set of the process-wide singletons and hooks, and puts them back
// afterwards. A test opens a board system with one of the Open methods, runs
// context.VerifyPowerSupplyTask() and then looks at the context's series and counters and at what
// sent, sleeps, beeps and log have recorded.
class PowerSupplyTaskTest : public ::testing::Test
{
protected:
    // savedCal has to be copied in the initialiser list, because the body replaces the
    // configuration it saves.
    PowerSupplyTaskTest() : savedCal(CCalConfig::Instance()), clock(kStartTick)
    {
        CConfig::Instance() = CConfig();
        CCalConfig::Instance() = CCalConfig();
        CCalConfig& cal = CCalConfig::Instance();
        // Four sweeps 10 ms apart; the sleeps and progress totals expected by the tests follow
        // from these two values.
        cal.MeasurementCount = 4;
        cal.MeasurementInterval_ms = 10;
        CGlobal& global = CGlobal::Instance();
        global.BuildValueTables();
        savedTemp = global.m_tempFolder;
        global.m_tempFolder = home.Temp() / "KorvelDSO/";
        std::filesystem::create_directories(global.m_tempFolder);
        CBoardSystem::SystemHooks hooks;
        // Fixed figures in place of the machine's own, so the tests see the same memory wherever
        // they run.
        hooks.memory = [] { return CBoardSystem::MemoryFacts{16ull << 30, 64ull << 30, 4096}; };
        CBoardSystem::SetSystemHooks(std::move(hooks));
        // A sleep takes no real time: its length is recorded, the clock moves by it, and then
        // onSleep runs. The recording comes first, so a hook that looks at sleeps.size() counts
        // the sleep it is called from.
        platform::SetSleepSource([this](std::uint32_t ms) {
            sleeps.push_back(ms);
            clock.Advance(ms);
            if (onSleep)
                onSleep();
        });
        // Takes the place of the wizard sheet's window and keeps each progress message as "w:l".
        // From w = 2 on, l is the address of a text, which is copied here while the message is
        // being handled; below that it is a plain number, as in "0:8".
        state.sheetHandle = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w,
                                                                std::intptr_t l) {
            if (msg == WM_WIZARD_PROGRESS)
                sent.push_back(std::to_string(w) + ":" +
                               (w >= 2 ? std::string(reinterpret_cast<const char*>(l)) : std::to_string(l)));
            return std::intptr_t{0};
        });
        context.sheet = &state;
        context.abortFlag = &abort;
        context.taskNumber = 1;
        context.taskCount = 1;
    }
    // Order matters: the system is closed and the parts dropped while the factory, a member, still
    // exists, since the parts refer to it by address. The hooks that capture this fixture are
    // removed before its members go.
    ~PowerSupplyTaskTest() override
    {
        CGlobal& global = CGlobal::Instance();
        if (global.m_boardSystem)
            global.m_boardSystem->Close();
        global.SetBoardParts({});
        global.m_tempFolder = savedTemp;
        CBoardSystem::SetSystemHooks({});
        platform::SetSleepSource({});
        platform::DestroyWindowHandle(state.sheetHandle);
        CCalConfig::Instance() = savedCal;
        CConfig::Instance() = CConfig();
    }

    // Dereferences without a check, so it may be called only after one of the Open methods has
    // succeeded.
    CBoardSystem& System() { return *CGlobal::Instance().m_boardSystem; }

    // Opens the system the parts make and lays out its channels as the main window does.
    void Open(CGlobal::BoardParts parts)
    {
        CGlobal::Instance().SetBoardParts(std::move(parts));
        // A failed ASSERT returns from this method, not from the test that called it.
        ASSERT_TRUE(System().Open(nullptr));
        CConfig& config = CConfig::Instance();
        // Channels are numbered across the boards, so the first channel of the second board has
        // the number ChannelsPerBoard.
        config.ChannelsPerBoard = static_cast<std::int32_t>(System().GetMasterBoard()->GetChannelCount());
        config.ChannelCount = config.ChannelsPerBoard * System().GetBoardCount();
    }
    void OpenSimulated(std::int32_t type, std::int32_t boards = 1)
    {
        CConfig& config = CConfig::Instance();
        config.UseSimulator = true;
        config.SystemId = 2;
        config.SimBoardType = type;
        config.SimBoardCount = boards;
        config.SimBoardMaxKSamples = 64;
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        Open(std::move(parts));
    }
    // Test boards of a type; simulated, or of the hardware factory (whose boards the driver's
    // power monitor may measure).
    void OpenTestBoards(std::uint32_t type, std::uint32_t boards, bool simulated)
    {
        // Replacing the factory destroys the one before it, so a test that opens boards twice
        // closes the system in between.
        factory = std::make_unique<TestBoardFactory>(simulated);
        TestBoardFactory::System s;
        s.boardType = type;
        s.boardCount = boards;
        factory->systems[1] = s;
        // onBoard is looked up when a board is created, so a test must set it before it opens the
        // system.
        factory->onCreate = [this](TestBoard& board) {
            if (onBoard)
                onBoard(board);
        };
        CConfig::Instance().UseSimulator = simulated;
        CConfig::Instance().SystemId = 1;
        CGlobal::BoardParts parts;
        // Hands out the fixture's own factory, the one whose systems and onCreate were set above.
        // The entry under 1 is the one SystemId selects.
        auto make = [this] { return CGlobal::BoardFactoryPtr(factory.get(), BoardFactoryDeleter{}); };
        if (simulated)
            parts.makeSimulatedFactory = make;
        else
            parts.makeHardwareFactory = make;
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
        Open(std::move(parts));
    }

    // The reference leads into context.psuSeries and must not be used after FreeSeries.
    const CPsuSensorDataSeries& OnlySeries()
    {
        EXPECT_EQ(context.psuSeries.size(), 1u);
        return *context.psuSeries.front();
    }

    TempHome home;
    LogCapture log;
    CCalConfig savedCal;
    std::filesystem::path savedTemp;
    ManualClock clock;
    std::vector<std::uint32_t> sleeps;
    std::function<void()> onSleep;
    BeepCapture beeps;
    std::unique_ptr<TestBoardFactory> factory;
    std::function<void(TestBoard&)> onBoard;
    CCalSheetState state;
    // The context holds this flag's address, so a test can raise it in the middle of a run, for
    // instance from onSleep.
    std::atomic<std::int32_t> abort{0};
    std::vector<std::string> sent;
    CCalRunContext context;
};

// The simulated reading of a draw, written out again: a value within +-10.5 % of the ideal
// turned into the chip's code.
std::int32_t SimulatedCode(const Info& e, int draw)
{
    // A draw of 0 gives the top of the spread and 32767 the bottom. With an ideal of 3.3, a
    // limitFraction of 0.1 and no offset, draw 0 gives 3.3 * 1.105 = 3.6465.
    double v = ((1.0 - 2.0 * draw / 32767.0) * e.limitFraction * 1.05 + 1.0) * e.ideal - e.offset;
    double code;
    if (e.type == Info::TypeInternalTemperature) {
        // The code counts quarter degrees, so 50 degrees is 200 and the cap of 511 stands for
        // 127.75.
        code = std::min(std::trunc(4.0 * v), 511.0); // every family's chip temperatures are positive
    } else {
        // Turns the temperature back into the voltage at the input; a gain of 0 gives 0 instead of
        // a division by zero.
        if (e.type == Info::TypeDiodeTemperature)
            v = e.gain != 0.0 ? v / e.gain + e.diodeOffset : 0.0;
        // For 3.6465 V at a full scale of 3.75 V this gives 994. Reading a code divides by 1024,
        // not 1023, so 994 comes back as about 3.640 V; the expected values must therefore pass
        // through CodeToValue.
        code = std::trunc(v * 1023.0 / e.fullScale);
    }
    // Gain and offset can carry a value out of the converter's ten bits, so the code is held to
    // 0..1023.
    return static_cast<std::int32_t>(std::clamp(code, 0.0, 1023.0));
}

// For each board type, runs the task first and then repeats its random draws to work out what
// every point should hold. The replay must come second, because seeding restarts the generator
// that the boards draw from.
TEST_F(PowerSupplyTaskTest, SimulatedBoardsGiveTheReplayedReadingsAndVerdicts)
{
    const std::uint32_t sweeps = CCalConfig::Instance().MeasurementCount;
    const double maxErrorMv = CCalConfig::Instance().MaxError_mv;
    for (const std::int32_t type : {14, 25, 30, 16, 11, 22, 13}) {
        SCOPED_TRACE(type);
        OpenSimulated(type);
        // One context serves all the types, so the series and counters of the type before are
        // cleared; otherwise OnlySeries would find several and the totals would add up.
        context.FreeSeries();
        context.pointsTotal = context.pointsFailed = 0;
        // Read before the task, whose sleeps move the clock; a later tick would give another seed.
        const std::uint32_t tick = platform::GetTickCount();
        context.VerifyPowerSupplyTask();
        const CPsuSensorDataSeries& series = OnlySeries();
        EXPECT_EQ(series.board, 0);
        const CPsuSensorChannels& table = System().GetBoard(0)->GetSensorTable();
        ASSERT_EQ(static_cast<int>(series.points.size()), table.GetCount());

        // The board seeded the generator with the tick when it read the limits; the sweeps
        // draw once per channel in channel order.
        const int n = table.GetCount();
        std::vector<double> minimum(n), maximum(n), sum(n);
        platform::SRand(tick);
        for (std::uint32_t s = 0; s < sweeps; ++s) {
            for (int i = 0; i < n; ++i) {
                double v = 0;
                // Sweeps are the outer loop and channels the inner one, as in the task. The other
                // way round, the draws would go to the wrong channels.
                table.GetChannelInfo(i)->CodeToValue(
                    SimulatedCode(*table.GetChannelInfo(i), platform::Rand()), &v);
                minimum[i] = s == 0 ? v : std::min(minimum[i], v);
                maximum[i] = s == 0 ? v : std::max(maximum[i], v);
                sum[i] += v;
            }
        }
        int failed = 0;
        for (int i = 0; i < n; ++i) {
            const Info& e = *table.GetChannelInfo(i);
            const Point& p = series.points[i];
            SCOPED_TRACE(e.description + " " + e.name);
            EXPECT_EQ(p.channel, i);
            EXPECT_EQ(p.name, e.name);
            EXPECT_EQ(p.description, e.description);
            EXPECT_EQ(p.type, e.type);
            EXPECT_EQ(p.ideal, e.ideal);
            EXPECT_EQ(p.minimum, minimum[i]);
            EXPECT_EQ(p.maximum, maximum[i]);
            // Equal to the last bit only because the readings are summed in the same order as in
            // the task.
            EXPECT_EQ(p.mean, sum[i] / sweeps);
            // Limits count only when the high one lies above the low one; otherwise the point
            // shows 0 for both and is not judged by them.
            const bool limits = e.limitHigh > e.limitLow;
            EXPECT_EQ(p.limitHigh, limits ? e.limitHigh : 0.0);
            EXPECT_EQ(p.limitLow, limits ? e.limitLow : 0.0);
            const bool outside = limits && (minimum[i] < e.limitLow || maximum[i] > e.limitHigh);
            // The ripple test covers voltages, except at indexes 0, 10, 20 and so on; index 0 is
            // VDD. The spread is cut to whole millivolts before comparing: against a limit of 30,
            // 30.9 mV counts as 30 and fails, while 29.9 mV counts as 29 and passes.
            const bool ripple = e.type == Info::TypeVoltage && i % 10 != 0 &&
                                std::trunc((maximum[i] - minimum[i]) * 1000) >= maxErrorMv;
            const bool fails = outside || ripple;
            failed += fails;
            // The low 16 bits hold the verdict, 1 for pass and 0 for fail; flags such as
            // kNotConnected lie above them.
            EXPECT_EQ(p.status & 0xFFFF, fails ? 0 : 1);
            EXPECT_EQ((p.status & Point::kNotConnected) != 0, e.type == Info::TypeUnassigned);
            if (e.description == "N1V5_P3V3_AMP") {
                EXPECT_EQ(p.status, 1); // no limits, no ripple: the input sits at full scale
                EXPECT_EQ(p.maximum, p.minimum);
            }
            if (type == 16 && i == 22) { // the ADC's diode of KV116
                EXPECT_NEAR(p.mean, 80.0, 9.0);
                EXPECT_NEAR(p.minimum, 80.0, 9.0);
                EXPECT_NEAR(p.maximum, 80.0, 9.0);
            }
        }
        EXPECT_EQ(context.pointsTotal, n);
        EXPECT_EQ(context.pointsFailed, failed);
        // Closed here so that the next type can be opened.
        System().Close();
    }
}

TEST_F(PowerSupplyTaskTest, SweepsRunOnTheClockWithProgressAndAResultLine)
{
    context.beepOnError = 1;
    OpenSimulated(14, 2);
    context.VerifyPowerSupplyTask();
    ASSERT_EQ(context.psuSeries.size(), 2u);
    EXPECT_EQ(context.psuSeries[1]->board, 1);
    // Four sweeps a board, each one interval after the last: the first board's sweeps start
    // one interval after its sweep began.
    EXPECT_EQ(sleeps, std::vector<std::uint32_t>(8, 10));
    ASSERT_GE(sent.size(), 2u);
    // The progress range is the number of sweeps over all boards, 2 * 4; each sweep then moves it
    // on with one "1:0".
    EXPECT_EQ(sent[0], "0:8");
    EXPECT_EQ(sent[1], "2:Task 1 of 1: Verifying power supply ...");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "1:0"), 8);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "3:Verifying board 1 sensors ... "), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "3:Verifying board 2 sensors ... "), 1);
    // The simulated rails wander more than the 30 mV ripple limit: each board fails and beeps.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "3:$FFAIL\n"), 2);
    EXPECT_EQ(beeps.Types(), std::vector<std::uint32_t>(2, platform::kSimpleBeep));
}

TEST_F(PowerSupplyTaskTest, SelectingASecondBoardsChannelMeasuresThatBoard)
{
    OpenSimulated(14, 2);
    context.allChannels = 0;
    // With allChannels off, the selected channel decides which board is measured, and the range
    // checked below shrinks to that board's 4 sweeps.
    context.selectedChannel = CConfig::Instance().ChannelsPerBoard; // board 2's first
    context.VerifyPowerSupplyTask();
    EXPECT_EQ(OnlySeries().board, 1);
    EXPECT_EQ(sent[0], "0:4");
}

TEST_F(PowerSupplyTaskTest, NothingToDoWithoutSensorsOrSweeps)
{
    OpenSimulated(5); // no sensor chips
    context.VerifyPowerSupplyTask();
    EXPECT_TRUE(context.psuSeries.empty());
    EXPECT_TRUE(log.Has("[1373] Nothing to do!"));
    System().Close();

    // Without this the line logged by the first run would satisfy the second check as well.
    log.Clear();
    OpenSimulated(14);
    CCalConfig::Instance().MeasurementCount = 0;
    context.VerifyPowerSupplyTask();
    EXPECT_TRUE(context.psuSeries.empty());
    EXPECT_EQ(context.pointsTotal, 0);
    EXPECT_TRUE(log.Has("[1373] Nothing to do!"));
    // Holds for both runs, since nothing clears sent between them: with nothing to do, not even
    // the progress range is sent.
    EXPECT_TRUE(sent.empty());
}

// A KV114 test board whose channels read the codes its test gives, AIN1 ("P3V3", 3.75 V full
// scale) and VDD (7 V) swinging between about 3.0 and 3.06 V.
class PowerSupplyTestBoardTest : public PowerSupplyTaskTest
{
protected:
    void OpenBoard()
    {
        onBoard = [this](TestBoard& board) {
            board.readPsuSensors = [&board] {
                // AIN2 ("5V"): equal limits; its reading lies far outside them.
                board.GetSensorTable().GetChannelInfo(3)->SetLimits(1.0, 1.0, 0, 0);
                return true;
            };
            board.readPsuSensorChannel = [this](int index, std::int32_t& code) {
                ++reads;
                // A sweep reads 30 channels and reads is raised first, so index 0 sees 1, 31, 61
                // and 91, which gives low, high, low, high. Index 2 follows the same pattern. Four
                // sweeps make 120 reads, so a second run starts on a low sweep again.
                const bool high = reads / 30 % 2 == 1; // every other sweep
                if (index == 0)
                    code = high ? 448 : 439; // 3.0625 and 3.0010 V: 61 mV
                else if (index == 2)
                    code = high ? 836 : 819; // 3.0615 and 2.9993 V: 62 mV
                else
                    code = 600;
                return true;
            };
        };
        OpenTestBoards(14, 1, true);
    }
    // Counts the readings over all sweeps and runs; it picks the high and low sweeps and shows how
    // far an aborted run got.
    int reads = 0;
};

// The rail swings by 17 codes of 3.75 V / 1024, about 62 mV, so it fails at a limit of 60 and
// passes at 70. VDD swings by nearly as much and passes at both.
TEST_F(PowerSupplyTestBoardTest, TheRippleLimitJudgesTruncatedMillivoltsExceptAtVdd)
{
    OpenBoard();
    for (const std::uint32_t limit : {60u, 70u}) {
        CCalConfig::Instance().MaxError_mv = limit;
        context.FreeSeries();
        context.VerifyPowerSupplyTask();
        const CPsuSensorDataSeries& series = OnlySeries();
        const Point& vdd = series.points[0];
        const Point& rail = series.points[2];
        EXPECT_EQ(rail.description, "P3V3");
        EXPECT_NEAR(rail.maximum - rail.minimum, 0.0622, 0.0001);
        EXPECT_EQ(rail.status, limit == 60 ? 0 : 1) << limit;
        EXPECT_NEAR(vdd.maximum - vdd.minimum, 0.0615, 0.0001); // would fail a 60 mV test
        EXPECT_EQ(vdd.status, 1) << limit;                      // VDD has no ripple test
        const Point& equal = series.points[3];
        EXPECT_EQ(equal.limitLow, 0.0);
        EXPECT_EQ(equal.limitHigh, 0.0);
        EXPECT_EQ(equal.status, 1); // 600 codes of 6.75 V: 3.96 V, never out of equal limits
        // The error is the mean's distance from the ideal in percent. The mean code is 827.5, or
        // 3.0304 V, which gives about -8.2 %.
        EXPECT_NEAR(rail.error, (rail.mean - 3.3) * 100 / 3.3, 1e-12);
    }
}

TEST_F(PowerSupplyTestBoardTest, UnassignedInputsCountAsNotConnected)
{
    OpenBoard();
    context.VerifyPowerSupplyTask();
    const CPsuSensorDataSeries& series = OnlySeries();
    int unassigned = 0;
    for (const Point& p : series.points) {
        if (p.type != Info::TypeUnassigned)
            continue;
        ++unassigned;
        // An input with nothing assigned still passes; the flag marks it, and the footnote counter
        // checked below goes up once for each such point.
        EXPECT_EQ(p.status, 1 | Point::kNotConnected) << p.channel;
        EXPECT_EQ(p.error, 0.0); // no ideal
    }
    EXPECT_EQ(unassigned, 2); // KV114's device 2 AIN2 and AIN5
    EXPECT_EQ(context.footnoteCounters[kFootnoteInputNotConnected], 2);
}

TEST_F(PowerSupplyTestBoardTest, AnAbortEndsBeforeTheNextReading)
{
    OpenBoard();
    onSleep = [this] {
        // A sleep comes before each sweep, so the second one falls between the first and second
        // sweeps. The task has to look at the flag after that sleep and before it reads another
        // channel.
        if (sleeps.size() == 2)
            abort = 1;
    };
    try {
        context.VerifyPowerSupplyTask();
        ADD_FAILURE() << "no abort";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "Acquisition aborted.");
    }
    EXPECT_EQ(reads, 30); // the first sweep only
    // A series begun before the abort must not remain in the context.
    EXPECT_TRUE(context.psuSeries.empty());
}

TEST_F(PowerSupplyTestBoardTest, ReadFailuresEndTheTask)
{
    // First case: the board cannot supply its sensor table, so the task ends before it measures.
    onBoard = [](TestBoard& board) { board.readPsuSensors = [] { return false; }; };
    OpenTestBoards(14, 1, true);
    try {
        context.VerifyPowerSupplyTask();
        ADD_FAILURE() << "no error";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "InitChannelInfoArray failed.");
    }
    System().Close();

    onBoard = [](TestBoard& board) {
        board.readPsuSensors = [] { return true; };
        board.readPsuSensorChannel = [](int index, std::int32_t& code) {
            code = 0;
            // Second case: the table is there but one reading fails after several good ones, and
            // the series begun by then has to be dropped.
            return index != 7;
        };
    };
    OpenTestBoards(14, 1, true);
    try {
        context.VerifyPowerSupplyTask();
        ADD_FAILURE() << "no error";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "Get actual value failed.");
    }
    EXPECT_TRUE(context.psuSeries.empty());
}

// The stand-in driver's boards.
class PowerSupplyDriverTest : public PowerSupplyTaskTest
{
protected:
    PowerSupplyDriverTest() { fake = std::make_unique<StandInDriver>(); }
    // The base destructor runs after this one and would close the boards with the driver already
    // gone, so the system is closed here while the driver still exists.
    ~PowerSupplyDriverTest() override
    {
        CGlobal& global = CGlobal::Instance();
        if (global.m_boardSystem)
            global.m_boardSystem->Close();
        fake.reset();
    }

    static kvx::c_power_monitor_channel Record(std::uint32_t unit, const char* name, std::int32_t value,
                                               std::int32_t ideal, std::int32_t high, std::int32_t low)
    {
        kvx::c_power_monitor_channel r{};
        r.unit = unit;
        // The name field need not be terminated: a name of 32 bytes fills it completely, while a
        // shorter one is followed by the zeros set above.
        std::memcpy(r.name, name, std::min(std::strlen(name), sizeof r.name));
        r.value = value;
        r.ideal = ideal;
        r.limit_high = high;
        r.limit_low = low;
        return r;
    }

    std::unique_ptr<StandInDriver> fake;
};

TEST_F(PowerSupplyDriverTest, AFamilyABoardsChipRegistersGiveTheLimitsAndReadings)
{
    StandInScript& s = fake->script;
    s.boardType = 14;
    s.channelSamples = 1u << 20;
    s.channelBits = 14;
    s.registers[{1, 0}] = 40u << 16;
    s.capabilities[{1, 0x10000037}] = 0;
    s.capabilities[{1, 0x10000078}] = 1;
    // Device 1 AIN1 ("P3V3", 3.75 V full scale): high limit 230 and low limit 200 at 39 and 40,
    // its reading 221 x 4 + 1 from registers 8 (high byte) and 4 (low bits 0-1).
    const std::uint32_t base = 0x80000100;
    // The limit registers hold the upper eight bits of a ten-bit code, so 230 stands for 920 and
    // 200 for 800. The reading has its two low bits in a register of its own: 221 * 4 + 1 = 885,
    // about 3.24 V.
    s.registers[{1, base + 39}] = 230;
    s.registers[{1, base + 40}] = 200;
    s.registers[{1, base + 8}] = 221;
    s.registers[{1, base + 4}] = 1;
    CConfig::Instance().UseSimulator = false;
    CConfig::Instance().SystemId = 1;
    CGlobal::BoardParts parts;
    parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
    Open(std::move(parts));
    // The sensor table depends on the board type, so the checks below would mean nothing if the
    // type were wrong.
    ASSERT_EQ(System().GetMasterBoard()->GetBoardType(), 14u);

    context.VerifyPowerSupplyTask();
    const Point& p = OnlySeries().points.at(2);
    EXPECT_EQ(p.description, "P3V3");
    EXPECT_EQ(p.limitHigh, 920 * 3.75 / 1024);
    EXPECT_EQ(p.limitLow, 800 * 3.75 / 1024);
    EXPECT_EQ(p.minimum, 885 * 3.75 / 1024);
    // The registers do not change between sweeps, so there is no spread and the ripple test
    // passes.
    EXPECT_EQ(p.maximum, p.minimum);
    EXPECT_EQ(p.mean, p.minimum);
    EXPECT_EQ(p.status, 1);
}

TEST_F(PowerSupplyDriverTest, PowerMonitorRecordsBecomePoints)
{
    StandInScript& s = fake->script;
    s.boardType = 34;
    const char name32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"; // all 32 bytes, no terminator
    s.powerMonitor = {
        Record(3, "P3V3", 3300000, 3300000, 3630000, 2970000), // millionths of a volt
        Record(0, "P5V", 5600, 5000, 5500, 4500),              // thousandths, beyond its limits
        Record(6, name32, 1, 2, 3, 4),                         // no type the program knows
        Record(4, "TEMP", 41500000, 50000000, 120000000, 0),
    };
    // With a driver handle on the board, the task can measure it through the driver's power
    // monitor.
    onBoard = [](TestBoard& board) { board.handle = StandInDriver::BoardHandle(1); };
    OpenTestBoards(34, 1, false);
    context.VerifyPowerSupplyTask();
    const std::vector<Point>& points = OnlySeries().points;
    ASSERT_EQ(points.size(), 4u);

    // The name comes from the record's position, not from its content: the second record is called
    // "Internal Temperature" although it describes a 5 V rail. The record's own name becomes the
    // description.
    EXPECT_EQ(points[0].name, "VDD");
    EXPECT_EQ(points[0].description, "P3V3");
    EXPECT_EQ(points[0].type, Info::TypeVoltage);
    EXPECT_EQ(points[0].mean, 3.3);
    EXPECT_EQ(points[0].limitHigh, 3.63);
    EXPECT_EQ(points[0].status, 1);
    EXPECT_EQ(points[1].name, "Internal Temperature");
    EXPECT_EQ(points[1].maximum, 5.6);
    // 5.6 V lies above the high limit of 5.5 V, and its distance from the ideal is 0.6 / 5, or 12
    // %.
    EXPECT_EQ(points[1].status, 0);
    EXPECT_NEAR(points[1].error, 12.0, 1e-9);
    EXPECT_EQ(points[2].name, "AIN1");
    EXPECT_EQ(points[2].description, name32);
    EXPECT_EQ(points[2].type, Info::TypeUnassigned);
    // A unit the program does not know is treated as an input with nothing assigned: flagged as
    // not connected, but passed.
    EXPECT_EQ(points[2].status, 1 | Point::kNotConnected);
    EXPECT_EQ(points[3].type, Info::TypeInternalTemperature);
    EXPECT_EQ(points[3].mean, 41.5);
    EXPECT_EQ(points[3].status, 1);
    EXPECT_EQ(context.footnoteCounters[kFootnoteInputNotConnected], 1);
    EXPECT_EQ(context.pointsTotal, 4);
    EXPECT_EQ(context.pointsFailed, 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "3:$FFAIL\n"), 1);

    // A driver that cannot count its channels ends the task; a sweep's failed read too.
    context.FreeSeries();
    fake->Fail("KorvelGetPowerMonitorChannels", 513);
    try {
        // Called directly, with an empty list of points, so that the failure hits the first query
        // for the channels. The log number 1600 tells it from a failed sweep, which logs 1601.
        context.VerifyPowerMonitor(
            0, context.psuSeries.emplace_back(std::make_unique<CPsuSensorDataSeries>())->points);
        ADD_FAILURE() << "no error";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "Get power monitor channels failed");
    }
    EXPECT_TRUE(log.Has("[1600] GetPowerMonitorChannels failed, code 513"));
}

TEST_F(PowerSupplyDriverTest, AFailedSweepReadEndsTheTask)
{
    fake->script.boardType = 34;
    fake->script.powerMonitor = {Record(3, "P3V3", 3300000, 3300000, 3630000, 2970000)};
    onBoard = [](TestBoard& board) { board.handle = StandInDriver::BoardHandle(1); };
    OpenTestBoards(34, 1, false);
    // The failure starts with the first sleep, after the channels have been counted and before the
    // first sweep reads them, so the count succeeds and the sweep does not.
    onSleep = [this] { fake->Fail("KorvelGetPowerMonitorChannels", 513); };
    try {
        context.VerifyPowerSupplyTask();
        ADD_FAILURE() << "no error";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "Get power monitor channels failed");
    }
    EXPECT_TRUE(log.Has("[1601] GetPowerMonitorChannels failed, code 513"));
    EXPECT_TRUE(context.psuSeries.empty());
}

TEST_F(PowerSupplyTaskTest, TheDispatcherRunsTheTaskForItsKind)
{
    OpenSimulated(14);
    // Only the bit of this task is set, so the dispatcher has one task to run and returns 1.
    context.taskMask = CalTaskBit(CAL_TASK_POWER_SUPPLY);
    EXPECT_EQ(RunCalibrationTasks(context), 1);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "2:Task 1 of 1: Verifying power supply ..."), sent.end());
    // One board of type 14 has 30 sensor channels. The counters outlive the series, which is why
    // the total can still be checked here.
    EXPECT_EQ(context.pointsTotal, 30);
    EXPECT_TRUE(context.psuSeries.empty()); // freed after the report
}

} // namespace
} // namespace korvel::test
