#pragma once

#include "board/BoardFactory.h"
#include "tests/support/BoardEvents.h"
#include "tests/support/TestBoard.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvel::test {

// A board factory of test boards with scripted transfers and the properties of their type, all
// logging into one BoardEvents: each system has a board type, a count and a channel count;
// board 1 is the master unless the test says otherwise. The factory never owns its boards; it
// keeps the live ones so that tests can reach them.
class TestBoardFactory final : public CBoardFactory
{
public:
    struct System
    {
        std::uint32_t boardType = 13;
        std::uint32_t boardCount = 1;
        std::uint32_t channelCount = 2;  // 0: that of the board type
        std::uint32_t masterBoardId = 1; // 0: none
        std::uint32_t failCreateBoardId = 0;
        std::uint32_t failStartBoardId = 0;
        std::uint64_t samplesPerChannel = 8 * 1024 * 1024;
    };

    explicit TestBoardFactory(bool simulator = true) : simulator(simulator) {}
    ~TestBoardFactory();

    std::map<std::uint32_t, System> systems;
    bool simulator;
    BoardEvents events;
    // False: the boards count their calls but log none (benchmarks, whose polls would fill it).
    bool logEvents = true;
    // Called with each new board before it is handed out.
    std::function<void(TestBoard&)> onCreate;
    std::map<std::uint32_t, std::string> serials; // by board id; "S<id>" otherwise
    // What ReadSerialEeprom reads (zeros unless set); false: the read fails.
    eeprom::Image serialEeprom{};
    bool serialEepromReadable = true;
    // Every SetLED call as (board id, state); from the nth call on (1-based, 0: never) it fails.
    std::vector<std::pair<std::uint32_t, int>> leds;
    std::size_t failLedFromCall = 0;
    // The PCIe lanes GetLinkInfo reports by board id; a board not listed makes it fail.
    std::map<std::uint32_t, int> linkLanes;

    // The live board of that id, null when none.
    TestBoard* Board(std::uint32_t boardId) const;
    std::size_t LiveBoards() const { return m_live.size(); }

    bool Open() override { return true; }
    bool IsOpen() override { return true; }
    void Close() override {}
    std::uint32_t GetSystemCount() override { return static_cast<std::uint32_t>(systems.size()); }
    std::uint32_t GetBoardCount(std::uint32_t systemId) override;
    bool GetBoardName(std::uint32_t systemId, std::uint32_t boardId, std::string& text) override;
    std::uint32_t GetSystemBoardKind(std::uint32_t systemId) override;
    CBoard* CreateBoard(std::uint32_t systemId, std::uint32_t boardId, int ringSize) override;
    bool SetLED(std::uint32_t, std::uint32_t boardId, int state) override
    {
        leds.emplace_back(boardId, state);
        return failLedFromCall == 0 || leds.size() < failLedFromCall;
    }
    VersionTriple GetApiVersion() override { return VersionTriple(0, 0, 0); }
    bool GetCpldVersion(std::uint32_t, std::uint32_t, std::string& driverVersion, std::uint32_t& cpldWord,
                        std::uint32_t& capability) override;
    bool ReadSerialEeprom(std::uint32_t, std::uint32_t, eeprom::Image& image) override;
    bool IsSimulator() override { return simulator; }
    bool GetLinkInfo(std::uint32_t, std::uint32_t boardId, int& lanes, double& speed) override
    {
        const auto it = linkLanes.find(boardId);
        if (it == linkLanes.end())
            return false;
        lanes = it->second;
        speed = 8.0;
        return true;
    }
    std::uint32_t GetChannelCount(std::uint32_t systemId, std::uint32_t boardId) override;
    bool GetPcbRevision(std::uint32_t, std::uint32_t, std::uint32_t&) override { return false; }
    bool GetCoprocessorType(std::uint32_t, std::uint32_t, bool& has, int& type) override;
    bool GetSerialNumberText(std::uint32_t systemId, std::uint32_t boardId, std::string& text) override;

private:
    std::vector<TestBoard*> m_live;
};

} // namespace korvel::test
