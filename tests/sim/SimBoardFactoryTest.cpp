/*
 * Exercises the simulated board factory, whose systems, names, links and hardware answers come
 * from the global configuration. The fixture resets that configuration for each test, and the
 * tests change settings between calls to show that the factory reads them afresh. One test takes
 * every board type through a whole capture and transfer, and the last one checks that the global
 * state hands out this factory when no driver is loaded.
 */
#include "sim/SimBoardFactory.h"

#include "board/Board.h"
#include "board/BoardTypes.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Tick.h"
#include "sim/SimBoard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace korvel::test;

namespace {

// The factory takes a plain function pointer for its lookup, which cannot carry a fixture object,
// so the open board is kept in a global.
CBoard* g_openBoard = nullptr;
CBoard* FindOpenBoard(std::uint32_t boardId)
{
    // The lookup compares the board id only, not the system. No board set, or another id, gives
    // null, and the factory then leaves the memory suffix off the name.
    return g_openBoard && g_openBoard->GetBoardId() == boardId ? g_openBoard : nullptr;
}

class SimBoardFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal::Instance();
        // The configuration is a singleton, so values set by an earlier test would otherwise still
        // be there.
        CConfig::Instance() = CConfig();
        CConfig& config = CConfig::Instance();
        config.SimBoardType = 9;
        config.SimBoardCount = 3;
        config.SimBoardMaxKSamples = 8192;
        CGlobal::Instance().BuildValueTables();
        CSimBoardFactory::SetOpenBoardLookup(&FindOpenBoard);
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override
    {
        // The lookup and the pointer outlive the fixture, so both are cleared here to keep the
        // next test from reaching a board that has been destroyed.
        CSimBoardFactory::SetOpenBoardLookup(nullptr);
        g_openBoard = nullptr;
        m_log.reset();
    }

    std::string Name(std::uint32_t system, std::uint32_t board, bool* result = nullptr)
    {
        // The text starts with a value of its own, so a call that leaves it untouched shows up in
        // the comparison.
        std::string text = "caller's";
        const bool ok = m_factory.GetBoardName(system, board, text);
        if (result)
            *result = ok;
        return text;
    }

    TempHome m_home;
    std::unique_ptr<LogCapture> m_log;
    CSimBoardFactory m_factory;
};

} // namespace

TEST_F(SimBoardFactoryTest, TwoSystemsFromTheSettings)
{
    EXPECT_TRUE(m_factory.Open());
    EXPECT_TRUE(m_factory.IsOpen());
    m_factory.Close();
    EXPECT_TRUE(m_factory.IsSimulator());
    EXPECT_EQ(m_factory.GetSystemCount(), 2u);
    // System 1 has one board whatever the settings say, system 2 has SimBoardCount boards, and any
    // other system has none. These answers do not need the factory to be open.
    EXPECT_EQ(m_factory.GetBoardCount(1), 1u);
    EXPECT_EQ(m_factory.GetBoardCount(2), 3u);
    EXPECT_EQ(m_factory.GetBoardCount(3), 0u);
    EXPECT_EQ(m_factory.GetSystemBoardKind(1), 9u);
    CConfig::Instance().SimBoardType = 22;
    CConfig::Instance().SimBoardCount = 5;
    EXPECT_EQ(m_factory.GetSystemBoardKind(2), 22u); // read at every call
    EXPECT_EQ(m_factory.GetBoardCount(2), 5u);
    EXPECT_EQ(m_factory.GetSystemBoardKind(3), 0u);
    EXPECT_TRUE(m_log->Has("[492] Unexpected board system id 3"));
    EXPECT_EQ(m_factory.GetChannelCount(2, 1), static_cast<std::uint32_t>(GetChannelCountOfKind(22)));

    CConfig::Instance().SimBoardCount = 3;
    // Board ids run from 1 to the count of the system. With three boards, 4 and 0 are refused, and
    // system 1 has no board 2.
    EXPECT_EQ(m_factory.CreateBoard(2, 4, 2), nullptr);
    EXPECT_EQ(m_factory.CreateBoard(2, 0, 2), nullptr);
    EXPECT_EQ(m_factory.CreateBoard(1, 2, 2), nullptr);
    // The factory returns a raw pointer and the caller owns the board.
    std::unique_ptr<CBoard> board(m_factory.CreateBoard(2, 3, 2));
    ASSERT_TRUE(board);
    EXPECT_EQ(board->GetBoardType(), 22u);
    EXPECT_EQ(board->GetBoardId(), 3u);
    EXPECT_EQ(board->GetSystemId(), 2u);
    EXPECT_FALSE(board->IsMasterBoard());
    EXPECT_NE(dynamic_cast<CSimBoard*>(board.get()), nullptr);
}

TEST_F(SimBoardFactoryTest, BoardNamesWithMemoryAndCoprocessorSuffixes)
{
    // Not open: the model only, family letters replaced.
    EXPECT_EQ(Name(1, 1), "Sim109");
    std::unique_ptr<CBoard> open(m_factory.CreateBoard(1, 1, 2));
    g_openBoard = open.get();
    // The suffix comes from the open board's memory: 8192 K / 1024 = 8M.
    EXPECT_EQ(Name(1, 1), "Sim109-8M");
    EXPECT_EQ(Name(1, 2), "Sim109"); // no open board with that id

    struct Case
    {
        std::int32_t type, kSamples;
        const char* name;
    };
    // Up to 1024 the size is given in K. Above that it is divided by 1024 and cut off, so 1025
    // becomes 1M, and 1048576 becomes 1024M, written as 1G. A size of 0 gives FIFO.
    const Case cases[] = {
        {22, 16384, "Sim122-16M-PW310"}, {24, 8192, "Sim124-8M-RT40"}, {14, 0, "Sim114-FIFO"},
        {14, 1024, "Sim114-1024K"},      {14, 1025, "Sim114-1M"},      {14, 1048576, "Sim114-1G"},
        {14, 64, "Sim114-64K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfig::Instance().SimBoardType = c.type;
        CConfig::Instance().SimBoardMaxKSamples = c.kSamples;
        std::unique_ptr<CBoard> board(m_factory.CreateBoard(2, 1, 2));
        ASSERT_TRUE(board);
        g_openBoard = board.get();
        bool ok = false;
        EXPECT_EQ(Name(2, 1, &ok), c.name);
        EXPECT_TRUE(ok);
        // The board is destroyed at the end of this pass, so the global must let go of it first.
        g_openBoard = nullptr;
    }

    CConfig::Instance().SimBoardType = 0; // a type without a model name
    bool ok = true;
    // On failure the text is still replaced, by system and board number, so a caller always has
    // something to show.
    EXPECT_EQ(Name(2, 1, &ok), "Sim 2:1");
    EXPECT_FALSE(ok);
}

TEST_F(SimBoardFactoryTest, FixedHardwareAnswers)
{
    EXPECT_TRUE(m_factory.SetLED(1, 1, 1));
    const VersionTriple api = m_factory.GetApiVersion();
    EXPECT_EQ(api.text, "0.0.0");
    EXPECT_EQ(api, VersionTriple(0, 0, 0));
    std::string driver = "x";
    // The start values differ from the expected ones, which proves that the call writes them. The
    // image filled with 0xFF below serves the same purpose.
    std::uint32_t cpld = 7, capability = 7;
    EXPECT_TRUE(m_factory.GetCpldVersion(1, 1, driver, cpld, capability));
    EXPECT_EQ(driver, "0.0.0");
    EXPECT_EQ(cpld, 0u);
    EXPECT_EQ(capability, 0u);
    std::string serial;
    EXPECT_TRUE(m_factory.GetSerialNumberText(1, 1, serial));
    EXPECT_EQ(serial, "?000000");
    std::uint32_t revision = 0;
    EXPECT_TRUE(m_factory.GetPcbRevision(1, 1, revision));
    EXPECT_EQ(revision, 256u);

    eeprom::Image image;
    image.fill(0xFF);
    EXPECT_TRUE(m_factory.ReadSerialEeprom(1, 1, image));
    for (std::size_t i = 0; i < image.size(); ++i) {
        const bool one = i == 273 || i == 275 || i == 279 || i == 281 || i == 285 || i == 287;
        EXPECT_EQ(image[i], one ? 1 : 0) << i;
    }
    CConfig::Instance().DebugFlags = 0x10000;
    EXPECT_TRUE(m_factory.ReadSerialEeprom(1, 1, image));
    EXPECT_EQ(image[258], 0x40);

    bool has = true;
    int type = -1;
    EXPECT_TRUE(m_factory.GetCoprocessorType(1, 1, has, type));
    EXPECT_FALSE(has);
    EXPECT_EQ(type, 0);
    CConfig::Instance().SimBoardType = 24;
    // 10000 is the lowest size that gives type 2; 9999 below still gives type 1.
    CConfig::Instance().SimBoardMaxKSamples = 10000;
    EXPECT_TRUE(m_factory.GetCoprocessorType(2, 1, has, type));
    EXPECT_TRUE(has);
    EXPECT_EQ(type, 2);
    CConfig::Instance().SimBoardMaxKSamples = 9999;
    EXPECT_TRUE(m_factory.GetCoprocessorType(2, 1, has, type));
    EXPECT_EQ(type, 1);
}

TEST_F(SimBoardFactoryTest, LinkTableAndBusOfTheSystemsBoardKind)
{
    struct Case
    {
        std::int32_t type;
        bool known;
        int lanes;
        double speed;
    };
    const Case cases[] = {{11, true, 4, 2.5}, {57, true, 4, 2.5},   {13, true, 8, 2.5},   {42, true, 8, 2.5},
                          {29, true, 8, 8.0}, {52, true, 1, 2.5},   {46, true, 16, 32.0}, {58, true, 4, 8.0},
                          {54, true, 4, 5.0}, {9, false, -1, -1.0}, {30, false, -1, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CConfig::Instance().SimBoardType = c.type;
        // Kinds without a link entry, such as 9 and 30, must leave both outputs alone, so their
        // expected values are these start values.
        int lanes = -1;
        double speed = -1.0;
        EXPECT_EQ(m_factory.GetLinkInfo(2, 1, lanes, speed), c.known);
        EXPECT_EQ(lanes, c.lanes);
        EXPECT_EQ(speed, c.speed);
        bool pxi = true;
        EXPECT_EQ(m_factory.IsPcieBoard(2, 1, pxi), HasPcieLink(static_cast<std::uint32_t>(c.type)));
        EXPECT_EQ(m_factory.IsUsbBoard(2, 1), IsUsbBoardType(static_cast<std::uint32_t>(c.type)));
    }
    CConfig::Instance().SimBoardType = 26;
    // The flag starts as false here and as true in the loop, so the result cannot come from the
    // start value.
    bool pxi = false;
    m_factory.IsPcieBoard(2, 1, pxi);
    EXPECT_TRUE(pxi);
}

// Without the board system of another issue, the factory's boards of every type are brought up
// the way it will: created, started, configured, captured and transferred.
TEST_F(SimBoardFactoryTest, EveryBoardTypeOpensConfiguresAndTransfers)
{
    // The boards see time pass only through Advance, so the capture needs no real waiting.
    ManualClock clock(100);
    CConfig::Instance().SimBoardMaxKSamples = 64;
    CConfig::Instance().MaxBytesPerTransfer = 1 << 20;
    for (std::int32_t type = 1; type <= 58; ++type) {
        SCOPED_TRACE(type);
        CConfig::Instance().SimBoardType = type;
        CConfig::Instance().SimBoardCount = 1;
        // The channel count depends on the type, so the reset follows the type setting. The rate
        // and record length are set after it.
        CConfig::Instance().ResetForBoardSystem(2, 1, GetChannelCountOfKind(static_cast<std::uint32_t>(type)),
                                                true);
        CConfig::Instance().SampleRateHz = 1e6;
        CConfig::Instance().SamplesPerRecord = 1024;
        CConfig::Instance().Boards[0].SamplesPerRecord = 1024;
        std::unique_ptr<CBoard> board;
        ASSERT_NO_THROW(board.reset(m_factory.CreateBoard(2, 1, 2)));
        ASSERT_TRUE(board);
        ASSERT_TRUE(board->Start());
        CCaptureBuffer* buffer = board->GetNextCaptureBuffer();
        ASSERT_TRUE(board->ConfigureAcquisition(buffer));
        ASSERT_TRUE(board->PrepareCapture());
        ASSERT_TRUE(board->StartCapture());
        clock.Advance(1000);
        EXPECT_TRUE(board->IsTriggered());
        clock.Advance(1000);
        EXPECT_FALSE(board->IsBusy());
        ASSERT_TRUE(board->PostTransfer(buffer));
        // No clock step takes part in the transfer; it completes on its own, so the test has to
        // poll for it.
        korvel::test::WaitUntil([&] { return board->IsTransferDone(); });
        EXPECT_FALSE(board->TransferFailed()) << board->GetLastErrorText();
        EXPECT_TRUE(board->FinishCapture(false));
        board->Stop();
    }
}

TEST_F(SimBoardFactoryTest, GlobalStateHandsOutTheSimulatedFactory)
{
    // A local object is used, so the parts installed here do not stay behind in the shared
    // instance.
    CGlobal global;
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    parts.driverLoaded = [] { return false; };
    global.SetBoardParts(std::move(parts));
    // The global object keeps the factory, so the pointer is not deleted here.
    CBoardFactory* factory = global.GetBoardFactory(0);
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(factory->IsSimulator());
    EXPECT_EQ(factory->GetSystemCount(), 2u);
}
