#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace quor::report {

// How a memo shows the value of an expression: the template's DisplayFormat or an inline
// format tag (`[expr #n%2.2n]`, `[Date #ddd/mm/yyyy]`).
struct DisplayFormat
{
    enum Kind { None, Text, Numeric, DateTime, Boolean };
    Kind kind = None;
    QString formatStr;
    QChar decimalSeparator = u'.';
    QChar thousandSeparator = u',';

    // The text shown for `value`; a value that does not suit the kind is shown as it is.
    QString apply(const QVariant &value) const;
    // Reads an inline tag without its '#': "n%2.2n", "ddd/mm/yyyy", "bNo,Yes".
    static DisplayFormat fromTag(QStringView tag);
};

namespace format {

// Delphi's FormatFloat patterns: 0 # . , E+ ; 'quoted' "quoted", sections for >0;<0;=0.
QString formatFloat(QStringView pattern, double value, QChar decimalSeparator = u'.', QChar thousandSeparator = u',');
// Delphi's FormatDateTime patterns: d dd ddd dddd ddddd m mm mmm mmmm yy yyyy h hh n nn s ss
// z zzz am/pm, 'quoted' text, / and :. An m right after h/hh means minutes.
QString formatDateTime(QStringView pattern, const QDateTime &value);
// Delphi's Format with one numeric argument and text around it: "%2.2n", "R$ %2.2m", "%g", "%d".
QString formatPrintf(QStringView pattern, double value, QChar decimalSeparator = u'.', QChar thousandSeparator = u',');
// A date-time from a QDate/QDateTime, from ISO text, from dd/mm/yyyy (or with '.' or '-'),
// or from a Delphi serial number (days since 1899-12-30).
bool toDateTime(const QVariant &value, QDateTime *out);

} // namespace format

} // namespace quor::report
