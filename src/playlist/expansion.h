#pragma once

#include "calendar/calendar.h"
#include "platform/codepage.h"
#include "playlist/playlist.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>

#include <cstring>
#include <optional>

// The expansion of the templates on their bytes. Why bytes: a template's bytes outside the
// placeholders must reach the playlist exactly as the user's editor wrote them, whatever the
// encoding and even where they are no text; decoding and encoding again would change them.
namespace yomibako::playlist::detail {

using platform::Encoding;
using platform::TextFormat;

inline constexpr char kEntryPlaceholder[] = "{$ENTRY$}";
inline constexpr char kDatePlaceholder[] = "{$DATE$}";

// ASCII text in the encoding's code units.
QByteArray AsciiIn(platform::Encoding encoding, QByteArrayView ascii);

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

} // namespace yomibako::playlist::detail
