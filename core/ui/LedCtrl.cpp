/*
 * Renders both lights once in the constructor and afterwards only copies the one that the state
 * selects, so a repaint costs a single image draw.
 */
#include "core/ui/LedCtrl.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

QImage MakeLight(const QColor& colour)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre lies up and left of the circle's centre at (16, 16), which puts the
    // highlight there.
    QRadialGradient glow(QPointF(12.0, 11.0), 16.0);
    glow.setColorAt(0.0, colour.lighter(170));
    glow.setColorAt(0.5, colour);
    glow.setColorAt(1.0, colour.darker(160));
    p.setPen(QPen(colour.darker(250), 1.0));
    p.setBrush(glow);
    p.drawEllipse(QRectF(2.5, 2.5, 27.0, 27.0));
    return image;
}

} // namespace

CLedCtrl::CLedCtrl(int id, QWidget* parent)
    : QWidget(parent), m_id(id), m_images{MakeLight(QColor(128, 128, 128)), MakeLight(QColor(0, 192, 0))}
{
    // Only the light is drawn; the parent shows around it.
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(32, 32);
}

void CLedCtrl::SetState(int state)
{
    m_state = state;
    update();
}

void CLedCtrl::paintEvent(QPaintEvent*)
{
    // The state is also the array index, so other values must stop here.
    if (m_state != 0 && m_state != 1) {
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_images[static_cast<std::size_t>(m_state)]);
}
