#include "KorvelVersion.h"
#include "acquisition/BoardSystemEngine.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/KorvelBoardFactory.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "resources/DialogTexts.h"
#include "sim/SimBoardFactory.h"

#include <QApplication>
#include <cstdio>

namespace {

// The board objects CGlobal holds, made in its order.
CGlobal::BoardParts ProgramBoardParts()
{
    CBoardSystemEngine::Install();
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
    // Simulated board names carry the memory of the open system's boards.
    CSimBoardFactory::SetOpenBoardLookup([](std::uint32_t boardId) -> CBoard* {
        const auto& system = CGlobal::Instance().m_boardSystem;
        return system ? system->FindBoard(boardId) : nullptr;
    });
    return parts;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(KORVEL_PROGRAM_NAME);
    QApplication::setApplicationVersion(KORVEL_VERSION_TEXT);
    InstallEnglishDialogTexts();

    // The process-wide objects in their order, before any window; CGlobal goes again before the
    // application object.
    CConfig::Instance();
    CConfigList::Instance();
    CGlobal::CreateInstance(ProgramBoardParts());

    std::printf("%s v%s\n", KORVEL_PROGRAM_NAME, KORVEL_VERSION_TEXT);

    CGlobal::DestroyInstance();
    return 0;
}
