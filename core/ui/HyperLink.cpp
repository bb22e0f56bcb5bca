/*
 * A label that looks like a link and opens m_target when the left button goes down. The visited
 * colour is applied before the attempt, so it stays even when opening fails; a failure shows a
 * message and is then logged.
 */
#include "core/ui/HyperLink.h"

#include "core/LogFile.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>

namespace {
// What the shell answers when no program is registered for a target (SE_ERR_NOASSOC).
constexpr int kNoAssociation = 31;
} // namespace

CHyperLink::CHyperLink(int id, QWidget* parent) : QLabel(parent), m_id(id)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(false);
    UpdateColor();
}

void CHyperLink::UpdateColor()
{
    QPalette pal = palette();
    // QLabel paints its plain text in the WindowText colour.
    pal.setColor(QPalette::WindowText, platform::ColorRefToQColor(m_visited ? kVisitedColor : kLinkColor));
    setPalette(pal);
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    m_visited = true;
    UpdateColor();
    update();
    // fromUserInput also accepts a target without a scheme and completes it.
    if (!OpenTarget(QUrl::fromUserInput(QString::fromStdString(m_target)))) {
        ShowOpenFailed(m_openFailedText);
        // openUrl reports only success or failure, so the logged code is a constant.
        LogPrintf("[176] ShellExecute %s failed -- %d", m_target, kNoAssociation);
    }
}

bool CHyperLink::OpenTarget(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

void CHyperLink::ShowOpenFailed(const QString& text)
{
    QMessageBox::warning(window(), QString(), text);
}
