#include "playlist/playlist.h"

#include "calendar/calendar.h"
#include "platform/app_folder.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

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

// The templates cut at their placeholders, each piece converted once: as text, or straight into
// the code page, so that a large template is encoded once and not once for every day.
// Placeholders are plain ASCII and the code page is stateless, so both give the same playlist.
template <typename Out> struct Pieces
{
    QList<Out> document; // one more than there are "{$ENTRY$}"
    QList<Out> entry;    // one more than there are "{$DATE$}"
    QList<Out> stamps;   // one a day

    qsizetype size() const
    {
        qsizetype entrySize = 0;
        for (const Out& part : entry)
            entrySize += part.size();
        qsizetype entriesSize = 0;
        for (const Out& stamp : stamps)
            entriesSize += entrySize + stamp.size() * (entry.size() - 1);
        qsizetype total = entriesSize * (document.size() - 1);
        for (const Out& part : document)
            total += part.size();
        return total;
    }

    // Hands the expansion to the sink piece by piece, in order.
    template <typename Sink> void emit(Sink&& sink) const
    {
        for (qsizetype d = 0; d < document.size(); ++d) {
            if (d > 0) {
                for (const Out& stamp : stamps) {
                    for (qsizetype e = 0; e < entry.size(); ++e) {
                        if (e > 0)
                            sink(stamp);
                        sink(entry[e]);
                    }
                }
            }
            sink(document[d]);
        }
    }

    // The whole expansion in one piece, written straight into place.
    Out join() const
    {
        Out result(size(), Qt::Uninitialized);
        auto out = result.begin();
        emit([&out](const Out& piece) { out = std::copy(piece.cbegin(), piece.cend(), out); });
        return result;
    }
};

template <typename Out, typename ConvertAll>
Pieces<Out> Cut(QStringView document, QStringView entry, const QList<QDate>& days,
                ConvertAll convertAll)
{
    QStringList stampTexts;
    for (const QDate& day : days)
        stampTexts.append(calendar::DayStamp(day));
    return {convertAll(SplitAt(document, kEntryPlaceholder)),
            convertAll(SplitAt(entry, kDatePlaceholder)),
            convertAll(QList<QStringView>(stampTexts.cbegin(), stampTexts.cend()))};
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
    return Cut<QString>(document, entry, days, ToStrings).join();
}

QByteArray ExpandTemplateEncoded(QStringView document, QStringView entry, const QList<QDate>& days)
{
    return Cut<QByteArray>(document, entry, days, ToCodePage).join();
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

namespace {

// Collects small pieces into large writes.
class ChunkWriter
{
public:
    explicit ChunkWriter(QIODevice& file) : m_file(file), m_buffer(1 << 20, Qt::Uninitialized) {}

    void add(QByteArrayView piece)
    {
        if (m_used + piece.size() > m_buffer.size())
            flush();
        if (piece.size() > m_buffer.size()) {
            m_ok = m_ok && m_file.write(piece.data(), piece.size()) == piece.size();
            return;
        }
        std::copy(piece.cbegin(), piece.cend(), m_buffer.begin() + m_used);
        m_used += piece.size();
    }

    bool finish()
    {
        flush();
        return m_ok;
    }

private:
    void flush()
    {
        m_ok = m_ok && m_file.write(m_buffer.constData(), m_used) == m_used;
        m_used = 0;
    }

    QIODevice& m_file;
    QByteArray m_buffer;
    qsizetype m_used = 0;
    bool m_ok = true;
};

void WritePlaylistWith(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw FileError(path, QStringLiteral("a folder stands in place of the file"));
    if (info.exists() && !info.isWritable())
        throw FileError(path, QStringLiteral("the file is read-only"));
    QString error;
    if (!platform::WriteFileAtomically(path, write, &error))
        throw FileError(path, error);
}

// The playlist of the templates for the days, written as it is expanded: a large template is
// never held in memory once for every day.
void WriteExpansion(const QString& path, const Templates& t, const QList<QDate>& days)
{
    const Pieces<QByteArray> pieces = Cut<QByteArray>(t.document, t.entry, days, ToCodePage);
    WritePlaylistWith(path, [&pieces](QIODevice& file) {
        ChunkWriter out(file);
        pieces.emit([&out](const QByteArray& piece) { out.add(piece); });
        out.add("\r\n");
        return out.finish();
    });
}

} // namespace

void WritePlaylist(const QString& path, const QByteArray& encodedText)
{
    WritePlaylistWith(path, [&encodedText](QIODevice& file) {
        return file.write(encodedText) == encodedText.size() && file.write("\r\n") == 2;
    });
}

void BuildWeekly(const QString& folderText, QDate today, QString& asxPath)
{
    const Templates t = LoadTemplates(folderText);
    const QList<QDate> days = WeeklyDays(today);
    asxPath = platform::PathInFolder(folderText, calendar::WeeklyLabel() + QStringLiteral(".asx"));
    WriteExpansion(asxPath, t, days);
}

void BuildMonthly(const QString& folderText, QDate today, QStringView label, QString& asxPath)
{
    const QDate first = calendar::MonthFromLabel(label);
    const QDate last = MonthlyLastDay(first, today);
    const Templates t = LoadTemplates(folderText);
    const QList<QDate> days = EntryDaysBetween(first, last);
    asxPath = platform::PathInFolder(folderText, calendar::MonthKey(last).remove(u'/') +
                                                     QStringLiteral(".asx"));
    WriteExpansion(asxPath, t, days);
}

} // namespace yomibako::playlist
