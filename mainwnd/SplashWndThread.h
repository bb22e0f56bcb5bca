#pragma once

#include <memory>

class QWidget;
class CKorvelDsoSplashWnd;

// The main window's handle on the splash. Widgets live on the UI thread here, so the splash is
// shown from it and painted by letting the event loop run; Start, WaitShown and Close keep the
// roles the bring-up gives them. Destroying the handle closes a splash that is still up.
class CSplashWndThread
{
public:
    CSplashWndThread();
    ~CSplashWndThread();
    CSplashWndThread(const CSplashWndThread&) = delete;
    CSplashWndThread& operator=(const CSplashWndThread&) = delete;

    // True when the splash window exists.
    bool Start();
    // True when the splash has painted within ms; false without a splash.
    bool WaitShown(unsigned ms);
    // Gives the focus to w (the main window when null); true when a splash was closed.
    bool Close(QWidget* w = nullptr);

    bool IsUp() const { return m_splash != nullptr; }
    CKorvelDsoSplashWnd* Window() const { return m_splash.get(); }

private:
    std::unique_ptr<CKorvelDsoSplashWnd> m_splash;
};
