/*
 * Tests a progress window's layout, its position handling and the ways to cancel it. Key and mouse
 * events are posted to the queue and take effect when PumpMessages runs, so a test decides exactly
 * when input is seen. Cancelling hides an ordinary window but destroys a modal one, and the
 * cancelled state can still be read after that. A modal window disables its owner and has to
 * enable it again however it ends.
 */
#include "core/ui/ProgressWnd.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

void PostKey(QWidget* to, int key)
{
    // postEvent takes ownership and deletes the event later, so it must come from the heap.
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

void PostRelease(QWidget* button)
{
    const QPointF local(button->width() / 2.0, button->height() / 2.0);
    QCoreApplication::postEvent(button,
                                new QMouseEvent(QEvent::MouseButtonRelease, local, button->mapToGlobal(local),
                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

} // namespace

TEST(ProgressWnd, LayoutFollowsTheTexts)
{
    CProgressWnd progress(nullptr, "Exporting", 2);
    ASSERT_NE(progress.Window(), nullptr);
    EXPECT_EQ(progress.Window()->windowTitle().toStdString(), "Exporting");
    EXPECT_TRUE(progress.Window()->isVisible());
    EXPECT_EQ(progress.Window()->width(), 270); // the minimum content width of 260

    const QFontMetrics fm(progress.TextLine(0)->font());
    const std::string longText(80, 'W');
    progress.SetText(longText, 1);
    // Eighty wide letters exceed the minimum, so the text now sets the width, with a margin of 10
    // on both sides.
    EXPECT_EQ(progress.Window()->width(), 10 + fm.horizontalAdvance(QString::fromStdString(longText)) + 10);

    // Two more lines of text make the first row taller, and everything below has to move down by
    // the same amount.
    progress.SetText("one\ntwo\nthree", 0);
    QLabel* line = progress.TextLine(0);
    EXPECT_EQ(line->height(), fm.size(0, "one\ntwo\nthree").height());
    EXPECT_GT(line->height(), fm.height() * 2);
    EXPECT_EQ(progress.Bar(0)->y(), line->y() + line->height() + 10);
    EXPECT_EQ(progress.Bar(0)->size(), QSize(250, 20));
    // The second row starts after a gap of 10, the bar's height of 20 and another gap of 10.
    EXPECT_EQ(progress.TextLine(1)->y(), line->y() + line->height() + 40);
    // Cancel is right-aligned on the content width, below the last row.
    EXPECT_EQ(progress.CancelButton()->geometry().right() + 1, progress.Window()->width() - 10);
    EXPECT_EQ(progress.CancelButton()->text().toStdString(), " Cancel ");
}

TEST(ProgressWnd, WithoutAWindowNothingShows)
{
    // Default construction makes no window; until Create is called the setters do nothing and
    // return 0.
    CProgressWnd progress;
    EXPECT_EQ(progress.SetPos(5), 0);
    EXPECT_EQ(progress.SetRange(0, 10), 0);
    EXPECT_EQ(progress.StepIt(), 0);
    progress.SetText("ignored");
    EXPECT_EQ(progress.Window(), nullptr);

    ASSERT_TRUE(progress.Create(nullptr, "Progress", 1, false));
    progress.Window()->hide();
    // SetRange returns the step it replaces, while SetPos and StepIt return the position before
    // the change. So 50 plus a step of 10 gives 60, and 500 is held at the upper limit of 200.
    EXPECT_EQ(progress.SetRange(0, 200, 0, 10), 1); // the previous step
    EXPECT_EQ(progress.SetPos(50), 0);
    EXPECT_TRUE(progress.Window()->isVisible()); // a position shows the window again
    EXPECT_EQ(progress.StepIt(), 50);
    EXPECT_EQ(progress.Bar(0)->value(), 60);
    EXPECT_EQ(progress.SetPos(500), 60);
    EXPECT_EQ(progress.Bar(0)->value(), 200);
}

TEST(ProgressWnd, EscapeCancelsOnlyWhenEnabled)
{
    CProgressWnd progress(nullptr, "Progress");
    PostKey(progress.Window(), Qt::Key_Escape);
    // The argument decides whether Escape counts. This call still takes the key off the queue,
    // which is why it is posted again.
    progress.PumpMessages(false);
    EXPECT_FALSE(progress.Cancelled());
    PostKey(progress.Window(), Qt::Key_Escape);
    progress.PumpMessages(true);
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_FALSE(progress.Window()->isVisible()); // not modal: hidden, not destroyed
}

TEST(ProgressWnd, ModalDisablesTheOwnerUntilDestroyed)
{
    QWidget owner;
    owner.show();
    {
        CProgressWnd progress;
        ASSERT_TRUE(progress.Create(&owner, "Progress", 1, false));
        ASSERT_TRUE(progress.ShowModal());
        EXPECT_FALSE(owner.isEnabled());
        // Just the owner is blocked; the window and its Cancel button must go on taking input.
        EXPECT_TRUE(progress.Window()->isEnabled());
        EXPECT_TRUE(progress.CancelButton()->isEnabled());
    }
    EXPECT_TRUE(owner.isEnabled()); // never cancelled, still re-enabled

    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(&owner, "Progress", 1, false));
    ASSERT_TRUE(progress.ShowModal());
    // The release is seen before the button reports its click.
    int clicks = 0;
    QObject::connect(progress.CancelButton(), &QPushButton::clicked, [&] { ++clicks; });
    PostRelease(progress.CancelButton());
    progress.PumpMessages(false);
    EXPECT_TRUE(progress.Cancelled());
    // Cancelling acts on the release itself, and the window is gone before the button could emit
    // clicked.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(progress.Window(), nullptr); // modal Cancel destroys the window
    EXPECT_EQ(progress.SetPos(3), 0);
    // Destroying a window that is already gone must do no harm and leave the owner enabled.
    progress.DestroyWindow();
    EXPECT_TRUE(owner.isEnabled());
}
