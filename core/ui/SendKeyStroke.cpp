#include "core/ui/SendKeyStroke.h"

#include "core/LogFile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Virtual keys whose Qt key is plain arithmetic: F1..F24, digits and letters.
int QtKey(std::uint32_t vk)
{
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + static_cast<int>(vk - 0x70);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return static_cast<int>(vk);
    return 0;
}

} // namespace

bool SendKeyStroke(std::uint32_t virtualKey)
{
    const int key = QtKey(virtualKey);
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!key || !target) {
        LogPrintf("[1410] SendInput sent %u of %u events -- %u", 0u, 2u, 0u);
        return false;
    }
    // Posted, so the stroke arrives after the click that asked for it has been handled.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    return true;
}
