/*
 * Runs the canvas inside a real Qt widget and checks what mouse input does to it. Synthetic events
 * go to the widget, which passes them to the canvas; the canvas then changes the shared CConfig
 * settings or its own horizontal position, and calls a host that merely records what it was asked.
 * The tests read back those settings, the kind of drag in progress, the cursor shape and the
 * recorded calls. Hot regions come from the last drawing, so a test that changes a setting redraws
 * before it takes coordinates from them.
 */
#include "CanvasFixture.h"

#include "display/ui/CanvasWidget.h"

#include "core/NumberFormat.h"
#include "display/CanvasTip.h"
#include "tests/support/ManualClock.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>

namespace canvas_test {
namespace {

// Mouse events as the window system delivers them to the widget.
void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::KeyboardModifiers keys = {})
{
    // In Qt a move has no button that caused it, so the held left button shows in the second
    // argument alone. A release is the reverse: it names the left button but no longer lists it as
    // held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // A move therefore reports the left button as held even when no press came before it.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, held, keys);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and a test can check the effects on its next line.
    QCoreApplication::sendEvent(w, &event);
}
void Press(QWidget* w, QPoint p, Qt::KeyboardModifiers keys = {})
{
    Send(w, QEvent::MouseButtonPress, p, keys);
}
void Move(QWidget* w, QPoint p, Qt::KeyboardModifiers keys = {})
{
    Send(w, QEvent::MouseMove, p, keys);
}
void Release(QWidget* w, QPoint p, Qt::KeyboardModifiers keys = {})
{
    Send(w, QEvent::MouseButtonRelease, p, keys);
}
// A double-click as Qt delivers it: press, release, double-click, release.
void DoubleClick(QWidget* w, QPoint p)
{
    // The order matters: the canvas first sees a complete click, so whatever a press or release
    // does on the item happens before the double-click itself.
    Press(w, p);
    Release(w, p);
    Send(w, QEvent::MouseButtonDblClick, p);
    Release(w, p);
}

// Records the canvas's requests in the order they arrive and carries none of them out, so settings
// change in a test only through the canvas or the test itself. The lists grow until a test clears
// them.
class PostingHost : public FakeHost
{
public:
    void PostCommand(std::uint32_t id) override { posted.push_back(id); }
    void ShowRecord(int record) override { shown.push_back(record); }
    // The board is a zero-based index, or -1 for a change that concerns all boards; parts combines
    // ICanvasHost::Apply flags.
    void ApplyBoardSettings(int board, int parts) override { applied.emplace_back(board, parts); }
    void PostCanvasUpdate(std::uint32_t id) override { updates.push_back(id); }
    std::vector<std::uint32_t> posted;
    std::vector<int> shown;
    std::vector<std::pair<int, int>> applied;
    std::vector<std::uint32_t> updates;
};

// The canvas in its real window, over a frame of an 8192-sample capture at 1 MHz (8.192 ms) with
// a 1 ms visible span.
class CanvasMouseTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        // Replaces the host before the widget exists, so the requests caused by showing and
        // resizing it go to the recording host too.
        canvas.SetHost(&posting);
        widget = std::make_unique<CCanvasWidget>(canvas);
        widget->resize(kClientWidth, kClientHeight);
        widget->show();
        // Lets the pending show and resize events take effect before the first drawing, so the
        // layout the tests read is that of the shown window.
        QCoreApplication::processEvents();
        // The constant code 32768 lies at mid-scale, which gives a flat trace on its channel's
        // zero row and makes vertical shifts easy to measure.
        buffer = MakeBuffer(4, 8192, records, 1e6, [](int, int, std::uint32_t) { return 32768; });
        canvas.UpdateHorizontalSpan(true);
        Redraw();
    }
    void TearDown() override
    {
        // The widget was built on the canvas, so it goes before the base class tears its part
        // down.
        widget.reset();
        CanvasTest::TearDown();
    }
    void Redraw() { Draw({buffer.get()}); }
    // Gives a point in the layout of the last drawing; after a change of settings it is stale
    // until Redraw has run.
    QPoint Centre(int region) const { return canvas.GetHotRegion(region).rect.ToQRect().center(); }

    // Read when SetUp builds the buffer. A test that changes it later must build the buffer again.
    int records = 1;
    PostingHost posting;
    std::unique_ptr<CCanvasWidget> widget;
    std::unique_ptr<CCaptureBuffer> buffer;
};

TEST_F(CanvasMouseTest, DraggingAChannelMarkerMovesTheChannelAndShowsTheVerticalCursor)
{
    const CCanvas::Layout L = canvas.GetLayout();
    const CCanvas::Rect before = canvas.GetHotRegion(CCanvas::HotChannelMarker).rect;
    ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotChannelMarker).visible);
    const QPoint start = Centre(CCanvas::HotChannelMarker);
    Press(widget.get(), start, {});
    // HotKind names the drag in progress: 1 for this marker while the button is down, and 0 again
    // once it is released.
    EXPECT_EQ(canvas.HotKind(), 1);
    EXPECT_EQ(widget->cursor().shape(), Qt::SizeVerCursor);
    Move(widget.get(), start + QPoint(0, 40));
    Release(widget.get(), start + QPoint(0, 40), {});
    EXPECT_EQ(canvas.HotKind(), 0);
    EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);

    // The channel starts at fraction 0.5, cut to a whole row before the 40 pixels are added, and
    // the result is stored as a fraction of the plot height. With a height of 401 that is 200 + 40
    // = 240, stored as 240 / 401.
    const int position = static_cast<int>(L.plotHeight * 0.5) + 40;
    EXPECT_DOUBLE_EQ(CConfig::Instance().GetTrace(0)->VerticalPosFraction,
                     static_cast<double>(position) / L.plotHeight);
    Redraw();
    EXPECT_EQ(canvas.GetHotRegion(CCanvas::HotChannelMarker).rect.top, before.top + 40);
}

TEST_F(CanvasMouseTest, DragsOfTheCursorsAndThePanChangeTheirSettings)
{
    CConfig& c = CConfig::Instance();
    c.ShowCursors = true;
    c.CursorOffsetsPercent[0] = 2.0;
    c.CursorOffsetsPercent[1] = 8.0;
    Redraw();
    const CCanvas::Layout L = canvas.GetLayout();
    // A division is 0.1 ms and the cursors are stored in percent of the 8.192 ms record. With 50
    // pixels to a division, a pixel is 2 us or about 0.0244 %, so the 10-pixel drags below move a
    // cursor by about 0.244 %.
    const double percentPerPixel = 1e-4 / L.division * 100.0 / 8.192e-3;

    struct Case
    {
        Qt::KeyboardModifiers keys;
        double cursor0, cursor1;
    } cases[] = {{{}, 2.0 + 10 * percentPerPixel, 8.0},
                 {Qt::ControlModifier, 2.0 + 10 * percentPerPixel, 8.0 + 10 * percentPerPixel}};
    for (const Case& k : cases) {
        // The previous case has moved the cursors, so both offsets are restored and drawn again
        // before the region's centre is read.
        c.CursorOffsetsPercent[0] = 2.0;
        c.CursorOffsetsPercent[1] = 8.0;
        Redraw();
        ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotPlotCursor).visible);
        const QPoint start = Centre(CCanvas::HotPlotCursor);
        Press(widget.get(), start, k.keys);
        EXPECT_EQ(widget->cursor().shape(), Qt::SizeHorCursor);
        // The move carries no Ctrl even in the second case: whether one cursor or both follow is
        // settled at the press.
        Move(widget.get(), start + QPoint(10, 0));
        Release(widget.get(), start + QPoint(10, 0), k.keys);
        EXPECT_NEAR(c.CursorOffsetsPercent[0], k.cursor0, 1e-9);
        EXPECT_NEAR(c.CursorOffsetsPercent[1], k.cursor1, 1e-9);
    }

    // Pan on the plot background: dragging right moves the window left, never below 0.
    c.ShowCursors = false;
    canvas.SetHorizontalPosition(2e-3);
    Redraw();
    const QPoint start(L.plotLeft + 5, L.plotTop + 10);
    Press(widget.get(), start, {});
    ASSERT_EQ(canvas.HotKind(), 14);
    Move(widget.get(), start + QPoint(L.division, 0));
    // One division to the right shows the record 0.1 ms earlier, so 2 ms becomes 1.9 ms.
    EXPECT_NEAR(canvas.HorzPosition(), 2e-3 - 1e-4, 1e-12);
    // The position changes in mid-drag to show that a move works on the current position. The
    // pointer goes from one division to five, and those four divisions, 0.4 ms, exceed the 0.3 ms
    // left, so the result stops at 0. Counted from the 2 ms at the press it would be 1.5 ms.
    canvas.SetHorizontalPosition(3e-4);
    Move(widget.get(), start + QPoint(L.division * 5, 0));
    EXPECT_EQ(canvas.HorzPosition(), 0.0);
    Release(widget.get(), start, {});
}

TEST_F(CanvasMouseTest, ScrollCodesMoveTheWindowWithinTheRecord)
{
    // D is the length of the record and S that of the window, so the position ranges from 0 to D -
    // S.
    const double D = 8.192e-3, S = 1e-3;
    struct Case
    {
        double from;
        int code;
        double to;
    } cases[] = {{0.0, 32960, S},       {D - 1.5 * S, 32960, D - S}, {2.5 * S, 32961, 1.5 * S},
                 {0.5 * S, 32961, 0.0}, {0.0, 32962, S / 10},        {0.05 * S, 32963, 0.0},
                 {0.0, 33005, D - S},   {3 * S, 33006, 0.0}};
    for (const Case& k : cases) {
        canvas.SetHorizontalPosition(k.from);
        const int before = posting.refreshes.load();
        canvas.Scroll(k.code);
        EXPECT_NEAR(canvas.HorzPosition(), k.to, 1e-12) << k.code << " from " << k.from;
        // Each scroll that moves the window asks for exactly one redraw.
        EXPECT_EQ(posting.refreshes.load(), before + 1);
    }
    // At the end already: nothing changes and no redraw is asked.
    canvas.SetHorizontalPosition(D - S);
    const int before = posting.refreshes.load();
    canvas.Scroll(32960);
    EXPECT_EQ(canvas.HorzPosition(), D - S);
    EXPECT_EQ(posting.refreshes.load(), before);
}

TEST_F(CanvasMouseTest, DoubleClicksPostTheSettingsCommandOfTheItem)
{
    struct Case
    {
        int region;
        std::uint32_t command;
    } cases[] = {{CCanvas::HotChannelMarker, 32803}, {CCanvas::HotRecordCounter, 32787}};
    for (const Case& k : cases) {
        ASSERT_TRUE(canvas.GetHotRegion(k.region).visible) << k.region;
        // Emptied for each item, so that a command left over from the previous one cannot satisfy
        // the checks.
        posting.posted.clear();
        Move(widget.get(), Centre(k.region));
        DoubleClick(widget.get(), Centre(k.region));
        ASSERT_FALSE(posting.posted.empty()) << k.region;
        EXPECT_EQ(posting.posted.back(), k.command);
    }
}

TEST_F(CanvasMouseTest, HoverNamesTheLabelledChannelAndCutsLongTexts)
{
    // The label alone is longer than the limit, so the 80 characters checked below can only come
    // from cutting the text. The search for "[ x" shows that the label's start survives the cut.
    CConfig::Instance().GetTrace(0)->Label = std::string(100, 'x');
    Redraw();
    canvas.OnMouseMove(0, Centre(CCanvas::HotChannelMarker));
    const std::string text = canvas.HoverText();
    EXPECT_EQ(text.size(), 80u);
    EXPECT_NE(text.find("[ x"), std::string::npos);
    // No item lies in this corner, so the earlier text must be cleared and not linger.
    canvas.OnMouseMove(0, QPoint(1, 1));
    EXPECT_TRUE(canvas.HoverText().empty());
}

TEST_F(CanvasMouseTest, AClickOnTheTrackBesideTheWindowPagesAtReleaseAndInsideDoesNothing)
{
    // Starting at 3 ms keeps the window's mark clear of the left end of the track, which leaves
    // room for a click beside it. The assertion on window.left below guards this.
    canvas.SetHorizontalPosition(3e-3);
    Redraw();
    const CCanvas::Rect window = canvas.GetHotRegion(CCanvas::HotOverviewWindow).rect;
    const CCanvas::Rect track = canvas.GetHotRegion(CCanvas::HotRecordExtent).rect;
    ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotRecordExtent).visible);
    ASSERT_GT(window.left, track.left + 1);
    const QPoint left(track.left + 1, (track.top + track.bottom) / 2);
    Press(widget.get(), left);
    EXPECT_EQ(canvas.HotKind(), CCanvas::KindOverviewArrow);
    EXPECT_EQ(canvas.HorzPosition(), 3e-3); // nothing before the release
    Release(widget.get(), left);
    // One page is the visible span of 1 ms, so the window goes from 3 ms to 2 ms.
    EXPECT_NEAR(canvas.HorzPosition(), 2e-3, 1e-12);
    EXPECT_EQ(canvas.HotKind(), 0);

    // Ctrl+Shift on the plot sets the expansion point without a drag.
    const CCanvas::Layout L = canvas.GetLayout();
    Press(widget.get(), QPoint(L.plotLeft + L.plotWidth / 4, L.plotTop + 5),
          Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(canvas.HotKind(), 0);
    // The press lands on a whole pixel, so the quarter is an integer division: a plot 801 pixels
    // wide gives 200 / 801, not 0.25.
    EXPECT_DOUBLE_EQ(CConfig::Instance().ScopeExpansionPosFraction,
                     static_cast<double>(L.plotWidth / 4) / L.plotWidth);
}

// Marker 0 of board 0 (engine J) on channel A, at 0 V.
void SetMarker(CCanvas& canvas, int marker = 0, int source = 0, int levelPercent = 0, double volts = 0.0)
{
    canvas.SetTriggerLevelMarker(marker, source, 128, levelPercent, volts, 0);
}

TEST_F(CanvasMouseTest, DraggingATriggerLevelMarkerSetsTheLevelAndRequestsTheBoardNowOrAtRelease)
{
    CConfig& c = CConfig::Instance();
    for (const bool atRelease : {false, true}) {
        c.UpdateTriggerLevelOnLButtonUp = atRelease;
        // The first pass leaves a level and recorded calls behind; both are reset so that the
        // counts below belong to one drag.
        c.Boards[0].TriggerEngine[0].LevelPercent = 0.0;
        posting.applied.clear();
        posting.updates.clear();
        SetMarker(canvas);
        Redraw();
        const CCanvas::Rect hot = canvas.GetTriggerMarkerRect(0);
        ASSERT_GT(hot.Width(), 0);
        const QPoint start = hot.ToQRect().center();
        Press(widget.get(), start);
        ASSERT_EQ(canvas.HotKind(), CCanvas::KindTriggerLevel);
        EXPECT_EQ(widget->cursor().shape(), Qt::SizeVerCursor);
        // Rows grow downwards, so 12 pixels up means a positive level.
        const QPoint to = start - QPoint(0, 12);
        Move(widget.get(), to);

        const CCanvas::Layout L = canvas.GetLayout();
        // The level is measured from the channel's zero row to the pointer, not from where the
        // drag began, so the marker's exact centre does not matter.
        const int pixels = L.plotTop + static_cast<int>(L.plotHeight * 0.5) - to.y();
        // The distance becomes a whole code within -127 to 127, and the percentage is cut to an
        // integer as well: code 25 gives 2500 / 127 = 19 %.
        const int code =
            std::clamp(static_cast<int>(pixels * canvas.GetTriggerLevelMarker(0).codesPerPixel), -127, 127);
        // With code 0 the level would equal its starting value, and the check after it would pass
        // without any drag.
        ASSERT_NE(code, 0);
        EXPECT_EQ(c.Boards[0].TriggerEngine[0].LevelPercent, code * 100 / 127) << atRelease;
        // With the update put off to the release, the move still reports the change to the host,
        // but marked with ApplyHeld.
        const int held = atRelease ? ICanvasHost::ApplyHeld : 0;
        ASSERT_EQ(posting.applied.size(), 1u);
        EXPECT_EQ(posting.applied[0], std::make_pair(0, ICanvasHost::ApplyTrigger | held));
        EXPECT_EQ(posting.updates, std::vector<std::uint32_t>{32835});

        Release(widget.get(), to);
        EXPECT_EQ(canvas.HotKind(), 0);
        // Only a held level is applied again, with the request, at release.
        EXPECT_EQ(posting.applied.size(), atRelease ? 2u : 1u);
        // The second call has the trigger flag without ApplyHeld, which tells the host that the
        // level may now go to the board.
        if (atRelease)
            EXPECT_EQ(posting.applied[1], std::make_pair(0, static_cast<int>(ICanvasHost::ApplyTrigger)));
    }
}

TEST_F(CanvasMouseTest, HoveringAMarkerNamesItsLevelAndWithTwoBoardsItsBoard)
{
    SetMarker(canvas, 0, 0, 10, 0.25);
    Redraw();
    const QPoint at = canvas.GetTriggerMarkerRect(0).ToQRect().center();
    canvas.OnMouseMove(0, at);
    EXPECT_EQ(canvas.HoverText(), "Trig J = " + FormatSiValue(0.25, "V") + " (10%)");
    // Nothing is redrawn here: the text is made when the mouse moves, so the new board count shows
    // at once. Board 0 is named as Board 1.
    CConfig::Instance().BoardCount = 2;
    canvas.OnMouseMove(0, at);
    EXPECT_EQ(canvas.HoverText(), "Board 1 Trig J = " + FormatSiValue(0.25, "V") + " (10%)");
    // Its double-click opens the board's trigger settings.
    posting.posted.clear();
    DoubleClick(widget.get(), at);
    // The whole list is compared, so the two press and release pairs of the double-click must post
    // no command of their own.
    EXPECT_EQ(posting.posted, std::vector<std::uint32_t>{32835});
}

TEST_F(CanvasMouseTest, ChannelCursorDragsMoveOneCursorOrWithCtrlThePair)
{
    CConfig& c = CConfig::Instance();
    CChannelConfig& a = *c.GetTrace(0);
    a.ShowCursors = true;
    for (const bool pair : {false, true}) {
        // Offsets are fractions of the plot height from the channel's row and grow downwards, so
        // cursor 0 starts above the channel and cursor 1 below it.
        a.CursorOffsetsFraction[0] = -0.1;
        a.CursorOffsetsFraction[1] = 0.1;
        // A resize to the same size keeps the rows, so the second pass adds a pixel of height to
        // have the cursors the first pass moved put back at their offsets.
        canvas.OnSize(kClientWidth, kClientHeight + (pair ? 1 : 0)); // lays the rows out afresh
        Redraw();
        const CCanvas::Layout L = canvas.GetLayout();
        const int row = static_cast<int>(L.plotHeight * 0.5);
        const CCanvas::Rect before0 = canvas.GetHotRegion(CCanvas::HotChannelCursor).rect;
        const CCanvas::Rect before1 = canvas.GetHotRegion(CCanvas::HotChannelCursor + 1).rect;
        ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotChannelCursor).visible);
        const QPoint start(L.plotLeft + 3, (before0.top + before0.bottom) / 2);
        Press(widget.get(), start, pair ? Qt::ControlModifier : Qt::NoModifier);
        // Ctrl at the press selects kind 9, the pair, instead of kind 8. The move and the release
        // below come without Ctrl and the pair still follows.
        ASSERT_EQ(canvas.HotKind(), pair ? 9 : 8);
        EXPECT_EQ(widget->cursor().shape(), Qt::SizeVerCursor);
        Move(widget.get(), start + QPoint(0, 20));
        Release(widget.get(), start + QPoint(0, 20));

        // The dragged cursor goes to the pointer's row, here expressed as a distance from the
        // channel's row.
        const int moved = start.y() + 20 - L.plotTop - row;
        EXPECT_DOUBLE_EQ(a.CursorOffsetsFraction[0], static_cast<double>(moved) / L.plotHeight);
        // The pair moves by the distance cursor 0 really travelled, counted from its row after
        // cutting to whole pixels. With a height of 400 and a start at -40, a drag of 20 leaves it
        // at -20, or -0.05; cursor 1 stays at 40, or goes to 60 as part of the pair.
        const int change = moved - static_cast<int>(L.plotHeight * -0.1);
        const int other = static_cast<int>(L.plotHeight * 0.1) + (pair ? change : 0);
        EXPECT_NEAR(a.CursorOffsetsFraction[1] * L.plotHeight, other, 1e-9);
        Redraw();
        EXPECT_NEAR(canvas.GetHotRegion(CCanvas::HotChannelCursor).rect.top, before0.top + change, 1);
        EXPECT_NEAR(canvas.GetHotRegion(CCanvas::HotChannelCursor + 1).rect.top,
                    before1.top + (pair ? change : 0), 1);
    }
}

TEST_F(CanvasMouseTest, ShiftOnAChannelOffsetsItAndOnThePlotMovesACursor)
{
    CConfig& c = CConfig::Instance();
    CChannelConfig& a = *c.GetTrace(0);
    const CCanvas::Layout L = canvas.GetLayout();
    const int column = L.plotLeft + 200;
    // Fixes the starting point: the trace is one row high and lies on the row of code 32768, so
    // its later shift can be read from a single column.
    ASSERT_EQ(ColourRows(Frame(), L, column), std::vector<int>{Row(L, 32768)});

    // Shift + channel marker: the offset in volts, and board 0's trigger markers follow.
    const QPoint start = Centre(CCanvas::HotChannelMarker);
    Press(widget.get(), start, Qt::ShiftModifier);
    ASSERT_EQ(canvas.HotKind(), 20);
    EXPECT_EQ(widget->cursor().shape(), Qt::SizeVerCursor);
    Move(widget.get(), start + QPoint(0, 10), Qt::ShiftModifier);
    Release(widget.get(), start + QPoint(0, 10), Qt::ShiftModifier);
    // Dragging down lowers the offset by the volts those pixels stand for at 0.5 V per division:
    // with 50 pixels to a division, 10 pixels give -0.1 V.
    EXPECT_DOUBLE_EQ(a.VerticalOffset_volts, -0.5 * 10 / L.division);
    EXPECT_EQ(posting.updates, std::vector<std::uint32_t>{32835});
    Redraw();
    const std::vector<int> rows = ColourRows(Frame(), L, column);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0], Row(L, 32768) + 10, 1);

    // In the spectrum view the offset is in dB.
    c.ViewMode = 1;
    Redraw();
    const QPoint marker = Centre(CCanvas::HotChannelMarker);
    Press(widget.get(), marker, Qt::ShiftModifier);
    Move(widget.get(), marker + QPoint(0, -4), Qt::ShiftModifier);
    Release(widget.get(), marker + QPoint(0, -4), Qt::ShiftModifier);
    // Four pixels up give a positive offset, again in proportion to the pixels in a division but
    // on the dB scale.
    EXPECT_DOUBLE_EQ(a.VerticalOffset_db, 4 * a.DbPerDivision / L.division);
    // Back to the time view with no offset, so the trace returns to its zero row and the row
    // arithmetic below holds.
    c.ViewMode = 0;
    a.VerticalOffset_volts = 0.0;

    // Shift + plot away from the trace: one cursor of the channel with cursors moves there.
    a.ShowCursors = true;
    a.CursorOffsetsFraction[0] = -0.1;
    a.CursorOffsetsFraction[1] = 0.1;
    canvas.OnSize(kClientWidth, kClientHeight); // same size: the rows stay
    Redraw();
    const int row = static_cast<int>(L.plotHeight * 0.5);
    // The row of cursor 1. The press comes 5 pixels below it, which makes cursor 0, up at -0.1,
    // the farther of the two; that one moves and cursor 1 stays.
    const int l2 = L.plotTop + row + static_cast<int>(L.plotHeight * 0.1);
    Press(widget.get(), QPoint(column, l2 + 5), Qt::ShiftModifier);
    // The cursor is placed by the press itself and no drag starts.
    EXPECT_EQ(canvas.HotKind(), 0);
    EXPECT_DOUBLE_EQ(a.CursorOffsetsFraction[0],
                     static_cast<double>(l2 + 5 - row - L.plotTop) / L.plotHeight);
    EXPECT_DOUBLE_EQ(a.CursorOffsetsFraction[1], 0.1);
    Release(widget.get(), QPoint(column, l2 + 5), Qt::ShiftModifier);
}

TEST_F(CanvasMouseTest, DraggingTheSpectrumExpansionPointMovesItsFrequencyWithinTheSpectrum)
{
    CConfig& c = CConfig::Instance();
    c.ViewMode = 1;
    // A span within the 500 kHz spectrum of the 1 MHz capture, then one beyond it.
    for (const double hertzPerDivision : {20e3, 1e6}) {
        // Both passes start from the middle of the plot, as the first one leaves the point
        // elsewhere.
        c.HertzPerDivision = hertzPerDivision;
        c.SpectrumExpansionPosFraction = 0.5;
        canvas.UpdateHorizontalSpan(true);
        Redraw();
        const CCanvas::Layout L = canvas.GetLayout();
        ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotExpansionMark).visible);
        const QPoint start = Centre(CCanvas::HotExpansionMark);
        const QPoint end(L.plotLeft + L.plotWidth / 4, start.y());
        Press(widget.get(), start);
        ASSERT_EQ(canvas.HotKind(), 15);
        Move(widget.get(), end);
        Release(widget.get(), end);

        const double span = canvas.SpectrumSpan();
        // The point follows the pointer to a quarter of the plot unless that lies past 500 kHz,
        // the end of the spectrum. With a span of 10 MHz the quarter would be 2.5 MHz, so the
        // fraction stops at 500e3 / 10e6 = 0.05.
        const double f = std::min(static_cast<double>(end.x() - L.plotLeft) / L.plotWidth, 500e3 / span);
        EXPECT_DOUBLE_EQ(c.SpectrumExpansionPosFraction, f) << hertzPerDivision;
        // The frequency under the point is what a later change of span keeps in place.
        EXPECT_DOUBLE_EQ(canvas.SpectrumExpansionFreq(), f * span) << hertzPerDivision;
    }
    c.ViewMode = 0;
}

TEST_F(CanvasMouseTest, CtrlClicksMoveTheFartherHorizontalCursorThere)
{
    CConfig& c = CConfig::Instance();
    c.ShowCursors = true;
    const double D = 8.192e-3, S = 1e-3;
    for (const bool onTrack : {false, true}) {
        c.CursorOffsetsPercent[0] = 2.0;
        c.CursorOffsetsPercent[1] = 8.0;
        // With the window at the record's start, a time in the plot is also a time in the record,
        // and the percentage below needs no offset.
        canvas.SetHorizontalPosition(0.0);
        Redraw();
        const CCanvas::Layout L = canvas.GetLayout();
        const CCanvas::Rect track = canvas.GetHotRegion(CCanvas::HotRecordExtent).rect;
        // Both points are farther from the cursor at 2 % than from the one at 8 %: three quarters
        // of the window is 0.75 ms, about 9.16 % of the record, and the middle of the track is
        // about 50 %. So cursor 0 moves in both passes.
        const QPoint at = onTrack ? QPoint(track.left + track.Width() / 2, (track.top + track.bottom) / 2)
                                  : QPoint(L.plotLeft + L.plotWidth * 3 / 4, L.plotTop + 20);
        const double p = onTrack ? (at.x() - track.left) * 100.0 / track.Width()
                                 : ((at.x() - L.plotLeft) * S / L.plotWidth) * 100.0 / D;
        Press(widget.get(), at, Qt::ControlModifier);
        EXPECT_EQ(canvas.HotKind(), 0);
        Release(widget.get(), at, Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(c.CursorOffsetsPercent[0], p) << onTrack;
        EXPECT_DOUBLE_EQ(c.CursorOffsetsPercent[1], 8.0);
    }
}

TEST_F(CanvasMouseTest, TriggerPositionAndDelayDragsReachEveryBoard)
{
    CConfig& c = CConfig::Instance();
    c.PreTrigPercent = 10.0;
    c.TrigDelaySamples = 50;
    buffer->TriggerDelaySamples = 50; // the delay mark shows the capture's
    Redraw();
    const CCanvas::Layout L = canvas.GetLayout();
    ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotTriggerPosition).visible);
    QPoint start = Centre(CCanvas::HotTriggerPosition);
    canvas.OnMouseMove(0, start);
    EXPECT_EQ(canvas.HoverText(), "Trigger Position = 10 %");
    Press(widget.get(), start);
    ASSERT_EQ(canvas.HotKind(), 6);
    EXPECT_EQ(widget->cursor().shape(), Qt::SizeHorCursor);
    Move(widget.get(), start + QPoint(L.division, 0));
    Release(widget.get(), start + QPoint(L.division, 0));
    // One division, 0.1 ms, is added to the 10 % of 8.192 ms already there, which makes about
    // 11.22 %.
    const double percent = (1e-4 + 0.1 * 8.192e-3) * 100.0 / 8.192e-3;
    EXPECT_NEAR(c.PreTrigPercent, percent, 1e-9);
    EXPECT_NEAR(c.Boards[0].PreTrigPercent, percent, 1e-9);
    ASSERT_FALSE(posting.applied.empty());
    // Board -1 with ApplyAll asks for every board at once. Just the last call is checked, so the
    // drag may have made earlier ones.
    EXPECT_EQ(posting.applied.back(), std::make_pair(-1, static_cast<int>(ICanvasHost::ApplyAll)));

    // The delay: dragging right by a division shortens it by 100 samples, never below 0; left
    // lengthens it.
    Redraw();
    ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotTriggerDelay).visible);
    start = Centre(CCanvas::HotTriggerDelay);
    Press(widget.get(), start);
    ASSERT_EQ(canvas.HotKind(), 7);
    Move(widget.get(), start + QPoint(L.division, 0));
    // A division is 0.1 ms or 100 samples at 1 MHz, so 50 - 100 stops at 0.
    EXPECT_EQ(c.TrigDelaySamples, 0u);
    EXPECT_EQ(c.Boards[0].TrigDelaySamples, 0u);
    // The pointer goes from one division right of the start to one division left, and both count:
    // 0 + 200 = 200 samples. Measured from the press it would be 50 + 100 = 150, so each move
    // builds on the last position and the limited value.
    Move(widget.get(), start - QPoint(L.division, 0));
    EXPECT_EQ(c.TrigDelaySamples, 200u);
    EXPECT_EQ(c.Boards[0].TrigDelaySamples, 200u);
    Release(widget.get(), start);

    // A plugin holding the capture back displays nothing: the read-out still moves the trigger.
    posting.heldBack = true;
    Press(widget.get(), Centre(CCanvas::HotTriggerPosition));
    EXPECT_EQ(canvas.HotKind(), 6);
    Release(widget.get(), Centre(CCanvas::HotTriggerPosition));
    posting.heldBack = false;

    // With a capture displayed the read-out pans, and only when the record is longer than the
    // window.
    posting.displayed = true;
    Press(widget.get(), Centre(CCanvas::HotTriggerPosition));
    EXPECT_EQ(canvas.HotKind(), 14);
    Release(widget.get(), Centre(CCanvas::HotTriggerPosition));
    c.SecondsPerDivision = 1e-3; // 10 ms of window over 8.192 ms
    canvas.UpdateHorizontalSpan(false);
    Redraw();
    Press(widget.get(), Centre(CCanvas::HotTriggerPosition));
    // The whole record already fits in the window, so there is nothing to pan and the press starts
    // no drag.
    EXPECT_EQ(canvas.HotKind(), 0);
}

TEST_F(CanvasMouseTest, ScaleHoversOfTheFirstSixteenInputsGiveTheirRange)
{
    CConfig& c = CConfig::Instance();
    c.BoardCount = 5;
    c.ChannelCount = 20;
    c.RebuildTraceTable();
    // GetTrace can return null for an index without a channel, hence the check. Just the two
    // inputs on either side of the limit stay enabled.
    for (int i = 0; i < 80; ++i)
        if (CChannelConfig* ch = c.GetTrace(i))
            ch->Disabled = !(i == 15 || i == 16);
    Redraw();
    ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotChannelScale + 15).visible);
    ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotChannelScale + 16).visible);
    const CChannelConfig& ch16 = *c.GetTrace(15);
    canvas.OnMouseMove(0, Centre(CCanvas::HotChannelScale + 15));
    // Index 15 is the sixteenth input and is named with its one-based number.
    EXPECT_EQ(canvas.HoverText(), "Input Ch 16: Scale = " + VoltageText(ch16.VoltsPerDivision) +
                                      " / Div; Input range = " + VoltageText(4.0));
    canvas.OnMouseMove(0, Centre(CCanvas::HotChannelScale + 16));
    // The seventeenth input has no range added: its hover text is the region's own tip.
    EXPECT_EQ(canvas.HoverText(), canvas.GetHotTip(CCanvas::HotChannelScale + 16));
}

TEST_F(CanvasMouseTest, TheRecordCounterDoubleClickBrowsesACaptureOfTwoRecords)
{
    records = 2;
    // SetUp has already built a buffer with one record, so changing the count alone would have no
    // effect.
    buffer = MakeBuffer(4, 8192, records, 1e6, [](int, int, std::uint32_t) { return 32768; });
    posting.displayed = true;
    Redraw();
    const QPoint at = Centre(CCanvas::HotRecordCounter);
    Move(widget.get(), at);
    DoubleClick(widget.get(), at);
    ASSERT_FALSE(posting.posted.empty());
    // With one record and no displayed capture the same double-click ends in 32787; here it ends
    // in 32877.
    EXPECT_EQ(posting.posted.back(), 32877u);
}

TEST_F(CanvasMouseTest, CursorMarksOnTheBarMoveTheirCursorOrWithCtrlBoth)
{
    CConfig& c = CConfig::Instance();
    c.ShowCursors = true;
    for (const bool both : {false, true}) {
        c.CursorOffsetsPercent[0] = 20.0;
        c.CursorOffsetsPercent[1] = 60.0;
        Redraw();
        const CCanvas::Rect track = canvas.GetHotRegion(CCanvas::HotRecordExtent).rect;
        const CCanvas::Rect before = canvas.GetHotRegion(CCanvas::HotOverviewCursor).rect;
        ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotOverviewCursor).visible);
        const QPoint start = Centre(CCanvas::HotOverviewCursor);
        const Qt::KeyboardModifiers keys = both ? Qt::ControlModifier : Qt::NoModifier;
        Press(widget.get(), start, keys);
        ASSERT_EQ(canvas.HotKind(), both ? 11 : 10);
        EXPECT_EQ(widget->cursor().shape(), Qt::SizeHorCursor);
        Move(widget.get(), start + QPoint(10, 0), keys);
        Release(widget.get(), start + QPoint(10, 0), keys);
        // The track stands for the whole record, so a pixel is worth 100 / width percent: on a
        // track 800 pixels wide, 10 pixels move a cursor from 20 % to 21.25 %. This is coarser
        // than a drag in the plot, which spans just the window.
        const double delta = 10 * 100.0 / track.Width();
        EXPECT_DOUBLE_EQ(c.CursorOffsetsPercent[0], 20.0 + delta);
        EXPECT_DOUBLE_EQ(c.CursorOffsetsPercent[1], 60.0 + (both ? delta : 0.0));
        Redraw();
        EXPECT_NEAR(canvas.GetHotRegion(CCanvas::HotOverviewCursor).rect.left, before.left + 10, 1);
    }
}

TEST_F(CanvasMouseTest, ATrackClickPagesAtReleaseOnlyWhenTheAutoRepeatDidNotRun)
{
    // Set up before the press, so that the time the button has been held is measured on the clock
    // the test advances.
    korvel::test::ManualClock clock(1000);
    canvas.SetHorizontalPosition(5e-3);
    Redraw();
    const CCanvas::Rect track = canvas.GetHotRegion(CCanvas::HotRecordExtent).rect;
    const QPoint left(track.left + 1, (track.top + track.bottom) / 2);
    Press(widget.get(), left);
    ASSERT_EQ(canvas.HotKind(), CCanvas::KindOverviewArrow);
    clock.Advance(400);
    canvas.OnTimer(CCanvas::kTimer100ms);
    EXPECT_EQ(canvas.HorzPosition(), 5e-3); // the first step comes after 500 ms
    clock.Advance(100);
    canvas.OnTimer(CCanvas::kTimer100ms);
    const double repeated = canvas.HorzPosition();
    // Checks the direction of the repeated step, not its size; the position is kept to compare
    // with after the release.
    EXPECT_LT(repeated, 5e-3);
    Release(widget.get(), left);
    EXPECT_EQ(canvas.HorzPosition(), repeated); // no page of its own at release
    EXPECT_EQ(canvas.HotKind(), 0);
}

TEST_F(CanvasMouseTest, ItemsOfBoardsWithoutCommandsPostNothingOnADoubleClick)
{
    CConfig& c = CConfig::Instance();
    c.BoardCount = 10;
    c.ChannelCount = 40;
    c.RebuildTraceTable();
    c.GetTrace(36)->Disabled = false; // board 10's first channel
    // Moves the channel to a row of its own, away from the 0.5 at which channel A is drawn.
    c.GetTrace(36)->VerticalPosFraction = 0.25;
    canvas.SetTriggerLevelMarker(18, 36, 128, 0, 0.0, 0);
    canvas.OnSize(kClientWidth, kClientHeight + 1); // the new row
    Redraw();
    struct Case
    {
        QPoint at;
    } cases[] = {{canvas.GetTriggerMarkerRect(18).ToQRect().center()}, {Centre(36)}};
    for (const Case& k : cases) {
        posting.posted.clear();
        Move(widget.get(), k.at);
        DoubleClick(widget.get(), k.at);
        EXPECT_TRUE(posting.posted.empty()) << k.at.x() << "," << k.at.y();
    }
    // Without these two checks the test could pass for the wrong reason: clicks on items that were
    // never drawn would post nothing either.
    ASSERT_GT(canvas.GetTriggerMarkerRect(18).Width(), 0);
    ASSERT_TRUE(canvas.GetHotRegion(36).visible);
}
// The tooltip over an item with a text shows that text; over the plot it opens the point tip
// with the time of the point; in the meter view a row's description goes to the tip's time line.
TEST_F(CanvasMouseTest, TheTooltipShowsTheHoverTextElseThePointTipOrAMeterRowsDescription)
{
    // Plays a tooltip request as Qt makes one: the old tip is hidden, the pointer moves so that
    // the canvas knows the item under it, and then the help event is sent.
    auto ask = [&](QPoint p) {
        canvas.Tip().Hide();
        Move(widget.get(), p);
        QHelpEvent help(QEvent::ToolTip, p, widget->mapToGlobal(p));
        QCoreApplication::sendEvent(widget.get(), &help);
    };
    CConfig& c = CConfig::Instance();
    ask(Centre(CCanvas::HotChannelMarker));
    EXPECT_EQ(canvas.HoverText(), canvas.GetHotTip(CCanvas::HotChannelMarker));
    std::string text;
    EXPECT_TRUE(canvas.OnToolTipNeedText(Centre(CCanvas::HotChannelMarker), text));
    EXPECT_EQ(text, canvas.HoverText());
    EXPECT_TRUE(canvas.Tip().Line(32).empty()) << "an item's text is no point tip";

    const CCanvas::Layout L = canvas.GetLayout();
    const QPoint inPlot(L.plotLeft + 10, L.plotTop + 10);
    ask(inPlot);
    EXPECT_TRUE(canvas.HoverText().empty());
    // The time of the point is its distance from the plot's left edge plus the window's position:
    // at 0.1 ms per division and 50 pixels to a division, 10 pixels are 20 us.
    EXPECT_EQ(canvas.Tip().Line(32),
              FormatSiValue(10 * c.SecondsPerDivision / L.division + canvas.HorzPosition(), "s", true));

    c.ViewMode = 2;
    canvas.UpdateBackground();
    // The changed width forces a new layout, which gives the meter rows their places before a
    // region is looked up.
    canvas.OnSize(kClientWidth - 2, kClientHeight);
    Redraw();
    ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotMeterReadout).visible);
    ask(Centre(CCanvas::HotMeterReadout));
    EXPECT_TRUE(canvas.HoverText().empty());
    EXPECT_EQ(canvas.Tip().Line(32), canvas.GetHotTip(CCanvas::HotMeterReadout));
    // Rules out that the comparison above held merely because both texts were empty.
    EXPECT_FALSE(canvas.Tip().Line(32).empty());
}
} // namespace
} // namespace canvas_test
