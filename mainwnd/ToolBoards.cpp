/*
 * Gives the dialogs one place to look up the master board and the board settings, reading the
 * global singletons afresh at each call so that nothing is cached.
 */
#include "mainwnd/ToolBoards.h"

#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"

#include <algorithm>
#include <stdexcept>

CBoard* OpenMasterBoard()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetMasterBoard() : nullptr;
}

int SettingsBoardCount()
{
    return std::max(CConfig::Instance().BoardCount, 0);
}

CBoardConfig& BoardSettingsRecord(int b)
{
    if (b < 0 || b >= CConfig::kMaxBoards)
        throw std::invalid_argument("board index");
    return CConfig::Instance().Boards[b];
}
