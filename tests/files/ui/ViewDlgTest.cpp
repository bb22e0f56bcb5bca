/*
 * Drives the file browsing dialog through its controls and its timer handler, and compares its
 * position, its edits and the requests it makes of an engine that logs them. A test sets the file,
 * settings and start position first; Run then opens the modal dialog and hands it to the test's
 * script. Animation steps treat the whole file as one sequence of records, while the step buttons
 * stay within their own row. Positions are written acquisition/record and count from 1, whereas
 * the logged requests count from 0.
 */
#include "files/ui/ViewDlg.h"

#include "core/WindowPos.h"
#include "platform/Messages.h"
#include "platform/ui/SpinButton.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::test {
namespace {

using D = CViewDlg;
using platform::IDCANCEL;
using platform::IDOK;

// The controls whose enabled state is compared. Lists of states built from it share its order, so
// equal indexes mean the same control. The count fields and the file line are not in it.
constexpr int kAllControls[] = {D::IDC_ACQUISITION,
                                D::IDC_ACQUISITION_SPIN,
                                D::IDC_FIRST_ACQUISITION,
                                D::IDC_PREVIOUS_ACQUISITION,
                                D::IDC_NEXT_ACQUISITION,
                                D::IDC_LAST_ACQUISITION,
                                D::IDC_RECORD,
                                D::IDC_RECORD_SPIN,
                                D::IDC_FIRST_RECORD,
                                D::IDC_PREVIOUS_RECORD,
                                D::IDC_NEXT_RECORD,
                                D::IDC_LAST_RECORD,
                                D::IDC_DELAY,
                                D::IDC_DELAY_SPIN,
                                D::IDC_REPEAT,
                                D::IDC_INCREMENT,
                                D::IDC_INCREMENT_SPIN,
                                D::IDC_FORWARD,
                                D::IDC_REVERSE,
                                D::IDC_STOP,
                                IDOK,
                                IDCANCEL};

std::string Text(platform::Dialog& d, int id)
{
    return d.Control<QLineEdit>(id)->text().toStdString();
}

// Replaces the whole text in one change, unlike real keystrokes: "100002" arrives at once, without
// passing through 1, 10 and 100. A cleared edit therefore has to be typed as a separate "".
void Type(platform::Dialog& d, int id, const char* text)
{
    d.Control<QLineEdit>(id)->setText(text);
}

// What the dialog asked of the engine: "L a r" loads (0-based), "S r" shows.
class ViewDlgTest : public ::testing::Test
{
protected:
    ViewDlgTest()
    {
        // A load is asked for when the acquisition changes, a show when only the record does: from
        // 1/1, a move to 2/2 logs "L 1 1" and a move to 1/2 logs "S 1". A test that moves must use
        // the path checked here, so those with another path stay where they are.
        dlg.SetEngine(
            [this](const std::string& path, std::int64_t a, std::int64_t r) {
                EXPECT_EQ(path, "/data/run.kvb");
                asked.push_back("L " + std::to_string(a) + " " + std::to_string(r));
            },
            [this](std::int64_t r) { asked.push_back("S " + std::to_string(r)); });
    }
    // Records per acquisition come first here, although positions put the acquisition first:
    // File(4, 3) is 3 acquisitions of 4 records.
    void File(std::int64_t records, std::int64_t acquisitions)
    {
        dlg.SetFile("/data/run.kvb", records, acquisitions);
    }
    // Runs the dialog with drive and closes it with Cancel when drive left it open.
    void Run(std::function<void(platform::Dialog&)> drive)
    {
        // The script runs inside DoModal, so what it captures by reference is still alive. A
        // failed ASSERT returns from drive alone, and the Cancel below still ends the dialog.
        prompts.Dialog(D::IDD, [&, drive](platform::Dialog& d) {
            drive(d);
            if (d.IsOpen())
                d.Click(IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_TRUE(prompts.Done());
    }
    std::string Position() const
    {
        return std::to_string(dlg.CurrentAcquisition()) + "/" + std::to_string(dlg.CurrentRecord());
    }

    ScriptedPrompts prompts;
    LogCapture log;
    CViewDlg dlg;
    std::vector<std::string> asked;
};

struct StepCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters and digits, as
    // GoogleTest requires.
    const char* name;
    bool forward;
    bool repeat;
    int increment;
    int startAcquisition;
    int startRecord;
    std::vector<std::string> positions; // after each tick; "stop" when the animation ended
    // The requests expected over the whole run. A tick that ends the animation or lands on the
    // same position adds none, so this can be shorter than positions.
    std::vector<std::string> asked;
};

class ViewDlgStepTest : public ViewDlgTest, public ::testing::WithParamInterface<StepCase>
{
};

// A file of 3 acquisitions of 4 records.
TEST_P(ViewDlgStepTest, TicksStepThroughAcquisitionsAndRecords)
{
    const StepCase& c = GetParam();
    File(4, 3);
    dlg.SetViewSettings(c.repeat, 200, c.increment);
    dlg.SetStartPosition(c.startAcquisition, c.startRecord);
    Run([&](platform::Dialog& d) {
        d.Click(c.forward ? D::IDC_FORWARD : D::IDC_REVERSE);
        ASSERT_TRUE(dlg.Animating());
        EXPECT_EQ(dlg.Forward(), c.forward);
        for (const std::string& expected : c.positions) {
            // Ticks are called directly, so a step does not have to wait for the 200 ms delay.
            dlg.OnTimer();
            EXPECT_EQ(dlg.Animating() ? Position() : "stop", expected);
            if (dlg.Animating()) {
                // The edits must follow the position, not just the getters.
                EXPECT_EQ(Text(d, D::IDC_ACQUISITION) + "/" + Text(d, D::IDC_RECORD), expected);
            }
        }
        // Ends the animation in the cases whose ticks leave it running.
        d.Click(D::IDC_STOP);
    });
    EXPECT_EQ(asked, c.asked);
}

// With 4 records per acquisition, position a/r has the index (a - 1) * 4 + (r - 1), from 0 to 11.
// Forward by 5 from 1/1 goes 0, 5, 10, which is 2/2 and 3/3; the next index, 15, is past the end
// and stops, or with repeat wraps to 15 - 12 = 3, which is 1/4. Backward from 0 wraps to 11, or
// 3/4. An increment of 12 leads from 6 to 18 and back to 6, so nothing is asked of the engine.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewDlgStepTest,
    ::testing::Values(
        StepCase{
            "ForwardByFiveStopsPastTheEnd", true, false, 5, 1, 1, {"2/2", "3/3", "stop"}, {"L 1 1", "L 2 2"}},
        StepCase{"ForwardByFiveWithRepeatWraps",
                 true,
                 true,
                 5,
                 1,
                 1,
                 {"2/2", "3/3", "1/4"},
                 {"L 1 1", "L 2 2", "L 0 3"}},
        StepCase{"BackwardWithRepeatFromTheStartShowsTheLastRecord",
                 false,
                 true,
                 1,
                 1,
                 1,
                 {"3/4", "3/3"},
                 {"L 2 3", "S 2"}},
        StepCase{"BackwardStopsBeforeTheStart", false, false, 1, 1, 2, {"1/1", "stop"}, {"S 0"}},
        StepCase{"AnIncrementOfTheTotalKeepsTheRecord", true, true, 12, 2, 3, {"2/3", "2/3"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewDlgTest, OutOfRangeEntriesAreRefusedWithTheirCountAndRestored)
{
    File(4, 3);
    dlg.SetStartPosition(2, 3);
    Run([&](platform::Dialog& d) {
        struct Entry
        {
            int edit;
            const char* typed;
            const char* count;
            const char* kept;
        };
        // Each row tries a value just outside 1 to 3 for acquisitions or 1 to 4 for records, and
        // the last one a text that is no number. The message differs only in the count.
        for (const Entry& e : {Entry{D::IDC_ACQUISITION, "0", "3", "2"},
                               Entry{D::IDC_ACQUISITION, "4", "3", "2"}, Entry{D::IDC_RECORD, "0", "4", "3"},
                               Entry{D::IDC_RECORD, "5", "4", "3"}, Entry{D::IDC_RECORD, "x", "4", "3"}}) {
            // Queued before the typing, because the message opens while the edit's text is being
            // set.
            prompts.Answer(IDOK, std::string("Invalid record number.\nPlease enter a value between 1 and ") +
                                     e.count);
            Type(d, e.edit, e.typed);
            EXPECT_EQ(Text(d, e.edit), e.kept) << e.typed;
        }
        // An edit being cleared waits for the number.
        Type(d, D::IDC_RECORD, "");
        Type(d, D::IDC_RECORD, "4");
        Type(d, D::IDC_ACQUISITION, "3");
    });
    // Neither the refused entries, their restored values nor the cleared edit reached the engine.
    // Changing the acquisition keeps the record, hence "L 2 3" after record 4.
    EXPECT_EQ(asked, (std::vector<std::string>{"S 3", "L 2 3"}));
}

TEST_F(ViewDlgTest, StepButtonsMoveWithinTheirRowAndTheEndsGiveOkTheDefault)
{
    File(4, 3);
    Run([&](platform::Dialog& d) {
        auto* ok = d.Control<QPushButton>(IDOK);
        auto* next = d.Control<QPushButton>(D::IDC_NEXT_RECORD);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_FALSE(d.Item(D::IDC_FIRST_RECORD)->isEnabled());
        EXPECT_FALSE(d.Item(D::IDC_PREVIOUS_ACQUISITION)->isEnabled());
        d.Click(D::IDC_NEXT_RECORD);
        EXPECT_TRUE(next->isDefault());
        EXPECT_FALSE(ok->isDefault());
        d.Click(D::IDC_NEXT_RECORD);
        d.Click(D::IDC_NEXT_RECORD);
        EXPECT_EQ(Text(d, D::IDC_RECORD), "4");
        // The third click reaches record 4 and disables Next, so the default moves back to OK
        // rather than staying on a button that cannot respond to Enter.
        EXPECT_TRUE(ok->isDefault()) << "the last record";
        EXPECT_FALSE(next->isDefault());
        EXPECT_FALSE(d.Item(D::IDC_NEXT_RECORD)->isEnabled());
        EXPECT_FALSE(d.Item(D::IDC_LAST_RECORD)->isEnabled());
        d.Click(D::IDC_NEXT_RECORD); // disabled at the end: nothing
        d.Click(D::IDC_LAST_ACQUISITION);
        d.Click(D::IDC_PREVIOUS_ACQUISITION);
        d.Click(D::IDC_FIRST_RECORD);
        // Already at the first record, so this asks nothing and does not go back into acquisition
        // 1.
        d.Click(D::IDC_PREVIOUS_RECORD);
        EXPECT_EQ(Position(), "2/1");
        // The spins step their edits, which load and show as typing does.
        d.Control<platform::SpinButton>(D::IDC_ACQUISITION_SPIN)->Step(+1);
        d.Control<platform::SpinButton>(D::IDC_RECORD_SPIN)->Step(+1);
        EXPECT_EQ(Position(), "3/2");
    });
    // The disabled clicks left no entry. Moves between acquisitions keep the record, as "L 2 3"
    // and "L 1 3" show, and so does the spin, with "L 2 0".
    EXPECT_EQ(asked,
              (std::vector<std::string>{"S 1", "S 2", "S 3", "L 2 3", "L 1 3", "S 0", "L 2 0", "S 1"}));
}

struct StateCase
{
    int records;
    int acquisitions;
    int acquisition;
    int record;
    bool repeat;
    bool forward;
    bool reverse;
};

TEST_F(ViewDlgTest, ForwardAndReverseAreEnabledWhenAStepIsPossible)
{
    // A step is possible if a record lies in that direction anywhere in the file, or if repeat is
    // on and there is more than one record in all. At 1/4 of 4x3, the index is 3 of 0 to 11, so
    // both directions are open although the record is the last of its acquisition. At 3/4, index
    // 11, only Reverse is.
    const StateCase cases[] = {
        {1, 1, 1, 1, false, false, false}, {1, 1, 1, 1, true, false, false}, {4, 1, 1, 1, false, true, false},
        {4, 1, 1, 4, false, false, true},  {4, 1, 1, 1, true, true, true},   {1, 3, 3, 1, false, false, true},
        {1, 3, 1, 1, true, true, true},    {4, 3, 1, 4, false, true, true},  {4, 3, 3, 4, false, false, true},
    };
    for (const StateCase& c : cases) {
        // A new dialog for each case, so no state carries over. It needs no engine, as the script
        // only looks and cancels.
        CViewDlg view;
        view.SetFile("f.kvb", c.records, c.acquisitions);
        view.SetStartPosition(c.acquisition, c.record);
        view.SetViewSettings(c.repeat, 200, 1);
        prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
            const std::string where = std::to_string(c.records) + "x" + std::to_string(c.acquisitions) +
                                      " at " + std::to_string(c.acquisition) + "/" +
                                      std::to_string(c.record) + (c.repeat ? " repeat" : "");
            EXPECT_EQ(d.Item(D::IDC_FORWARD)->isEnabled(), c.forward) << where;
            EXPECT_EQ(d.Item(D::IDC_REVERSE)->isEnabled(), c.reverse) << where;
            if (c.records == 1 && c.acquisitions == 1 && !c.repeat) {
                // One acquisition of one record: only OK and Cancel.
                for (const int id : kAllControls)
                    EXPECT_EQ(d.Item(id)->isEnabled(), id == IDOK || id == IDCANCEL) << id;
            }
            d.Click(IDCANCEL);
        });
        view.DoModal();
    }
    EXPECT_TRUE(prompts.Done());
}

TEST_F(ViewDlgTest, AnimatingLeavesOnlyStopAndStopRestoresTheControls)
{
    File(4, 3);
    Run([&](platform::Dialog& d) {
        EXPECT_EQ(Text(d, D::IDC_ACQUISITION_COUNT), "3");
        EXPECT_EQ(Text(d, D::IDC_RECORD_COUNT), "4");
        // No test code has set the view settings here, so these are the dialog's own defaults.
        EXPECT_EQ(Text(d, D::IDC_DELAY), "200");
        EXPECT_EQ(Text(d, D::IDC_INCREMENT), "1");
        std::vector<bool> idle;
        for (const int id : kAllControls)
            idle.push_back(d.Item(id)->isEnabled());
        d.Click(D::IDC_FORWARD);
        for (const int id : kAllControls)
            EXPECT_EQ(d.Item(id)->isEnabled(), id == D::IDC_STOP) << id;
        // Repeat can be switched on while idle, and then Reverse at 1/1 becomes possible.
        d.Click(D::IDC_STOP);
        EXPECT_FALSE(dlg.Animating());
        std::vector<bool> after;
        for (const int id : kAllControls)
            after.push_back(d.Item(id)->isEnabled());
        EXPECT_EQ(after, idle);
        // At 1/1 without repeat nothing lies before the position. Repeat lets Reverse wrap to 3/4.
        EXPECT_FALSE(d.Item(D::IDC_REVERSE)->isEnabled());
        d.Click(D::IDC_REPEAT);
        EXPECT_TRUE(d.Item(D::IDC_REVERSE)->isEnabled());
    });
}

TEST_F(ViewDlgTest, TheStartAnimatingFlagStepsForwardAtOnce)
{
    File(4, 3);
    dlg.SetStartAnimating(true);
    Run([&](platform::Dialog&) {
        // The animation need not be running yet when the script starts, so events are pumped until
        // it is.
        EXPECT_TRUE(platform::PumpUntil([&] { return dlg.Animating(); }, 2000));
        EXPECT_TRUE(dlg.Forward());
        dlg.OnTimer();
        EXPECT_EQ(Position(), "1/2");
    });
    EXPECT_EQ(asked, std::vector<std::string>{"S 1"});
}

TEST_F(ViewDlgTest, ARecordPastTheFieldLimitIsShownButFailsTheChecksOfForwardReverseAndOk)
{
    File(100005, 1);
    Run([&](platform::Dialog& d) {
        d.Click(D::IDC_LAST_RECORD);
        EXPECT_EQ(Text(d, D::IDC_RECORD), "100005");
        // 100002 lies between the ends of the 100005 records, so both Forward and Reverse are
        // enabled and their clicks get as far as the check. At the last record Forward would be
        // disabled.
        Type(d, D::IDC_RECORD, "100002");
        // The elements of a braced list in a range-for must share one type, hence the cast.
        for (const int id : {D::IDC_FORWARD, D::IDC_REVERSE, int(IDOK)}) {
            prompts.Answer(IDOK, "between 1 and 100000");
            d.Click(id);
            EXPECT_TRUE(d.IsOpen()) << id;
            EXPECT_FALSE(dlg.Animating()) << id;
        }
        // Cancel closes without the range check, even with 100002 still in the edit.
        d.Click(IDCANCEL);
        EXPECT_FALSE(d.IsOpen());
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"S 100004", "S 100001"}));
}

TEST_F(ViewDlgTest, ALongStreamedFileCountsItsRecordsIn64Bits)
{
    // 65536 x 65536 records: 2^32, a total that wraps to 0 in 32 bits.
    File(65536, 65536);
    dlg.SetViewSettings(true, 200, 1);
    Run([&](platform::Dialog& d) {
        EXPECT_EQ(Text(d, D::IDC_ACQUISITION_COUNT), "65536");
        EXPECT_EQ(dlg.RecordTotal(), std::int64_t{1} << 32);
        // With repeat, one step back from index 0 wraps to 2^32 - 1, which is 65535 * 65536 +
        // 65535, so both numbers of the load are 65535. One step forward from there wraps to 0.
        d.Click(D::IDC_REVERSE);
        dlg.OnTimer();
        EXPECT_EQ(Position(), "65536/65536");
        // Forward is disabled while the animation runs, so it has to be stopped before the
        // direction can change.
        d.Click(D::IDC_STOP);
        d.Click(D::IDC_FORWARD);
        dlg.OnTimer();
        EXPECT_EQ(Position(), "1/1");
        d.Click(D::IDC_STOP);
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"L 65535 65535", "L 0 0"}));
}

TEST_F(ViewDlgTest, OkTakesTheViewSettingsAndThePositionCancelKeepsBoth)
{
    File(4, 3);
    dlg.SetViewSettings(false, 300, 2);
    CWindowPos position;
    dlg.SetWindowPosition(&position);
    // Queued directly instead of through Run, which drops DoModal's result.
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        Type(d, D::IDC_DELAY, "0");
        // Queued only after the 0 was typed: the delay is checked on OK, while the acquisition and
        // record edits are checked as they change.
        prompts.Answer(IDOK, "between 1 and 10000");
        d.Click(IDOK);
        EXPECT_TRUE(d.IsOpen());
        Type(d, D::IDC_DELAY, "450");
        Type(d, D::IDC_INCREMENT, "7");
        d.Click(D::IDC_REPEAT);
        d.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.Repeat());
    EXPECT_EQ(dlg.Delay_ms(), 450);
    EXPECT_EQ(dlg.Increment_records(), 7);
    // An unset window position has x at -1, as the cancelled dialog below shows, so any other
    // value means that OK stored one.
    EXPECT_NE(position.x, -1);

    CViewDlg cancelled;
    cancelled.SetFile("f.kvb", 4, 3);
    cancelled.SetViewSettings(false, 300, 2);
    CWindowPos untouched;
    cancelled.SetWindowPosition(&untouched);
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        Type(d, D::IDC_DELAY, "450");
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.Delay_ms(), 300);
    EXPECT_EQ(untouched.x, -1);
    EXPECT_TRUE(prompts.Done());
}

TEST_F(ViewDlgTest, TheFileLineShortensThePathInTheMiddleAndTipsShowItWhole)
{
    // 218 characters, long enough to force the shortening. The ends that must survive are
    // "/data/", 6 characters, and "capture.kvb", 11 characters.
    const std::string path = "/data/" + std::string(200, 'd') + "/capture.kvb";
    dlg.SetFile(path, 4, 3);
    Run([&](platform::Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Browse File");
        auto* file = d.Control<QLabel>(D::IDC_FILE);
        const std::string shown = file->text().toStdString();
        EXPECT_LT(shown.size(), path.size());
        EXPECT_EQ(shown.substr(0, 6), "/data/");
        EXPECT_EQ(shown.substr(shown.size() - 11), "capture.kvb");
        EXPECT_EQ(file->toolTip().toStdString(), path);
        EXPECT_EQ(d.Item(D::IDC_NEXT_ACQUISITION)->toolTip().toStdString(),
                  "Display next acquisition in file");
        // The space at the end belongs to the tip's text.
        EXPECT_EQ(d.Item(D::IDC_ACQUISITION)->toolTip().toStdString(),
                  "Enter acquisition from file to display ");
        EXPECT_TRUE(d.Item(D::IDC_INCREMENT)->toolTip().isEmpty());
    });
}

} // namespace
} // namespace korvel::test
