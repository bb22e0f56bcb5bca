/*
 * Drives the record playback dialog through scripted clicks, typed numbers and hand-made timer
 * ticks, and checks which records it asks to show. The fixture opens it at record 3 of 5 and
 * collects the callback's arguments in shown, so one list at the end of a test proves both the
 * order of the records and that nothing extra was shown. Scripts are queued first and run inside
 * DoModal; animation advances only by the ticks a script gives it.
 */
#include "acquisition/ui/PlaybackDlg.h"

#include "core/WindowPos.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace korvel::test {
namespace {

using D = CPlaybackDlg;

// Which controls are enabled, by id.
std::map<int, bool> States(platform::Dialog& d)
{
    std::map<int, bool> states;
    for (const int id : {D::IDC_CURRENT, D::IDC_CURRENT_SPIN, D::IDC_FIRST, D::IDC_PREVIOUS, D::IDC_NEXT,
                         D::IDC_LAST, D::IDC_DELAY, D::IDC_DELAY_SPIN, D::IDC_REPEAT, D::IDC_FORWARD,
                         D::IDC_REVERSE, D::IDC_STOP, platform::IDOK, platform::IDCANCEL})
        states[id] = d.Item(id)->isEnabled();
    return states;
}

std::string Text(platform::Dialog& d, int id)
{
    return d.Control<QLineEdit>(id)->text().toStdString();
}

class PlaybackDlgTest : public ::testing::Test
{
protected:
    PlaybackDlgTest()
    {
        dlg.Total = 5;
        dlg.Current = 3;
        // Current counts from 1 while the callback gets an index from 0: record 4 arrives here as
        // 3.
        dlg.ShowRecord = [this](int record) { shown.push_back(record); };
    }
    ScriptedPrompts prompts;
    CPlaybackDlg dlg;
    std::vector<int> shown;
};

TEST_F(PlaybackDlgTest, ARecordOutsideTheCaptureIsRefusedAndTheNumberRestored)
{
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        for (const char* typed : {"0", "6"}) {
            // Queued before the text is set, because the message box opens during setText and the
            // old number is back when it returns.
            prompts.Answer(platform::IDOK, "Invalid record number.\nPlease enter a value between 1 and 5");
            d.Control<QLineEdit>(D::IDC_CURRENT)->setText(typed);
            EXPECT_EQ(Text(d, D::IDC_CURRENT), "3") << typed;
        }
        d.Control<QLineEdit>(D::IDC_CURRENT)->setText("4");
        EXPECT_EQ(dlg.Current, 4);
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(prompts.Done());
    // Only the accepted 4 was shown, as index 3. Neither the refused numbers, nor putting 3 back,
    // nor opening the dialog called the callback.
    EXPECT_EQ(shown, std::vector<int>{3});
}

TEST_F(PlaybackDlgTest, StepButtonsMoveAndFollowTheEnds)
{
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        d.Click(D::IDC_FIRST);
        EXPECT_EQ(Text(d, D::IDC_CURRENT), "1");
        EXPECT_FALSE(d.Item(D::IDC_FIRST)->isEnabled());
        EXPECT_FALSE(d.Item(D::IDC_PREVIOUS)->isEnabled());
        // Reverse needs a record to go to: at 1 that exists only with Repeat, which would wrap to
        // 5.
        EXPECT_FALSE(d.Item(D::IDC_REVERSE)->isEnabled()) << "at 1 without Repeat";
        d.Click(D::IDC_NEXT);
        d.Click(D::IDC_NEXT);
        d.Click(D::IDC_PREVIOUS);
        d.Click(D::IDC_LAST);
        EXPECT_FALSE(d.Item(D::IDC_NEXT)->isEnabled());
        EXPECT_FALSE(d.Item(D::IDC_LAST)->isEnabled());
        EXPECT_FALSE(d.Item(D::IDC_FORWARD)->isEnabled()) << "at the end without Repeat";
        d.Click(D::IDC_REPEAT);
        EXPECT_TRUE(d.Item(D::IDC_FORWARD)->isEnabled());
        d.Click(platform::IDCANCEL);
    });
    dlg.DoModal();
    // First gives 0, two Next give 1 and 2, Previous gives 1 and Last gives 4. Switching Repeat on
    // shows nothing.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 1, 4}));
}

TEST_F(PlaybackDlgTest, ReverseWithRepeatWrapsFromTheFirstToTheLast)
{
    dlg.Current = 2;
    dlg.Repeat = 1;
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        d.Click(D::IDC_REVERSE);
        ASSERT_TRUE(dlg.Animating());
        EXPECT_FALSE(dlg.Forward());
        // The click on Reverse moves nothing by itself. From record 2 the first tick shows 1, the
        // second wraps to 5 and the third shows 4.
        dlg.OnTimerTick();
        dlg.OnTimerTick();
        EXPECT_EQ(Text(d, D::IDC_CURRENT), "5");
        dlg.OnTimerTick();
        d.Click(D::IDC_STOP);
        EXPECT_FALSE(dlg.Animating());
        // Forward without Repeat stops at the end.
        d.Click(D::IDC_REPEAT);
        d.Click(D::IDC_FORWARD);
        dlg.OnTimerTick();
        // The tick before showed record 5. This one finds no record after it and, with Repeat now
        // off, ends the animation without calling the callback.
        dlg.OnTimerTick();
        EXPECT_FALSE(dlg.Animating());
        d.Click(platform::IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(shown, (std::vector<int>{0, 4, 3, 4}));
}

TEST_F(PlaybackDlgTest, ControlStatesWhileRunningAndAnimating)
{
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        // Record 3 of 5 has neighbours on both sides, so no button is off because of the position.
        const auto idle = States(d);
        for (const int id : {D::IDC_CURRENT, D::IDC_FIRST, D::IDC_NEXT, D::IDC_DELAY, D::IDC_REPEAT,
                             D::IDC_FORWARD, D::IDC_REVERSE, int(platform::IDOK)})
            EXPECT_TRUE(idle.at(id)) << id;
        EXPECT_FALSE(idle.at(D::IDC_STOP));

        d.Click(D::IDC_FORWARD);
        const auto animating = States(d);
        // Even OK and Cancel are off while animating, so a script has to press Stop before it can
        // close the dialog.
        for (const auto& [id, enabled] : animating)
            EXPECT_EQ(enabled, id == D::IDC_STOP) << id;
        d.Click(D::IDC_STOP);
        // No tick came in between, so the record is still 3 and the whole map must be the same as
        // before.
        EXPECT_EQ(States(d), idle);
        d.Click(platform::IDCANCEL);
    });
    dlg.DoModal();

    CPlaybackDlg running;
    running.Total = 5;
    running.Running = 1;
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        // With Running set, no current record is shown although the total is, and just the two
        // closing buttons work.
        EXPECT_EQ(Text(d, D::IDC_CURRENT), "");
        EXPECT_EQ(Text(d, D::IDC_TOTAL), "5");
        for (const auto& [id, enabled] : States(d))
            EXPECT_EQ(enabled, id == platform::IDOK || id == platform::IDCANCEL) << id;
        d.Click(platform::IDCANCEL);
    });
    running.DoModal();
}

TEST_F(PlaybackDlgTest, OkStoresDelayRepeatAndThePosition)
{
    CWindowPos position;
    dlg.WindowPosition = &position;
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        prompts.Answer(platform::IDOK, "10 and 10000");
        d.Control<QLineEdit>(D::IDC_DELAY)->setText("5");
        d.Click(platform::IDOK);
        // A delay of 5 is below the minimum of 10, so OK reports the range and keeps the dialog
        // open with nothing lost; 250 then passes.
        EXPECT_TRUE(d.IsOpen());
        d.Control<QLineEdit>(D::IDC_DELAY)->setText("250");
        d.Click(D::IDC_REPEAT);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.Delay, 250);
    EXPECT_EQ(dlg.Repeat, 1);
    // The dialog writes through the WindowPosition pointer, so the object has to outlive DoModal.
    // An x of -1 would mean that no position was stored.
    EXPECT_NE(position.x, -1);
}

} // namespace
} // namespace korvel::test
