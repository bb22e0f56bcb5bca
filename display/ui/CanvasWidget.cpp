/*
 * Connects the canvas to Qt: input, size changes and timer ticks go in, and painting, cursors,
 * tool tips and the context menu come out. The canvas does the drawing and decides what a gesture
 * means, while this widget translates between it and Qt. Requests that may come from other threads
 * are queued to the widget's own thread. The canvas is held by reference and knows the widget as
 * its view, so the constructor attaches the view and the destructor detaches it.
 */
#include "display/ui/CanvasWidget.h"

#include "core/LogFile.h"
#include "display/Canvas.h"
#include "display/CanvasTip.h"
#include "display/ui/CanvasTipWindow.h"
#include "platform/ui/PopupMenu.h"
#include "resources/CommandIds.h"
#include "resources/MenuResources.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <QHelpEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QToolTip>

CCanvasWidget::CCanvasWidget(CCanvas& canvas, QWidget* parent) : QWidget(parent), m_canvas(canvas)
{
    // The whole client area comes from the front image: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt reports moves just while a button is held, and the canvas would miss
    // the hovering mouse.
    setMouseTracking(true);
    m_canvas.SetView(this);
    m_canvas.PreSubclassWindow(width(), height());
    m_tipWindow = new CCanvasTipWindow(m_canvas.Tip(), m_canvas.GetTextFont(), this);
    m_canvas.Tip().Create(m_tipWindow, m_canvas.GetTextFont());
}

CCanvasWidget::~CCanvasWidget()
{
    // The canvas outlives this widget, so it must let go of the view and the tip window here. The
    // tip is hidden while its window still exists; the window is a child and is deleted later, by
    // the QWidget destructor.
    m_canvas.StopTimers();
    m_canvas.Tip().Hide();
    m_canvas.Tip().Create(nullptr, m_canvas.GetTextFont());
    m_canvas.SetView(nullptr);
}

void CCanvasWidget::Invalidate(const QRect& rect)
{
    // Queued even on the UI thread, so that a frame never paints inside the drawing call; a call
    // still queued when the widget goes is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, rect] { update(rect); }, Qt::QueuedConnection);
}

bool CCanvasWidget::SetTimer(int id, std::uint32_t ms)
{
    // A QTimer has to be created and started in the thread it lives in, so a call from elsewhere
    // is refused rather than queued, because the result is needed at once.
    if (QThread::currentThread() != thread())
        return false;
    // One timer is kept per id and reused: a second call with the same id restarts it with the new
    // interval and adds no second connection.
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { m_canvas.OnTimer(id); });
    }
    timer->start(static_cast<int>(ms));
    return timer->isActive();
}

void CCanvasWidget::KillTimer(int id)
{
    // From another thread the call queues itself and returns, so a tick may still arrive before
    // the timer stops.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, id] { KillTimer(id); }, Qt::QueuedConnection);
        return;
    }
    const auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second)
        it->second->stop();
}

void CCanvasWidget::Post(std::function<void()> fn)
{
    // Queued even when called on the UI thread, so fn runs after the caller has returned; it is
    // dropped if the widget is destroyed first.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CCanvasWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_canvas.PaintFront(painter, event->rect());
}

void CCanvasWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_canvas.OnSize(event->size().width(), event->size().height());
}

int CCanvasWidget::Keys(const QMouseEvent* event)
{
    int keys = 0;
    if (event->modifiers() & Qt::ControlModifier)
        keys |= CCanvas::KeyControl;
    if (event->modifiers() & Qt::ShiftModifier)
        keys |= CCanvas::KeyShift;
    return keys;
}

void CCanvasWidget::UpdateCursor()
{
    switch (m_canvas.Cursor()) {
    case CCanvas::CursorSizeNS:
        setCursor(Qt::SizeVerCursor);
        break;
    case CCanvas::CursorSizeWE:
        setCursor(Qt::SizeHorCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void CCanvasWidget::mouseMoveEvent(QMouseEvent* event)
{
    m_canvas.OnMouseMove(Keys(event), event->position().toPoint());
}

void CCanvasWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_canvas.OnLButtonDown(Keys(event), event->position().toPoint());
    UpdateCursor();
}

void CCanvasWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_canvas.OnLButtonUp(Keys(event), event->position().toPoint());
    UpdateCursor();
}

void CCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // Qt still sends a release after this event, so OnLButtonUp follows without an OnLButtonDown
    // for the second press.
    m_canvas.OnLButtonDblClk(Keys(event), event->position().toPoint());
}

void CCanvasWidget::hideEvent(QHideEvent* event)
{
    // A hidden widget gets no release for a drag in progress, so the drag is ended here and the
    // cursor brought up to date.
    m_canvas.OnCaptureChanged();
    UpdateCursor();
    QWidget::hideEvent(event);
}

bool CCanvasWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        std::string text;
        // The canvas is asked in widget coordinates, while the tip is placed in screen
        // coordinates. An empty text counts as none and takes down a tip still showing.
        if (m_canvas.OnToolTipNeedText(help->pos(), text) && !text.empty())
            QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
        else
            QToolTip::hideText();
        return true;
    }
    case QEvent::WindowDeactivate:
        // The implicit grab of a drag ends with the window's activation.
        m_canvas.OnCaptureChanged();
        UpdateCursor();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Shows the popup that the canvas chooses for the point, adjusted to that choice: the text of the
// first entry, the default entry and the Save as reference submenu. A negative popup means no menu
// here. The menu is built anew for each click and deleted at the end, so changes to it do not
// carry over.
void CCanvasWidget::contextMenuEvent(QContextMenuEvent* event)
{
    const CCanvas::ContextMenuChoice choice = m_canvas.OnContextMenu(event->pos());
    if (choice.popup < 0)
        return;
    if (MenuResource(kContextMenuResource).empty() || !m_buildPopup) {
        LogPrintf("[223] Load popup menu failed -- %d", 0);
        return;
    }
    QMenu* menu = m_buildPopup(choice.popup, this);
    if (!menu) {
        LogPrintf("[224] Load popup submenu %d failed -- %d", choice.popup, 0);
        return;
    }
    const QList<QAction*> actions = menu->actions();
    if (!choice.firstText.empty() && !actions.isEmpty())
        actions.front()->setText(QString::fromStdString(choice.firstText));
    // The actions carry their command id as data, which is how the default entry is found.
    if (choice.defaultId != 0)
        for (QAction* action : actions)
            if (action->data().toUInt() == choice.defaultId)
                menu->setDefaultAction(action);
    if (choice.popup == 0) {
        // Save as reference (the popup at position 4) is rebuilt for the channel, or removed.
        QAction* before = nullptr;
        if (actions.size() > 4 && actions[4]->menu()) {
            // The following action is remembered before the removal shifts the positions, so the
            // new submenu can take the old place. With null, insertMenu appends at the end.
            before = actions.size() > 5 ? actions[5] : nullptr;
            QMenu* old = actions[4]->menu();
            menu->removeAction(actions[4]);
            // Removing the action does not delete the submenu behind it, so that is done
            // separately.
            old->deleteLater();
        }
        if (choice.saveAsReference) {
            auto* saveAs = new QMenu(QString::fromStdString(choice.saveAsTitle), menu);
            for (std::size_t k = 0; k < choice.referenceTexts.size(); ++k) {
                // The id follows from the entry's place in referenceTexts, so the order of the
                // texts decides which command runs.
                const std::uint32_t id = cmd::ContextSaveAsReference.At(static_cast<int>(k));
                QAction* entry = saveAs->addAction(QString::fromStdString(choice.referenceTexts[k]));
                entry->setData(id);
                connect(entry, &QAction::triggered, this, [this, id] {
                    if (m_execute)
                        m_execute(id);
                });
            }
            menu->insertMenu(before, saveAs)->setEnabled(choice.saveAsEnabled);
        }
    }
    // The open popup takes the mouse from a drag.
    m_canvas.OnCaptureChanged();
    UpdateCursor();
    platform::TrackPopupMenu(*menu, event->globalPos());
    delete menu;
}
