/*
 * Turns a moment into local date and time text through Qt, with both patterns taken from the
 * default QLocale.
 */
#include "core/LocaleDateTime.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

std::string LocaleDateTimeText(std::chrono::system_clock::time_point when)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(since.count());
    const QLocale locale;
    // The locale's time with seconds, without the zone name the long form may carry.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removes the zone letters with their blanks and brackets: "HH:mm:ss (t)" becomes "HH:mm:ss".
    // A leading zone leaves a blank, which trimmed() drops.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    return (locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
            locale.toString(local.time(), timeFormat.trimmed()))
        .toStdString();
}
