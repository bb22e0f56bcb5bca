/*
 * Feeds synthetic mouse and key events to widgets with sendEvent, which delivers directly, so the
 * handlers have run when a helper returns. The mouse helpers differ only in the event type and
 * button state they pass to SendMouse.
 */
#include "WidgetInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <thread>

// Qt's own entry for synthetic keys (its test library uses it): the override query to the
// focus object, then the shortcut map.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

namespace korvel::test {

namespace {

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void Press(QWidget* widget, QPoint at, Qt::MouseButton button)
{
    SendMouse(widget, QEvent::MouseButtonPress, at, button, button);
}

void Move(QWidget* widget, QPoint to, Qt::MouseButtons held)
{
    // A move is caused by no button; those held down go in the second set, which drag handlers
    // read.
    SendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, held);
}

void Release(QWidget* widget, QPoint at, Qt::MouseButton button)
{
    // The released button no longer counts as held, so the held set is empty.
    SendMouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

void Type(QWidget* widget, int key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

bool PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    // When the shortcut step takes the key, the widget gets no press or release, and true tells
    // the caller so.
    if (qt_sendShortcutOverrideEvent(widget, 0, key, modifiers, text))
        return true;
    Type(widget, key, text, modifiers);
    return false;
}

void ProcessEventsFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // Each turn handles events for up to 5 ms, then sleeps to avoid spinning. With 0 milliseconds
    // no events are processed.
    while (clock.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace korvel::test
