/*
 * Checks where answers to message boxes and file choosers come from. Two tests queue answers in a
 * ScriptedPrompts and read back through Asked() what was requested, one of them from a second
 * thread. The ending test installs the interactive handler instead, because it needs a box that is
 * open while EndPrompts() runs. Filter conversion needs no handler.
 */
#include "platform/ui/Prompts.h"

#include "platform/Messages.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiContext.h"
#include "tests/support/ScriptedPrompts.h"

#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using korvel::test::ScriptedPrompts;

TEST(Prompts, OtherThreadsAskThroughTheUiThread)
{
    ScriptedPrompts prompts;
    prompts.Answer(IDRETRY, "next disk");
    std::atomic<int> result{0};
    std::thread worker([&] { result = AfxMessageBox("Insert the next disk", MB_RETRYCANCEL); });
    // The worker waits for this thread to answer, so events must be pumped before join(), or both
    // would wait forever. Zero means no answer yet.
    EXPECT_TRUE(PumpUntil([&] { return result.load() != 0; }, 5000));
    worker.join();
    EXPECT_EQ(result.load(), IDRETRY);
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].caption, PromptCaption());
    EXPECT_EQ(prompts.Asked()[0].type, MB_RETRYCANCEL);
}

TEST(Prompts, ChoosersAnswerPathsOrNothing)
{
    ScriptedPrompts prompts;
    prompts.Choose(PromptKind::OpenFile, {"/data/a.kvb"}).Choose(PromptKind::SaveFile, {});
    EXPECT_EQ(GetOpenFilePath(nullptr, "Open", "/data", "Acquisition files (*.kvb)|*.kvb||"), "/data/a.kvb");
    EXPECT_EQ(GetSaveFilePath(nullptr, "Save", "/data/x.txt", "Text (*.txt)|*.txt||", "txt"), std::nullopt);
    EXPECT_EQ(prompts.Asked()[1].defaultExt, "txt");
}

TEST(Prompts, FiltersInQtsForm)
{
    EXPECT_EQ(QtFileFilter("Text Records (*.txt)|*.txt|All Files (*.*)|*.*||"),
              "Text Records (*.txt);;All Files (*.*)");
    // A label without bracketed patterns gets them appended, semicolons turned into spaces.
    EXPECT_EQ(QtFileFilter("Data files|*.bin;*.dat|"), "Data files (*.bin *.dat)");
    EXPECT_EQ(QtFileFilter("Data (*.bin;*.dat)|*.bin;*.dat||"), "Data (*.bin *.dat)");
    EXPECT_EQ(QtFileFilter(""), "");
}

// A termination signal: nobody is there to answer what is open or what comes.
TEST(Prompts, EndingClosesWhatIsOpenAsCancelAndAnswersWhatComesUnshown)
{
    PromptHandler* previous = SetPromptHandler(&InteractivePromptHandler());
    // Open when the end comes: the box closes with its Esc answer, the dialog as Cancel.
    QTimer::singleShot(0, [] { EndPrompts(); });
    // The zero timer fires once this call runs its event loop, so it has to be queued beforehand.
    EXPECT_EQ(AfxMessageBox("Do you want to save the completed acquisitions?", MB_YESNO), IDNO);
    EXPECT_TRUE(PromptsEnded());
    Dialog dialog(100, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(dialog.isVisible());
    for (const auto& [type, answer] : {std::pair{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNOCANCEL, IDCANCEL}})
        EXPECT_EQ(AfxMessageBox("asked after the end", type), answer);
    std::atomic<int> result{0};
    std::thread worker([&] { result = AfxMessageBox("from a worker", MB_RETRYCANCEL); });
    // Joining without pumping works because an ended prompt does not wait for this thread.
    worker.join();
    EXPECT_EQ(result.load(), IDCANCEL);
    // Lifts the ended state so later tests can prompt again.
    EndPrompts(false);
    SetPromptHandler(previous);
}
