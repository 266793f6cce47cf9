#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace telsoren::views {

// The date in a proposed file name, in digits only: the locale's short form where it is made of numbers
// ("2015/3/8" becomes "2015.3.8", '/' would start a folder), else year.month.day, never a month's name.
inline QString FileNameDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1String("MMM")) || format.contains(QLatin1String("ddd"))) {
        format = QStringLiteral("yyyy.M.d");
    }
    QString text = QLocale::c().toString(date, format);
    text.replace(QLatin1Char('/'), QLatin1Char('.'));
    return text;
}

}  // namespace telsoren::views
