// Date texts and month labels: anything is refused or read, nothing crashes, and what is read
// writes back to a text that reads as the same date.
#include "calendar/calendar.h"

#include <cstdint>
#include <cstdlib>

using namespace yomibako::calendar;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Try(const QString& text)
{
    try {
        const QDate date = ParseDateText(text);
        Check(date.isValid() && date.year() >= 1 && date.year() <= 9999);
        Check(ParseDateText(DateText(date)) == date);
        Check(MonthFromLabel(MonthLabel(date)) == QDate(date.year(), date.month(), 1));
        if (date.year() >= 1900) {
            const QDate today(2026, 12, 13);
            const QStringList list = BuildSelectionList(today, text);
            Check(list.first() == WeeklyLabel());
            if (list.size() > 1)
                Check(MonthFromLabel(list.last()) >= date);
        }
    } catch (const ConversionError&) {
    }
    try {
        Check(MonthFromLabel(text).isValid());
    } catch (const ConversionError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* chars = reinterpret_cast<const char*>(data);
    Try(QString::fromUtf8(chars, qsizetype(size)));
    Try(QString::fromLatin1(chars, qsizetype(size)));
    return 0;
}
