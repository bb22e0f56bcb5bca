#include "core/ui/ColorButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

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

int CColorButton::SwatchWidth() const
{
    return fontMetrics().height() * 3 / 2;
}

QSize CColorButton::sizeHint() const
{
    const QSize text = QPushButton::sizeHint();
    return {text.width() + SwatchWidth() + fontMetrics().averageCharWidth(), text.height()};
}

QSize CColorButton::minimumSizeHint() const
{
    return sizeHint();
}

// The styled button's bevel, a framed swatch of the colour at the left of the contents and the
// label (its mnemonic underlined) in the rest; disabled, no swatch and a greyed label.
void CColorButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text.trimmed();
    option.text.clear();
    option.icon = QIcon();
    if (m_hot) {
        option.state |= QStyle::State_MouseOver;
    }
    p.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    QRect swatch = content.adjusted(kEdge, kEdge, -kEdge - 1, -kEdge);
    QRect text;
    if (!label.isEmpty()) {
        swatch.setWidth(std::min(SwatchWidth(), swatch.width() / 2));
        text = content.adjusted(swatch.right() + 1 - content.left() + kEdge, 0, 0, 0);
    }
    if (isEnabled()) {
        p.fillRect(swatch, platform::ColorRefToQColor(m_backgroundColor));
        p.setPen(palette().color(QPalette::WindowText));
        p.setBrush(Qt::NoBrush);
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
    if (!label.isEmpty()) {
        QPalette colours = palette();
        if (isEnabled() && m_textColor != m_backgroundColor)
            colours.setColor(QPalette::ButtonText, platform::ColorRefToQColor(m_textColor));
        int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        p.drawItemText(text, flags, colours, isEnabled(), label, QPalette::ButtonText);
    }
    if (hasFocus() && !isDown()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = content;
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
