/*
 * Shows the splash window, waits for it to paint and takes it down again, with m_splash being
 * non-null exactly while a splash is up.
 */
#include "mainwnd/SplashWndThread.h"

#include "mainwnd/KorvelDsoSplashWnd.h"
#include "platform/Messages.h"
#include "platform/ui/UiContext.h"

#include <QApplication>
#include <QScreen>

CSplashWndThread::CSplashWndThread() = default;

CSplashWndThread::~CSplashWndThread()
{
    Close(nullptr);
}

bool CSplashWndThread::Start()
{
    m_splash = std::make_unique<CKorvelDsoSplashWnd>();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_splash->move(screen->availableGeometry().center() - m_splash->rect().center());
    m_splash->show();
    return true;
}

bool CSplashWndThread::WaitShown(unsigned ms)
{
    if (!m_splash)
        return false;
    CKorvelDsoSplashWnd* splash = m_splash.get();
    if (!platform::PumpUntil([splash] { return splash->Painted(); }, ms))
        return false;
    // Out of the topmost band, so that the main window and its prompts can cover it.
    splash->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // Changing a window flag hides a Qt widget, so it has to be shown again.
    splash->show();
    return true;
}

bool CSplashWndThread::Close(QWidget* w)
{
    if (!m_splash)
        return false;
    if (!w)
        w = platform::MainWindowWidget();
    // The other window comes to the front while the splash still exists; a hidden one is left
    // alone.
    if (w && w->isVisible()) {
        w->raise();
        w->activateWindow();
    }
    // Set before close(), so that whatever the close triggers already sees it.
    m_splash->m_closing = true;
    m_splash->close();
    m_splash.reset();
    return true;
}
