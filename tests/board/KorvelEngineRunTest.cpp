// The engine inside the board system on hardware boards of the stand-in driver, as the main
// window's Run uses it.
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/StateMachine.h"

#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "board/DriverApi.h"
#include "board/KorvelBoard.h"
#include "board/KorvelBoardFactory.h"
#include "board/SampleReader.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "kvx/BoardCapabilities.h"
#include "mainwnd/BoardErrorReport.h"
#include "platform/Messages.h"
#include "resources/StringIds.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingFrameTarget.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace korvel::test {
namespace {

class KorvelEngineRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal& global = CGlobal::Instance();
        // CConfig is a singleton that outlives the test, so both SetUp and TearDown overwrite it
        // with a default-constructed one.
        CConfig::Instance() = CConfig();
        global.BuildValueTables();
        m_savedTemp = global.m_tempFolder;
        global.m_tempFolder = home.Temp() / "KorvelDSO/";
        std::filesystem::create_directories(global.m_tempFolder);
        // Registered only while the id is still zero. The id stays in CGlobal between tests, and
        // the window handler below compares incoming messages with it.
        if (!global.WM_DSO_ACQUIRE_STOPPED)
            global.WM_DSO_ACQUIRE_STOPPED = platform::RegisterWindowMessage(CGlobal::kMessageNames[0]);

        fake = std::make_unique<StandInDriver>();
        StandInScript& s = fake->script;
        s.fill = true;
        s.boardType = 13;
        // 1u << 20 is 1,048,576 samples for each channel.
        s.channelSamples = 1u << 20;
        // The depth is asked of kvu for kv113 instead of being written as a number, so it follows
        // the library's own table.
        s.channelBits = static_cast<std::uint8_t>(kvu::bits_per_sample(kvx::board_type_t::kv113));
        s.registers[{1, 0}] = 40u << 16;
        s.capabilities[{1, 0x10000037}] = 0;
        s.capabilities[{1, 0x10000078}] = 1;
        s.entries["KorvelTriggered"].code = 1;

        CConfig& config = CConfig::Instance();
        config.SystemId = 1;
        config.UseSimulator = false;
        config.Boards[0].RecordSampleRateHz = 100e6;

        // The engine hooks and board parts go in after the driver script and settings, so whatever
        // these factories build finds both in place.
        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
        global.SetBoardParts(std::move(parts));

        // Keeps the first message parameter of every stop message. The handler captures the
        // fixture, so the window has to be destroyed before the fixture goes.
        m_window = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
            if (msg == CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED)
                stopped.push_back(w);
            return std::intptr_t(0);
        });
        // The canvas is the only object here that is given the window handle.
        canvas.SetParentWindow(m_window);
    }

    void TearDown() override
    {
        CGlobal& global = CGlobal::Instance();
        if (global.m_boardSystem)
            global.m_boardSystem->Close();
        global.SetBoardParts({});
        CBoardSystem::SetEngineHooks({});
        platform::DestroyWindowHandle(m_window);
        global.m_tempFolder = m_savedTemp;
        fake.reset();
        CConfig::Instance() = CConfig();
    }

    // What the main window's start of acquisition does before it starts the engine.
    static void DeriveBoardSettings(CBoardSystem& system)
    {
        // Has to run before each Start, the second run of a test included.
        for (int i = 0; i < system.GetBoardCount(); ++i)
            system.GetBoard(i)->PrepareRun();
    }

    TempHome home;
    RecordingFrameTarget canvas;
    std::vector<std::uintptr_t> stopped;
    std::unique_ptr<StandInDriver> fake;

private:
    std::filesystem::path m_savedTemp;
    platform::HWND m_window = nullptr;
};

// Three acquisitions: every record of every enabled channel arrives as the driver gave it, from
// the pre-trigger offset on, with its timestamp and trigger source.
TEST_F(KorvelEngineRunTest, TheDriversRecordsArriveByteForByte)
{
    CConfig::Instance().TransferChunkBytes = 4096; // several chunks a record
    // A quarter of the record lies before the trigger, which makes the expected sample positions
    // below start at a negative number.
    CConfig::Instance().SetPreTriggerPercent(25.0);
    CBoardSystem& system = *CGlobal::Instance().m_boardSystem;
    ScriptedPrompts none;
    ASSERT_TRUE(system.Open(&canvas));
    ASSERT_EQ(system.GetBoardCount(), 1);
    CStateMachine* engine = system.GetEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->WaitDrawn(kWaitCeilingMs));

    DeriveBoardSettings(system);
    // The third argument is the number of acquisitions: 3 here, matched by AcquisitionsFinished
    // below, and 1 in the second run of the next test.
    ASSERT_TRUE(engine->Start(1, 1, 3, false, true));
    ASSERT_TRUE(WaitUntil([&] { return !stopped.empty(); }));
    EXPECT_EQ(stopped.back(), 0u);
    EXPECT_EQ(engine->AcquisitionsFinished, 3);
    EXPECT_EQ(engine->RunErrorText, "");

    const std::vector<CCaptureBuffer*>* shown = engine->GetCaptureBuffers();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->size(), 1u);
    CCaptureBuffer& buffer = *(*shown)[0];
    ASSERT_GT(buffer.SamplesPerRecord, 0u);
    ASSERT_GT(buffer.EnabledChannelCount, 0);
    EXPECT_GT(buffer.PreTriggerSamples, 0u);
    // Guards the chunk setting above: a record of 4096 bytes or fewer would fit one transfer, and
    // joining chunks would go untested.
    EXPECT_GT(buffer.SamplesPerRecord * buffer.BytesPerSample, 4096u);
    // The reader delivers 16-bit words whatever the sample size. With one-byte samples only the
    // low byte counts, so 0x1234 from the driver is compared as 0x34.
    const std::uint16_t mask = buffer.BytesPerSample == 1 ? 0xFF : 0xFFFF;
    std::vector<std::uint16_t> words(buffer.SamplesPerRecord);
    for (int c = 0; c < buffer.ChannelCount; ++c) {
        if (buffer.Channels[c].Disabled)
            continue;
        for (std::uint32_t r = 0; r < buffer.RecordsPerCapture; ++r) {
            CSampleReader reader(buffer);
            ASSERT_TRUE(reader.Open(static_cast<int>(r), c, 0, buffer.SamplesPerRecord));
            ASSERT_TRUE(reader.Read(0, words.size(), words.data()));
            // Mismatches are counted and checked once per record, so a bad record gives one
            // failure and not one per sample.
            std::size_t wrong = 0;
            // The driver's pattern numbers records from 1 and samples from the trigger. With 250
            // samples before the trigger, k = 0 expects position -250 and k = 250 expects 0; the
            // signed 64-bit cast lets the position go below zero.
            for (std::uint32_t k = 0; k < buffer.SamplesPerRecord; ++k)
                if ((words[k] & mask) !=
                    (StandInWord(1, static_cast<std::uint32_t>(c), r + 1,
                                 static_cast<std::int64_t>(k) - buffer.PreTriggerSamples) &
                     mask))
                    ++wrong;
            EXPECT_EQ(wrong, 0u) << "channel " << c << " record " << r;
            // The shift binds tighter than the or: record 0 expects 0x101, record 1 expects 0x201.
            EXPECT_EQ(buffer.RecordTimestamps[r].TimestampHigh, (r + 1) << 8 | 1);
            EXPECT_EQ(buffer.TriggerSources[r], r + 1);
        }
    }
    // Lower bounds only, because a record that arrives in several chunks may take more than one
    // read.
    EXPECT_GE(fake->Calls("KorvelStartCapture"), 3);
    EXPECT_GE(fake->Calls("KorvelRead"), 3 * buffer.EnabledChannelCount);
}

// A group the driver refuses ends the run with the board's error in the report; the next run
// sends the group again.
TEST_F(KorvelEngineRunTest, ARefusedGroupEndsTheRunAndIsSentAgainNextRun)
{
    CBoardSystem& system = *CGlobal::Instance().m_boardSystem;
    ScriptedPrompts none;
    ASSERT_TRUE(system.Open(&canvas));
    CStateMachine* engine = system.GetEngine();
    ASSERT_TRUE(engine->WaitDrawn(kWaitCeilingMs));
    // Set after Open and the first drawing, so the refusal can only meet the run.
    fake->Fail("KorvelSetRecordSize", 513);
    {
        LogCapture log;
        DeriveBoardSettings(system);
        ASSERT_TRUE(engine->Start(1, 1, 3, false, true));
        ASSERT_TRUE(WaitUntil([&] { return !stopped.empty(); }));
    }
    EXPECT_EQ(engine->AcquisitionsFinished, 0);
    const std::string error = system.GetBoard(0)->GetLastErrorText();
    // rfind with position 0 is a starts-with test. The prefix stops at the comma, leaving the
    // argument values after the handle unchecked.
    EXPECT_EQ(error.rfind("[142] KorvelSetRecordSize (0x00000000000B0A2D, ", 0), 0u) << error;
    EXPECT_NE(error.find("retCode = 513 (ApiFailed)"), std::string::npos);
    const BoardErrorReport report = BuildBoardErrorReport({error}, engine->RunErrorText);
    EXPECT_EQ(report.kind, BoardErrorReport::Kind::Errors);
    // The resource text comes first and the board's error follows it directly.
    EXPECT_EQ(report.message.rfind(LoadResString(sid::AcquireStoppedErrors) + error, 0), 0u);

    fake->ClearFailures();
    fake->Fail("KorvelTriggered", 1); // every poll finds the trigger
    // Baseline for the last check: exactly one more call means the refused group was sent again,
    // and only once.
    const int sent = fake->Calls("KorvelSetRecordSize");
    // Without this the wait below would return at once on the first run's stop message.
    stopped.clear();
    DeriveBoardSettings(system);
    ASSERT_TRUE(engine->Start(1, 1, 1, false, true));
    ASSERT_TRUE(WaitUntil([&] { return !stopped.empty(); }));
    EXPECT_EQ(engine->AcquisitionsFinished, 1);
    EXPECT_EQ(fake->Calls("KorvelSetRecordSize"), sent + 1);
}

} // namespace
} // namespace korvel::test
