/*
 * Turns a left press into a series of Command signals by running one timer between press and
 * release. The press arms it with the first delay, each firing while the button is down re-arms it
 * with the next delay and emits, and the release stops it and emits only if nothing was sent yet.
 * Keyboard and programmatic clicks do not start the timer; they reach Command through the clicked
 * signal, which is muted during a timed release.
 */
#include "core/ui/ImageButtonWithStyle.h"

#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

CImageButtonWithStyle::CImageButtonWithStyle(int id, QWidget* parent) : QPushButton(parent), m_id(id)
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_suppressClick) {
            emit Command(m_id, kClicked);
        }
    });
}

void CImageButtonWithStyle::SetImageAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void CImageButtonWithStyle::SetRepeatDelays(int firstMs, int nextMs)
{
    m_firstDelay = firstMs;
    m_nextDelay = nextMs;
}

void CImageButtonWithStyle::StartTimer(int ms)
{
    m_interval = ms;
    m_timer.start(ms, this);
}

void CImageButtonWithStyle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        StartTimer(m_firstDelay);
        m_repeatCount = 0;
    }
    QPushButton::mousePressEvent(event);
}

void CImageButtonWithStyle::RepeatTimerFired()
{
    // Only while the pointer is still on the pressed button; the timer runs on meanwhile.
    if (!isDown()) {
        return;
    }
    // Re-armed before the signal goes out, so a handler that disables or hides the button stops
    // the timer for good; arming it afterwards would start the repeats again.
    StartTimer(m_nextDelay);
    emit Command(m_id, kClicked);
    ++m_repeatCount;
}

void CImageButtonWithStyle::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId()) {
        RepeatTimerFired();
        return;
    }
    QPushButton::timerEvent(event);
}

void CImageButtonWithStyle::mouseReleaseEvent(QMouseEvent* event)
{
    // With the timer already stopped, by a hide or a lost grab for instance, the base class alone
    // decides whether this release is a click.
    if (event->button() != Qt::LeftButton || !m_timer.isActive()) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    m_timer.stop();
    // A press too short to repeat clicks once here; a repeated one adds nothing on release.
    if (m_repeatCount == 0 && isDown()) {
        emit Command(m_id, kClicked);
    }
    // The base class emits clicked for a release over the button, which would send a second
    // Command without this flag.
    m_suppressClick = true;
    QPushButton::mouseReleaseEvent(event);
    m_suppressClick = false;
}

bool CImageButtonWithStyle::event(QEvent* event)
{
    // The press loses the pointer: no more repeats.
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
        m_timer.stop();
        break;
    default:
        break;
    }
    return QPushButton::event(event);
}

void CImageButtonWithStyle::paintEvent(QPaintEvent* event)
{
    if (icon().isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QSize size = iconSize();
    int x = content.left() + (content.width() - size.width()) / 2;
    if (m_alignment & Qt::AlignLeft) {
        x = content.left();
    } else if (m_alignment & Qt::AlignRight) {
        // QRect::right() is left + width - 1, hence the + 1: contents from 0 to 99 and a 16-pixel
        // icon give x = 84, against 42 when centred.
        x = content.right() + 1 - size.width();
    }
    int y = content.top() + (content.height() - size.height()) / 2;
    if (m_alignment & Qt::AlignTop) {
        y = content.top();
    } else if (m_alignment & Qt::AlignBottom) {
        y = content.bottom() + 1 - size.height();
    }
    if (isDown() || (isCheckable() && isChecked())) {
        ++x;
        ++y;
    }
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    icon().paint(&p, QRect(QPoint(x, y), size), Qt::AlignCenter, mode);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = content;
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
