/*
 * Right-clicks a canvas widget and checks which popup opens, what it offers and which command
 * follows. The click makes the widget ask its menu source for a popup, which goes to the installed
 * tracker instead of the screen; the tracker copies what it sees into shown and triggers the entry
 * named by choose, if one is set. The command ends in the dispatch callback, which notes it
 * together with the context channel. Tests set up the configuration, redraw so that the hot
 * regions match it, then click.
 */
#include "tests/display/CanvasFixture.h"

#include "core/Global.h"
#include "display/ui/CanvasWidget.h"
#include "mainwnd/MainMenu.h"
#include "platform/ui/CommandSet.h"
#include "platform/ui/PopupMenu.h"
#include "tests/support/LogCapture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>

using namespace canvas_test;

namespace {

// What the popup showed, read by the test's tracker.
struct Shown
{
    QString title;
    QString first;
    // Stays 0 when the popup has no default entry.
    std::uint32_t defaultId = 0;
    bool hasSaveAs = false;
    bool saveAsEnabled = false;
    QStringList references;
};

// The canvas in its window with the main window's context popups; right clicks open them through
// a tracker that reads the popup and chooses an entry by id.
class CanvasContextMenuTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        widget = std::make_unique<CCanvasWidget>(canvas, &window);
        widget->resize(kClientWidth, kClientHeight);
        window.resize(kClientWidth, kClientHeight);
        window.show();
        QCoreApplication::processEvents();
        // The context channel is read at the moment the command arrives, so a test can tell that
        // it was set before the command and not after.
        commands.SetDispatch([this](std::uint32_t id) {
            dispatched.emplace_back(id, CGlobal::Instance().ContextChannel.load());
        });
        widget->SetContextMenuSource(
            [this](int popup, QWidget* parent) {
                // Null plays the part of a popup that could not be built.
                return buildFails ? nullptr : BuildContextPopup(popup, commands, parent);
            },
            [this](std::uint32_t id) { commands.Execute(id); });
        platform::SetPopupTracker([this](QMenu& menu, const QPoint&) -> QAction* {
            // Cleared for each popup, so that no field keeps a value from an earlier one.
            shown = Shown{};
            shown.title = menu.title();
            const QList<QAction*> actions = menu.actions();
            shown.first = actions.isEmpty() ? QString() : actions.front()->text();
            shown.defaultId = menu.defaultAction() ? menu.defaultAction()->data().toUInt() : 0;
            for (QAction* action : actions)
                if (QMenu* sub = action->menu(); sub && action->text() == "Save as reference") {
                    shown.hasSaveAs = true;
                    shown.saveAsEnabled = action->isEnabled();
                    for (QAction* entry : sub->actions())
                        shown.references << entry->text();
                }
            ++tracked;
            // The search goes down into submenus, so it finds the reference entries as well, even
            // when the submenu that holds them is disabled.
            for (QAction* action : menu.findChildren<QAction*>())
                if (choose && action->data().toUInt() == choose) {
                    action->trigger();
                    return action;
                }
            return nullptr;
        });
        buffer = MakeBuffer(4, 8192, 1, 1e6, [](int, int, std::uint32_t) { return 32768; });
        Redraw();
    }
    void TearDown() override
    {
        // The tracker captures this fixture and would outlive it, so it is taken out before
        // anything is torn down.
        platform::SetPopupTracker({});
        widget.reset();
        CanvasTest::TearDown();
    }
    void Redraw() { Draw({buffer.get()}); }
    void RightClick(QPoint at)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        // sendEvent returns after the event is handled, so shown, tracked and dispatched are up to
        // date when RightClick returns.
        QCoreApplication::sendEvent(widget.get(), &event);
    }
    QPoint Centre(int region) const { return canvas.GetHotRegion(region).rect.ToQRect().center(); }

    QWidget window;
    platform::CommandSet commands{&window};
    std::unique_ptr<CCanvasWidget> widget;
    std::unique_ptr<CCaptureBuffer> buffer;
    bool buildFails = false;
    // Id of the entry to trigger; at 0 the popup is only read and then closed without a choice.
    std::uint32_t choose = 0;
    Shown shown;
    int tracked = 0;
    // Command id and the context channel at that time, in order of arrival. For a trigger menu the
    // second number is a board index.
    std::vector<std::pair<std::uint32_t, int>> dispatched;
};

TEST_F(CanvasContextMenuTest, ATriggerMarkerOpensItsBoardsTriggerMenuNumberedPastTheNinthBoard)
{
    CConfig& c = CConfig::Instance();
    struct Case
    {
        int boards, marker;
        const char* first;
    } cases[] = {{2, 3, "Configure Board 2 Trigger..."}, {10, 18, "Configure Board 10 Trigger..."}};
    // The second row goes past nine boards, where the number in the menu text takes two digits.
    for (const Case& k : cases) {
        c.BoardCount = k.boards;
        c.ChannelCount = 4 * k.boards;
        c.RebuildTraceTable();
        // The division comes first and drops the remainder, which gives the board's first channel:
        // marker 3 is on board 1, channel 4, and marker 18 on board 9, channel 36. The menu counts
        // from one, hence Board 2 and Board 10.
        const int source = k.marker / 2 * 4;
        c.GetTrace(source)->Disabled = false;
        canvas.SetTriggerLevelMarker(k.marker, source, 128, 0, 0.0, 0);
        Redraw();
        const CCanvas::Rect hot = canvas.GetTriggerMarkerRect(k.marker);
        // An empty rectangle would mean that the marker was not drawn, and the click would land on
        // something else.
        ASSERT_GT(hot.Width(), 0) << k.marker;
        choose = cmd::ContextConfigureTrigger;
        dispatched.clear();
        RightClick(hot.ToQRect().center());
        EXPECT_EQ(shown.title, "Trigger");
        EXPECT_EQ(shown.first, k.first);
        EXPECT_EQ(shown.defaultId, cmd::ContextConfigureTrigger);
        // The board is named before the command reaches the main window.
        ASSERT_EQ(dispatched.size(), 1u);
        EXPECT_EQ(dispatched[0], std::make_pair(cmd::ContextConfigureTrigger, k.marker / 2));
        // Taken away so that it cannot show up in the next row's frame.
        canvas.ClearTriggerLevelMarker(k.marker);
    }
}

TEST_F(CanvasContextMenuTest, AMathCursorReadoutOffersSaveAsReferenceOnlyForSumsDifferencesAndProducts)
{
    CConfig& c = CConfig::Instance();
    c.MathChannelCount = 2;
    c.ReferenceChannelCount = 2;
    // Trace 65 is the one behind MathChannels[1], shown as Math B.
    CChannelConfig& b = *c.GetTrace(65);
    b.Disabled = false;
    b.ShowCursors = true;
    b.VoltsPerDivision = 0.5;
    c.MathChannels[1].OperationId = 0;
    Redraw();
    ASSERT_TRUE(canvas.GetHotRegion(332).visible);
    // The entry is enabled where a capture is displayed and the operation is 0, 1 or 2. The third
    // row fails by its operation, 3, and the fourth and fifth for want of a displayed capture; the
    // last is held back and still enabled.
    struct Case
    {
        bool displayed;
        bool heldBack; // a plugin holds the capture back: no matter here
        int operation;
        bool enabled;
    } cases[] = {{true, false, 0, true},   {true, false, 2, true},  {true, false, 3, false},
                 {false, false, 0, false}, {false, true, 0, false}, {true, true, 1, true}};
    for (const Case& k : cases) {
        host.displayed = k.displayed;
        host.heldBack = k.heldBack;
        c.MathChannels[1].OperationId = k.operation;
        choose = cmd::ContextSaveAsReference.At(1);
        dispatched.clear();
        RightClick(Centre(332));
        EXPECT_EQ(shown.title, "Vertical");
        EXPECT_EQ(shown.first, "Configure Math B...");
        EXPECT_EQ(shown.defaultId, cmd::ContextConfigure);
        EXPECT_TRUE(shown.hasSaveAs);
        EXPECT_EQ(shown.references, (QStringList{"Ref R", "Ref S"}));
        EXPECT_EQ(shown.saveAsEnabled, k.enabled) << k.operation << k.displayed << k.heldBack;
        EXPECT_EQ(CGlobal::Instance().ContextChannel.load(), 65);
        // The tracker triggers the entry directly, so the command arrives even in the rows where
        // the submenu is disabled; those differ only in saveAsEnabled.
        ASSERT_EQ(dispatched.size(), 1u);
        EXPECT_EQ(dispatched[0].first, cmd::ContextSaveAsReference.At(1));
    }
}

// Either cursor line of a channel opens that channel's vertical menu.
TEST_F(CanvasContextMenuTest, BothCursorLinesOfAChannelOpenItsVerticalMenu)
{
    CConfig& c = CConfig::Instance();
    for (int i = 0; i < 4; ++i)
        c.GetTrace(i)->Disabled = false;
    CChannelConfig& ch = *c.GetTrace(2);
    ch.ShowCursors = true;
    // The offsets differ so that the two clicks land on different lines.
    ch.CursorOffsetsFraction[0] = -0.2;
    ch.CursorOffsetsFraction[1] = 0.3;
    canvas.OnSize(kClientWidth, kClientHeight + 1); // lays the rows out afresh
    Redraw();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        // Each channel has two regions in a row, one for each line: channel 2 uses the offsets 4
        // and 5.
        const int region = CCanvas::HotChannelCursor + 2 * 2 + k;
        ASSERT_TRUE(canvas.GetHotRegion(region).visible);
        // Reset so that the second round cannot pass on the channel set by the first.
        CGlobal::Instance().ContextChannel = -1;
        shown = Shown{};
        RightClick(Centre(region));
        EXPECT_EQ(shown.title, "Vertical");
        EXPECT_EQ(shown.first, "Configure Ch 3...");
        EXPECT_EQ(CGlobal::Instance().ContextChannel.load(), 2);
    }
}

TEST_F(CanvasContextMenuTest, AReferenceMarkerOpensTheVerticalMenuWithoutSaveAsReference)
{
    CConfig& c = CConfig::Instance();
    c.ReferenceChannelCount = 1;
    // Trace 72 is the one shown as Reference R.
    CChannelConfig& r = *c.GetTrace(72);
    r.Disabled = false;
    r.VoltsPerDivision = 0.5;
    r.VerticalPosFraction = 0.25;                   // clear of channel A's marker
    canvas.OnSize(kClientWidth, kClientHeight + 1); // lays the rows out afresh
    Redraw();
    ASSERT_TRUE(canvas.GetHotRegion(CCanvas::HotReferenceMarker).visible);
    RightClick(Centre(CCanvas::HotReferenceMarker));
    EXPECT_EQ(shown.title, "Vertical");
    EXPECT_EQ(shown.first, "Configure Reference R...");
    EXPECT_FALSE(shown.hasSaveAs);
    EXPECT_EQ(CGlobal::Instance().ContextChannel.load(), 72);
}

TEST_F(CanvasContextMenuTest, TheStatusTheBarAndTheBackgroundOpenTheirMenus)
{
    // The record counter of a single record: configure the acquisition by default.
    host.displayed = true;
    RightClick(Centre(CCanvas::HotRecordCounter));
    EXPECT_EQ(shown.title, "Acquire");
    EXPECT_EQ(shown.defaultId, cmd::ContextConfigureAcquire);

    // An empty part of the overview bar scrolls, without a default; elsewhere the graticule.
    const CCanvas::Layout L = canvas.GetLayout();
    // Three quarters along the bar and halfway down: a bar from 100 to 900 gives x = 700.
    const QPoint bar(L.overviewBar.left + L.overviewBar.Width() * 3 / 4,
                     (L.overviewBar.top + L.overviewBar.bottom) / 2);
    // A visible region over this point could answer the click in place of the bar, so the point
    // must lie clear of them.
    for (int r = 81; r <= 87; ++r)
        ASSERT_FALSE(canvas.GetHotRegion(r).visible && canvas.GetHotRegion(r).rect.ToQRect().contains(bar))
            << r;
    RightClick(bar);
    EXPECT_EQ(shown.title, "Scroll");
    EXPECT_EQ(shown.defaultId, 0u);
    // Close to the corner of the widget, where the click falls through to the background.
    RightClick(QPoint(2, 2));
    EXPECT_EQ(shown.title, "Graticule");
    EXPECT_EQ(shown.defaultId, 0u);
    // One popup for each click.
    EXPECT_EQ(tracked, 3);
}

TEST_F(CanvasContextMenuTest, APopupThatCannotBeLoadedIsLoggedAndNothingOpens)
{
    korvel::test::LogCapture log;
    buildFails = true;
    // The same spot opens the Graticule menu when building works, so the failure logged here is
    // that popup's.
    RightClick(QPoint(2, 2));
    EXPECT_TRUE(log.Has("[224] Load popup submenu 3 failed -- 0"));
    EXPECT_EQ(tracked, 0);
}

} // namespace
