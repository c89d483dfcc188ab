/*
 * Builds the weekly and monthly playlist files in the given folder. LoadTemplates reads the
 * document template, then the entry template, and either read can throw. The build picks the days
 * from the calendar, and WriteExpansion saves the expansion of the two templates to the playlist
 * path. The save's size is given up front as the expansion plus one trailing line end, and the
 * bytes are streamed to the sink as they are expanded.
 */
#include "playlist/playlist.h"

#include "calendar/calendar.h"
#include "platform/app_folder.h"
#include "platform/file_io.h"
#include "playlist/expansion.h"

namespace yomibako::playlist {

namespace {

struct Templates
{
    Template document;
    Template entry;
};

Templates LoadTemplates(const QString& folderText, platform::FileJob* job)
{
    Templates t;
    t.document = LoadTemplate(platform::PathInFolder(folderText, kDocumentTemplate), job);
    t.entry = LoadTemplate(platform::PathInFolder(folderText, kEntryTemplate), job);
    return t;
}

// The playlist of the templates for the days, followed by one CR LF, written as it is expanded.
void WriteExpansion(const QString& path, const Templates& t, const QList<QDate>& days,
                    platform::FileJob* job)
{
    // Building the expansion can throw EncodingError, before the playlist file is opened.
    const Expansion x(t.document, t.entry, days);
    platform::FileFailure failure;
    switch (platform::SaveFile(
        path, x.size() + x.lineEnd().size(),
        [&x](platform::ByteSink& sink) { return x.writeTo(sink) && sink(x.lineEnd()); }, &failure,
        job)) {
    case platform::SaveOutcome::Saved:
        return;
    case platform::SaveOutcome::Cancelled:
        throw Cancelled();
    case platform::SaveOutcome::Failed:
    // SavedUnsynced counts as a failure too: the bytes are written but could not be synced, so the
    // caller gets WriteError.
    case platform::SaveOutcome::SavedUnsynced:
        break;
    }
    throw WriteError(failure);
}

} // namespace

QString BuildWeekly(const QString& folderText, QDate today, platform::FileJob* job)
{
    const Templates t = LoadTemplates(folderText, job);
    const QList<QDate> days = calendar::WeeklyDays(today);
    QString path =
        platform::PathInFolder(folderText, calendar::WeeklyLabel() + QStringLiteral(".asx"));
    WriteExpansion(path, t, days, job);
    return path;
}

QString BuildMonthly(const QString& folderText, QDate today, QStringView label,
                     platform::FileJob* job)
{
    const QDate first = calendar::MonthFromLabel(label);
    const QDate last = calendar::MonthlyLastDay(first, today);
    const Templates t = LoadTemplates(folderText, job);
    const QList<QDate> days = calendar::EntryDaysBetween(first, last);
    // The file is named after the last day's month key, with every "/" removed.
    QString path = platform::PathInFolder(folderText, calendar::MonthKey(last).remove(u'/') +
                                                          QStringLiteral(".asx"));
    WriteExpansion(path, t, days, job);
    return path;
}

} // namespace yomibako::playlist
