/*
 * Keeps the main window handle and the dialog-closed message number in process-wide atomics, so
 * they can be set and read from different threads without a lock. The widget is looked up from the
 * current handle on each call.
 */
#include "platform/ui/UiContext.h"

#include <QGuiApplication>
#include <atomic>

namespace platform {

namespace {
std::atomic<HWND> g_mainWindow{nullptr};
std::atomic<std::uint32_t> g_dialogDestroyed{0};
} // namespace

void SetMainWindowHandle(HWND mainWindow)
{
    g_mainWindow.store(mainWindow);
}

HWND MainWindowHandle()
{
    return g_mainWindow.load();
}

QWidget* MainWindowWidget()
{
    return WidgetFromHandle(g_mainWindow.load());
}

void SetDialogDestroyedMessage(std::uint32_t message)
{
    g_dialogDestroyed.store(message);
}

std::uint32_t DialogDestroyedMessage()
{
    return g_dialogDestroyed.load();
}

std::string PromptCaption()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.toStdString();
}

} // namespace platform
