/*
 * Checks a read-only log that appends coloured plain text at its end and drops the oldest text
 * when a length limit is reached.
 */
#include "core/ui/LogView.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

namespace {

// The colour of the character at position.
QColor ColorAt(const CLogView& view, int position)
{
    QTextCursor cursor(view.document());
    // A cursor's format is that of the character before it, so it is placed one past the wanted
    // character.
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
}

} // namespace

TEST(LogView, InsertsPlainTextInItsColourAtTheEnd)
{
    CLogView view;
    EXPECT_TRUE(view.isReadOnly());
    view.AppendColored("12:00:00 ", QColor(128, 128, 128));
    view.AppendColored("[1] <b>failed</b>\n", QColor(0, 0, 255));
    view.AppendColored("plain");
    view.AppendColored("");
    // Markup is kept as literal text, and the empty append adds nothing.
    EXPECT_EQ(view.toPlainText(), "12:00:00 [1] <b>failed</b>\nplain");
    EXPECT_EQ(ColorAt(view, 0), QColor(128, 128, 128));
    EXPECT_EQ(ColorAt(view, 9), QColor(0, 0, 255));
    // The third text starts at 9 + 18 = 27, so 28 lies inside it; without a colour it takes the
    // palette's.
    EXPECT_EQ(ColorAt(view, 28), view.palette().color(QPalette::Text));
    EXPECT_EQ(view.textCursor().position(), view.TextLength());
}

TEST(LogView, ReachingTheLimitCutsTheOldestQuarterAndKeepsAppending)
{
    CLogView view;
    view.SetTextLimit(100);
    view.AppendColored(QString(100, 'a'));
    EXPECT_EQ(view.TextLength(), 100);
    // The text is exactly at the limit, so this append first removes a quarter, 25 characters, and
    // leaves 75 + 2.
    view.AppendColored("bb");
    EXPECT_EQ(view.toPlainText(), QString(75, 'a') + "bb");
    // A text longer than the limit keeps its end.
    view.AppendColored(QString(90, 'c') + QString(20, 'd'));
    // 110 characters came in: the last 100 remain, 80 of "c" and 20 of "d".
    EXPECT_EQ(view.TextLength(), 100);
    EXPECT_TRUE(view.toPlainText().endsWith(QString(20, 'd')));
    // Lowering the limit trims at once.
    view.SetTextLimit(10);
    EXPECT_LE(view.TextLength(), 10);
}
