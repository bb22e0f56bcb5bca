/*
 * Exercises the decisions CBoardFactory makes itself, by overriding its virtual functions with
 * fixed answers and no hardware. CreateSystemBoard first checks the IDs against the system and
 * board counts, replaces invalid ones by 1 and then calls CreateBoard; the tests compare the IDs,
 * the recorded calls and the log. The bus queries are steered through the board type alone.
 */
#include "board/BoardFactory.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <vector>

using korvel::test::LogCapture;

namespace {

// Counts of a factory without boards behind them: CreateBoard records what it was asked.
class CountingFactory final : public CBoardFactory
{
public:
    std::uint32_t systems = 1;
    std::uint32_t boards = 1;
    std::uint32_t type = 13;
    bool fail = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> created;

    bool Open() override { return true; }
    bool IsOpen() override { return true; }
    void Close() override {}
    std::uint32_t GetSystemCount() override { return systems; }
    std::uint32_t GetBoardCount(std::uint32_t) override { return boards; }
    bool GetBoardName(std::uint32_t, std::uint32_t, std::string&) override { return true; }
    std::uint32_t GetSystemBoardKind(std::uint32_t) override { return type; }
    CBoard* CreateBoard(std::uint32_t systemId, std::uint32_t boardId, int) override
    {
        // Recorded before the result is chosen, so a failing creation leaves its IDs here too.
        created.emplace_back(systemId, boardId);
        // The factory's own address serves as a non-null marker. It must not be dereferenced or
        // deleted as a board.
        return fail ? nullptr : reinterpret_cast<CBoard*>(this); // never used as a board
    }
    bool SetLED(std::uint32_t, std::uint32_t, int) override { return true; }
    VersionTriple GetApiVersion() override { return {}; }
    bool GetCpldVersion(std::uint32_t, std::uint32_t, std::string&, std::uint32_t&, std::uint32_t&) override
    {
        return true;
    }
    bool ReadSerialEeprom(std::uint32_t, std::uint32_t, eeprom::Image&) override { return true; }
    bool IsSimulator() override { return true; }
    bool GetLinkInfo(std::uint32_t, std::uint32_t, int&, double&) override { return false; }
    std::uint32_t GetChannelCount(std::uint32_t, std::uint32_t) override { return 2; }
    bool GetPcbRevision(std::uint32_t, std::uint32_t, std::uint32_t&) override { return false; }
    bool GetCoprocessorType(std::uint32_t, std::uint32_t, bool&, int&) override { return true; }
    bool GetSerialNumberText(std::uint32_t, std::uint32_t, std::string&) override { return true; }
};

} // namespace

TEST(BoardFactory, CreateSystemBoardReplacesInvalidIdsByOne)
{
    LogCapture log;
    CountingFactory factory;
    // IDs count from 1, so 0 is too low, and 5 exceeds the single board. Both are passed by
    // reference and come back corrected.
    std::uint32_t system = 0, board = 5;
    EXPECT_NE(factory.CreateSystemBoard(system, board, 3), nullptr);
    EXPECT_EQ(system, 1u);
    EXPECT_EQ(board, 1u);
    ASSERT_EQ(factory.created.size(), 1u);
    EXPECT_EQ(factory.created[0], std::make_pair(1u, 1u));
    EXPECT_TRUE(log.Has("[040] Invalid system id 0. Using default"));
    EXPECT_TRUE(log.Has("[041] Invalid board 5 for system 1. Using default"));
}

TEST(BoardFactory, CreateSystemBoardFailures)
{
    LogCapture log;
    CountingFactory factory;
    factory.systems = 0;
    std::uint32_t system = 1, board = 1;
    EXPECT_EQ(factory.CreateSystemBoard(system, board, 3), nullptr);
    EXPECT_TRUE(log.Has("[039] No systems found"));
    // Without systems the call ends before CreateBoard is reached.
    EXPECT_TRUE(factory.created.empty());

    factory.systems = 2;
    factory.boards = 3;
    factory.fail = true;
    // Both IDs are the highest valid ones, so they pass unchanged.
    system = 2;
    board = 3;
    EXPECT_EQ(factory.CreateSystemBoard(system, board, 3), nullptr);
    EXPECT_TRUE(log.Has("[042] Create system 2 board 3 failed."));
    // One line from each failure; a third would mean that a valid ID had been replaced.
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(BoardFactory, BusQueriesFollowTheSystemBoardType)
{
    CountingFactory factory;
    bool pxi = true;
    factory.type = 26; // the PXI Express board
    EXPECT_TRUE(factory.IsPcieBoard(1, 1, pxi));
    EXPECT_TRUE(pxi);
    EXPECT_FALSE(factory.IsUsbBoard(1, 1));
    factory.type = 13;
    // Passes if either the result or pxi is false, so a plain PCI Express answer is allowed for
    // type 13.
    EXPECT_FALSE(factory.IsPcieBoard(1, 1, pxi) && pxi);
    EXPECT_FALSE(factory.IsOcuLinkBoard(1, 1));
}
