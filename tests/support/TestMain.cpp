#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

// Every test program runs with a QApplication on the offscreen platform, so widget and
// message-layer tests need no set-up of their own.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
