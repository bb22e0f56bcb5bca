/*
 * Tests a check list whose rows can be dragged, a tab bar with coloured tabs and a tree that opens
 * whole branches. Mouse and key events go to the list's viewport or the list itself, with
 * positions worked out from the laid-out rows. Notifications are collected as pairs of control id
 * and code, so a test can compare what was sent and how often. The list stays silent when the
 * program changes it, while the tab bar and the tree report such changes too.
 */
#include "core/ui/ColorTabCtrl.h"
#include "core/ui/DragCheckListBox.h"
#include "core/ui/TreeCtrlEx.h"

#include "tests/support/WidgetInput.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace korvel::test;

namespace {

constexpr int kId = 1042;

using Notes = std::vector<std::pair<int, int>>;

// Five items "A".."E" with data 100..104; "C" checked.
struct FiveItems
{
    CDragCheckListBox list{kId};

    FiveItems()
    {
        for (int i = 0; i < 5; ++i) {
            list.AddString(QString(QChar(u'A' + i)));
            list.SetItemData(i, 100 + i);
        }
        list.SetCheck(2, 1);
        // The list needs a size and has to be shown before the rows have usable rectangles, from
        // which the drags take their points.
        list.resize(120, 200);
        list.show();
    }

    QString Order() const
    {
        QString s;
        for (int i = 0; i < list.count(); ++i) {
            s += list.item(i)->text();
        }
        return s;
    }

    QPoint Centre(int row) const { return list.visualItemRect(list.item(row)).center(); }
    // Far enough sideways from the press to start a drag, within the same item.
    static QPoint Start() { return QPoint(QApplication::startDragDistance() + 1, 0); }

    void Drag(int from, QPoint to)
    {
        QWidget* view = list.viewport();
        Press(view, Centre(from));
        // This short move starts the drag while the pointer is still on the pressed row; the next
        // one carries it to the target.
        Move(view, Centre(from) + Start());
        Move(view, to);
        Release(view, to);
    }
};

} // namespace

TEST(DragCheckListBox, DroppedItemMovesBeforeTheItemUnderThePoint)
{
    struct Case
    {
        int from;
        int onto; // -1: below the last item
        const char* order;
    };
    // The row goes in front of the one it is dropped on: A onto E gives BCDAE, D onto B gives
    // ADBCE. A onto B changes nothing, as A already stands before B, and a drop below the last row
    // is no target.
    const Case cases[] = {
        {0, 1, "ABCDE"}, // onto the item right below: unchanged
        {2, 2, "ABCDE"}, {0, 4, "BCDAE"}, {4, 0, "EABCD"}, {3, 1, "ADBCE"}, {1, -1, "ABCDE"},
    };
    for (const Case& c : cases) {
        FiveItems f;
        const QPoint to = c.onto >= 0 ? f.Centre(c.onto) : f.Centre(4) + QPoint(0, 60);
        f.Drag(c.from, to);
        EXPECT_EQ(f.Order().toStdString(), c.order) << c.from << " onto " << c.onto;
        // The insertion mark has to be gone once the button is released.
        EXPECT_EQ(f.list.InsertIndex(), -1);
    }
}

TEST(DragCheckListBox, DraggedItemKeepsItsCheckAndData)
{
    FiveItems f;
    // C moves from row 2 to row 0 and takes its check and data 102 along. A and B shift down by
    // one, while D stays in row 3 with its own data.
    f.Drag(2, f.Centre(0));
    ASSERT_EQ(f.Order(), "CABDE");
    EXPECT_EQ(f.list.GetCheck(0), 1);
    EXPECT_EQ(f.list.GetItemData(0), 102u);
    EXPECT_EQ(f.list.currentRow(), 0);
    EXPECT_EQ(f.list.GetCheck(3), 0);
    EXPECT_EQ(f.list.GetItemData(3), 103u);
}

TEST(DragCheckListBox, MarkFollowsThePointerAndEscapeCancels)
{
    FiveItems f;
    QWidget* view = f.list.viewport();
    Press(view, f.Centre(0));
    Move(view, f.Centre(0) + FiveItems::Start());
    // As soon as the drag starts the mark stands at the row under the pointer, here the dragged
    // one.
    EXPECT_EQ(f.list.InsertIndex(), 0);
    Move(view, f.Centre(3));
    EXPECT_EQ(f.list.InsertIndex(), 3);
    EXPECT_EQ(view->cursor().shape(), Qt::DragMoveCursor);
    Move(view, f.Centre(4) + QPoint(0, 60));
    EXPECT_EQ(f.list.InsertIndex(), -1);
    EXPECT_EQ(view->cursor().shape(), Qt::ForbiddenCursor);
    // The pointer goes back to a valid row before Escape. The release there would move A, so the
    // unchanged order shows that the key ended the drag.
    Move(view, f.Centre(3));
    Type(&f.list, Qt::Key_Escape);
    EXPECT_EQ(f.list.InsertIndex(), -1);
    Release(view, f.Centre(3));
    EXPECT_EQ(f.Order(), "ABCDE");
}

TEST(DragCheckListBox, UserSelectionAndChecksNotify)
{
    FiveItems f;
    Notes notes;
    QObject::connect(&f.list, &CDragCheckListBox::Command,
                     [&](int id, int code) { notes.emplace_back(id, code); });
    f.list.setCurrentRow(1); // by the program: silent
    f.list.SetCheck(1, 1);
    EXPECT_TRUE(notes.empty());
    QWidget* view = f.list.viewport();
    Press(view, f.Centre(3));
    Release(view, f.Centre(3));
    // The click reports the selection once. It also makes row 3 current, which is the row the
    // space key toggles below.
    EXPECT_EQ(notes, Notes(1, {kId, CDragCheckListBox::kSelChange}));
    notes.clear();
    Type(&f.list, Qt::Key_Space, " ");
    EXPECT_EQ(f.list.GetCheck(3), 1);
    EXPECT_EQ(notes, Notes(1, {kId, CDragCheckListBox::kCheckChange}));
}

TEST(ColorTabCtrl, SelectedTabShowsItsColoursAndNotifies)
{
    CColorTabCtrl tabs(kId);
    for (const char* name : {"CH1", "CH2", "CH3"}) {
        tabs.addTab(name);
    }
    // The colour records are sized by hand to match the tabs; SetTabColors ignores an index
    // without a record.
    tabs.m_tabInfo.resize(3);
    // The lowest byte is red, the next green: 0x0000FF is pure red and 0x00FFFF yellow.
    tabs.SetTabColors(1, 0x0000FF, 0x00FFFF); // red on yellow
    tabs.SetTabColors(7, 0x000000, 0x000000); // outside: ignored
    EXPECT_EQ(tabs.m_tabInfo[1].m_textColor, 0x0000FFu);
    EXPECT_EQ(tabs.m_tabInfo[1].m_backgroundColor, 0x00FFFFu);

    Notes notes;
    QObject::connect(&tabs, &CColorTabCtrl::Notify, [&](int id, int code) { notes.emplace_back(id, code); });
    tabs.setCurrentIndex(1);
    EXPECT_EQ(notes, Notes(1, {kId, CColorTabCtrl::kSelChange}));

    // The image has the same size as the widget, so tabRect coordinates can be used directly as
    // pixel positions.
    tabs.resize(tabs.sizeHint());
    QImage image(tabs.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    tabs.render(&image);
    auto count = [&](int tab, QColor colour) {
        int n = 0;
        const QRect r = tabs.tabRect(tab);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                // Exact matches are counted, so blended pixels at the edges of letters drop out.
                // That is why a single red pixel is enough for the text, while the background has
                // to show more than 20.
                n += image.pixelColor(x, y) == colour;
            }
        }
        return n;
    };
    EXPECT_GT(count(1, QColor(255, 255, 0)), 20);
    EXPECT_GT(count(1, QColor(255, 0, 0)), 0);
    // Tab 0 is not selected and must not pick up the neighbour's background.
    EXPECT_EQ(count(0, QColor(255, 255, 0)), 0);

    // A selected tab without a record draws as a plain tab.
    tabs.m_tabInfo.clear();
    tabs.render(&image);
}

TEST(TreeCtrlEx, ExpandsEveryBranch)
{
    CTreeCtrlEx tree(kId);
    // Each item belongs to the tree or to its parent item, which deletes it; the test must not.
    auto* a = new QTreeWidgetItem(&tree, {"A"});
    auto* a1 = new QTreeWidgetItem(a, {"A1"});
    auto* a1x = new QTreeWidgetItem(a1, {"A1x"});
    auto* a2 = new QTreeWidgetItem(a, {"A2"});
    auto* b = new QTreeWidgetItem(&tree, {"B"});
    auto* b1 = new QTreeWidgetItem(b, {"B1"});

    tree.ExpandAll();
    EXPECT_TRUE(a->isExpanded());
    EXPECT_TRUE(a1->isExpanded());
    EXPECT_TRUE(b->isExpanded());
    // Items without children are left as they are, so the leaves do not count as expanded.
    EXPECT_FALSE(a1x->isExpanded());
    EXPECT_FALSE(a2->isExpanded());
    EXPECT_FALSE(b1->isExpanded());

    // The whole branch closes, A1 included, but the neighbour B stays open. The toggle below then
    // finds both A and A1 closed and opens them.
    tree.ExpandBranch(a, CTreeCtrlEx::kCollapse);
    EXPECT_FALSE(a->isExpanded());
    EXPECT_FALSE(a1->isExpanded());
    EXPECT_TRUE(b->isExpanded());
    tree.ExpandBranch(a, CTreeCtrlEx::kToggle);
    EXPECT_TRUE(a->isExpanded());
    EXPECT_TRUE(a1->isExpanded());

    Notes notes;
    QObject::connect(&tree, &CTreeCtrlEx::Notify, [&](int id, int code) { notes.emplace_back(id, code); });
    tree.setCurrentItem(b1);
    EXPECT_EQ(notes, Notes(1, {kId, CTreeCtrlEx::kSelChanged}));
}
