#include "KorvelVersion.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "resources/DialogTexts.h"
#include "sim/SimBoardFactory.h"

#include <QApplication>
#include <cstdio>
#include <utility>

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
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    CGlobal::CreateInstance(std::move(parts));

    std::printf("%s v%s\n", KORVEL_PROGRAM_NAME, KORVEL_VERSION_TEXT);

    CGlobal::DestroyInstance();
    return 0;
}
