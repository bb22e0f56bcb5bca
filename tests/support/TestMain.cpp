#include "ScriptedPrompts.h"
#include "analysis/ReferenceChannel.h"
#include "dsp/RealFft.h"
#include "resources/DialogTexts.h"

#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

// Every test program runs with a QApplication on the offscreen platform, so widget and
// message-layer tests need no set-up of their own. No test ever waits for a user: a prompt
// that no script answers fails the test.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    InstallEnglishDialogTexts();
    // Board systems come with their reference channels, as in the program.
    CReferenceChannel::InstallBoardSystemHooks();
    // No planner thread behind the tests' backs: test processes fork children. The planner's
    // own tests switch it on.
    RealFftSetBackgroundPlanning(false);
    korvel::test::StrictPrompts strict;
    platform::SetPromptHandler(&strict);
    const int result = RUN_ALL_TESTS();
    platform::SetPromptHandler(nullptr);
    return result;
}
