#include "board/KorvelBoard.h"

#include "board/DriverApi.h"
#include "board/KorvelBoardFactory.h"
#include "board/SampleReader.h"
#include "core/ResString.h"
#include "kvx/BoardCapabilities.h"
#include "mainwnd/BoardErrorReport.h"
#include "platform/Tick.h"
#include "resources/StringIds.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/WaitUntil.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace korvel::test;

namespace {

// The board with its protected model properties at hand.
class ProbeBoard : public CKorvelBoard
{
public:
    using CBoard::m_channelCount;
    using CBoard::m_dreqAssert;
    using CBoard::m_onBoardFirChannelMask;
    using CBoard::m_pendingCalChannel;
    using CBoard::m_pendingCalMask;
    using CBoard::m_pendingCalValue;
    using CBoard::m_pendingCalValues;
    using CBoard::m_sensors;
    using CBoard::m_varicapDacMask;
    using CKorvelBoard::CKorvelBoard;
};

// Matches at position 0 only, for lines whose tail holds values that vary. It searches everything
// captured so far, so it proves neither order nor count.
bool Starts(const LogCapture& log, const std::string& prefix)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The driver calls that carry a settings group.
const std::set<std::string> kGroupEntries = {
    "KorvelSetRecordCount",      "KorvelSetRecordSize",      "KorvelSetParameterUL",
    "KorvelSetCaptureClock",     "KorvelInputControl",       "KorvelInputControlEx",
    "KorvelSetTriggerOperation", "KorvelSetExternalTrigger", "KorvelSetTriggerTimeOut",
    "KorvelSetTriggerDelay",     "KorvelOCTIgnoreBadClock",  "KorvelSetBWLimit",
    "KorvelConfigureAuxIO",      "KorvelWriteRegister"};

class KorvelBoardTest : public BoardSystemTest
{
protected:
    void SetUp() override
    {
        BoardSystemTest::SetUp();
        fake = std::make_unique<StandInDriver>();
        fake->script.fill = true;
        // Register 0 holds the FPGA version 40.0.
        fake->script.registers[{1, 0}] = 40u << 16;
        fake->script.registers[{2, 0}] = 40u << 16;
        fake->script.capabilities[{1, 0x10000037}] = 0;
        fake->script.capabilities[{2, 0x10000037}] = 0;
        Config().Boards[0].RecordSampleRateHz = 100e6;
    }
    void TearDown() override
    {
        // No completion may write into a ring that goes with the board.
        fake->StopCompletions();
        board.reset();
        fake.reset();
        BoardSystemTest::TearDown();
    }

    // A started board of the type, with its model's sample width.
    ProbeBoard& Make(std::uint32_t type, std::uint64_t samples = 1u << 20)
    {
        // The script must be complete before the board is made, since Start reads it.
        fake->script.boardType = type;
        fake->script.channelSamples = samples;
        const int bits = kvu::bits_per_sample(static_cast<kvx::board_type_t>(type));
        // A model without a known width reports 0; 8 bits is used then, so the start is not
        // refused for its width.
        fake->script.channelBits = static_cast<std::uint8_t>(bits ? bits : 8);
        // The new board is built before the assignment deletes the old one. A test that makes a
        // second board therefore resets the first beforehand, or both would exist at once on one
        // handle.
        board = std::make_unique<ProbeBoard>(StandInDriver::BoardHandle(1), 1, 1, type, 2);
        // An ASSERT cannot be used in a function that returns a value, so a failed start is
        // recorded and the test goes on.
        EXPECT_TRUE(board->Start());
        return *board;
    }

    // What the settings snapshot reads, published again.
    void Publish() { board->GetSettings().PublishSnapshot(); }

    // Empties the log and leaves logging on, so the next Log() shows just the calls made since.
    void StartLog()
    {
        std::lock_guard lock(fake->script.mutex);
        fake->script.callLog.clear();
        fake->script.logCalls = true;
    }
    // Returns a copy taken under the lock, since other threads may be logging. An empty set of
    // names selects all calls, not none.
    std::vector<StandInScript::Call> Log(const std::set<std::string>& names = {})
    {
        std::lock_guard lock(fake->script.mutex);
        std::vector<StandInScript::Call> calls;
        for (const auto& c : fake->script.callLog)
            if (names.empty() || names.count(c.name))
                calls.push_back(c);
        return calls;
    }
    static std::vector<std::string> Names(const std::vector<StandInScript::Call>& calls)
    {
        std::vector<std::string> names;
        for (const auto& c : calls)
            names.push_back(c.name);
        return names;
    }
    // The handle as the integer the call log stores as the first argument.
    std::uint64_t H() const { return reinterpret_cast<std::uintptr_t>(StandInDriver::BoardHandle(1)); }

    std::unique_ptr<StandInDriver> fake;
    std::unique_ptr<ProbeBoard> board;
};

// --- bring-up ---

// Systems of one and two boards open through CGlobal's hardware factory; the board whose handle
// is the system handle is the master.
TEST_F(KorvelBoardTest, SystemsOpenThroughTheHardwareFactory)
{
    // The parts replace the fixture's factories, so that the real hardware factory and board
    // system are used.
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [this] {
        // The factory is a member of the fixture, so this pointer must not free it.
        return CGlobal::BoardFactoryPtr(&simulated, BoardFactoryDeleter{});
    };
    parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
    CGlobal::Instance().SetBoardParts(std::move(parts));
    Config().UseSimulator = false;
    fake->script.boardType = 13;
    fake->script.channelSamples = 1u << 22;
    fake->script.channelBits = static_cast<std::uint8_t>(kvu::bits_per_sample(kvx::board_type_t::kv113));
    for (std::uint32_t count : {1u, 2u}) {
        SCOPED_TRACE(count);
        fake->script.boardCount = count;
        LogCapture log;
        ScriptedPrompts none;
        ASSERT_TRUE(System().Open(nullptr));
        ASSERT_EQ(System().GetBoardCount(), static_cast<int>(count));
        for (int i = 0; i < static_cast<int>(count); ++i) {
            CBoard* b = System().GetBoard(i);
            ASSERT_NE(dynamic_cast<CKorvelBoard*>(b), nullptr);
            EXPECT_EQ(b->IsMasterBoard(), i == 0);
            EXPECT_EQ(b->GetHandle(), StandInDriver::BoardHandle(static_cast<std::uint32_t>(i + 1)));
        }
        // The channel memory scripted above, 2^22 samples, in decimal.
        EXPECT_TRUE(log.Has("[999] nMaxSamplesPerChannel=4194304 bBitsPerSample=" +
                            std::to_string(fake->script.channelBits)));
        // Closed inside the loop, so the next pass opens a fresh system with two boards.
        System().Close();
    }
}

// Each block makes its own board with one thing wrong. The log is shared by the blocks, which
// works because the messages have different numbers.
TEST_F(KorvelBoardTest, ProbeFailuresAndAnUnexpectedSampleWidth)
{
    LogCapture log;
    fake->script.boardType = 13;
    fake->script.channelSamples = 1u << 20;
    {
        fake->Fail("KorvelGetChannelInfoEx", 513);
        ProbeBoard b(StandInDriver::BoardHandle(1), 1, 1, 13, 2);
        EXPECT_FALSE(b.Start());
        EXPECT_TRUE(Starts(log, "[002] KorvelGetChannelInfo ("));
        fake->ClearFailures();
    }
    {
        fake->script.channelBits = 7;
        ProbeBoard b(StandInDriver::BoardHandle(1), 1, 1, 13, 2);
        EXPECT_FALSE(b.Start());
        EXPECT_TRUE(Starts(log, "[073] Invalid bits per sample -- 7"));
    }
    {
        const int model = kvu::bits_per_sample(kvx::board_type_t::kv113);
        // Picks a valid width that the model does not have. Either choice needs two bytes a
        // sample, which is what the byte count below relies on.
        fake->script.channelBits = static_cast<std::uint8_t>(model == 16 ? 12 : 16);
        ProbeBoard b(StandInDriver::BoardHandle(1), 1, 1, 13, 2);
        EXPECT_TRUE(b.Start()); // usable with the driver's width
        EXPECT_TRUE(log.Has(fmt::format("[623] Unexpected bits per sample {} (expected {}).",
                                        fake->script.channelBits, model)));
        EXPECT_EQ(b.GetBitsPerSample(), fake->script.channelBits);
        EXPECT_EQ(b.GetBytesPerSample(), 2);
    }
    {
        // Slot 14 forgets the handle: the board cannot start again.
        fake->script.channelBits = static_cast<std::uint8_t>(kvu::bits_per_sample(kvx::board_type_t::kv113));
        ProbeBoard b(StandInDriver::BoardHandle(1), 1, 1, 13, 2);
        b.Stop();
        // Stop leaves -1 as the handle, and Start checks for that before it calls the driver.
        EXPECT_EQ(b.GetHandle(), reinterpret_cast<void*>(-1));
        EXPECT_FALSE(b.Start());
        EXPECT_TRUE(log.Has("[001] Invalid handle"));
    }
}

// A board whose start fails: the board system asks whether to go on simulated.
TEST_F(KorvelBoardTest, AFailedStartOffersTheSimulator)
{
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [this] {
        return CGlobal::BoardFactoryPtr(&simulated, BoardFactoryDeleter{});
    };
    parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
    CGlobal::Instance().SetBoardParts(std::move(parts));
    // The simulated system is what the second block falls back to.
    SimulatedSystem(1, 13);
    Config().UseSimulator = false;
    fake->script.boardType = 13;
    fake->Fail("KorvelGetChannelInfoEx", 513);
    LogCapture log;
    {
        ScriptedPrompts prompts;
        // Answering no leads to a second message, that the system could not be opened, and leaves
        // no boards behind.
        prompts.Answer(platform::IDNO, FormatResString(sid::OpenBoardStartSimulator, 1, 1));
        prompts.Answer(platform::IDOK, FormatResString(sid::OpenSystemFailed, 1));
        EXPECT_FALSE(System().Open(nullptr));
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(System().GetBoardCount(), 0);
        EXPECT_TRUE(Starts(log, "[002] KorvelGetChannelInfo ("));
        EXPECT_TRUE(Starts(log, "[043] Open board 1:1"));
    }
    {
        ScriptedPrompts prompts;
        // The driver still fails here, so the same question comes up again. Yes switches the
        // configuration to the simulator, and the board that opens is not a hardware board.
        prompts.Answer(platform::IDYES, FormatResString(sid::OpenBoardStartSimulator, 1, 1));
        EXPECT_TRUE(System().Open(nullptr));
        EXPECT_TRUE(Config().UseSimulator);
        ASSERT_EQ(System().GetBoardCount(), 1);
        EXPECT_EQ(dynamic_cast<CKorvelBoard*>(System().GetBoard(0)), nullptr);
    }
}

// --- configuration ---

TEST_F(KorvelBoardTest, ConfigureSendsEachGroupInOrderThenOnlyChanges)
{
    ProbeBoard& b = Make(1);
    CCaptureBuffer* buffer = b.GetCaptureBuffer(1);
    ASSERT_NE(buffer, nullptr);
    StartLog();
    // Without this mark a configuration in an unchanged mode sends nothing, as a later step of
    // this test shows.
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    const BOARD_SETTINGS s = b.GetSettings().GetRecord();

    std::vector<std::string> expected = {"KorvelSetRecordCount", "KorvelSetRecordSize"};
    // The optional groups are asked from the same model queries that the board offers, so the
    // expected list follows the model's abilities and not a fixed list.
    if (kvu::has_des_parameter(kvx::board_type_t::kv101, b.GetApiVersion().ToKvu()))
        expected.push_back("KorvelSetParameterUL");
    expected.push_back("KorvelSetCaptureClock");
    // The external clock level goes out for clock sources other than 1, 7 and 10.
    if (b.SupportsExternalClockLevel() && s.ClockSourceID != 1 && s.ClockSourceID != 7 &&
        s.ClockSourceID != 10)
        expected.push_back("KorvelSetParameterUL");
    // Input control appears twice, once for each of the two channels.
    expected.insert(expected.end(),
                    {"KorvelInputControl", "KorvelInputControl", "KorvelSetTriggerOperation",
                     "KorvelSetExternalTrigger", "KorvelSetTriggerTimeOut", "KorvelSetTriggerDelay"});
    if (b.SupportsBandwidthLimit())
        expected.insert(expected.end(), {"KorvelSetBWLimit", "KorvelSetBWLimit"});
    expected.push_back("KorvelConfigureAuxIO");
    if (b.HasECC())
        expected.push_back("KorvelWriteRegister");
    const auto calls = Log(kGroupEntries);
    ASSERT_EQ(Names(calls), expected);
    EXPECT_EQ(calls[0].args, (std::vector<std::uint64_t>{H(), s.RecordsPerCapture}));
    // The driver takes a record as samples before and after the trigger, so the second number is
    // the record length less the pre-trigger part.
    EXPECT_EQ(calls[1].args, (std::vector<std::uint64_t>{H(), s.PreTriggerSamples,
                                                         s.SamplesPerRecord - s.PreTriggerSamples}));
    // Finds the first of the two input calls, the one for channel A, whose channel code is 1.
    const auto input =
        std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "KorvelInputControl"; });
    EXPECT_EQ(input->args, (std::vector<std::uint64_t>{H(), 1, s.ChAInputCouplingID, s.ChAInputRangeID,
                                                       s.ChAInputImpedenceID}));
    const auto trigger = std::find_if(calls.begin(), calls.end(),
                                      [](auto& c) { return c.name == "KorvelSetTriggerOperation"; });
    EXPECT_EQ(trigger->args,
              (std::vector<std::uint64_t>{H(), s.TrigOperationID, s.TrigEngine1ID, s.TrigEngine1SourceID,
                                          s.TrigEngine1SlopeID, s.TrigEngine1Level, s.TrigEngine2ID,
                                          s.TrigEngine2SourceID, s.TrigEngine2SlopeID, s.TrigEngine2Level}));

    // The same settings again: nothing is sent.
    StartLog();
    // The settings are pending again, so it is the comparison with the values last applied that
    // holds the calls back, not the flag.
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    EXPECT_TRUE(Log(kGroupEntries).empty());

    // One change: only its group. A delay of 1001 on type 1 goes out as 1000.
    {
        // Settings are changed under their lock because other threads may read them.
        auto lock = b.GetSettings().Lock();
        b.GetSettings().TrigDelaySamples = 1001;
    }
    StartLog();
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    const auto delay = Log(kGroupEntries);
    ASSERT_EQ(Names(delay), std::vector<std::string>{"KorvelSetTriggerDelay"});
    EXPECT_EQ(delay[0].args, (std::vector<std::uint64_t>{H(), 1000}));

    // Without shadow settings every group goes out each time.
    Config().EnableShadowSettings = false;
    // A change in the configuration reaches the board only through a new snapshot.
    Publish();
    StartLog();
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    EXPECT_EQ(Names(Log(kGroupEntries)), expected);

    // Not pending and the same mode: nothing at all.
    StartLog();
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    EXPECT_TRUE(Log(kGroupEntries).empty());

    // After a finished capture the applied values are forgotten.
    Config().EnableShadowSettings = true;
    Publish();
    // Finishing drops the remembered values, so the next configuration has to send the full list
    // even though no setting changed.
    EXPECT_TRUE(b.FinishCapture(true));
    StartLog();
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    EXPECT_EQ(Names(Log(kGroupEntries)), expected);
}

// A value may be remembered as applied only after the driver has accepted it. If the failed record
// size were remembered, the second configuration would skip it and the board would capture with
// the old size.
TEST_F(KorvelBoardTest, AFailedGroupEndsTheConfigurationAndIsSentAgainNextTime)
{
    ProbeBoard& b = Make(1);
    CCaptureBuffer* buffer = b.GetCaptureBuffer(1);
    LogCapture log;
    fake->Fail("KorvelSetRecordSize", 513);
    b.GetSettings().m_applyPending.store(1);
    EXPECT_FALSE(b.ConfigureAcquisition(buffer));
    EXPECT_TRUE(Starts(log, "[142] KorvelSetRecordSize (0x00000000000B0A2D, "));
    EXPECT_EQ(b.GetLastReturnCode(), 513u);
    // The error text keeps the return code, so that a report built from it can name the cause.
    EXPECT_NE(b.GetLastErrorText().find("retCode = 513"), std::string::npos);
    fake->ClearFailures();
    StartLog();
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    const auto names = Names(Log(kGroupEntries));
    // Just this group is counted, since which others go out again depends on how far the first
    // attempt got.
    EXPECT_EQ(std::count(names.begin(), names.end(), "KorvelSetRecordSize"), 1);
}

// Debug flag 4: the settings never go out and every single-port start asserts DREQ first.
TEST_F(KorvelBoardTest, DebugFlag4SendsNothingAndAssertsDreqPerStart)
{
    // Set before the board is made, because the start decides from the FPGA version whether DREQ
    // has to be asserted.
    fake->script.registers[{1, 0}] = 30u << 16; // FPGA 30.0: type 11 asserts DREQ
    ProbeBoard& b = Make(11);
    ASSERT_EQ(b.GetDreqAssert(), 1);
    Config().DebugFlags = 4;
    Publish();
    CCaptureBuffer* buffer = b.GetCaptureBuffer(1);
    StartLog();
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    EXPECT_TRUE(Log(kGroupEntries).empty());
    // Two runs show that the assertion belongs to every start and is not done once per board.
    for (int run = 0; run < 2; ++run) {
        StartLog();
        ASSERT_TRUE(b.StartCapture());
        const auto calls = Log({"KorvelWriteRegister", "KorvelStartCapture"});
        ASSERT_EQ(Names(calls), (std::vector<std::string>{"KorvelWriteRegister", "KorvelWriteRegister",
                                                          "KorvelStartCapture"}));
        // Register 5 gets bit 0x400 first, then register 6 its two top bits, and the capture
        // starts after both.
        EXPECT_EQ(calls[0].args[1], 5u);
        EXPECT_TRUE(calls[0].args[2] & 0x400);
        EXPECT_EQ(calls[1].args[1], 6u);
        EXPECT_EQ(calls[1].args[2] & 0xC0000000u, 0xC0000000u);
    }
    // A model without it cannot start so.
    b.m_dreqAssert = 0;
    // With the ability taken away the start fails before it can reach the driver's capture call.
    LogCapture log;
    EXPECT_FALSE(b.StartCapture());
    EXPECT_TRUE(Starts(log, "[744] Board does not have Assert DREQ"));
}

// The bad-clock setting needs an external clock and TTL trigger: otherwise the worker's note
// reaches the user through the prompt layer and the group counts as done.
TEST_F(KorvelBoardTest, OctIgnoreBadClockNeedsAnExternalClockAndTrigger)
{
    ProbeBoard& b = Make(13);
    CCaptureBuffer* buffer = b.GetCaptureBuffer(1);
    b.GetSettings().m_applyPending.store(1);
    // The first configuration brings the other groups up to date, so the next one is about the
    // bad-clock setting.
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    {
        auto lock = b.GetSettings().Lock();
        b.GetSettings().OctIgnoreBadClock = 1;
        b.GetSettings().OctBadClockDuration = 300;
        b.GetSettings().OctGoodClockDuration = 700;
        // Trigger source 0 is not the external one, so the condition for the setting is not met.
        b.GetSettings().TrigEngine1SourceID = 0;
    }
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "OCT Ignore Bad Clock requires the clock setting to be External");
        // The flag is polled while the worker runs, so it is atomic. The plain bool ok is read
        // after join, which makes the worker's write visible.
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread worker([&] {
            b.GetSettings().m_applyPending.store(1);
            ok = b.ConfigureAcquisition(buffer);
            done = true;
        });
        // Waiting on the flag comes before join, because the worker may be held up until its note
        // has been answered here.
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_TRUE(ok);
        EXPECT_TRUE(prompts.Done());
        // The configuration succeeds although the driver entry was not called.
        EXPECT_EQ(fake->Calls("KorvelOCTIgnoreBadClock"), 0);
    }
    {
        auto lock = b.GetSettings().Lock();
        b.GetSettings().TrigEngine1SourceID = 2;
        b.GetSettings().ExtTrigRangeID = 2;
        b.GetSettings().ClockSourceID = 2;
        // The earlier values already counted as done. Moving this one from 700 to 800 makes the
        // group differ, so it has to be sent.
        b.GetSettings().OctGoodClockDuration = 800;
    }
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    const auto oct = fake->Entry("KorvelOCTIgnoreBadClock");
    ASSERT_EQ(oct.calls, 1u);
    EXPECT_EQ(oct.args[1], 1u);
    // The call log holds 64-bit words, so a double is recovered from its bits. The settings are in
    // nanoseconds and the driver gets seconds: 300 becomes 300 * 1e-9.
    EXPECT_EQ(std::bit_cast<double>(oct.args[2]), 300 * 1e-9);
    EXPECT_EQ(std::bit_cast<double>(oct.args[3]), 800 * 1e-9);
}

TEST_F(KorvelBoardTest, ForceTriggerOncePerRecordAndStartFailures)
{
    ProbeBoard& b = Make(1);
    {
        auto lock = b.GetSettings().Lock();
        b.GetSettings().RecordsPerCapture = 5;
    }
    // One software trigger is needed for each record, so 5 records take 5 calls.
    ASSERT_TRUE(b.ForceTrigger());
    EXPECT_EQ(fake->Calls("KorvelForceTrigger"), 5);
    LogCapture log;
    fake->script.entries["KorvelForceTrigger"].failAt = 8;
    EXPECT_FALSE(b.ForceTrigger());
    EXPECT_TRUE(Starts(log, "[150] KorvelForceTrigger (0x00000000000B0A2D) 2"));
    fake->Fail("KorvelStartCapture", 513);
    EXPECT_FALSE(b.StartCapture());
    EXPECT_TRUE(Starts(log, "[149] KorvelStartCapture (0x00000000000B0A2D)"));
}

// --- single-port transfers ---

// Reads a channel's record through the sample reader and compares it with the stand-in's pattern.
void ExpectRecord(CCaptureBuffer& buffer, int channel, int record, std::uint32_t driverBoard)
{
    // The reader hides whether the samples lie in memory or in the backing file, so one check
    // serves both kinds of buffer.
    CSampleReader reader(buffer);
    ASSERT_TRUE(reader.Open(record, channel, 0, buffer.SamplesPerRecord));
    std::vector<std::uint16_t> words(buffer.SamplesPerRecord);
    ASSERT_TRUE(reader.Read(0, words.size(), words.data()));
    // Mismatches are counted, so a bad record gives one failure line and not thousands.
    std::size_t wrong = 0;
    for (std::uint32_t k = 0; k < buffer.SamplesPerRecord; ++k) {
        // The driver numbers records from 1 and the buffer from 0. Samples are counted from the
        // trigger: with 100 pre-trigger samples the first one is -100. The cast to 64 bits keeps
        // that subtraction from wrapping as unsigned.
        const std::uint16_t want = StandInWord(driverBoard, static_cast<std::uint32_t>(channel),
                                               static_cast<std::uint32_t>(record + 1),
                                               static_cast<std::int64_t>(k) - buffer.PreTriggerSamples);
        // One-byte samples carry just the low half of the pattern word.
        const std::uint16_t mask = buffer.BytesPerSample == 1 ? 0xFF : 0xFFFF;
        if ((words[k] & mask) != (want & mask))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "channel " << channel << " record " << record;
}

TEST_F(KorvelBoardTest, TransferDeliversThePatternWithTimestampsAndTriggerSources)
{
    // Set before the board is made, so that its buffers are large enough for three records of 4096
    // samples; the checks after the configuration confirm it.
    Config().SamplesPerRecord = 4096;
    Config().RecordsPerCapture = 3;
    ProbeBoard& b = Make(13);
    fake->script.capabilities[{1, 0x10000078}] = 1;
    CCaptureBuffer* buffer = b.GetCaptureBuffer(1);
    {
        auto lock = b.GetSettings().Lock();
        b.GetSettings().PreTriggerSamples = 100;
        b.GetSettings().RecordsPerCapture = 3;
        b.GetSettings().SamplesPerRecord = 4096;
    }
    Config().TransferChunkBytes = 1024; // several chunks a record
    Publish();
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    ASSERT_EQ(buffer->PreTriggerSamples, 100u);
    ASSERT_EQ(buffer->RecordsPerCapture, 3u);
    ASSERT_LE(3, buffer->RecordCapacity);
    ASSERT_EQ(buffer->FileBacked, 0u);
    // PostTransfer hands the work to another thread. Its result is valid once IsTransferDone
    // reports the end, and TransferFailed is asked after that.
    ASSERT_TRUE(b.PostTransfer(buffer));
    ASSERT_TRUE(WaitUntil([&] { return b.IsTransferDone(); }));
    ASSERT_FALSE(b.TransferFailed()) << b.GetLastErrorText();
    for (int c = 0; c < buffer->ChannelCount; ++c)
        if (!buffer->Channels[c].Disabled)
            for (int r = 0; r < 3; ++r)
                ExpectRecord(*buffer, c, r, 1);
    const auto read = fake->Entry("KorvelRead");
    // A chunk of 1024 bytes holds 1024 samples of one byte, so a record of 4096 takes 4 reads, for
    // each of 3 records and each enabled channel.
    EXPECT_EQ(read.calls, static_cast<std::uint32_t>(buffer->EnabledChannelCount * 3 *
                                                     (4096 / (1024 / buffer->BytesPerSample))));
    for (std::uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(buffer->RecordTimestamps[r].TimestampHigh, (r + 1) << 8 | 1);
        EXPECT_EQ(buffer->RecordTimestamps[r].TimestampLow, r + 1);
        EXPECT_EQ(buffer->TriggerSources[r], r + 1);
    }
}

TEST_F(KorvelBoardTest, FileBackedTransferWritesEachChunkAtItsPlace)
{
    // Allocation is capped at 2048 bytes a channel, less than one record, which forces the rest
    // into a file.
    Config().LimitAllocPerChannel = true;
    Config().MaxAllocBytesPerChannel = 2048;
    ProbeBoard& b = Make(13);
    CCaptureBuffer buffer;
    // Two channels with 2 records of 4096 two-byte samples, 16384 bytes a channel.
    ASSERT_TRUE(buffer.Allocate(2, 2 * 2 * 4096, 2, 16, 1));
    ASSERT_NE(buffer.BackingFile, CCaptureBuffer::kInvalidFile);
    // The header is filled by hand because no configuration runs here; the transfer works from
    // these fields alone.
    buffer.BitsPerSample = 16;
    buffer.BytesPerSample = 2;
    buffer.SamplesPerRecord = 4096;
    buffer.RecordsPerCapture = 2;
    buffer.PreTriggerSamples = 7;
    buffer.FileBacked = 1;
    buffer.SampleStride = 1;
    buffer.Channels[0].Disabled = 0;
    buffer.Channels[1].Disabled = 0;
    // The memory window is 2048 / 2 = 1024 samples, and this sets the size of a chunk.
    ASSERT_EQ(buffer.SamplesInMemory, 1024u);
    ASSERT_TRUE(b.TransferData(&buffer)) << b.GetLastErrorText();
    // Each record passes through the window in 4096 / 1024 = 4 reads, for 2 channels and 2
    // records.
    EXPECT_EQ(fake->Calls("KorvelRead"), 2 * 2 * 4);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r)
            ExpectRecord(buffer, c, r, 1);
}

// A record beyond 2^31 samples takes the 64-bit read; shown on a sparse file-backed buffer of one
// channel, stopped after its first chunk.
TEST_F(KorvelBoardTest, ARecordOver2To31SamplesTakesTheWideRead)
{
    Config().LimitAllocPerChannel = true;
    Config().MaxAllocBytesPerChannel = 1 << 20;
    ProbeBoard& b = Make(13);
    // 3221225472 samples do not fit a signed 32-bit count but still fit the buffer's unsigned
    // field.
    const std::uint64_t samples = 3ull << 30;
    CCaptureBuffer buffer;
    // The size in bytes is twice the samples, 6 GiB, so it is passed as 64 bits.
    ASSERT_TRUE(buffer.Allocate(1, samples * 2, 1, 16, 1));
    buffer.BitsPerSample = 16;
    buffer.BytesPerSample = 2;
    buffer.SamplesPerRecord = static_cast<std::uint32_t>(samples);
    buffer.RecordsPerCapture = 1;
    buffer.PreTriggerSamples = 16;
    buffer.FileBacked = 1;
    buffer.SampleStride = 1;
    buffer.Channels[0].Disabled = 0;
    {
        std::lock_guard lock(fake->script.mutex);
        // Asks for an abort from inside the first read, which ends the transfer after one chunk.
        // The hook captures nothing and gets the board through its context pointer.
        fake->script.afterCall = [](const char* name, void* context) {
            if (std::strcmp(name, "KorvelReadEx") == 0)
                static_cast<CBoard*>(context)->RequestAbort();
        };
        fake->script.afterCallContext = static_cast<CBoard*>(&b);
    }
    // An aborted transfer is not a failed one: the call still returns true.
    ASSERT_TRUE(b.TransferData(&buffer));
    const auto readEx = fake->Entry("KorvelReadEx");
    EXPECT_EQ(fake->Calls("KorvelRead"), 0);
    ASSERT_EQ(readEx.calls, 1u);
    EXPECT_EQ(readEx.args[1], 1u);
    // The start position is relative to the trigger, so with 16 pre-trigger samples the first
    // chunk begins at -16.
    EXPECT_EQ(static_cast<std::int64_t>(readEx.args[5]), -16);
    EXPECT_EQ(readEx.args[6], buffer.SamplesInMemory);
    std::vector<std::uint16_t> first(4);
    // Eight bytes from the start of the file are the first four samples, -16 to -13.
    ASSERT_TRUE(buffer.ReadBackingFile(first.data(), 8, 0));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(first[static_cast<std::size_t>(k)], StandInWord(1, 0, 1, k - 16));
    {
        std::lock_guard lock(fake->script.mutex);
        // Removed while the board is still there, since the context points to it.
        fake->script.afterCall = nullptr;
    }
}

// Pixfold data: one driver call per record and channel fills the record's window.
TEST_F(KorvelBoardTest, PixfoldReadsFillEachRecordsWindow)
{
    ProbeBoard& b = Make(13);
    CCaptureBuffer* buffer = b.GetCaptureBuffer(1);
    {
        auto lock = b.GetSettings().Lock();
        b.GetSettings().m_pixfoldActive = 1;
        b.GetSettings().m_pixfoldStart = 40;
        b.GetSettings().m_pixfoldFactor = 4;
        b.GetSettings().m_pixfoldPoints = 64;
        b.GetSettings().PreTriggerSamples = 8;
        b.GetSettings().RecordsPerCapture = 2;
        b.GetSettings().SamplesPerRecord = 1024;
    }
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    // With pixfold active the configuration chooses transfer mode 1, and TransferData then takes
    // the pixfold path.
    ASSERT_EQ(b.GetTransferMode(), 1);
    ASSERT_TRUE(b.TransferData(buffer)) << b.GetLastErrorText();
    const auto pixfold = fake->Entry("KorvelPixfold");
    EXPECT_EQ(pixfold.calls, static_cast<std::uint32_t>(2 * buffer->EnabledChannelCount));
    // The last call: the last enabled channel's second record.
    int last = 0;
    for (int c = 0; c < buffer->ChannelCount; ++c)
        if (!buffer->Channels[c].Disabled)
            last = c;
    const std::uint64_t bytes = std::uint64_t{buffer->BytesPerSample} * buffer->SamplesPerRecord;
    // The driver reads factor times points, 4 * 64 = 256 samples, and delivers 64 points.
    EXPECT_EQ(pixfold.args[2], 64u * 4u);
    // The second record's window starts one full record after the channel's first sample, however
    // few points are delivered into it.
    EXPECT_EQ(pixfold.args[3], reinterpret_cast<std::uintptr_t>(buffer->Channels[last].Samples + bytes));
    EXPECT_EQ(pixfold.args[4], bytes);
    EXPECT_EQ(pixfold.args[5], 64u);
    // Channels go to the driver as a bit mask and records are counted from 1, so the last call
    // asks for record 2.
    EXPECT_EQ(pixfold.args[7], 1u << last);
    EXPECT_EQ(pixfold.args[8], 2u);
    // The start is set from the beginning of the record, the driver counts from the trigger: 40 -
    // 8 = 32.
    EXPECT_EQ(static_cast<std::int32_t>(pixfold.args[9]), 40 - 8);
    std::uint16_t first = 0;
    std::memcpy(&first, buffer->Channels[last].Samples + bytes, 2);
    EXPECT_EQ(first, StandInWord(1, static_cast<std::uint32_t>(last), 2, 32));
}

// The driver never writes past the buffer: more records than it holds, or a record beyond its
// sample memory, are refused before any read.
TEST_F(KorvelBoardTest, TransfersBeyondTheBufferAreRefused)
{
    ProbeBoard& b = Make(13);
    CCaptureBuffer buffer;
    // Allocated for 2 records of 2048 one-byte samples, 4096 bytes a channel.
    ASSERT_TRUE(buffer.Allocate(2, 4096, 2, 8, 0));
    buffer.BitsPerSample = 8;
    buffer.BytesPerSample = 1;
    buffer.SamplesPerRecord = 2048;
    buffer.RecordsPerCapture = 3;
    buffer.SampleStride = 1;
    buffer.Channels[0].Disabled = 0;
    buffer.Channels[1].Disabled = 1;
    LogCapture log;
    EXPECT_FALSE(b.TransferData(&buffer));
    EXPECT_TRUE(Starts(log, "[152] Transfer of 3 records into a buffer of 2"));
    buffer.RecordsPerCapture = 2;
    buffer.SamplesPerRecord = 4096; // two records of 4096 in a block of 4096
    EXPECT_FALSE(b.TransferData(&buffer));
    EXPECT_TRUE(Starts(log, "[154] KorvelRead (0x00000000000B0A2D) -- "));
    // The count spans both transfers, so the one with three records made no read at all.
    EXPECT_EQ(fake->Calls("KorvelRead"), 1); // the first record fitted
}

TEST_F(KorvelBoardTest, AReadFailureIsLoggedAndFailsTheTransfer)
{
    ProbeBoard& b = Make(13);
    CCaptureBuffer* buffer = b.GetCaptureBuffer(1);
    b.GetSettings().m_applyPending.store(1);
    ASSERT_TRUE(b.ConfigureAcquisition(buffer));
    fake->Fail("KorvelRead", 513);
    LogCapture log;
    // Posting succeeds even though the read will fail; the failure shows up when the transfer is
    // done.
    ASSERT_TRUE(b.PostTransfer(buffer));
    ASSERT_TRUE(WaitUntil([&] { return b.IsTransferDone(); }));
    EXPECT_TRUE(b.TransferFailed());
    EXPECT_TRUE(Starts(log, "[154] KorvelRead (0x00000000000B0A2D, 1, "));
}

// --- registers, sensors and DACs ---

TEST_F(KorvelBoardTest, VersionsTemperatureAndEeprom)
{
    ProbeBoard& b = Make(29);
    // The major version is in bits 16 to 23 and the minor in bits 24 to 31: 0x1C is 28 and 0x0A is
    // 10.
    fake->script.registers[{1, 0}] = 0x0A1C0000; // 28.10
    EXPECT_EQ(b.GetFpgaVersion(), (kvu::version_pair_t{28, 10}));
    LogCapture log;
    fake->Fail("KorvelReadRegister", 513);
    // A failed register read gives 0.0 and not the version read before.
    EXPECT_EQ(b.GetFpgaVersion(), (kvu::version_pair_t{0, 0}));
    EXPECT_TRUE(Starts(log, "[660] KorvelReadRegister returned "));
    fake->ClearFailures();

    struct Case
    {
        std::uint32_t high, low;
        double celsius;
    };
    // The high register holds whole degrees and the low one quarters, so 0 and 3 give 0.75. 255
    // reads as -1, while 128 stays positive.
    for (const Case c : {Case{255, 0, -1.0}, Case{128, 0, 128.0}, Case{0, 3, 0.75}}) {
        fake->script.registers[{1, 0x80000208}] = c.high;
        fake->script.registers[{1, 0x80000204}] = c.low;
        // A start value outside the cases shows that the call really writes the result.
        double t = 99;
        ASSERT_TRUE(b.GetTemperature(t));
        EXPECT_EQ(t, c.celsius);
    }

    CBoard::EepromImage image{};
    image[7] = 0x5A;
    ASSERT_TRUE(b.WriteEeprom(image));
    EXPECT_EQ(fake->script.eeprom[7], 0x5A);
    // Changed behind the board's back, so the next read must come from the driver and not from the
    // image written before.
    fake->script.eeprom[9] = 0x33;
    CBoard::EepromImage back{};
    ASSERT_TRUE(b.ReadEeprom(back));
    EXPECT_EQ(back[9], 0x33);
    EXPECT_EQ(back[7], 0x5A);
    fake->Fail("PlxSerialEepromRead", 513);
    EXPECT_FALSE(b.ReadEeprom(back));
    EXPECT_TRUE(Starts(log, "[885] Read eeprom failed -- "));
    fake->Fail("PlxSerialEepromWrite", 513);
    EXPECT_FALSE(b.WriteEeprom(image));
    EXPECT_TRUE(Starts(log, "[887] Write eeprom failed -- "));
}

TEST_F(KorvelBoardTest, SensorLimitsAndChannelCodes)
{
    ProbeBoard& b = Make(29);
    // The references below point into this vector, so it must not be resized again in the test.
    b.m_sensors.m_channels.resize(2);
    CPsuSensorChannelInfo& vdd = b.m_sensors.m_channels[0];
    vdd.type = CPsuSensorChannelInfo::TypeVoltage;
    vdd.device = 1;
    vdd.chipChannel = 0;
    CPsuSensorChannelInfo& ain = b.m_sensors.m_channels[1];
    ain.type = CPsuSensorChannelInfo::TypeVoltage;
    ain.device = 1;
    ain.chipChannel = 4;
    // Limits left at 5 would show that the power-on values had not been recognised and cleared.
    vdd.limitLow = vdd.limitHigh = 5;
    // Channel 0's limits at 35/36 read 255 (high) and 0 (low), the power-on values: no limits.
    // Channel 4's at 45/46, the high limit first.
    fake->script.registers[{1, 0x80000100 | 35}] = 255;
    fake->script.registers[{1, 0x80000100 | 36}] = 0;
    fake->script.registers[{1, 0x80000100 | 45}] = 200;
    fake->script.registers[{1, 0x80000100 | 46}] = 100;
    ASSERT_TRUE(b.ReadPsuSensors());
    EXPECT_EQ(vdd.limitLow, 0.0);
    EXPECT_EQ(vdd.limitHigh, 0.0);
    double low = 0, high = 0;
    // A limit register holds the upper 8 bits of a 10-bit code: 100 stands for code 400 and 200
    // for 800. The expected limits go through the channel's own conversion.
    ain.CodeToValue(400, &low);
    ain.CodeToValue(800, &high);
    EXPECT_EQ(ain.limitLow, low);
    EXPECT_EQ(ain.limitHigh, high);

    // Channel 4: low bits 4-5 of base + 4, high byte at base + 10.
    fake->script.registers[{1, 0x80000100 | 4}] = 0x20; // bits 4-5 = 2
    fake->script.registers[{1, 0x80000100 | 10}] = 0x81;
    std::int32_t code = 0;
    ASSERT_TRUE(b.ReadPsuSensorChannel(1, code));
    // The high byte supplies the upper 8 bits and the shared register the lower 2: 129 * 4 + 2 =
    // 518.
    EXPECT_EQ(code, 0x81 * 4 + 2);
    fake->script.registers[{1, 0x80000100 | 3}] = 0x0C; // channel 0: bits 2-3
    fake->script.registers[{1, 0x80000100 | 6}] = 1;
    ASSERT_TRUE(b.ReadPsuSensorChannel(0, code));
    // The high byte is 1 and both low bits are set, so the code is 1 * 4 + 3 = 7.
    EXPECT_EQ(code, 7);
    LogCapture log;
    // The channel number selects the registers, so one without registers must fail before anything
    // is read.
    ain.chipChannel = 12;
    EXPECT_FALSE(b.ReadPsuSensorChannel(1, code));
    EXPECT_TRUE(log.Has("[1439] Invalid ADT7411 channel 12"));
}

TEST_F(KorvelBoardTest, FirCoefficientsForChannelBAndTheEnableBit)
{
    // The filter channels follow from the type and the FPGA version at start, so the version is
    // set before the board is made.
    fake->script.registers[{1, 0}] = 37u << 16; // type 11 at FPGA 37.0: channels A and B filter on board
    ProbeBoard& b = Make(11);
    ASSERT_EQ(b.GetOnBoardFirChannelMask(), 3u);
    Config().Boards[0].Channels[0].Disabled = true;
    Config().Boards[0].Channels[1].Disabled = false;
    Publish();
    fake->script.registers[{1, 13}] = 0x100000; // enabled before: cleared now
    {
        std::lock_guard lock(fake->script.mutex);
        // Drops the writes of the start, so that the count below covers the filter alone.
        fake->script.writes.clear();
    }
    ASSERT_TRUE(b.SetFirCoefficients(nullptr, 2));
    std::vector<StandInScript::RegisterWrite> writes;
    {
        std::lock_guard lock(fake->script.mutex);
        writes = fake->script.writes;
    }
    // One write for each of the 37 taps, one that ends the load, and one for the enable bit.
    ASSERT_EQ(writes.size(), 37u + 1u + 1u);
    const std::int16_t* taps = b.GetDefaultFilter().GetTaps16();
    for (std::uint32_t k = 0; k < 37; ++k) {
        EXPECT_EQ(writes[k].reg, 57u);
        // The tap number goes above a 16-bit coefficient. The cast to unsigned matters for
        // negative taps: -1 at tap 2 must give 0x4002FFFF, and sign extension would overwrite the
        // tap number.
        EXPECT_EQ(writes[k].value, (k << 16) | static_cast<std::uint16_t>(taps[k]) | 0x40000000u) << k;
    }
    // The last tap is written again with the two top bits clear, which ends the loading.
    EXPECT_EQ(writes[37].value, writes[36].value & 0x3FFFFFFFu);
    EXPECT_EQ(writes[38].reg, 13u);
    EXPECT_EQ(writes[38].value & 0x100000u, 0u);

    // Type 9: bit 0x10000000 of register 29, not written when it already reads as wanted.
    board.reset();
    fake->script.registers[{1, 0}] = 40u << 16;
    ProbeBoard& nine = Make(9);
    // No channel filters on the board now, so the enable bit, which reads as set, has to be
    // cleared.
    nine.m_onBoardFirChannelMask = 0;
    fake->script.registers[{1, 29}] = 0x10000000;
    // Compared as a difference, because the start of the board may write registers of its own.
    const int before = fake->Calls("KorvelWriteRegister");
    ASSERT_TRUE(nine.SetFirCoefficients(nullptr, 2));
    EXPECT_EQ(fake->Calls("KorvelWriteRegister"), before + 1);
    EXPECT_EQ((fake->script.registers[{1, 29}]), 0u);
    ASSERT_TRUE(nine.SetFirCoefficients(nullptr, 2));
    EXPECT_EQ(fake->Calls("KorvelWriteRegister"), before + 1);
}

TEST_F(KorvelBoardTest, EachDacFamilyWritesItsDacs)
{
    // One row of the table: the model and channel, which values are staged, and the DAC writes
    // expected for them. In the rows with a mask, bit 0 selects the gain, bit 1 the offset, bit 2
    // the position and bit 4 the varicap value.
    struct Case
    {
        std::uint32_t type, channel, mask;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> dacs; // (DAC, value) in order
        int spi;                                                   // register-37 serial words
    };
    // Four different values, so that a value sent to the wrong DAC cannot pass unnoticed.
    const std::int32_t g = 0x123, o = 0x45, p = 0x67, v = 0x89;
    const std::vector<Case> cases = {
        {16, 1, 0, {{9, g}, {3, p}}, 0},
        {24, 0, 0, {{1, g}, {2, p}, {3, o}}, 0},
        {24, 1, 0, {{6, g}, {4, p}, {5, o}}, 0},
        {30, 9, 0, {{3, g}, {17, p}}, 0},
        {1, 1, 0x7, {{9, g}, {10, o}, {11, p}, {12, p}, {13, p}}, 0},
        {7, 0, 0x6, {{2, o}, {3, p}}, 0},
        {1, 1, 0x10, {{3, v}}, 0}, // varicap mask 1010: the second set bit
        {1, 0, 0x10, {{1, v}}, 0},
        {13, 1, 0, {{4, p}}, 1},
    };
    for (const Case& c : cases) {
        // The trace number joins type and channel: 1601 is type 16, channel 1.
        SCOPED_TRACE(c.type * 100 + c.channel);
        board.reset();
        ProbeBoard& b = Make(c.type);
        // Models that keep their calibration in databases do not use these DACs, so their rows are
        // passed over.
        if (b.UsesBoardDatabases())
            continue;
        b.m_pendingCalChannel = c.channel;
        b.m_pendingCalMask = c.mask;
        b.m_pendingCalValues[0] = g;
        b.m_pendingCalValues[1] = o;
        b.m_pendingCalValues[2] = p;
        b.m_pendingCalValue = v;
        // The set bits of the mask are the varicap DACs in channel order: bits 1 and 3 here, so
        // channel 0 has DAC 1 and channel 1 has DAC 3.
        b.m_varicapDacMask = 0b1010;
        // The serial writes wait for bit 31 of register 37.
        fake->script.registers[{1, 37}] = 0x80000000u;
        // Bit 31 is also made read-only, since the serial words go to the same register and would
        // clear it, and the wait would not see it again.
        fake->script.readOnlyBits[{1, 37}] = 0x80000000u;
        StartLog();
        ASSERT_TRUE(b.WriteCalibrationDacs());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> dacs;
        int spi = 0;
        for (const auto& call : Log({"KorvelSetParameterUL", "KorvelWriteRegister"})) {
            if (call.name == "KorvelSetParameterUL") {
                EXPECT_EQ(call.args[2], 0x10000021u);
                dacs.emplace_back(call.args[1], call.args[3]);
            } else if (call.args[1] == 37) {
                ++spi;
            }
        }
        EXPECT_EQ(dacs, c.dacs);
        // Just the presence of serial words is compared, not how many there are.
        EXPECT_EQ(spi > 0, c.spi > 0);
    }
    LogCapture log;
    board.reset();
    // A type outside the known families must fail and be logged, not fall through to some other
    // model's DACs.
    ProbeBoard& other = Make(40);
    if (!other.UsesBoardDatabases()) {
        EXPECT_FALSE(other.WriteCalibrationDacs());
        EXPECT_TRUE(log.Has("[881] Unsupported board type 40"));
    }
}

// Debug flag 8: the board under calibration gets the staged values in its DACs when it is
// configured; the others do not.
TEST_F(KorvelBoardTest, TheBoardUnderCalibrationWritesItsDacsWhenConfigured)
{
    ProbeBoard& b = Make(16);
    if (b.UsesBoardDatabases())
        GTEST_SKIP() << "the model keeps its calibration in its databases";
    // Channel, gain and position are staged; type 16 has no offset DAC in the table above, so that
    // value is left out.
    b.m_pendingCalChannel = 1;
    b.m_pendingCalValues[0] = 0x321;
    b.m_pendingCalValues[2] = 0x654;
    Config().DebugFlags = 8;
    CCaptureBuffer* buffer = b.GetCaptureBuffer(1);
    // The board under test is number 1. The pass for board 2 comes first and shows that the staged
    // values alone cause no write.
    for (const std::uint32_t calibrating : {2u, 1u}) {
        SCOPED_TRACE(calibrating);
        CBoardSettings::SetCalibratingBoard(calibrating);
        Publish();
        StartLog();
        b.GetSettings().m_applyPending.store(1);
        ASSERT_TRUE(b.ConfigureAcquisition(buffer));
        std::vector<std::pair<std::uint64_t, std::uint64_t>> dacs;
        // Other groups use the same driver call, so it is the parameter number that picks out the
        // DAC writes.
        for (const auto& call : Log({"KorvelSetParameterUL"}))
            if (call.args[2] == 0x10000021u)
                dacs.emplace_back(call.args[1], call.args[3]);
        if (calibrating == 1)
            EXPECT_EQ(dacs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{9, 0x321}, {3, 0x654}}));
        else
            EXPECT_TRUE(dacs.empty());
    }
    // The calibrating board is static and would carry over into later tests.
    CBoardSettings::SetCalibratingBoard(0);
}

// ForceDataFormat: register 13 bit 31 follows DataFormatSigned, written only when it changes.
TEST_F(KorvelBoardTest, TheDataFormatIsForcedAtStart)
{
    Config().ForceDataFormat = true;
    Config().DataFormatSigned = true;
    fake->script.registers[{1, 13}] = 0x5;
    LogCapture log;
    Make(13);
    // Bit 31 is added and the 0x5 that was there stays.
    EXPECT_EQ((fake->script.registers[{1, 13}]), 0x80000005u);
    EXPECT_TRUE(log.Has("[1370] Set data format signed"));
    board.reset();
    // Counted after the first board is gone, so that nothing it writes on its way out is mistaken
    // for a write by the second start.
    const int writes = fake->Calls("KorvelWriteRegister");
    Make(13);
    EXPECT_EQ(fake->Calls("KorvelWriteRegister"), writes);
    board.reset();
    Config().DataFormatSigned = false;
    Make(13);
    EXPECT_EQ((fake->script.registers[{1, 13}]), 0x5u);
    EXPECT_TRUE(log.Has("[1371] Set data format unsigned"));
}

TEST_F(KorvelBoardTest, OverRangeBitsAndTheControlPulse)
{
    ProbeBoard& b = Make(13);
    CCaptureBuffer buffer;
    // The upper four and the lower twelve bits belong to other flags and must survive. Bits 12 to
    // 27 are the over-range bits, one a channel.
    buffer.Flags = 0xF0000FFF;
    fake->script.registers[{1, 2}] = 0x2000;
    ASSERT_TRUE(b.ReadOverRangeBits(&buffer));
    // Bit 13 is the second channel's, added to the bits that were already set.
    EXPECT_EQ(buffer.Flags, 0xF0002FFFu);
    b.m_channelCount = 16;
    for (int c = 0; c < 16; c += 5) {
        buffer.Flags = 0;
        // With 16 channels the bits come from the upper half of register 46 and move down by four:
        // channel 15 goes from bit 31 to bit 27.
        fake->script.registers[{1, 46}] = 1u << (16 + c);
        ASSERT_TRUE(b.ReadOverRangeBits(&buffer));
        EXPECT_EQ(buffer.Flags, 1u << (12 + c)) << c;
    }
    fake->script.registers[{1, 15}] = 0x5;
    {
        std::lock_guard lock(fake->script.mutex);
        fake->script.writes.clear();
    }
    ASSERT_TRUE(b.PulseControlBits());
    ASSERT_EQ(fake->script.writes.size(), 2u);
    // The pulse sets bits 17 and 18 on top of the present value and then writes that value back,
    // so the other control bits do not change.
    EXPECT_EQ(fake->script.writes[0].value, 0x60005u);
    EXPECT_EQ(fake->script.writes[1].value, 0x5u);
}

// --- streaming ---

class KorvelStreamingTest : public KorvelBoardTest
{
protected:
    // Also the size of a buffer in bytes, since type 13 has one byte a sample and a buffer holds
    // one record of one channel.
    static constexpr std::uint32_t kSamples = 1024;
    static constexpr int kRing = 8;

    // A master board of type 13 (one byte a sample) set up for a streaming run of `buffers`
    // buffers of one record of kSamples on channel A, mode 3 (asynchronous) or 2 (AutoDMA).
    ProbeBoard& Streaming(int mode, std::uint32_t buffers, bool ring = true, bool signal = true,
                          std::uint32_t channels = 1)
    {
        ProbeBoard& b = Make(13);
        // The buffer sizes below rest on this width, so a change in the model would show here
        // first.
        EXPECT_EQ(b.GetBytesPerSample(), 1);
        EXPECT_TRUE(b.IsMasterBoard());
        {
            auto lock = b.GetSettings().Lock();
            BOARD_SETTINGS& s = b.GetSettings();
            s.TransferMethod = 2;
            // With transfer method 2 this field decides between the two modes: set gives AutoDMA,
            // clear gives asynchronous reads.
            s.AutoDmaReserved = mode == 2 ? 1 : 0;
            s.AutoDmaFlags = 0;
            s.EnabledChannelMask = channels;
            s.EnabledChannelCount = channels ? 1 : 0;
            // The complement within two channels; it is right for a channel mask of 0 or 1, the
            // ones used here.
            s.DisabledChannelMask = channels ? 2 : 3;
            s.SamplesPerRecord = kSamples;
            s.RecordsPerCapture = 1;
            s.PreTriggerSamples = 0;
            s.TransfersPerAcquisition = buffers;
            s.RecordsPerAcquisition = buffers;
            // With the overrides at zero the buffer size is worked out from the record settings.
            s.OverrideControl = 0;
            s.OverrideSamplesPerRecord = 0;
            s.OverrideRecordsPerCapture = 0;
            s.SamplePackingMode = 0;
        }
        // The number of buffers kept in flight, half the ring, so the engine can hold some while
        // others are being filled.
        Config().StreamBufferCount = 4;
        Config().RecordsPerTransfer = 1;
        Publish();
        if (ring) {
            EXPECT_TRUE(b.AllocateStreamBuffers(8, kSamples, kRing, 1, signal));
            EXPECT_TRUE(b.EnableStreamBuffers(true));
        }
        // The buffer is taken before the configuration, which fills in its header.
        current = b.GetNextCaptureBuffer();
        b.GetSettings().m_applyPending.store(1);
        EXPECT_TRUE(b.ConfigureAcquisition(current));
        EXPECT_EQ(b.GetTransferMode(), mode);
        return b;
    }

    static std::uint64_t Stamp(const CCaptureBuffer* buffer)
    {
        std::uint64_t stamp = 0;
        std::memcpy(&stamp, buffer->SampleBlock, 8);
        return stamp;
    }

    // The engine's turn for one buffer: waits for it, then hands it back and takes the next.
    bool TakeBuffer(ProbeBoard& b)
    {
        // A time-out and a failed transfer both give false here; the error text in the caller's
        // message tells them apart.
        if (!WaitUntil([&] { return b.IsTransferDone(); }))
            return false;
        return !b.TransferFailed();
    }
    void Release(ProbeBoard& b)
    {
        // The reset comes first: it gives the current buffer back to the ring, and after that the
        // next one is taken.
        EXPECT_TRUE(b.ResetTransferEvent());
        current = b.GetNextCaptureBuffer();
    }

    CCaptureBuffer* current = nullptr;
};

// Ring 8, four in flight, 20 buffers: the first four posted at once, then four kept in flight,
// nothing after 20; every buffer's stamp arrives in order.
TEST_F(KorvelStreamingTest, ThePostThreadKeepsFourInFlightAndStopsAfterTwenty)
{
    ProbeBoard& b = Streaming(3, 20);
    // One byte a sample, one record, one channel: 1024 bytes.
    ASSERT_EQ(b.GetBytesPerBuffer(), kSamples);
    {
        // The stand-in completes a read as soon as it is posted; holding the first one keeps the
        // four posted before the start in flight while the log is read.
        std::lock_guard lock(fake->script.mutex);
        fake->script.completions[0].delayMs = 300;
    }
    StartLog();
    ASSERT_TRUE(b.PrepareCapture());
    ASSERT_TRUE(b.GetBufferPoster().IsRunning());
    const auto started = Log({"KorvelAsyncRead"});
    EXPECT_EQ(started.size(), 4u); // posted before the start returns
    ASSERT_TRUE(b.StartCapture());
    for (std::uint32_t k = 0; k < 20; ++k) {
        ASSERT_TRUE(TakeBuffer(b)) << k << " " << b.GetLastErrorText();
        EXPECT_EQ(Stamp(current), k);
        // The samples behind the stamp are the stand-in's pattern for buffer k.
        const auto* words = static_cast<const std::uint16_t*>(current->SampleBlock);
        // The stamp takes the first four words, so the pattern is checked from word 4 on and at
        // the last word, 1024 / 2 - 1 = 511.
        EXPECT_EQ(words[4], static_cast<std::uint16_t>(StandInWord(1, 0, 0, 4, k)));
        EXPECT_EQ(words[kSamples / 2 - 1],
                  static_cast<std::uint16_t>(StandInWord(1, 0, 0, kSamples / 2 - 1, k)));
        Release(b);
    }
    // The thread must come to its end because 20 buffers are complete and not because somebody
    // asked it to stop.
    ASSERT_TRUE(
        WaitUntil([&] { return !b.GetBufferPoster().StopRequested() && b.GetBuffersCompleted() == 20; }));
    EXPECT_TRUE(b.FinishCapture(true));
    EXPECT_FALSE(b.GetBufferPoster().IsRunning());
    // Read before the lock below is taken, since Log() locks the same mutex.
    const auto posts = Log({"KorvelAsyncRead"});
    ASSERT_EQ(posts.size(), 20u);
    // The first post goes to ring slot 1. The index runs on to 20 over a ring of 8, so post 8 uses
    // the same memory as post 0.
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(posts[i].args[1], reinterpret_cast<std::uintptr_t>(b.GetStreamBuffer(1 + i)->SampleBlock))
            << i;
    std::lock_guard lock(fake->script.mutex);
    EXPECT_EQ(fake->script.asyncPosted, 20u);
    // Four is both reached and not exceeded, although the ring would have room for eight.
    EXPECT_EQ(fake->script.maxPending, 4u);
}

// A buffer the engine still holds is reported busy once and posted again only once released.
TEST_F(KorvelStreamingTest, AHeldBufferIsReportedOnceAndNotRepostedUntilReset)
{
    ProbeBoard& b = Streaming(3, 20);
    LogCapture log;
    ASSERT_TRUE(b.PrepareCapture());
    ASSERT_TRUE(b.StartCapture());
    // Buffers count from 0, so number 8 is the ninth and needs the slot of buffer 0, which the
    // engine has not released.
    const std::string busy = "[1400] Buffer 8 of 20 is busy.";
    ASSERT_TRUE(WaitUntil([&] { return log.Has(busy); }));
    // Gives the thread time to log the message again or to post, which the next two checks would
    // catch.
    platform::Sleep(100);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), busy), 1);
    EXPECT_EQ(fake->Calls("KorvelAsyncRead"), 8);
    // The engine takes and releases the oldest: it is posted again.
    ASSERT_TRUE(TakeBuffer(b));
    Release(b);
    EXPECT_TRUE(WaitUntil([&] { return fake->Calls("KorvelAsyncRead") == 9; }));
    // The run still has buffers to go, so it is ended by an abort before it is finished.
    EXPECT_TRUE(b.RequestAbort());
    EXPECT_TRUE(b.FinishCapture(true));
}

TEST_F(KorvelStreamingTest, AnOverrunOnPostingEndsTheRun)
{
    ProbeBoard& b = Streaming(3, 20);
    {
        std::lock_guard lock(fake->script.mutex);
        // Four posts come with PrepareCapture and one follows each completion, so the sixth needs
        // two completed buffers.
        fake->script.entries["KorvelAsyncRead"].failAt = 6; // after two completions
        fake->script.entries["KorvelAsyncRead"].failCode = 582;
    }
    LogCapture log;
    ASSERT_TRUE(b.PrepareCapture());
    ASSERT_TRUE(b.StartCapture());
    // The engine takes buffers until the failure reaches it: two at most were complete.
    int taken = 0;
    for (; taken < 20; ++taken) {
        // A failure also counts as done, so the loop wakes up for it and does not wait until its
        // time-out.
        ASSERT_TRUE(WaitUntil([&] { return b.IsTransferDone(); }));
        if (b.TransferFailed())
            break;
        Release(b);
    }
    EXPECT_LE(taken, 2);
    EXPECT_TRUE(b.TransferFailed());
    EXPECT_TRUE(Starts(log, "[513] KorvelAsyncRead (0x00000000000B0A2D, "));
    // Five posts had succeeded before the sixth failed, and the report has to say so.
    EXPECT_TRUE(Starts(log, "      Buffers: started 5 completed "));
    EXPECT_TRUE(Starts(log, "      Stream buffers: full "));
    EXPECT_EQ(b.GetLastReturnCode(), 582u);
    // The run's report is the overflow text.
    const BoardErrorReport report = BuildBoardErrorReport({b.GetLastErrorText()}, "");
    EXPECT_EQ(report.kind, BoardErrorReport::Kind::Overflow);
    EXPECT_EQ(report.message, LoadResString(sid::BufferOverflow));
    EXPECT_TRUE(b.FinishCapture(true));
}

TEST_F(KorvelStreamingTest, MoreDataOnCompletionFailsUnlessDebugFlag4)
{
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored);
        // The board of the first pass goes before the next is made, and before its settings are
        // changed.
        board.reset();
        Config().DebugFlags = ignored ? 4 : 0;
        ProbeBoard& b = Streaming(3, 6);
        {
            std::lock_guard lock(fake->script.mutex);
            fake->script.completions.clear();
            // Completions are scripted by post number, so the count starts again for the second
            // pass.
            fake->script.asyncPosted = 0;
            // Error 234 is the system's code for more data being available. It is given to the
            // second buffer, so the first shows a normal start.
            fake->script.completions[1].error = 234;
        }
        LogCapture log;
        ASSERT_TRUE(b.PrepareCapture());
        ASSERT_TRUE(b.StartCapture());
        ASSERT_TRUE(TakeBuffer(b));
        Release(b);
        ASSERT_TRUE(WaitUntil([&] { return b.IsTransferDone(); }));
        EXPECT_EQ(b.TransferFailed(), !ignored);
        EXPECT_EQ(Starts(log, "[513] Buffer started "), !ignored);
        if (!ignored) {
            // The driver did not return this code; the board translates the completion error into
            // its overflow code.
            EXPECT_EQ(b.GetLastReturnCode(), 582u);
        }
        EXPECT_TRUE(b.RequestAbort());
        EXPECT_TRUE(b.FinishCapture(true));
        // As at the end of a test, no completion may still write when the next pass drops the
        // board.
        fake->StopCompletions();
    }
}

// A completion shorter than posted would pass stale samples off as new: it fails.
TEST_F(KorvelStreamingTest, AShortCompletionFails)
{
    ProbeBoard& b = Streaming(3, 6);
    {
        std::lock_guard lock(fake->script.mutex);
        // The first completion reports 16 bytes fewer than were asked for.
        fake->script.completions[0].shortBy = 16;
    }
    LogCapture log;
    ASSERT_TRUE(b.PrepareCapture());
    ASSERT_TRUE(b.StartCapture());
    ASSERT_TRUE(WaitUntil([&] { return b.IsTransferDone(); }));
    EXPECT_TRUE(b.TransferFailed());
    EXPECT_TRUE(Starts(log, "[514] Buffer started "));
    EXPECT_TRUE(b.FinishCapture(true));
}

// Register 14 bit 7 during a wait that times out: the buffer fails with code 582.
TEST_F(KorvelStreamingTest, Register14Bit7FailsAWaitingBuffer)
{
    ProbeBoard& b = Streaming(3, 6);
    {
        std::lock_guard lock(fake->script.mutex);
        // The delay keeps the first buffer waiting long enough for a wait to time out, which is
        // when the register is looked at. A buffer that arrived at once would pass.
        fake->script.completions[0].delayMs = 300;
        fake->script.registers[{1, 14}] = 0x80;
    }
    LogCapture log;
    ASSERT_TRUE(b.PrepareCapture());
    ASSERT_TRUE(b.StartCapture());
    ASSERT_TRUE(WaitUntil([&] { return b.IsTransferDone(); }));
    EXPECT_TRUE(b.TransferFailed());
    EXPECT_TRUE(Starts(log, "Buffer started "));
    EXPECT_EQ(b.GetLastReturnCode(), 582u);
    EXPECT_TRUE(b.FinishCapture(true));
}

// The worker posts and waits itself when the ring does not signal.
TEST_F(KorvelStreamingTest, TheWorkerPostsTheRingWithoutThePostThread)
{
    // The last argument turns off signalling for the ring, and with it the post thread.
    ProbeBoard& b = Streaming(3, 10, true, false);
    ASSERT_TRUE(b.PrepareCapture());
    EXPECT_FALSE(b.GetBufferPoster().IsRunning());
    // The whole ring is posted at once here, not just the four buffers that the post thread would
    // keep in flight.
    EXPECT_EQ(fake->Calls("KorvelAsyncRead"), kRing);
    ASSERT_TRUE(b.StartCapture());
    for (std::uint32_t k = 0; k < 10; ++k) {
        ASSERT_TRUE(TakeBuffer(b)) << k << " " << b.GetLastErrorText();
        EXPECT_EQ(Stamp(current), k);
        // Ten buffers pass through a ring of eight, so the last two depend on this repost.
        EXPECT_TRUE(b.ResetTransferEvent()); // posts it again
        current = b.GetNextCaptureBuffer();
    }
    EXPECT_TRUE(b.FinishCapture(true));
}

TEST_F(KorvelStreamingTest, NoChannelsMakeNoDriverCall)
{
    ProbeBoard& b = Streaming(3, 4, false, false, 0);
    StartLog();
    ASSERT_TRUE(b.PrepareCapture());
    // With nothing to transfer the run is done at once and without failure, so an engine waiting
    // for it does not hang.
    EXPECT_TRUE(b.IsTransferDone());
    EXPECT_FALSE(b.TransferFailed());
    // No filter on the names: not a single driver call is allowed.
    EXPECT_TRUE(Log().empty());
}

// The bytes the driver is told to write must fit the buffer.
TEST_F(KorvelStreamingTest, BytesPerBufferBeyondTheBufferAreRefused)
{
    ProbeBoard& b = Make(13);
    ASSERT_TRUE(b.AllocateStreamBuffers(8, kSamples, 2, 1, true));
    ASSERT_TRUE(b.EnableStreamBuffers(true));
    CCaptureBuffer* buffer = b.GetNextCaptureBuffer();
    // The first value is one byte more than the buffer holds. The second, 0, leaves the size to
    // the settings: 2^30 samples times 8 records is 2^33 bytes, which in 32 bits would be 0 and
    // seem to fit.
    for (const std::uint32_t override : {kSamples + 1, 0u}) {
        {
            auto lock = b.GetSettings().Lock();
            BOARD_SETTINGS& s = b.GetSettings();
            s.TransferMethod = 2;
            s.AutoDmaReserved = 0;
            s.EnabledChannelMask = 1;
            s.EnabledChannelCount = 1;
            s.DisabledChannelMask = 2;
            s.SamplesPerRecord = 0x40000000; // the product passes 32 bits
            s.RecordsPerCapture = 8;
            s.OverrideControl = override;
        }
        LogCapture log;
        b.GetSettings().m_applyPending.store(1);
        EXPECT_FALSE(b.ConfigureAcquisition(buffer));
        EXPECT_TRUE(Starts(log, "[1071] Bytes per buffer "));
    }
}

TEST_F(KorvelStreamingTest, AutoDmaBuffersArriveAndTheRunCloses)
{
    fake->script.autoDmaBytes = kSamples;
    ProbeBoard& b = Streaming(2, 3, false);
    ASSERT_EQ(fake->Calls("KorvelEvents"), 1);
    ASSERT_TRUE(b.PrepareCapture());
    ASSERT_TRUE(b.DmaStarted());
    ASSERT_TRUE(b.StartCapture());
    for (std::uint32_t k = 0; k < 3; ++k) {
        // In this mode the query itself fetches the next buffer from the driver, so it is called
        // once for each buffer and there is no release in between.
        ASSERT_TRUE(b.IsTransferDone());
        ASSERT_FALSE(b.TransferFailed()) << b.GetLastErrorText();
        EXPECT_EQ(Stamp(current), k);
    }
    // The third buffer was the last of the run, and taking it closes the DMA before FinishCapture
    // is called.
    EXPECT_FALSE(b.DmaStarted());
    EXPECT_EQ(fake->Calls("KorvelCloseAUTODma"), 1);
    EXPECT_TRUE(b.FinishCapture(true));
}

TEST_F(KorvelStreamingTest, AutoDmaStatus6AbortsTheCapture)
{
    {
        std::lock_guard lock(fake->script.mutex);
        fake->script.autoDmaBytes = kSamples;
        // One buffer arrives normally; the next request ends with the scripted status and code.
        fake->script.autoDmaLimit = 1;
        fake->script.autoDmaStatus = 6;
        fake->script.autoDmaEndCode = 514;
    }
    ProbeBoard& b = Streaming(2, 3, false);
    ASSERT_TRUE(b.PrepareCapture());
    ASSERT_TRUE(b.IsTransferDone());
    ASSERT_FALSE(b.TransferFailed());
    LogCapture log;
    // Done and failed together: the end of the run is reported through TransferFailed, not as a
    // transfer still pending.
    ASSERT_TRUE(b.IsTransferDone());
    EXPECT_TRUE(b.TransferFailed());
    EXPECT_TRUE(Starts(log, "[311] KorvelGetNextAutoDmaBuffer (0x00000000000B0A2D, "));
    EXPECT_EQ(fake->Calls("KorvelAbortCapture"), 1);
    EXPECT_FALSE(b.DmaStarted());
}

// A post thread that outlasts its stop time-out is reported once and kept; no second thread
// starts on its ring; the board's end waits it out.
TEST_F(KorvelStreamingTest, APostThreadThatDoesNotStopIsKeptAndBlocksANewStart)
{
    // The hook captures nothing, so its counter is static, and it is set to 0 here because a
    // repeated run would find the old count.
    static std::atomic<int> posts{0};
    posts = 0;
    {
        std::lock_guard lock(fake->script.mutex);
        fake->script.afterCall = [](const char* name, void*) {
            // The first four posts are made by PrepareCapture, so the fifth is the post thread's
            // own and it is this thread that sleeps, for longer than the 50 ms it is given to
            // stop.
            if (std::strcmp(name, "KorvelAsyncRead") == 0 && ++posts == 5)
                platform::Sleep(400);
        };
    }
    ProbeBoard& b = Streaming(3, 20);
    CBufferPoster& poster = b.GetBufferPoster();
    poster.SetStopTimeout(50);
    LogCapture log;
    ASSERT_TRUE(b.PrepareCapture());
    ASSERT_TRUE(TakeBuffer(b));
    Release(b);
    ASSERT_TRUE(WaitUntil([&] { return posts.load() >= 5; }));
    EXPECT_FALSE(poster.Stop());
    // The second attempt fails like the first but must not log again, as the count below checks.
    EXPECT_FALSE(poster.Stop());
    EXPECT_TRUE(poster.IsRunning());
    // A second thread would post the same buffers while the first may still be using them.
    EXPECT_FALSE(poster.Start(&b, 20, kRing, 4, 0, false));
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[1398] Thread did not exit in 50 ms"), 1);
    // The normal time-out is longer than the 400 ms sleep, so this stop succeeds and the test does
    // not leave a thread behind.
    poster.SetStopTimeout(CBufferPoster::kStopTimeoutMs);
    EXPECT_TRUE(poster.Stop());
    EXPECT_FALSE(poster.IsRunning());
    std::lock_guard lock(fake->script.mutex);
    fake->script.afterCall = nullptr;
}

// Boards let go to a worker that did not end still call into the driver: the program's exit
// then keeps the library loaded.
TEST_F(BoardSystemTest, KeptBoardsKeepTheDriverLibraryAtExit)
{
    // Its address merely serves as a pointer that is not null; the hooks ignore it and nothing may
    // use it as a state machine.
    static int engine = 0;
    CBoardSystem::EngineHooks hooks;
    hooks.create = [] { return reinterpret_cast<CStateMachine*>(&engine); };
    hooks.open = [](CStateMachine*, CBoardSystem*, IFrameTarget*) { return true; };
    // Returning false means that the worker did not end, so Close has to let the boards go instead
    // of deleting them.
    hooks.close = [](CStateMachine*) { return false; };
    CBoardSystem::SetEngineHooks(hooks);
    std::vector<CBoard*> kept;
    {
        LogCapture log;
        SimulatedSystem(1);
        CBoardSystem system;
        // The system took its hooks when it was constructed, so they can be cleared right away and
        // do not reach other tests.
        CBoardSystem::SetEngineHooks({});
        ASSERT_TRUE(system.Open(nullptr));
        // Fetched before Close, after which the system no longer gives access to the board.
        kept = {system.GetBoard(0)};
        system.Close();
    }
    EXPECT_TRUE(CBoardSystem::HasKeptBoards());
    // Nobody owns the kept boards any more, so the test frees them; here no worker is really using
    // them.
    for (CBoard* b : kept)
        delete b;
}

} // namespace
