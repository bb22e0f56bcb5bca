#include "KorvelVersion.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(KORVEL_PROGRAM_NAME);
    QApplication::setApplicationVersion(KORVEL_VERSION_TEXT);
    std::printf("%s v%s\n", KORVEL_PROGRAM_NAME, KORVEL_VERSION_TEXT);
    return 0;
}
