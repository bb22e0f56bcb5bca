#include "core/ui/ColorButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
// The system's edge width (SM_CXEDGE, SM_CYEDGE).
constexpr int kEdge = 2;
} // namespace

CColorButton::CColorButton(int id, QWidget* parent)
    : QPushButton(parent), m_id(id),
      m_textColor(platform::QColorToColorRef(palette().color(QPalette::ButtonText))),
      m_backgroundColor(platform::QColorToColorRef(palette().color(QPalette::Button)))
{
    connect(this, &QAbstractButton::clicked, this, [this] { emit Command(m_id, kClicked); });
}

void CColorButton::SetTextColor(platform::COLORREF color)
{
    m_textColor = color;
    update();
}

void CColorButton::SetBackgroundColor(platform::COLORREF color)
{
    m_backgroundColor = color;
    update();
}

void CColorButton::enterEvent(QEnterEvent* event)
{
    if (!m_hot) {
        m_hot = true;
        update();
    }
    QPushButton::enterEvent(event);
}

void CColorButton::leaveEvent(QEvent* event)
{
    if (m_hot) {
        m_hot = false;
        update();
    }
    QPushButton::leaveEvent(event);
}

// The styled button shows a swatch of the text colour and no text; disabled, no swatch.
void CColorButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    if (m_hot) {
        option.state |= QStyle::State_MouseOver;
    }
    p.drawControl(QStyle::CE_PushButtonBevel, option);
    QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (isEnabled()) {
        content.adjust(kEdge, kEdge, -kEdge - 1, -kEdge);
        p.fillRect(content, platform::ColorRefToQColor(m_textColor));
        p.setPen(palette().color(QPalette::WindowText));
        p.setBrush(Qt::NoBrush);
        p.drawRect(content.adjusted(0, 0, -1, -1));
    }
    if (hasFocus() && !isDown()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = content;
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
