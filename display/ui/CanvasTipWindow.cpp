/*
 * Shows the read-out text in a small top-level window and feeds the tip the events that may end
 * it. CCanvasTip owns the content and decides when to hide; this window supplies the timer, the
 * painting and the application-wide event filter, which is installed while capture is on.
 */
#include "display/ui/CanvasTipWindow.h"

#include "display/CanvasTip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

CCanvasTipWindow::CCanvasTipWindow(CCanvasTip& tip, const QFont& font, QWidget* canvas)
    : QWidget(canvas,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_tip(tip), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setPalette(QToolTip::palette());
    setFont(font);
    connect(m_timer, &QTimer::timeout, this, [this] { m_tip.OnTimer(); });
}

CCanvasTipWindow::~CCanvasTipWindow()
{
    // Takes the filter off the application while this object is still whole, as eventFilter uses
    // m_tip.
    SetCapture(false);
}

bool CCanvasTipWindow::StartTimer(std::uint32_t ms)
{
    m_timer->start(static_cast<int>(ms));
    return m_timer->isActive();
}

void CCanvasTipWindow::StopTimer()
{
    m_timer->stop();
}

void CCanvasTipWindow::ShowAt(const QRect& screen)
{
    // One pixel of border on each side of the text.
    setGeometry(screen.adjusted(0, 0, 2, 2));
    show();
    raise();
    update();
}

void CCanvasTipWindow::HideWindow()
{
    hide();
}

void CCanvasTipWindow::SetCapture(bool on)
{
    if (on == m_captured)
        return;
    m_captured = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void CCanvasTipWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    // A one pixel outline reaches one pixel past the rectangle's width and height, hence the -1;
    // the text then starts inside it.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.translate(1, 1);
    painter.setPen(Qt::black);
    m_tip.Paint(painter);
}

bool CCanvasTipWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_tip.Hide();
        break;
    case QEvent::MouseMove:
        // The event may belong to another widget, so its local position would mean nothing to the
        // tip; the screen position does.
        m_tip.OnMouseMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
