// The expansion of the templates on their bytes. Why bytes: a template's bytes outside the
// placeholders must reach the playlist exactly as the user's editor wrote them, whatever the
// encoding and even where they are no text; decoding and encoding again would change them.
#include "playlist/expansion.h"

#include "calendar/calendar.h"
#include "text/codepage.h"

#include <QLoggingCategory>

#include <cstring>
#include <optional>

namespace yomibako::playlist {

Q_LOGGING_CATEGORY(lcPlaylist, "yomibako.playlist", QtWarningMsg)

using text::Encoding;
using text::TextFormat;

namespace {

constexpr char kEntryPlaceholder[] = "{$ENTRY$}";
constexpr char kDatePlaceholder[] = "{$DATE$}";

// A template's text after its mark, and where a placeholder stands in it: found at the start
// of a character only (in CP932 "\x83{" is one character, in UTF-16 only whole units count).
// Where the placeholders are is kept while that takes little memory, so that an entry written
// once a day is searched once; past that they are found again at each writing, and a large
// template full of them costs no memory beyond its own bytes.
class Body
{
public:
    Body() = default;
    Body(QByteArrayView bytes, const TextFormat& format, QByteArrayView placeholder)
        : m_bytes(bytes), m_format(format), m_needle(text::AsciiIn(format.encoding, placeholder)),
          m_dollar(m_needle.indexOf('$'))
    {
        for (qsizetype at = next(0); at >= 0; at = next(at + m_needle.size())) {
            if (m_count++ < kPlacesKept)
                m_places.append(at);
        }
        m_placesComplete = m_count <= kPlacesKept;
        if (!m_placesComplete)
            m_places = {};
    }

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
        while (at - run > 0 && text::codepage::IsLeadByte(uchar(m_bytes[at - run - 1])))
            ++run;
        return run % 2 == 0;
    }

    static constexpr qsizetype kPlacesKept = 1 << 20; // 8 MiB of positions at most

    QByteArrayView m_bytes;
    TextFormat m_format;
    QByteArray m_needle;
    qsizetype m_dollar = 0; // where the placeholder's first "$" stands in its bytes
    qsizetype m_count = 0;
    QList<qsizetype> m_places;
    bool m_placesComplete = false;
};

} // namespace

Encoding PlaylistEncoding(const TextFormat& document, const TextFormat& entry)
{
    if (!document.plainAscii)
        return document.encoding;
    return entry.IsUtf16() ? Encoding::Utf8 : entry.encoding;
}

struct Expansion::Private
{
    Body document;
    Body entry;
    QByteArrayView bom;
    QByteArray converted; // the entry in the playlist's encoding, where it had to change
    QList<QByteArray> stamps;
    QByteArray lineEnd;

    // The expansion, piece by piece in order: the count and the writing are the same walk.
    template <typename Sink> bool walk(Sink&& sink) const
    {
        const auto entries = [&] {
            for (const QByteArray& stamp : stamps)
                if (!entry.forEach(sink, [&] { return sink(QByteArrayView(stamp)); }))
                    return false;
            return true;
        };
        return sink(bom) && document.forEach(sink, entries);
    }
};

Expansion::Expansion(const Template& document, const Template& entry, const QList<QDate>& days)
    : d(std::make_unique<Private>())
{
    const TextFormat& doc = document.format;
    const TextFormat& ent = entry.format;
    const Encoding encoding = PlaylistEncoding(doc, ent);
    d->bom = QByteArrayView(document.bytes).first(doc.bomSize);
    d->document = Body(QByteArrayView(document.bytes).sliced(doc.bomSize), doc, kEntryPlaceholder);
    const QByteArrayView entryText = QByteArrayView(entry.bytes).sliced(ent.bomSize);
    const bool eightBit = encoding == Encoding::CodePage || encoding == Encoding::Utf8;
    if (ent.encoding == encoding || (ent.plainAscii && eightBit)) {
        d->entry = Body(entryText, ent, kDatePlaceholder);
    } else {
        // Another encoding: the entry's characters are written in the playlist's.
        const auto text = text::DecodeTextExact(ent.encoding, entryText);
        const auto bytes =
            text ? text::EncodeTextExact(encoding, *text) : std::optional<QByteArray>();
        if (!bytes) {
            qCWarning(lcPlaylist) << "entry.tpl holds text that asx.tpl's encoding cannot hold";
            throw EncodingError("entry.tpl holds text that the document's encoding cannot hold");
        }
        d->converted = *bytes;
        d->entry = Body(d->converted, TextFormat{encoding, 0, false}, kDatePlaceholder);
    }
    for (const QDate& day : days)
        d->stamps.append(text::AsciiIn(encoding, calendar::DayStamp(day).toLatin1()));
    d->lineEnd = text::AsciiIn(encoding, "\r\n");
}

Expansion::~Expansion() = default;

qint64 Expansion::size() const
{
    qint64 size = 0;
    d->walk([&size](QByteArrayView piece) {
        size += piece.size();
        return true;
    });
    return size;
}

bool Expansion::writeTo(platform::ByteSink& sink) const { return d->walk(sink); }

const QByteArray& Expansion::lineEnd() const { return d->lineEnd; }

QByteArray ExpandTemplate(const Template& document, const Template& entry, const QList<QDate>& days)
{
    const Expansion x(document, entry, days);
    QByteArray result;
    result.reserve(qsizetype(x.size()));
    platform::ByteSink sink([&result](const char* data, qint64 size) {
        result.append(data, qsizetype(size));
        return true;
    });
    x.writeTo(sink);
    sink.flush();
    return result;
}

} // namespace yomibako::playlist
