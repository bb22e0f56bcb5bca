#pragma once

#include <QFont>
#include <QSplashScreen>
#include <atomic>
#include <string>

// The program's splash: its picture with the product and version, the driver library's
// version, the notice line and a status line written over it. It lives on the UI thread, which
// lets it paint while the bring-up waits.
class CKorvelDsoSplashWnd : public QSplashScreen
{
    Q_OBJECT
public:
    static constexpr int kOverlayX = 320;

    CKorvelDsoSplashWnd();

    // "KVXApi.DLL v" and the file version of the driver library the binding finds ("?" when
    // unreadable), or "KVXApi.DLL not loaded" without one.
    static std::string DriverText();

    // Set after every paint.
    bool Painted() const { return m_painted.load(); }
    void SetStatusText(const std::string& text);

    std::string m_strDriver;
    std::string m_strNotice;
    std::string m_strStatus;

protected:
    void drawContents(QPainter* painter) override;
    // Dragging the picture moves it; a click does not close it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CSplashWndThread;

    static QPixmap Picture();

    QFont m_font;
    QPoint m_dragOffset;
    bool m_closing = false;
    std::atomic<bool> m_painted{false};
};
