#include "core/ui/ColorTabCtrl.h"

#include <QStyleOptionTab>
#include <QStylePainter>

CColorTabCtrl::CColorTabCtrl(int id, QWidget* parent) : QTabBar(parent), m_id(id)
{
    setDrawBase(false);
    connect(this, &QTabBar::currentChanged, this, [this](int) { emit Notify(m_id, kSelChange); });
}

void CColorTabCtrl::SetTabColors(int index, platform::COLORREF textColor, platform::COLORREF backgroundColor)
{
    if (index < 0 || index >= static_cast<int>(m_tabInfo.size())) {
        return;
    }
    m_tabInfo[static_cast<std::size_t>(index)] = {textColor, backgroundColor};
    update();
}

void CColorTabCtrl::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    const int selected = currentIndex();
    // The selected tab last, so that its shape overlaps its neighbours as the style expects.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count(); ++i) {
            if ((i == selected) != (pass == 1)) {
                continue;
            }
            QStyleOptionTab option;
            initStyleOption(&option, i);
            p.drawControl(QStyle::CE_TabBarTabShape, option);
            // A selected tab without a colour record keeps the default label rather than failing.
            const bool coloured = i == selected && i < static_cast<int>(m_tabInfo.size());
            if (!coloured) {
                p.drawControl(QStyle::CE_TabBarTabLabel, option);
                continue;
            }
            const CTabInfo& info = m_tabInfo[static_cast<std::size_t>(i)];
            const QRect textRect = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
            const QRect box =
                p.fontMetrics().boundingRect(textRect, Qt::AlignCenter | Qt::TextSingleLine, option.text);
            p.fillRect(box, platform::ColorRefToQColor(info.m_backgroundColor));
            p.setPen(platform::ColorRefToQColor(info.m_textColor));
            p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, option.text);
        }
    }
}
