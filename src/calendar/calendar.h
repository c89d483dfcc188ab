#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>

#include "calendar/texts.h"

// How dates are written and read as text, which days carry an entry and which playlists are
// offered. Pure functions: today is always passed in.
namespace yomibako::calendar {

// A text that does not denote a date.
class ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(const QString& text);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

QString DateText(QDate date);   // yyyy/MM/dd
QString MonthKey(QDate date);   // yyyy/MM
QString DayStamp(QDate date);   // yyyyMMdd
QString MonthLabel(QDate date); // yyyy年MM月のこころ

// Accepts a four-digit year, "/", a month of one or two digits and optionally "/" and a day of
// one or two digits, in ASCII digits only; without a day it is the first of the month.
// Throws ConversionError for anything else.
QDate ParseDateText(QStringView text);

// The first day of the month that a MonthLabel names. Throws ConversionError.
QDate MonthFromLabel(QStringView label);

// Monday to Friday.
bool IsEntryDay(QDate date);

// The weekly label, then one MonthLabel per month from today's month back to the start month.
// Throws ConversionError when the start text is not a date.
QStringList BuildSelectionList(QDate today, QStringView startText);

// The entry days of the current week: Monday to Friday from the Monday of today's week up to
// today; none on a Sunday.
QList<QDate> WeeklyDays(QDate today);

// The last day of a month's playlist: the month's last day, or today in the current month.
QDate MonthlyLastDay(QDate firstOfMonth, QDate today);

// The entry days from first to last, both included, earliest first.
QList<QDate> EntryDaysBetween(QDate first, QDate last);

} // namespace yomibako::calendar
