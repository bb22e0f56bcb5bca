/*
 * Checks the log window's text colours, its trimming, its layout on resizing and the message its
 * View button posts. No boards are needed, so the fixture only creates the dialog and a window
 * handle that stands in for the main window. Text goes in through AppendText as separate stamp and
 * message parts, and the tests read it back from the view's document.
 */
#include "tools/diag/ui/LogDlg.h"

#include "core/Global.h"
#include "core/ui/LogView.h"
#include "platform/Messages.h"
#include "platform/ui/Ids.h"
#include "platform/ui/UiContext.h"
#include "tests/support/WaitUntil.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace korvel::test;

namespace {

using X = CLogDlg;

class LogWindow : public ::testing::Test
{
protected:
    LogWindow()
    {
        CGlobal& global = CGlobal::Instance();
        global.BuildValueTables();
        // The message number lives in the global object and outlasts a single test, so it is
        // registered only when still unset.
        if (!global.WM_DSO_PROGRESS)
            global.WM_DSO_PROGRESS = platform::RegisterWindowMessage(CGlobal::kMessageNames[3]);
        m_main = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
            received.push_back({msg, w, l});
            return std::intptr_t(0);
        });
        platform::SetMainWindowHandle(m_main);
        tool = std::make_unique<X>();
        tool->InitDialog();
        tool->show();
    }
    ~LogWindow() override
    {
        // The dialog goes first, while the main window handle it may post to still exists.
        tool.reset();
        platform::SetMainWindowHandle(nullptr);
        platform::DestroyWindowHandle(m_main);
    }
    // The colour of the character at position.
    QColor ColorAt(int position) const
    {
        QTextCursor cursor(tool->View()->document());
        // Qt's charFormat describes the character before the cursor, so the cursor is put one
        // place further: ColorAt(0) reads at position 1.
        cursor.setPosition(position + 1);
        return cursor.charFormat().foreground().color();
    }
    QString Text() const { return tool->View()->toPlainText(); }
    QRect Geometry(int id) const { return tool->Item(id)->geometry(); }

    struct Received
    {
        std::uint32_t msg;
        std::uintptr_t w;
        std::intptr_t l;
    };
    std::vector<Received> received;
    std::unique_ptr<X> tool;

private:
    platform::HWND m_main = nullptr;
};

} // namespace

TEST_F(LogWindow, StampsGreyNumberedLinesBluePlainLinesDefault)
{
    const QColor plain = tool->View()->palette().color(QPalette::Text);
    tool->AppendText(X::kStampPart, "12:00:00.000 [1234] ");
    tool->AppendText(X::kMessagePart, "[857] KorvelRead failed\n");
    tool->AppendText(X::kStampPart, "12:00:00.001 ");
    tool->AppendText(X::kMessagePart, "plain line\n");
    // An empty part adds nothing, not even a line end, as the full text below shows.
    tool->AppendText(X::kMessagePart, "");
    // With 7 as its kind, the text is still added, but the bracket at its start does not turn it
    // blue.
    tool->AppendText(7, "[other kind]\n");
    EXPECT_EQ(Text(), "12:00:00.000 [1234] [857] KorvelRead failed\n12:00:00.001 plain line\n[other kind]\n");
    const int failure = static_cast<int>(Text().indexOf("[857]"));
    const int plainAt = static_cast<int>(Text().indexOf("plain"));
    EXPECT_EQ(ColorAt(0), QColor(128, 128, 128));
    EXPECT_EQ(ColorAt(failure), QColor(0, 0, 255));
    // Three places before "plain" is still inside the second stamp, so grey returns after the blue
    // line.
    EXPECT_EQ(ColorAt(plainAt - 3), QColor(128, 128, 128));
    EXPECT_EQ(ColorAt(plainAt), plain);
    EXPECT_EQ(ColorAt(static_cast<int>(Text().indexOf("[other"))), plain);
}

TEST_F(LogWindow, PastTheLimitTheOldestQuarterGoes)
{
    tool->View()->SetTextLimit(400);
    // Each line has 15 characters, so 40 lines make 600 and the limit of 400 is first passed by
    // the 27th, at 405.
    for (int i = 0; i < 40; ++i)
        tool->AppendText(X::kMessagePart, QString("line %1 ------\n").arg(i, 2, 10, QChar('0')));
    const QString text = Text();
    EXPECT_LE(text.size(), 400);
    // Dropping a quarter of 400 leaves about 300. The 20 spare characters allow for more than one
    // whole line.
    EXPECT_GT(text.size(), 300 - 20);
    EXPECT_TRUE(text.endsWith("line 39 ------\n"));
    EXPECT_FALSE(text.contains("line 00"));
    tool->Click(X::IDC_CLEAR);
    EXPECT_TRUE(Text().isEmpty());
    tool->AppendText(X::kMessagePart, "again\n");
    EXPECT_EQ(Text(), "again\n");
}

TEST_F(LogWindow, GrowingMovesTheButtonsAndGrowsTheTextNeverBelowTheCreatedSize)
{
    const QSize created = tool->size();
    const QRect text = Geometry(X::IDC_TEXT);
    const QRect clear = Geometry(X::IDC_CLEAR);
    const QRect view = Geometry(X::IDC_VIEW);
    tool->resize(created + QSize(100, 50));
    WaitUntil([&] { return tool->size() == created + QSize(100, 50); });
    // The text area takes up the growth in both directions, while the buttons only move right and
    // keep their height and size.
    EXPECT_EQ(Geometry(X::IDC_TEXT), QRect(text.topLeft(), text.size() + QSize(100, 50)));
    EXPECT_EQ(Geometry(X::IDC_CLEAR), clear.translated(100, 0));
    EXPECT_EQ(Geometry(X::IDC_VIEW), view.translated(100, 0));

    // Asks for less than the created size while the window is enlarged. It has to stop at the
    // created size, with the controls back at the places recorded at the start.
    tool->resize(created - QSize(80, 80));
    DrainPostedMessages();
    EXPECT_EQ(tool->size(), created);
    EXPECT_EQ(tool->minimumSize(), created);
    EXPECT_EQ(Geometry(X::IDC_TEXT), text);
    EXPECT_EQ(Geometry(X::IDC_CLEAR), clear);
}

TEST_F(LogWindow, ViewAsksTheMainWindowToOpenTheLogFile)
{
    tool->Click(X::IDC_VIEW);
    // The request is posted, not sent, so it arrives only once the queue is drained.
    DrainPostedMessages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].msg, CGlobal::Instance().WM_DSO_PROGRESS);
    EXPECT_EQ(received[0].w, 6u);
    EXPECT_EQ(received[0].l, 0);
}
