#include "CanvasFixture.h"

#include "display/ui/CanvasWidget.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace canvas_test {
namespace {

// Mouse events as the window system delivers them to the widget.
void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::KeyboardModifiers keys = {})
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, held, keys);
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
    Press(w, p);
    Release(w, p);
    Send(w, QEvent::MouseButtonDblClick, p);
    Release(w, p);
}

class PostingHost : public FakeHost
{
public:
    void PostCommand(std::uint32_t id) override { posted.push_back(id); }
    void ShowRecord(int record) override { shown.push_back(record); }
    std::vector<std::uint32_t> posted;
    std::vector<int> shown;
};

// The canvas in its real window, over a frame of an 8192-sample capture at 1 MHz (8.192 ms) with
// a 1 ms visible span.
class CanvasMouseTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        canvas.SetHost(&posting);
        widget = std::make_unique<CCanvasWidget>(canvas);
        widget->resize(kClientWidth, kClientHeight);
        widget->show();
        QCoreApplication::processEvents();
        buffer = MakeBuffer(4, 8192, records, 1e6, [](int, int, std::uint32_t) { return 32768; });
        canvas.UpdateHorizontalSpan(true);
        Redraw();
    }
    void TearDown() override
    {
        widget.reset();
        CanvasTest::TearDown();
    }
    void Redraw() { Draw({buffer.get()}); }
    QPoint Centre(int region) const { return canvas.GetHotRegion(region).rect.ToQRect().center(); }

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
    EXPECT_EQ(canvas.HotKind(), 1);
    EXPECT_EQ(widget->cursor().shape(), Qt::SizeVerCursor);
    Move(widget.get(), start + QPoint(0, 40));
    Release(widget.get(), start + QPoint(0, 40), {});
    EXPECT_EQ(canvas.HotKind(), 0);
    EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);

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
    const double percentPerPixel = 1e-4 / L.division * 100.0 / 8.192e-3;

    struct Case
    {
        Qt::KeyboardModifiers keys;
        double cursor0, cursor1;
    } cases[] = {{{}, 2.0 + 10 * percentPerPixel, 8.0},
                 {Qt::ControlModifier, 2.0 + 10 * percentPerPixel, 8.0 + 10 * percentPerPixel}};
    for (const Case& k : cases) {
        c.CursorOffsetsPercent[0] = 2.0;
        c.CursorOffsetsPercent[1] = 8.0;
        Redraw();
        ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotPlotCursor).visible);
        const QPoint start = Centre(CCanvas::HotPlotCursor);
        Press(widget.get(), start, k.keys);
        EXPECT_EQ(widget->cursor().shape(), Qt::SizeHorCursor);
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
    EXPECT_NEAR(canvas.HorzPosition(), 2e-3 - 1e-4, 1e-12);
    canvas.SetHorizontalPosition(3e-4);
    Move(widget.get(), start + QPoint(L.division * 5, 0));
    EXPECT_EQ(canvas.HorzPosition(), 0.0);
    Release(widget.get(), start, {});
}

TEST_F(CanvasMouseTest, ScrollCodesMoveTheWindowWithinTheRecord)
{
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
        posting.posted.clear();
        Move(widget.get(), Centre(k.region));
        DoubleClick(widget.get(), Centre(k.region));
        ASSERT_FALSE(posting.posted.empty()) << k.region;
        EXPECT_EQ(posting.posted.back(), k.command);
    }
}

TEST_F(CanvasMouseTest, HoverNamesTheLabelledChannelAndCutsLongTexts)
{
    CConfig::Instance().GetTrace(0)->Label = std::string(100, 'x');
    Redraw();
    canvas.OnMouseMove(0, Centre(CCanvas::HotChannelMarker));
    const std::string text = canvas.HoverText();
    EXPECT_EQ(text.size(), 80u);
    EXPECT_NE(text.find("[ x"), std::string::npos);
    canvas.OnMouseMove(0, QPoint(1, 1));
    EXPECT_TRUE(canvas.HoverText().empty());
}

TEST_F(CanvasMouseTest, AClickOnTheTrackBesideTheWindowPagesAtReleaseAndInsideDoesNothing)
{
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
    EXPECT_NEAR(canvas.HorzPosition(), 2e-3, 1e-12);
    EXPECT_EQ(canvas.HotKind(), 0);

    // Ctrl+Shift on the plot sets the expansion point without a drag.
    const CCanvas::Layout L = canvas.GetLayout();
    Press(widget.get(), QPoint(L.plotLeft + L.plotWidth / 4, L.plotTop + 5),
          Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(canvas.HotKind(), 0);
    EXPECT_DOUBLE_EQ(CConfig::Instance().ScopeExpansionPosFraction,
                     static_cast<double>(L.plotWidth / 4) / L.plotWidth);
}

} // namespace
} // namespace canvas_test
