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
    const auto isLoneCr = [&](qsizetype i) {
        return unit(i) == u'\r' && (i + 1 == units || unit(i + 1) != u'\n');
    };
    // The next CR unit at or after i, or `units`.
    const auto nextCr = [&](qsizetype i) {
        if (w == 1) {
            const void* hit = std::memchr(t.bytes.constData() + bom + i, '\r', size_t(units - i));
            return hit ? static_cast<const char*>(hit) - (t.bytes.constData() + bom) : units;
        }
        while (i < units && unit(i) != u'\r')
            ++i;
        return i;
    };
    QList<qsizetype> loneCrs; // the unit after each lone CR, where its LF goes
    for (qsizetype i = nextCr(0); i < units; i = nextCr(i + 1))
        if (isLoneCr(i))
            loneCrs.append(i + 1);
    const bool empty = t.bytes.size() == bom;
    const bool endsLine = !stray && units > 0 &&
                          (unit(units - 1) == u'\r' ||
                           (units >= 2 && unit(units - 2) == u'\r' && unit(units - 1) == u'\n'));
    if (!loneCrs.isEmpty()) {
        // From the end backwards, each stretch between two inserted LFs moved once.
        const QByteArray lf = AsciiIn(t.format.encoding, "\n");
        qsizetype end = t.bytes.size();
        t.bytes.resize(end + loneCrs.size() * w);
        char* data = t.bytes.data();
        for (qsizetype k = loneCrs.size() - 1; k >= 0; --k) {
            const qsizetype at = bom + loneCrs[k] * w;
            const qsizetype shift = (k + 1) * w;
            std::memmove(data + at + shift, data + at, size_t(end - at));
            std::memcpy(data + at + shift - w, lf.constData(), size_t(w));
            end = at;
        }
    }
    if (!empty && !endsLine)
        t.bytes += AsciiIn(t.format.encoding, "\r\n");
}

// A template's text after its mark, and where a placeholder stands in it: found while the
// playlist is written, at the start of a character only (in CP932 "\x83{" is one character,
// in UTF-16 only whole units count). Nothing is held per placeholder, so a large template
// full of them costs no memory beyond its own bytes.
class Body
{
public:
    Body(QByteArrayView bytes, const TextFormat& format, QByteArrayView placeholder)
        : m_bytes(bytes), m_format(format), m_needle(AsciiIn(format.encoding, placeholder)),
          m_dollar(m_needle.indexOf('$'))
    {
        // Where the placeholders are is kept while that takes little memory, so that an entry
        // written once a day is searched once; past that they are found again at each writing.
        for (qsizetype at = next(0); at >= 0; at = next(at + m_needle.size())) {
            if (m_count++ < kPlacesKept)
                m_places.append(at);
        }
        m_placesComplete = m_count <= kPlacesKept;
        if (!m_placesComplete)
            m_places = {};
    }

    qsizetype size() const { return m_bytes.size(); }
    qsizetype placeholderSize() const { return m_needle.size(); }

    qsizetype count() const { return m_count; }

    // Hands the pieces between the placeholders to `piece` and calls `mark` for each
    // placeholder, in order; false as soon as one of them returns false.
    template <typename Piece, typename Mark> bool forEach(Piece&& piece, Mark&& mark) const
    {
        qsizetype from = 0;
        const auto step = [&](qsizetype at) {
            const bool ok = piece(m_bytes.sliced(from, at - from)) && mark();
            from = at + m_needle.size();
            return ok;
        };
        if (m_placesComplete) {
            for (qsizetype at : m_places)
                if (!step(at))
                    return false;
        } else {
            for (qsizetype at = next(0); at >= 0; at = next(from))
                if (!step(at))
                    return false;
        }
        return piece(m_bytes.sliced(from));
    }

private:
    qsizetype next(qsizetype from) const
    {
        for (qsizetype at = find(from); at >= 0; at = find(at + 1))
            if (startsCharacter(at))
                return at;
        return -1;
    }

    // The placeholder's bytes from `from` on: its "$" is looked for with memchr, which is
    // much faster than a general search, and is rare in a playlist.
    qsizetype find(qsizetype from) const
    {
        const qsizetype size = m_bytes.size();
        const char* begin = m_bytes.data();
        for (qsizetype i = from + m_dollar; i < size;) {
            const void* hit = std::memchr(begin + i, '$', size_t(size - i));
            if (!hit)
                return -1;
            const qsizetype start = static_cast<const char*>(hit) - begin - m_dollar;
            if (size - start >= m_needle.size() &&
                std::memcmp(begin + start, m_needle.constData(), size_t(m_needle.size())) == 0)
                return start;
            i = start + m_dollar + 1;
        }
        return -1;
    }

    bool startsCharacter(qsizetype at) const
    {
        if (m_format.IsUtf16())
            return at % 2 == 0;
        if (m_format.encoding != Encoding::CodePage || m_format.plainAscii)
            return true;
        // A byte that cannot lead a pair ends a character, so the bytes after it pair up from
        // there: "{" starts a character when an even run of lead bytes stands before it.
        qsizetype run = 0;
        while (at - run > 0 && codepage::IsLeadByte(uchar(m_bytes[at - run - 1])))
            ++run;
        return run % 2 == 0;
    }

    QByteArrayView m_bytes;
    TextFormat m_format;
    static constexpr qsizetype kPlacesKept = 1 << 20; // 8 MiB of positions at most

    QByteArray m_needle;
    qsizetype m_dollar; // where the placeholder's first "$" stands in its bytes
    qsizetype m_count = 0;
    QList<qsizetype> m_places;
    bool m_placesComplete = false;
};

// The expansion, written piece by piece straight from the templates, so that a large
// template is held once and never once for every day.
class Expansion
{
public:
    // The playlist is written in the document's encoding. A document of plain ASCII reads the
    // same in either 8-bit encoding and takes the entry's; entries of plain ASCII fit in either.
    Expansion(const Template& document, const Template& entry, const QList<QDate>& days)
        : m_document(QByteArrayView(document.bytes).sliced(document.format.bomSize),
                     document.format, kEntryPlaceholder),
          m_entry(QByteArrayView(), entry.format, kDatePlaceholder),
          m_bom(QByteArrayView(document.bytes).first(document.format.bomSize))
    {
        const TextFormat& doc = document.format;
        const TextFormat& ent = entry.format;
        Encoding encoding = doc.encoding;
        if (doc.plainAscii)
            encoding = ent.IsUtf16() ? Encoding::Utf8 : ent.encoding;
        const bool eightBit = encoding == Encoding::CodePage || encoding == Encoding::Utf8;
        const QByteArrayView entryText = QByteArrayView(entry.bytes).sliced(ent.bomSize);
        if (ent.encoding == encoding || (ent.plainAscii && eightBit)) {
            m_entry = Body(entryText, ent, kDatePlaceholder);
        } else {
            // Another encoding: the entry's characters are written in the document's.
            const auto text = platform::DecodeTextExact(ent.encoding, entryText);
            const auto bytes =
                text ? platform::EncodeTextExact(encoding, *text) : std::optional<QByteArray>();
            if (!bytes)
                throw EncodingError(
                    "entry.tpl holds text that the document's encoding cannot hold");
            m_converted = *bytes;
            m_entry = Body(m_converted, TextFormat{encoding, 0, false}, kDatePlaceholder);
        }
        for (const QDate& day : days)
            m_stamps.append(AsciiIn(encoding, calendar::DayStamp(day).toLatin1()));
        m_lineEnd = AsciiIn(encoding, "\r\n");
    }

    const QByteArray& lineEnd() const { return m_lineEnd; }

    qint64 size() const
    {
        const qint64 dates = m_entry.count();
        const qint64 entryText = m_entry.size() - dates * m_entry.placeholderSize();
        qint64 entries = 0;
        for (const QByteArray& stamp : m_stamps)
            entries += entryText + dates * stamp.size();
        const qint64 places = m_document.count();
        return m_bom.size() + m_document.size() - places * m_document.placeholderSize() +
               places * entries;
    }

    // Hands the expansion to the sink piece by piece, in order; false when the sink fails.
    template <typename Sink> bool writeTo(Sink&& sink) const
    {
        return sink(m_bom) && m_document.forEach(sink, [&] { return writeEntries(sink); });
    }

private:
    template <typename Sink> bool writeEntries(Sink& sink) const
    {
        for (const QByteArray& stamp : m_stamps)
            if (!m_entry.forEach(sink, [&] { return sink(QByteArrayView(stamp)); }))
                return false;
        return true;
    }

    Body m_document;
    Body m_entry;
    QByteArrayView m_bom;
    QByteArray m_converted; // the entry in the document's encoding, where it had to change
    QList<QByteArray> m_stamps;
    QByteArray m_lineEnd;
};

struct Templates
{
    Template document;
    Template entry;
};

Templates LoadTemplates(const QString& folderText)
{
    Templates t;
    t.document = LoadTemplate(platform::PathInFolder(folderText, kDocumentTemplate));
    t.entry = LoadTemplate(platform::PathInFolder(folderText, kEntryTemplate));
    return t;
}

// The playlist of the templates for the days, followed by one CR LF, written as it is expanded.
void WriteExpansion(const QString& path, const Templates& t, const QList<QDate>& days)
{
    const Expansion x(t.document, t.entry, days);
    QString error;
    const bool saved = platform::SaveFile(
        path, x.size() + x.lineEnd().size(),
        [&x](platform::ByteSink& sink) { return x.writeTo(sink) && sink(x.lineEnd()); }, &error);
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
    const Expansion x(document, entry, days);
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
