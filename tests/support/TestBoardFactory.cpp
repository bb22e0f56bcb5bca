/*
 * Answers the factory's questions from the systems map and builds scripted test boards that belong
 * to the caller. CreateBoard enters each new board in m_live, and the board's onDelete hook takes
 * it out again, so a lookup by id walks just the boards still alive. An unknown system id yields
 * zero, null or false.
 */
#include "TestBoardFactory.h"

#include "board/BoardTypes.h"
#include "kvx/BoardIdentity.h"

#include <algorithm>
#include <fmt/format.h>

namespace korvel::test {

TestBoardFactory::~TestBoardFactory()
{
    // The hooks capture this factory, so a board deleted after it would reach into a destroyed
    // m_live if they stayed set.
    for (TestBoard* board : m_live)
        board->onDelete = nullptr;
}

TestBoard* TestBoardFactory::Board(std::uint32_t boardId) const
{
    // The system id plays no part here: when two systems both have a live board 1, the one created
    // first is returned.
    for (TestBoard* board : m_live)
        if (board->GetBoardId() == boardId)
            return board;
    return nullptr;
}

std::uint32_t TestBoardFactory::GetBoardCount(std::uint32_t systemId)
{
    // find, unlike operator[], adds no entry for an unknown id, which would raise GetSystemCount.
    const auto it = systems.find(systemId);
    return it == systems.end() ? 0 : it->second.boardCount;
}

bool TestBoardFactory::GetBoardName(std::uint32_t systemId, std::uint32_t, std::string& text)
{
    const auto it = systems.find(systemId);
    if (it == systems.end())
        return false;
    text = fmt::format("{}", static_cast<kvx::board_type_t>(it->second.boardType));
    return true;
}

std::uint32_t TestBoardFactory::GetSystemBoardKind(std::uint32_t systemId)
{
    const auto it = systems.find(systemId);
    return it == systems.end() ? 0 : it->second.boardType;
}

CBoard* TestBoardFactory::CreateBoard(std::uint32_t systemId, std::uint32_t boardId, int ringSize)
{
    // Board ids start at 1: with a boardCount of 2, ids 1 and 2 pass while 0 and 3 give null. A
    // failCreateBoardId of 0 therefore refuses no board.
    const auto it = systems.find(systemId);
    if (it == systems.end() || boardId < 1 || boardId > it->second.boardCount ||
        boardId == it->second.failCreateBoardId)
        return nullptr;
    auto* board = new TestBoard(TestBoard::Shape{.systemId = systemId,
                                                 .boardId = boardId,
                                                 .boardType = it->second.boardType,
                                                 .ringSize = ringSize,
                                                 .modelProperties = true,
                                                 .samplesPerChannel = it->second.samplesPerChannel,
                                                 .events = logEvents ? &events : nullptr});
    board->scriptedTransfers = true;
    board->master = boardId == it->second.masterBoardId;
    board->failStart = boardId == it->second.failStartBoardId;
    board->onDelete = [this](TestBoard* gone) {
        m_live.erase(std::find(m_live.begin(), m_live.end(), gone));
    };
    // Listed before onCreate runs, so the callback can already find the board through Board().
    m_live.push_back(board);
    if (onCreate)
        onCreate(*board);
    return board;
}

bool TestBoardFactory::GetCpldVersion(std::uint32_t, std::uint32_t, std::string& driverVersion,
                                      std::uint32_t& cpldWord, std::uint32_t& capability)
{
    driverVersion = "0.0.0";
    cpldWord = 0;
    capability = 0;
    return true;
}

bool TestBoardFactory::ReadSerialEeprom(std::uint32_t, std::uint32_t, eeprom::Image& image)
{
    // The image is copied out even when the read is reported as failed.
    image = serialEeprom;
    return serialEepromReadable;
}

std::uint32_t TestBoardFactory::GetChannelCount(std::uint32_t systemId, std::uint32_t)
{
    const auto it = systems.find(systemId);
    if (it == systems.end())
        return 0;
    // A channelCount of 0 defers to the count that belongs to the board type.
    return it->second.channelCount ? it->second.channelCount
                                   : static_cast<std::uint32_t>(GetChannelCountOfKind(it->second.boardType));
}

bool TestBoardFactory::GetCoprocessorType(std::uint32_t, std::uint32_t, bool& has, int& type)
{
    has = false;
    type = 0;
    return true;
}

bool TestBoardFactory::GetSerialNumberText(std::uint32_t, std::uint32_t boardId, std::string& text)
{
    const auto it = serials.find(boardId);
    text = it == serials.end() ? "S" + std::to_string(boardId) : it->second;
    return true;
}

} // namespace korvel::test
