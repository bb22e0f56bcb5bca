/*
 * Sends a key stroke to a focused line edit and follows it twice: a filter on the edit records the
 * events it is given, and the parent window counts the F1 presses that reach it. The other case
 * takes the focus away and expects a refusal and a log line.
 */
#include "core/ui/SendKeyStroke.h"

#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

using korvel::test::LogCapture;

namespace {

using Keys = std::vector<std::pair<QEvent::Type, int>>;

// The key events a widget is given.
class KeyFilter : public QObject
{
public:
    Keys keys;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            keys.emplace_back(e->type(), static_cast<QKeyEvent*>(e)->key());
        // False lets the edit go on to handle the event; true would end it here and the dialog
        // would count no press.
        return false;
    }
};

// The edit ignores F1, so the press goes on to the dialog, where a Help request is answered.
class Dialog : public QWidget
{
public:
    int helpPresses = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_F1)
            ++helpPresses;
    }
};

} // namespace

TEST(SendKeyStroke, F1ReachesTheFocusedWindow)
{
    Dialog dialog;
    auto* edit = new QLineEdit(&dialog);
    KeyFilter filter;
    edit->installEventFilter(&filter);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    QCoreApplication::processEvents();
    // The call names no target, so the checks below mean something only once the edit really has
    // the focus.
    ASSERT_EQ(QApplication::focusWidget(), edit);

    EXPECT_TRUE(SendKeyStroke(0x70));
    EXPECT_TRUE(filter.keys.empty()); // posted: nothing arrives before the event loop runs
    QCoreApplication::processEvents();
    EXPECT_EQ(filter.keys, (Keys{{QEvent::KeyPress, Qt::Key_F1}, {QEvent::KeyRelease, Qt::Key_F1}}));
    EXPECT_EQ(dialog.helpPresses, 1);
}

TEST(SendKeyStroke, NoFocusOrUnknownKeyIsLogged)
{
    LogCapture log;
    QApplication::setActiveWindow(nullptr);
    QCoreApplication::processEvents();
    if (QApplication::focusWidget())
        GTEST_SKIP() << "a widget of another test still has the focus";
    EXPECT_FALSE(SendKeyStroke(0x70));
    EXPECT_TRUE(log.Has("[1410] SendInput sent 0 of 2 events -- 0"));
}
