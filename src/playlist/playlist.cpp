#include "playlist/playlist.h"

#include "calendar/calendar.h"
#include "platform/app_folder.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"

#include <QFile>
#include <QFileInfo>

namespace yomibako::playlist {

namespace {

const QString kEntryPlaceholder = QStringLiteral("{$ENTRY$}");
const QString kDatePlaceholder = QStringLiteral("{$DATE$}");
const QString kLineEnd = QStringLiteral("\r\n");

struct Templates
{
    QString document;
    QString entry;
};

Templates LoadTemplates(const QString& folderText)
{
    Templates t;
    t.document = LoadTemplate(platform::PathInFolder(folderText, QStringLiteral("asx.tpl")));
    t.entry = LoadTemplate(platform::PathInFolder(folderText, QStringLiteral("entry.tpl")));
    return t;
}

} // namespace

FileError::FileError(const QString& path, const QString& reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()), m_path(path)
{
}

QString LoadTemplate(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());

    const QString text = codepage::Decode(bytes);
    QString result;
    result.reserve(text.size() + text.size() / 16 + 2);
    qsizetype lineStart = 0;
    bool lineOpen = false; // some text since the last line end
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            result += QStringView(text).sliced(lineStart, i - lineStart);
            result += kLineEnd;
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lineStart = i + 1;
            lineOpen = false;
        } else {
            lineOpen = true;
        }
    }
    if (lineOpen) {
        result += QStringView(text).sliced(lineStart);
        result += kLineEnd;
    }
    return result;
}

QString ExpandTemplate(QStringView document, QStringView entry, const QList<QDate>& days)
{
    QString entries;
    for (const QDate& day : days)
        entries += entry.toString().replace(kDatePlaceholder, calendar::DayStamp(day));
    return document.toString().replace(kEntryPlaceholder, entries);
}

QList<QDate> WeeklyDays(QDate today)
{
    // The week starts on Monday and stops at the Sunday before it.
    QList<QDate> days;
    for (QDate d = today; d.dayOfWeek() != Qt::Sunday; d = d.addDays(-1))
        if (calendar::IsEntryDay(d))
            days.prepend(d);
    return days;
}

QDate MonthlyLastDay(QDate firstOfMonth, QDate today)
{
    const QDate last = firstOfMonth.addMonths(1).addDays(-1);
    if (calendar::MonthKey(today) == calendar::MonthKey(last))
        return today;
    return last;
}

QList<QDate> EntryDaysBetween(QDate first, QDate last)
{
    QList<QDate> days;
    for (QDate d = first; d <= last; d = d.addDays(1))
        if (calendar::IsEntryDay(d))
            days.append(d);
    return days;
}

void WritePlaylist(const QString& path, QStringView text)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw FileError(path, QStringLiteral("a folder stands in place of the file"));
    if (info.exists() && !info.isWritable())
        throw FileError(path, QStringLiteral("the file is read-only"));

    QString error;
    if (!platform::WriteFileAtomically(path, codepage::Encode(text.toString() + kLineEnd), &error))
        throw FileError(path, error);
}

void BuildWeekly(const QString& folderText, QDate today, QString& asxPath)
{
    const Templates t = LoadTemplates(folderText);
    const QString text = ExpandTemplate(t.document, t.entry, WeeklyDays(today));
    asxPath = platform::PathInFolder(folderText, calendar::WeeklyLabel() + QStringLiteral(".asx"));
    WritePlaylist(asxPath, text);
}

void BuildMonthly(const QString& folderText, QDate today, QStringView label, QString& asxPath)
{
    const QDate first = calendar::MonthFromLabel(label);
    const QDate last = MonthlyLastDay(first, today);
    const Templates t = LoadTemplates(folderText);
    const QString text = ExpandTemplate(t.document, t.entry, EntryDaysBetween(first, last));
    asxPath = platform::PathInFolder(folderText,
                                     calendar::MonthKey(last).remove(u'/') + QStringLiteral(".asx"));
    WritePlaylist(asxPath, text);
}

} // namespace yomibako::playlist
