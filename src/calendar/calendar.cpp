#include "calendar/calendar.h"

#include <iterator>

namespace yomibako::calendar {

namespace {

// What follows the month's digits in a month's label.
constexpr char16_t kMonthTail[] = u"月のこころ";
constexpr qsizetype kMonthTailSize = std::size(kMonthTail) - 1;

// Writes the value as exactly `width` zero-padded decimal digits.
void WriteDigits(QChar* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = QChar(char16_t(u'0' + value % 10));
        value /= 10;
    }
}

// yyyy年MM月のこころ; the selection list makes many of them, so it is built in one piece.
QString MonthLabelOf(int year, int month)
{
    QString label(4 + 1 + 2 + kMonthTailSize, u'年');
    QChar* out = label.data();
    WriteDigits(out, year, 4);
    WriteDigits(out + 5, month, 2);
    for (qsizetype i = 0; i < kMonthTailSize; ++i)
        out[7 + i] = QChar(kMonthTail[i]);
    return label;
}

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
    QString text(10, u'/');
    WriteDigits(text.data(), date.year(), 4);
    WriteDigits(text.data() + 5, date.month(), 2);
    WriteDigits(text.data() + 8, date.day(), 2);
    return text;
}

QString MonthKey(QDate date) { return DateText(date).left(7); }

QString DayStamp(QDate date)
{
    QString text(8, u'0');
    WriteDigits(text.data(), date.year(), 4);
    WriteDigits(text.data() + 4, date.month(), 2);
    WriteDigits(text.data() + 6, date.day(), 2);
    return text;
}

QString MonthLabel(QDate date) { return MonthLabelOf(date.year(), date.month()); }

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
    text.remove(QString::fromRawData(reinterpret_cast<const QChar*>(kMonthTail), kMonthTailSize));
    return ParseDateText(text);
}

bool IsEntryDay(QDate date) { return date.dayOfWeek() <= 5; } // Qt counts Monday 1 .. Sunday 7

QStringList BuildSelectionList(QDate today, QStringView startText)
{
    const QDate start = ParseDateText(startText);
    QStringList list{WeeklyLabel()};
    // Months from today's back to the first one whose first day is not earlier than start;
    // nothing before January of the year 1.
    int year = today.year();
    int month = today.month();
    if (QDate(year, month, 1) < start)
        return list;
    const int count = (year - start.year()) * 12 + (month - start.month()) + (start.day() == 1);
    list.reserve(1 + count);
    for (int i = 0; i < count && year >= 1; ++i) {
        list.append(MonthLabelOf(year, month));
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    return list;
}

QList<QDate> WeeklyDays(QDate today)
{
    // The week starts on Monday and stops at the Sunday before it.
    QList<QDate> days;
    for (QDate d = today; d.dayOfWeek() != Qt::Sunday; d = d.addDays(-1))
        if (IsEntryDay(d))
            days.prepend(d);
    return days;
}

QDate MonthlyLastDay(QDate firstOfMonth, QDate today)
{
    const QDate last = firstOfMonth.addMonths(1).addDays(-1);
    if (MonthKey(today) == MonthKey(last))
        return today;
    return last;
}

QList<QDate> EntryDaysBetween(QDate first, QDate last)
{
    QList<QDate> days;
    for (QDate d = first; d <= last; d = d.addDays(1))
        if (IsEntryDay(d))
            days.append(d);
    return days;
}

} // namespace yomibako::calendar
