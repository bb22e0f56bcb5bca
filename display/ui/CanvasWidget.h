#pragma once

#include "display/ICanvasView.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>

class CCanvas;
class CCanvasTipWindow;
class QMenu;
class QTimer;

// The window of the canvas: shows the front image, hands size changes and timers to the canvas,
// and carries the worker's repaint requests over to the UI thread.
class CCanvasWidget : public QWidget, public ICanvasView
{
    Q_OBJECT
public:
    // Makes the canvas's graphics at the widget's size and becomes its view.
    explicit CCanvasWidget(CCanvas& canvas, QWidget* parent = nullptr);
    ~CCanvasWidget() override;

    void SetParentWindow(platform::HWND parent) { m_parentWindow = parent; }
    // Where the right click's popups come from: the popup of menu 184 at a position, made of the
    // main window's commands (null when the menu lacks it), and the dispatch of a command id for
    // the entries the canvas adds (Save as reference).
    using PopupBuilder = std::function<QMenu*(int popup, QWidget* parent)>;
    void SetContextMenuSource(PopupBuilder build, std::function<void(std::uint32_t id)> execute)
    {
        m_buildPopup = std::move(build);
        m_execute = std::move(execute);
    }
    CCanvasTipWindow* TipWindow() const { return m_tipWindow; }

    // ICanvasView
    void Invalidate(const QRect& rect) override;
    bool SetTimer(int id, std::uint32_t ms) override;
    void KillTimer(int id) override;
    void Post(std::function<void()> fn) override;
    QPoint MapToScreen(const QPoint& client) const override { return mapToGlobal(client); }
    platform::HWND ParentWindow() const override { return m_parentWindow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Replaces the second press of a double-click.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void UpdateCursor();
    static int Keys(const QMouseEvent* event);

private:
    CCanvas& m_canvas;
    std::map<int, QTimer*> m_timers;
    platform::HWND m_parentWindow = nullptr;
    CCanvasTipWindow* m_tipWindow = nullptr;
    PopupBuilder m_buildPopup;
    std::function<void(std::uint32_t id)> m_execute;
};
