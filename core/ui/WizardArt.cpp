/*
 * Paints the wizard images with QPainter at fixed pixel sizes and builds the title font from two
 * string table entries, with a fallback for the size.
 */
#include "core/ui/WizardArt.h"

#include "core/ResString.h"
#include "resources/StringIds.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string>

QPixmap WizardWatermark()
{
    QPixmap pixmap(164, 314);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, 314);
    gradient.setColorAt(0, QColor(0, 51, 102));
    gradient.setColorAt(1, QColor(0, 128, 192));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 160), 3));
    // Dots every 4 pixels trace a sine wave about the middle row, 157, with an amplitude of 60: x
    // = 0 gives y = 157 and x = 20 gives 216.
    for (int x = 0; x < 164; x += 4) {
        const int y = 157 + static_cast<int>(60.0 * std::sin(x / 12.0));
        painter.drawPoint(x, y);
    }
    return pixmap;
}

QPixmap WizardHeaderMark()
{
    QPixmap pixmap(49, 49);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 90, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 41, 41);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(10, 30, 18, 18);
    painter.drawLine(18, 18, 26, 32);
    painter.drawLine(26, 32, 38, 14);
    return pixmap;
}

QFont WizardTitleFont()
{
    std::string family = LoadResString(sid::WizardTitleFont);
    QFont font;
    if (family.find("Verdana") == 0) {
        family = "DejaVu Sans";
        font.setBold(true);
    } else if (const auto bold = family.find(" Bold"); bold != std::string::npos) {
        // Cuts from " Bold" to the end, so "Arial Bold" leaves the family "Arial".
        family.erase(bold);
        font.setBold(true);
    }
    font.setFamily(QString::fromStdString(family));
    const int tenths = std::atoi(LoadResString(sid::WizardTitleFontSize).c_str());
    // atoi gives 0 for text that is not a number, which selects 13 points; "130" gives 13.0.
    font.setPointSizeF(tenths > 0 ? tenths / 10.0 : 13.0);
    return font;
}
