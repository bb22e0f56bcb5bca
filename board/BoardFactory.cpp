/*
 * Answers the bus questions from the system's board type, so the board id plays no part in them,
 * and creates boards after replacing ids that are out of range. It works only through the virtual
 * operations, which lets both factories share it.
 */
#include "board/BoardFactory.h"

#include "board/BoardTypes.h"
#include "core/LogFile.h"

bool CBoardFactory::IsUsbBoard(std::uint32_t systemId, std::uint32_t)
{
    return IsUsbBoardType(GetSystemBoardKind(systemId));
}

bool CBoardFactory::IsOcuLinkBoard(std::uint32_t systemId, std::uint32_t)
{
    return IsOcuLinkBoardType(GetSystemBoardKind(systemId));
}

bool CBoardFactory::IsPcieBoard(std::uint32_t systemId, std::uint32_t, bool& pxiExpress)
{
    const std::uint32_t type = GetSystemBoardKind(systemId);
    pxiExpress = IsPxiExpressBoardType(type);
    return HasPcieLink(type);
}

CBoard* CBoardFactory::CreateSystemBoard(std::uint32_t& systemId, std::uint32_t& boardId, int ringSize)
{
    const std::uint32_t systems = GetSystemCount();
    if (systems < 1) {
        LogPrintf("[039] No systems found");
        return nullptr;
    }
    if (systemId < 1 || systemId > systems) {
        LogPrintf("[040] Invalid system id %d. Using default", systemId);
        systemId = 1;
    }
    // The system id has to be settled first, because the board count is asked for that system.
    const std::uint32_t boards = GetBoardCount(systemId);
    if (boardId < 1 || boardId > boards) {
        LogPrintf("[041] Invalid board %d for system %d. Using default", boardId, systemId);
        boardId = 1;
    }
    CBoard* board = CreateBoard(systemId, boardId, ringSize);
    // The replaced ids stay in the caller's variables even then.
    if (!board)
        LogPrintf("[042] Create system %d board %d failed.", systemId, boardId);
    return board;
}
