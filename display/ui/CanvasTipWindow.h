#pragma once

#include "display/ICanvasTipWindow.h"

#include <QWidget>

class CCanvasTip;
class QTimer;

// The window of the canvas's pop-up read-out: a frameless top-level tool window in the tooltip
// colours and the canvas's font, shown without activation. While the tip is up an application
// event filter stands in for its mouse capture: a key, a button or a move off the show point
// hides it, and the event goes on to its target.
class CCanvasTipWindow : public QWidget, public ICanvasTipWindow
{
    Q_OBJECT
public:
    CCanvasTipWindow(CCanvasTip& tip, const QFont& font, QWidget* canvas);
    ~CCanvasTipWindow() override;

    // ICanvasTipWindow
    bool StartTimer(std::uint32_t ms) override;
    void StopTimer() override;
    void ShowAt(const QRect& screen) override;
    void HideWindow() override;
    bool IsWindowVisible() const override { return isVisible(); }
    void SetCapture(bool on) override;
    bool HasCapture() const override { return m_captured; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CCanvasTip& m_tip;
    QTimer* m_timer;
    bool m_captured = false;
};
