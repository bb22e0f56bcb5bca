/*
 * Draws the start-up window in two layers: a picture rendered once in the constructor and text
 * written over it at every paint. The constructor fills the three text members and drawContents
 * reads them each time, so a changed text appears with the next paint, which SetStatusText forces
 * at once. The mouse handlers drag the window, and a close request is refused until m_closing is
 * set.
 */
#include "mainwnd/KorvelDsoSplashWnd.h"

#include "board/DriverApi.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

std::string CKorvelDsoSplashWnd::DriverText()
{
    // The splash comes before the binding loads: the library it will find is asked here.
    const std::optional<std::string> version = theDriverApi.FindLibraryVersion();
    return version ? "KVXApi.DLL v" + *version : LoadResString(sid::DriverNotLoaded);
}

CKorvelDsoSplashWnd::CKorvelDsoSplashWnd() : QSplashScreen(Picture(), Qt::WindowStaysOnTopHint)
{
    setCursor(Qt::BusyCursor);
    m_font = QFont("DejaVu Sans");
    m_font.setWeight(QFont::Medium);
    // The system font's height less its internal leading.
    const QFontMetrics system(QApplication::font());
    int height = system.height() - system.leading();
    // setPixelSize needs a positive size; without a usable metric the font gets 16 - 3 = 13
    // pixels.
    if (height <= 0)
        height = 16 - 3;
    m_font.setPixelSize(height);

    m_strDriver = DriverText();
    m_strNotice = ReplaceAll(LoadResString(sid::Copyright), "(c)", "\u00A9");
    m_strStatus = LoadResString(sid::Initializing);
}

QPixmap CKorvelDsoSplashWnd::Picture()
{
    QPixmap picture(680, 300);
    QPainter p(&picture);
    QLinearGradient shade(0, 0, 0, picture.height());
    shade.setColorAt(0, QColor(18, 40, 72));
    shade.setColorAt(1, QColor(4, 12, 24));
    p.fillRect(picture.rect(), shade);
    // A trace across the left half, as on the instrument's screen.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 220, 0), 2));
    QPainterPath trace;
    for (int x = 16; x < 300; ++x) {
        // A sine whose swing fades from 60 pixels to about 20 at the right end; y grows downwards,
        // so the first crest is near x = 54 at about y = 118.
        const double y = 170 - 60 * std::sin((x - 16) / 24.0) * std::exp(-(x - 16) / 260.0);
        if (x == 16)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    p.drawPath(trace);
    return picture;
}

void CKorvelDsoSplashWnd::SetStatusText(const std::string& text)
{
    m_strStatus = text;
    // repaint() draws immediately instead of queueing, so the text shows even while the UI thread
    // is busy.
    repaint();
}

void CKorvelDsoSplashWnd::drawContents(QPainter* painter)
{
    painter->setFont(m_font);
    painter->setPen(Qt::white);
    const QFontMetrics metrics(m_font);
    const int h = metrics.height();
    const std::string& version = CGlobal::Instance().m_productVersionText;
    const std::string product = version.empty() ? std::string("KorvelDSO") : "KorvelDSO v" + version;
    const auto line = [&](int top, const std::string& text) {
        painter->drawText(kOverlayX, top + metrics.ascent(), QString::fromStdString(text));
    };
    // With a line height of 15 the tops are 6, 21 and 36, and in a window 300 pixels high the
    // status line starts at 279.
    line(6, product);
    line(h + 6, m_strDriver);
    line(2 * h + 6, m_strNotice);
    line(height() - h - 6, m_strStatus);
}

void CKorvelDsoSplashWnd::paintEvent(QPaintEvent* event)
{
    QSplashScreen::paintEvent(event);
    m_painted.store(true);
}

void CKorvelDsoSplashWnd::mousePressEvent(QMouseEvent* event)
{
    // The pointer's distance from the frame's corner, kept for mouseMoveEvent: pressed at (500,
    // 400) on a frame at (300, 250) it is (200, 150). The base handler is not called, since it
    // would hide the splash.
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void CKorvelDsoSplashWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}

// An ignored close event leaves the window open, so m_closing has to be true before close() is
// called.
void CKorvelDsoSplashWnd::closeEvent(QCloseEvent* event)
{
    // Only the main window closes it (Alt+F4 does nothing).
    if (m_closing)
        event->accept();
    else
        event->ignore();
}
