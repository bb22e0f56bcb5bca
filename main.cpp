#include "KorvelVersion.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "resources/DialogTexts.h"

#include <QApplication>
#include <cstdio>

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
    CGlobal::CreateInstance({});

    std::printf("%s v%s\n", KORVEL_PROGRAM_NAME, KORVEL_VERSION_TEXT);

    CGlobal::DestroyInstance();
    return 0;
}
