#include "calendar/calendar.h"

namespace yomibako::calendar {

namespace {

QString Pad(int value, int width) { return QString::number(value).rightJustified(width, u'0'); }

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads a run of 1..maxDigits ASCII digits at pos; returns -1 when there is none.
int ReadNumber(QStringView text, qsizetype& pos, qsizetype minDigits, qsizetype maxDigits)
{
    int value = 0;
    qsizetype digits = 0;
    while (pos < text.size() && IsAsciiDigit(text[pos]) && digits < maxDigits) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    return digits >= minDigits ? value : -1;
}

} // namespace

ConversionError::ConversionError(const QString& text)
    : std::runtime_error("not a date: " + text.toStdString()), m_text(text)
{
}

QString DateText(QDate date)
{
    return Pad(date.year(), 4) + u'/' + Pad(date.month(), 2) + u'/' + Pad(date.day(), 2);
}

QString MonthKey(QDate date) { return DateText(date).left(7); }

QString DayStamp(QDate date) { return DateText(date).remove(u'/'); }

QString MonthLabel(QDate date)
{
    return MonthKey(date).replace(u'/', u'年') + QStringLiteral("月のこころ");
}

QDate ParseDateText(QStringView text)
{
    qsizetype pos = 0;
    const int year = ReadNumber(text, pos, 4, 4);
    if (year < 1 || pos >= text.size() || text[pos] != u'/')
        throw ConversionError(text.toString());
    ++pos;
    const int month = ReadNumber(text, pos, 1, 2);
    int day = 1;
    if (pos < text.size()) {
        if (text[pos] != u'/')
            throw ConversionError(text.toString());
        ++pos;
        day = ReadNumber(text, pos, 1, 2);
    }
    if (pos != text.size() || month < 1 || month > 12 || day < 1)
        throw ConversionError(text.toString());
    const QDate date(year, month, day);
    if (!date.isValid())
        throw ConversionError(text.toString());
    return date;
}

QDate MonthFromLabel(QStringView label)
{
    QString text = label.toString();
    text.replace(u'年', u'/');
    text.remove(QStringLiteral("月のこころ"));
    return ParseDateText(text);
}

bool IsEntryDay(QDate date) { return date.dayOfWeek() <= 5; } // Qt counts Monday 1 .. Sunday 7

QStringList BuildSelectionList(QDate today, QStringView startText)
{
    const QDate start = ParseDateText(startText);
    QStringList list{WeeklyLabel()};
    for (QDate m(today.year(), today.month(), 1); m >= start; m = m.addMonths(-1)) {
        list.append(MonthLabel(m));
        if (m.year() == 1 && m.month() == 1)
            break; // no month before January of the year 1
    }
    return list;
}

} // namespace yomibako::calendar
