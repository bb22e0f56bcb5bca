#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

namespace korvel::test {

// Synthetic input delivered straight to a widget, as the platform would send it.
void Press(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void Move(QWidget* widget, QPoint to, Qt::MouseButtons held = Qt::LeftButton);
void Release(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
// A key press and its release; text is what the key types.
void Type(QWidget* widget, int key, const QString& text = QString(), Qt::KeyboardModifiers modifiers = {});
// A key pressed as the keyboard would: the shortcuts of the active window see it first; only
// a key no shortcut takes reaches the widget. True when a shortcut took it.
bool PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {},
              const QString& text = QString());
// Runs the event loop for about the given time.
void ProcessEventsFor(int milliseconds);

} // namespace korvel::test
