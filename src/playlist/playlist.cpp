#include "playlist/playlist.h"

#include "calendar/calendar.h"
#include "platform/app_folder.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

// The text cut at every placeholder, left to right: one piece more than there are placeholders.
QList<QStringView> SplitAt(QStringView text, QStringView placeholder)
{
    QList<QStringView> pieces;
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(placeholder, from)) >= 0; from = at + placeholder.size())
        pieces.append(text.sliced(from, at - from));
    pieces.append(text.sliced(from));
    return pieces;
}

template <typename Out> void Append(typename Out::iterator& out, const Out& part)
{
    out = std::copy(part.cbegin(), part.cend(), out);
}

// The expansion, assembled from the pieces between the placeholders, each converted once: as
// text, or already in the code page, so that a large template is encoded once and not once
// for every day. Placeholders are plain ASCII and the code page is stateless, so both give the
// same playlist.
template <typename Out, typename ConvertAll>
Out Expand(QStringView document, QStringView entry, const QList<QDate>& days, ConvertAll convertAll)
{
    const QList<Out> entryParts = convertAll(SplitAt(entry, kDatePlaceholder));
    const QList<Out> documentParts = convertAll(SplitAt(document, kEntryPlaceholder));
    QStringList stampTexts;
    for (const QDate& day : days)
        stampTexts.append(calendar::DayStamp(day));
    QList<QStringView> stampViews(stampTexts.cbegin(), stampTexts.cend());
    const QList<Out> stamps = convertAll(stampViews);

    qsizetype entrySize = 0;
    for (const Out& part : entryParts)
        entrySize += part.size();
    qsizetype entriesSize = 0;
    for (const Out& stamp : stamps)
        entriesSize += entrySize + stamp.size() * (entryParts.size() - 1);
    qsizetype size = entriesSize * (documentParts.size() - 1);
    for (const Out& part : documentParts)
        size += part.size();

    // Written straight into the result: a template with many placeholders has many pieces.
    Out result(size, Qt::Uninitialized);
    auto out = result.begin();
    Append(out, documentParts[0]);
    if (documentParts.size() > 1) {
        const auto entriesBegin = out;
        for (const Out& stamp : stamps) {
            for (qsizetype i = 0; i < entryParts.size(); ++i) {
                if (i > 0)
                    Append(out, stamp);
                Append(out, entryParts[i]);
            }
        }
        const auto entriesEnd = out;
        for (qsizetype i = 1; i < documentParts.size(); ++i) {
            if (i > 1)
                out = std::copy(entriesBegin, entriesEnd, out);
            Append(out, documentParts[i]);
        }
    }
    return result;
}

QList<QString> ToStrings(const QList<QStringView>& pieces)
{
    QList<QString> strings;
    strings.reserve(pieces.size());
    for (QStringView piece : pieces)
        strings.append(piece.toString());
    return strings;
}

// All pieces through the converter in one call: joined with NUL, which every code page writes
// as the single byte 0 and never uses inside a character, and cut there again.
QList<QByteArray> ToCodePage(const QList<QStringView>& pieces)
{
    QList<QByteArray> encoded;
    encoded.reserve(pieces.size());
    for (QStringView piece : pieces) {
        if (piece.contains(QChar(0))) {
            for (QStringView p : pieces)
                encoded.append(codepage::Encode(p));
            return encoded;
        }
    }
    QString joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += QChar(0);
        joined += pieces[i];
    }
    const QByteArray bytes = codepage::Encode(joined);
    qsizetype from = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        qsizetype to = bytes.indexOf('\0', from);
        if (to < 0)
            to = bytes.size();
        encoded.append(bytes.sliced(from, to - from));
        from = to + 1;
    }
    return encoded;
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

    // CR LF and a lone CR end a line, a lone LF does not; every line comes back ended by CR LF.
    const QString text = codepage::Decode(bytes);
    QString result;
    qsizetype copied = 0;
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1)) {
        if (cr + 1 < text.size() && text[cr + 1] == u'\n')
            continue;
        result += QStringView(text).sliced(copied, cr + 1 - copied);
        result += u'\n';
        copied = cr + 1;
    }
    if (copied == 0)
        result = text;
    else
        result += QStringView(text).sliced(copied);
    if (!result.isEmpty() && !result.endsWith(kLineEnd))
        result += kLineEnd; // the last line had no line end
    return result;
}

QString ExpandTemplate(QStringView document, QStringView entry, const QList<QDate>& days)
{
    return Expand<QString>(document, entry, days, ToStrings);
}

QByteArray ExpandTemplateEncoded(QStringView document, QStringView entry, const QList<QDate>& days)
{
    return Expand<QByteArray>(document, entry, days, ToCodePage);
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

void WritePlaylist(const QString& path, const QByteArray& encodedText)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw FileError(path, QStringLiteral("a folder stands in place of the file"));
    if (info.exists() && !info.isWritable())
        throw FileError(path, QStringLiteral("the file is read-only"));
    QString error;
    if (!platform::WriteFileAtomically(path, {encodedText, "\r\n"}, &error))
        throw FileError(path, error);
}

void BuildWeekly(const QString& folderText, QDate today, QString& asxPath)
{
    const Templates t = LoadTemplates(folderText);
    const QByteArray text = ExpandTemplateEncoded(t.document, t.entry, WeeklyDays(today));
    asxPath = platform::PathInFolder(folderText, calendar::WeeklyLabel() + QStringLiteral(".asx"));
    WritePlaylist(asxPath, text);
}

void BuildMonthly(const QString& folderText, QDate today, QStringView label, QString& asxPath)
{
    const QDate first = calendar::MonthFromLabel(label);
    const QDate last = MonthlyLastDay(first, today);
    const Templates t = LoadTemplates(folderText);
    const QByteArray text =
        ExpandTemplateEncoded(t.document, t.entry, EntryDaysBetween(first, last));
    asxPath = platform::PathInFolder(folderText, calendar::MonthKey(last).remove(u'/') +
                                                     QStringLiteral(".asx"));
    WritePlaylist(asxPath, text);
}

} // namespace yomibako::playlist
