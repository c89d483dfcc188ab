/*
 * Checks the calendar helpers against fixed dates: the text forms of a date, parsing of
 * "year/month[/day]" texts, month labels read back, the Monday-to-Friday rule, the selection list,
 * and which entry days a week or a month covers. Each slot named X_data fills a table that QtTest
 * feeds row by row to slot X, which fetches the row and compares against named columns. Every
 * refused input is expected to throw ConversionError rather than return an invalid date or a
 * partial list.
 */
#include "calendar/calendar.h"

#include <QTest>

using namespace yomibako::calendar;
using namespace Qt::StringLiterals;

namespace {

// Turns dates into DayStamp texts in the same order, so a failed comparison shows readable stamps
// such as "20050307"; an empty list gives an empty list.
QStringList Stamps(const QList<QDate>& days)
{
    QStringList stamps;
    for (const QDate& d : days)
        stamps.append(DayStamp(d));
    return stamps;
}

} // namespace

// QtTest runs each private slot as a test function, and runs a matching X_data slot first to
// supply rows for X.
class TestCalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weeklyDays_mondayToToday_data();
    void weeklyDays_mondayToToday();
    void monthlyDays_firstToLastOrToday_data();
    void monthlyDays_firstToLastOrToday();
    void textForms_areFixed_data();
    void textForms_areFixed();
    void parseDateText_acceptsItsForms_data();
    void parseDateText_acceptsItsForms();
    void parseDateText_refusesOtherTexts_data();
    void parseDateText_refusesOtherTexts();
    void monthFromLabel_roundTripsEveryLabel();
    void monthFromLabel_refusesNonLabels_data();
    void monthFromLabel_refusesNonLabels();
    void isEntryDay_isMondayToFriday();
    void buildSelectionList_listsWeekThenMonths_data();
    void buildSelectionList_listsWeekThenMonths();
    void buildSelectionList_hundredYearsBack();
    void buildSelectionList_failsWithoutList_data();
    void buildSelectionList_failsWithoutList();
};

void TestCalendar::textForms_areFixed_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("monthKey");
    QTest::addColumn<QString>("dayStamp");
    QTest::addColumn<QString>("monthLabel");
    // clang-format off
    QTest::newRow("9 March 2005") << QDate(2005, 3, 9) << "2005/03/09" << "2005/03" << "20050309" << "2005年03月のこころ";
    QTest::newRow("1 March 2005") << QDate(2005, 3, 1) << "2005/03/01" << "2005/03" << "20050301" << "2005年03月のこころ";
    QTest::newRow("31 December 2026") << QDate(2026, 12, 31) << "2026/12/31" << "2026/12" << "20261231" << "2026年12月のこころ";
    // Every form pads the year to four digits: year 987 becomes "0987" in all four columns.
    QTest::newRow("year 987 is padded") << QDate(987, 1, 2) << "0987/01/02" << "0987/01" << "09870102" << "0987年01月のこころ";
    // clang-format on
}

void TestCalendar::textForms_areFixed()
{
    QFETCH(QDate, date);
    QTEST(DateText(date), "dateText");
    QTEST(MonthKey(date), "monthKey");
    QTEST(DayStamp(date), "dayStamp");
    // QTEST compares each result with the column of that name in the current row.
    QTEST(MonthLabel(date), "monthLabel");
}

void TestCalendar::parseDateText_acceptsItsForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // Month and day may have one or two digits; with no day, the date is the 1st of the month.
    QTest::newRow("two-digit month") << "2005/03" << QDate(2005, 3, 1);
    QTest::newRow("one-digit month") << "2005/3" << QDate(2005, 3, 1);
    QTest::newRow("with a day") << "2005/01/15" << QDate(2005, 1, 15);
    QTest::newRow("one-digit month and day") << "2005/1/5" << QDate(2005, 1, 5);
    QTest::newRow("29 February in a leap year") << "2004/02/29" << QDate(2004, 2, 29);
    // Year 1 is the lowest year accepted; "0000/01" below is refused.
    QTest::newRow("year 1") << "0001/01" << QDate(1, 1, 1);
    QTest::newRow("year 9999") << "9999/12/31" << QDate(9999, 12, 31);
}

void TestCalendar::parseDateText_acceptsItsForms()
{
    QFETCH(QString, text);
    QTEST(ParseDateText(text), "date");
}

void TestCalendar::parseDateText_refusesOtherTexts_data()
{
    QTest::addColumn<QString>("text");
    // The date must be the whole text: blanks, signs, other separators, a trailing slash or a time
    // of day are all refused.
    QTest::newRow("empty") << "";
    QTest::newRow("only a slash") << "/";
    QTest::newRow("letters") << "abc";
    QTest::newRow("month 0") << "2005/0";
    QTest::newRow("month 00") << "2005/00";
    QTest::newRow("month 13") << "2005/13";
    QTest::newRow("30 February") << "2005/02/30";
    QTest::newRow("29 February, no leap year") << "2005/02/29";
    QTest::newRow("day 0") << "2005/02/00";
    QTest::newRow("year 0") << "0000/01";
    // The year must have exactly four digits, and month and day at most two.
    QTest::newRow("three-digit year") << "205/01";
    QTest::newRow("five-digit year") << "20051/01";
    QTest::newRow("three-digit month") << "2005/012";
    QTest::newRow("three-digit day") << "2005/01/015";
    QTest::newRow("trailing slash") << "2005/01/";
    QTest::newRow("no month") << "2005/";
    QTest::newRow("year alone") << "2005";
    QTest::newRow("leading blank") << " 2005/01";
    QTest::newRow("trailing blank") << "2005/01 ";
    QTest::newRow("blank inside") << "2005/ 1";
    QTest::newRow("other separator") << "2005-01";
    // Full-width and Arabic-Indic digits are refused, as is any digit other than ASCII.
    QTest::newRow("full-width digits") << "２００５/０１";
    QTest::newRow("Arabic-Indic digits") << "٢٠٠٥/٠١";
    QTest::newRow("sign") << "2005/+1";
    QTest::newRow("a time of day") << "2005/01/15 10:00";
}

void TestCalendar::parseDateText_refusesOtherTexts()
{
    QFETCH(QString, text);
    // Passes only when the call throws ConversionError; returning any value fails the row.
    QVERIFY_THROWS_EXCEPTION(ConversionError, ParseDateText(text));
}

void TestCalendar::monthFromLabel_roundTripsEveryLabel()
{
    // Steps of 13 days from 17 November 2003 to late February 2006 land on every month at shifting
    // days, including both Februaries; each label must map back to the 1st of its month.
    for (QDate d(2003, 11, 17); d < QDate(2006, 3, 1); d = d.addDays(13))
        QCOMPARE(MonthFromLabel(MonthLabel(d)), QDate(d.year(), d.month(), 1));
}

void TestCalendar::monthFromLabel_refusesNonLabels_data()
{
    QTest::addColumn<QString>("label");
    // The weekly label and the list prompt are valid labels of other kinds, yet are not month
    // labels.
    QTest::newRow("weekly label") << WeeklyLabel();
    QTest::newRow("list prompt") << u"こころの選択"_s;
    QTest::newRow("month 13") << "2005年13月のこころ";
    QTest::newRow("empty") << "";
}

void TestCalendar::monthFromLabel_refusesNonLabels()
{
    QFETCH(QString, label);
    QVERIFY_THROWS_EXCEPTION(ConversionError, MonthFromLabel(label));
}

void TestCalendar::isEntryDay_isMondayToFriday()
{
    // Four years, leap year included: every day checked against its weekday.
    for (QDate d(2003, 12, 29); d < QDate(2008, 1, 7); d = d.addDays(1)) {
        const bool weekend = d.dayOfWeek() == Qt::Saturday || d.dayOfWeek() == Qt::Sunday;
        QCOMPARE(IsEntryDay(d), !weekend);
    }
    QVERIFY(!IsEntryDay(QDate(2005, 3, 6)));  // a Sunday
    QVERIFY(IsEntryDay(QDate(2005, 3, 7)));   // a Monday
    QVERIFY(!IsEntryDay(QDate(2005, 3, 12))); // a Saturday
}

void TestCalendar::buildSelectionList_listsWeekThenMonths_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("list");
    // The expected lists start with the weekly label, then month labels from today's month back to
    // the start month, newest first.
    const QString w = WeeklyLabel();
    const QDate march9(2005, 3, 9);
    const QStringList janToMarch{w, u"2005年03月のこころ"_s, u"2005年02月のこころ"_s,
                                 u"2005年01月のこころ"_s};
    // clang-format off
    QTest::newRow("back to January") << march9 << "2005/01" << janToMarch;
    // The start is parsed as ParseDateText parses, so "2005/1" gives the same list as "2005/01".
    QTest::newRow("one-digit start month") << march9 << "2005/1" << janToMarch;
    QTest::newRow("start on the 1st") << march9 << "2005/01/01" << janToMarch;
    QTest::newRow("the current month") << march9 << "2005/03" << QStringList{w, u"2005年03月のこころ"_s};
    QTest::newRow("a later month") << march9 << "2005/04" << QStringList{w};
    QTest::newRow("a later day of this month") << march9 << "2005/03/02" << QStringList{w};
    // A month is listed only when its 1st is not before the start: 15 January leaves January out,
    // while "2005/01/01" keeps it.
    QTest::newRow("a start with a day leaves its month out") << march9 << "2005/01/15" << QStringList{w, u"2005年03月のこころ"_s, u"2005年02月のこころ"_s};
    // From February 2005 back to November 2004 the year changes, giving four month labels.
    QTest::newRow("across the turn of the year") << QDate(2005, 2, 9) << "2004/11" << QStringList{w, u"2005年02月のこころ"_s, u"2005年01月のこころ"_s, u"2004年12月のこころ"_s, u"2004年11月のこころ"_s};
    // clang-format on
}

void TestCalendar::buildSelectionList_listsWeekThenMonths()
{
    QFETCH(QDate, today);
    QFETCH(QString, start);
    QTEST(BuildSelectionList(today, start), "list");
}

void TestCalendar::buildSelectionList_hundredYearsBack()
{
    // December 1926 to December 2026 inclusive is 100 × 12 + 1 = 1201 months, plus the weekly
    // label.
    const QStringList list = BuildSelectionList(QDate(2026, 12, 13), u"1926/12");
    QCOMPARE(list.size(), 1 + 1201);
    QCOMPARE(list.at(1), QStringLiteral("2026年12月のこころ"));
    QCOMPARE(list.last(), QStringLiteral("1926年12月のこころ"));

    // Nothing before the year 1 is listed.
    const QStringList all = BuildSelectionList(QDate(1, 3, 5), u"0001/01");
    // Today 5 March of year 1 with start January of year 1 lists three months and nothing earlier.
    QCOMPARE(all, (QStringList{WeeklyLabel(), u"0001年03月のこころ"_s, u"0001年02月のこころ"_s,
                               u"0001年01月のこころ"_s}));
}

void TestCalendar::buildSelectionList_failsWithoutList_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("month 13") << "2005/13";
}

void TestCalendar::buildSelectionList_failsWithoutList()
{
    QFETCH(QString, start);
    // A start that cannot be parsed throws instead of yielding a list with only the weekly label.
    QVERIFY_THROWS_EXCEPTION(ConversionError, BuildSelectionList(QDate(2005, 3, 9), start));
}

void TestCalendar::weeklyDays_mondayToToday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("stamps");
    // clang-format off
    QTest::newRow("Sunday: none") << QDate(2005, 3, 13) << QStringList();
    QTest::newRow("Monday") << QDate(2005, 3, 7) << QStringList{u"20050307"_s};
    QTest::newRow("Wednesday") << QDate(2005, 3, 9) << QStringList{u"20050307"_s, u"20050308"_s, u"20050309"_s};
    QTest::newRow("Saturday: Monday to Friday") << QDate(2005, 3, 12) << QStringList{u"20050307"_s, u"20050308"_s, u"20050309"_s, u"20050310"_s, u"20050311"_s};
    // 1 June 2005 is a Wednesday, so the week's Monday and Tuesday fall in May.
    QTest::newRow("across a month's end") << QDate(2005, 6, 1) << QStringList{u"20050530"_s, u"20050531"_s, u"20050601"_s};
    // Today is 4 January 2005 (3 + 1); 3 January is a Monday, so only two January stamps are
    // listed.
    QTest::newRow("across the year's end") << QDate(2005, 1, 3 + 1) << QStringList{u"20050103"_s, u"20050104"_s};
    // clang-format on
}

void TestCalendar::weeklyDays_mondayToToday()
{
    QFETCH(QDate, today);
    QTEST(Stamps(WeeklyDays(today)), "stamps");
}

void TestCalendar::monthlyDays_firstToLastOrToday_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstStamp");
    QTest::addColumn<QString>("lastStamp");
    // clang-format off
    QTest::newRow("past month to its 31st") << QDate(2005, 1, 1) << QDate(2005, 3, 9) << 21 << u"20050103"_s << u"20050131"_s;
    // February 2004 ends on Sunday the 29th, so its last entry day is Friday the 27th; it starts
    // on a Sunday, giving 20 days.
    QTest::newRow("February of a leap year to the 29th") << QDate(2004, 2, 1) << QDate(2005, 3, 9) << 20 << u"20040202"_s << u"20040227"_s;
    QTest::newRow("a month ending on a Monday the 29th") << QDate(2016, 2, 1) << QDate(2017, 1, 1) << 21 << u"20160201"_s << u"20160229"_s;
    // In the current month the days stop at today: Tuesday 1 to Wednesday 9 March is 4 + 3 = 7
    // entry days.
    QTest::newRow("current month up to today") << QDate(2005, 3, 1) << QDate(2005, 3, 9) << 7 << u"20050301"_s << u"20050309"_s;
    // When today is the 1st and a weekend day, the current month has no entry day yet.
    QTest::newRow("current month on Saturday the 1st: none") << QDate(2005, 10, 1) << QDate(2005, 10, 1) << 0 << QString() << QString();
    QTest::newRow("current month on Sunday the 1st: none") << QDate(2006, 1, 1) << QDate(2006, 1, 1) << 0 << QString() << QString();
    QTest::newRow("current month on Monday the 3rd") << QDate(2005, 10, 1) << QDate(2005, 10, 3) << 1 << u"20051003"_s << u"20051003"_s;
    // clang-format on
}

void TestCalendar::monthlyDays_firstToLastOrToday()
{
    QFETCH(QDate, first);
    QFETCH(QDate, today);
    // MonthlyLastDay caps the month's end at today, and EntryDaysBetween keeps the weekdays from
    // first to that day inclusive.
    const QStringList stamps = Stamps(EntryDaysBetween(first, MonthlyLastDay(first, today)));
    QTEST(int(stamps.size()), "count");
    // value(0) gives an empty QString for an empty list; last() has no such fallback, hence the
    // check on the next line.
    QTEST(stamps.value(0), "firstStamp");
    QTEST(stamps.isEmpty() ? QString() : stamps.last(), "lastStamp");
}

// The test needs no window system; the moc include is required because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
