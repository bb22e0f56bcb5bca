#include "KorvelVersion.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/KorvelBoardFactory.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "resources/DialogTexts.h"

#include <QApplication>
#include <cstdio>

namespace {

// The board objects CGlobal holds, made in its order; the simulated factory comes with the
// simulated boards.
CGlobal::BoardParts ProgramBoardParts()
{
    CGlobal::BoardParts parts;
    parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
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
