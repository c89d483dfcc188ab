#include "playlist/playlist.h"

#include "calendar/calendar.h"
#include "platform/app_folder.h"
#include "platform/codepage.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cstring>

namespace yomibako::playlist {

using platform::Encoding;
using platform::TextFormat;

namespace {

constexpr char kEntryPlaceholder[] = "{$ENTRY$}";
constexpr char kDatePlaceholder[] = "{$DATE$}";

// ASCII text in the encoding's code units.
QByteArray AsciiIn(Encoding encoding, QByteArrayView ascii)
{
    if (encoding != Encoding::Utf16LE && encoding != Encoding::Utf16BE)
        return ascii.toByteArray();
    QByteArray bytes;
    for (char c : ascii) {
        if (encoding == Encoding::Utf16BE)
            bytes += '\0';
        bytes += c;
        if (encoding == Encoding::Utf16LE)
            bytes += '\0';
    }
    return bytes;
}

// Ends every line with CR LF, in place: a lone CR gets its LF, and a last line without a line
// end gets both. Works on code units, so a byte of a UTF-16 unit is never taken for a CR; in
// CP932 and UTF-8 a CR or LF byte is never part of a character.
void EndLinesWithCrLf(Template& t)
{
    const int w = t.format.unitSize();
    const qsizetype bom = t.format.bomSize;
    const qsizetype units = (t.bytes.size() - bom) / w;
    const bool stray = (t.bytes.size() - bom) % w != 0;
    const auto unit = [&](qsizetype i) {
        return platform::UnitAt(t.format.encoding, t.bytes.constData() + bom, i);
    };
    qsizetype loneCrs = 0;
    for (qsizetype i = 0; i < units; ++i)
        if (unit(i) == u'\r' && (i + 1 == units || unit(i + 1) != u'\n'))
            ++loneCrs;
    const bool empty = t.bytes.size() == bom;
    const bool endsLine = !stray && units > 0 &&
                          (unit(units - 1) == u'\r' ||
                           (units >= 2 && unit(units - 2) == u'\r' && unit(units - 1) == u'\n'));
    const QByteArray lf = AsciiIn(t.format.encoding, "\n");
    if (loneCrs > 0) {
        // From the end backwards, so that every unit moves once.
        const qsizetype oldSize = t.bytes.size();
        t.bytes.resize(oldSize + loneCrs * w);
        char* data = t.bytes.data();
        qsizetype to = t.bytes.size();
        qsizetype from = oldSize;
        if (stray)
            data[--to] = data[--from];
        for (qsizetype i = units - 1; i >= 0; --i) {
            const bool lone = unit(i) == u'\r' && (i + 1 == units || unit(i + 1) != u'\n');
            if (lone) {
                to -= w;
                std::copy(lf.cbegin(), lf.cend(), data + to);
            }
            to -= w;
            from -= w;
            std::memmove(data + to, data + from, size_t(w));
        }
    }
    if (!empty && !endsLine)
        t.bytes += AsciiIn(t.format.encoding, "\r\n");
}

// Where the placeholder stands in the template's body, left to right, found only at the
// start of a character: in CP932 "\x83{" is one character, and in UTF-16 only whole units count.
QList<qsizetype> FindPlaceholder(const Template& t, QByteArrayView placeholder)
{
    const QByteArray needle = AsciiIn(t.format.encoding, placeholder);
    const QByteArrayView bytes(t.bytes);
    const qsizetype bom = t.format.bomSize;
    const bool codePage = t.format.encoding == Encoding::CodePage && !t.format.plainAscii;
    QList<qsizetype> found;
    qsizetype boundary = bom; // a known start of a character
    for (qsizetype at = bytes.indexOf(needle, bom); at >= 0; at = bytes.indexOf(needle, at)) {
        bool atStart = true;
        if (t.format.IsUtf16()) {
            atStart = (at - bom) % 2 == 0;
        } else if (codePage) {
            while (boundary < at)
                boundary += codepage::CharLength(bytes, boundary);
            atStart = boundary == at;
        }
        if (!atStart) {
            ++at;
            continue;
        }
        found.append(at);
        at += needle.size();
        boundary = at;
    }
    return found;
}

// The template's body cut at the placeholder: one piece more than there are placeholders.
QList<QByteArrayView> Split(const Template& t, qsizetype from, QByteArrayView placeholder)
{
    const qsizetype width = AsciiIn(t.format.encoding, placeholder).size();
    QList<QByteArrayView> pieces;
    for (qsizetype at : FindPlaceholder(t, placeholder)) {
        pieces.append(QByteArrayView(t.bytes).sliced(from, at - from));
        from = at + width;
    }
    pieces.append(QByteArrayView(t.bytes).sliced(from));
    return pieces;
}

// The expansion as pieces that point into the templates, so that a large template is held
// once and written as it is expanded, never once for every day.
struct Expansion
{
    QList<QByteArrayView> document; // one more than there are "{$ENTRY$}"
    QList<QByteArrayView> entry;    // one more than there are "{$DATE$}"
    QList<QByteArray> stamps;       // one for each day
    QList<QByteArray> converted;    // the entry pieces, where they had to change encoding
    QByteArray lineEnd;             // CR LF in the playlist's encoding

    qint64 size() const
    {
        qint64 entrySize = 0;
        for (QByteArrayView part : entry)
            entrySize += part.size();
        qint64 entriesSize = 0;
        for (const QByteArray& stamp : stamps)
            entriesSize += entrySize + stamp.size() * (entry.size() - 1);
        qint64 total = entriesSize * (document.size() - 1);
        for (QByteArrayView part : document)
            total += part.size();
        return total;
    }

    // Hands the expansion to the sink piece by piece, in order; false when the sink fails.
    template <typename Sink> bool writeTo(Sink&& sink) const
    {
        for (qsizetype d = 0; d < document.size(); ++d) {
            if (d > 0 && !writeEntries(sink))
                return false;
            if (!sink(document[d]))
                return false;
        }
        return true;
    }

    template <typename Sink> bool writeEntries(Sink& sink) const
    {
        for (const QByteArray& stamp : stamps) {
            for (qsizetype e = 0; e < entry.size(); ++e)
                if ((e > 0 && !sink(QByteArrayView(stamp))) || !sink(entry[e]))
                    return false;
        }
        return true;
    }
};

// The playlist is written in the document's encoding. A document of plain ASCII reads the
// same in either 8-bit encoding and takes the entry's; entries of plain ASCII fit in either.
Expansion Prepare(const Template& document, const Template& entry, const QList<QDate>& days)
{
    const TextFormat& doc = document.format;
    const TextFormat& ent = entry.format;
    Encoding encoding = doc.encoding;
    if (doc.plainAscii)
        encoding = ent.IsUtf16() ? Encoding::Utf8 : ent.encoding;
    const bool eightBit = encoding == Encoding::CodePage || encoding == Encoding::Utf8;
    const bool asBytes = ent.encoding == encoding || (ent.plainAscii && eightBit);

    Expansion x;
    x.document = Split(document, 0, kEntryPlaceholder);
    x.entry = Split(entry, ent.bomSize, kDatePlaceholder);
    if (!asBytes) {
        for (QByteArrayView& piece : x.entry) {
            const auto text = platform::DecodeTextExact(ent.encoding, piece);
            const auto bytes =
                text ? platform::EncodeTextExact(encoding, *text) : std::optional<QByteArray>();
            if (!bytes)
                throw EncodingError(
                    "entry.tpl holds text that the document's encoding cannot hold");
            x.converted.append(*bytes);
            piece = x.converted.last();
        }
    }
    for (const QDate& day : days)
        x.stamps.append(AsciiIn(encoding, calendar::DayStamp(day).toLatin1()));
    x.lineEnd = AsciiIn(encoding, "\r\n");
    return x;
}

struct Templates
{
    Template document;
    Template entry;
};

Templates LoadTemplates(const QString& folderText)
{
    Templates t;
    t.document = LoadTemplate(platform::PathInFolder(folderText, QStringLiteral("asx.tpl")));
    t.entry = LoadTemplate(platform::PathInFolder(folderText, QStringLiteral("entry.tpl")));
    return t;
}

// The playlist of the templates for the days, followed by one CR LF, written as it is expanded.
void WriteExpansion(const QString& path, const Templates& t, const QList<QDate>& days)
{
    const Expansion x = Prepare(t.document, t.entry, days);
    QString error;
    const bool saved = platform::SaveFile(
        path, x.size() + x.lineEnd.size(),
        [&x](const platform::ByteSink& sink) { return x.writeTo(sink) && sink(x.lineEnd); },
        &error);
    if (!saved)
        throw FileError(path, error);
}

} // namespace

FileError::FileError(const QString& path, const QString& reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()), m_path(path)
{
}

Template LoadTemplate(const QString& path)
{
    Template t;
    QString error;
    if (platform::ReadRegularFile(path, t.bytes, &error) != platform::ReadStatus::Ok)
        throw FileError(path, error);
    t.format = platform::GuessFormat(t.bytes);
    EndLinesWithCrLf(t);
    return t;
}

QByteArray ExpandTemplate(const Template& document, const Template& entry, const QList<QDate>& days)
{
    const Expansion x = Prepare(document, entry, days);
    QByteArray result;
    result.reserve(qsizetype(x.size()));
    x.writeTo([&result](QByteArrayView piece) {
        result.append(piece);
        return true;
    });
    return result;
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
