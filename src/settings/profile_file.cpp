#include "settings/profile_file.h"

#include "platform/file_io.h"
#include "platform/save_lock.h"
#include "text/encoding.h"

#include <QLoggingCategory>

#include <cstring>
#include <optional>

namespace yomibako::settings {

Q_LOGGING_CATEGORY(lcSettings, "yomibako.settings", QtWarningMsg)

using platform::ByteSink;
using platform::FileFailure;
using platform::SaveLock;
using text::Encoding;
using text::TextFormat;

namespace {

bool IsBlank(char16_t u)
{
    return u == u' ' || u == u'\t' || (u >= 0x0B && u <= 0x0D) || u == 0x1A;
}

char16_t FoldAscii(char16_t u) { return (u >= u'a' && u <= u'z') ? char16_t(u - 0x20) : u; }

QStringView TrimBlanks(QStringView s)
{
    while (!s.isEmpty() && IsBlank(s.front().unicode()))
        s = s.sliced(1);
    while (!s.isEmpty() && IsBlank(s.back().unicode()))
        s.chop(1);
    return s;
}

// The file's bytes seen as code units: bytes for 8-bit files, 16-bit units for UTF-16.
// Line ends, blanks, "=", ";" and "[" are single units in every encoding and never part of a
// double-byte character in CP932 (its trail bytes start at 0x40), so lines and keys are found
// on the units; only names and values are decoded.
class ProfileBytes
{
public:
    explicit ProfileBytes(QByteArray data)
        : m_data(std::move(data)), m_format(text::MarkedFormat(m_data)),
          m_units((m_data.size() - m_format.bomSize) / m_format.unitSize())
    {
    }

    const QByteArray& data() const { return m_data; }
    const char* body() const { return m_data.constData() + m_format.bomSize; }
    int width() const { return m_format.unitSize(); }
    qsizetype units() const { return m_units; }
    qsizetype byteOffset(qsizetype unit) const { return m_format.bomSize + unit * width(); }
    bool hasBody() const { return m_units > 0; }

    char16_t unit(qsizetype i) const { return text::UnitAt(m_format.encoding, body(), i); }

    // The whole guess, made only when text beyond ASCII has to be read or written: finding
    // lines and ASCII names needs only the mark.
    const TextFormat& format() const
    {
        if (!m_guessed) {
            m_format = text::GuessFormat(m_data);
            m_guessed = true;
        }
        return m_format;
    }

    QByteArrayView bytes(qsizetype from, qsizetype to) const
    {
        return QByteArrayView(m_data.constData() + byteOffset(from), (to - from) * width());
    }

    QString decode(qsizetype from, qsizetype to) const
    {
        const QByteArrayView text = bytes(from, to);
        if (width() == 1 && text::IsAsciiText(text))
            return QString::fromLatin1(text); // the same in every 8-bit encoding
        return text::DecodeText(format().encoding, text);
    }

    QByteArray ascii(QByteArrayView text) const { return text::AsciiIn(format().encoding, text); }

    std::optional<QByteArray> encode(QStringView text) const
    {
        return text::EncodeTextExact(format().encoding, text);
    }

    // Double-byte text, where "]" can be the second byte of a character.
    bool isCodePage() const
    {
        return format().encoding == Encoding::CodePage && !format().plainAscii;
    }

private:
    QByteArray m_data;
    mutable TextFormat m_format;
    mutable bool m_guessed = false;
    qsizetype m_units = 0;
};

struct Line
{
    qsizetype begin = 0; // first unit
    qsizetype end = 0;   // the line end (or the end of the file)
    qsizetype next = 0;  // first unit of the next line
    bool hasLineEnd() const { return next > end; }
};

// Where a section and key stand in the file.
struct Location
{
    bool sectionFound = false;
    bool keyFound = false;
    Line keyLine;
    qsizetype equals = 0; // the unit of the key line's "=", or its end when it has none
    Line insertAfter;     // the section's last key line, or its header
};

bool IsAscii(const ProfileBytes& f, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        if (f.unit(i) >= 0x80)
            return false;
    return true;
}

bool NameEquals(const ProfileBytes& f, qsizetype from, qsizetype to, QStringView wanted)
{
    while (from < to && IsBlank(f.unit(from)))
        ++from;
    while (to > from && IsBlank(f.unit(to - 1)))
        --to;
    if (IsAscii(f, from, to)) {
        if (to - from != wanted.size())
            return false;
        for (qsizetype i = 0; i < wanted.size(); ++i)
            if (FoldAscii(f.unit(from + i)) != FoldAscii(wanted[i].unicode()))
                return false;
        return true;
    }
    return f.decode(from, to).compare(wanted, Qt::CaseInsensitive) == 0;
}

enum class LineKind { Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    bool matches = false; // the section or key name is the one looked for
    qsizetype equals = 0;
};

ParsedLine ParseLine(const ProfileBytes& f, const Line& line, QStringView section, QStringView key)
{
    ParsedLine parsed;
    qsizetype start = line.begin;
    while (start < line.end && IsBlank(f.unit(start)))
        ++start;
    if (start == line.end || f.unit(start) == u';')
        return parsed;
    for (qsizetype i = start; i < line.end; ++i)
        if (f.unit(i) == 0)
            return parsed; // a line holding NUL is never matched

    if (f.unit(start) == u'[') {
        if (!IsAscii(f, start, line.end) && f.isCodePage()) {
            // "]" can be the trail byte of a double-byte character: look at characters.
            const QString text = f.decode(start, line.end);
            const qsizetype close = text.lastIndexOf(u']');
            if (close > 0) {
                parsed.kind = LineKind::Section;
                parsed.matches = TrimBlanks(QStringView(text).sliced(1, close - 1))
                                     .compare(section, Qt::CaseInsensitive) == 0;
                return parsed;
            }
        } else {
            for (qsizetype close = line.end - 1; close > start; --close) {
                if (f.unit(close) == u']') {
                    parsed.kind = LineKind::Section;
                    parsed.matches = NameEquals(f, start + 1, close, section);
                    return parsed;
                }
            }
        }
    }
    // A line without "=" is a key with an empty value, as Windows reads it.
    qsizetype equals = start;
    while (equals < line.end && f.unit(equals) != u'=')
        ++equals;
    parsed.kind = LineKind::Key;
    parsed.equals = equals;
    parsed.matches = NameEquals(f, start, equals, key);
    return parsed;
}

Line LineAt(const ProfileBytes& f, qsizetype begin)
{
    const qsizetype n = f.units();
    Line line{begin, begin, begin};
    while (line.end < n && f.unit(line.end) != u'\r' && f.unit(line.end) != u'\n')
        ++line.end;
    line.next = line.end;
    if (line.next < n)
        line.next +=
            (f.unit(line.next) == u'\r' && line.next + 1 < n && f.unit(line.next + 1) == u'\n') ? 2
                                                                                                : 1;
    return line;
}

// The next line, from the unit at or after `from` on, whose first non-blank unit is "[".
// Only the "[" units are looked at (with memchr in 8-bit files): most lines of a long file are
// passed over without a look.
bool NextBracketLine(const ProfileBytes& f, qsizetype from, Line& line)
{
    const qsizetype n = f.units();
    for (qsizetype pos = from; pos < n; ++pos) {
        if (f.width() == 1) {
            const void* hit = std::memchr(f.body() + pos, '[', size_t(n - pos));
            if (!hit)
                return false;
            pos = static_cast<const char*>(hit) - f.body();
        } else if (f.unit(pos) != u'[') {
            continue;
        }
        qsizetype start = pos;
        while (start > 0 && f.unit(start - 1) != u'\r' && f.unit(start - 1) != u'\n' &&
               IsBlank(f.unit(start - 1)))
            --start;
        if (start == 0 || f.unit(start - 1) == u'\r' || f.unit(start - 1) == u'\n') {
            line = LineAt(f, start);
            return true;
        }
    }
    return false;
}

Location Locate(const ProfileBytes& f, QStringView section, QStringView key)
{
    Location loc;
    // The first header of that name: the first section of a name is the one that counts.
    Line header;
    for (qsizetype pos = 0;; pos = header.next) {
        if (!NextBracketLine(f, pos, header))
            return loc;
        const ParsedLine parsed = ParseLine(f, header, section, key);
        if (parsed.kind == LineKind::Section && parsed.matches)
            break;
    }
    loc.sectionFound = true;
    loc.insertAfter = header;
    // Its lines, up to the next header.
    for (qsizetype pos = header.next; pos < f.units();) {
        const Line line = LineAt(f, pos);
        pos = line.next;
        const ParsedLine parsed = ParseLine(f, line, section, key);
        if (parsed.kind == LineKind::Section)
            break;
        if (parsed.kind == LineKind::Key) {
            loc.insertAfter = line;
            if (parsed.matches) {
                loc.keyFound = true;
                loc.keyLine = line;
                loc.equals = parsed.equals;
                break;
            }
        }
    }
    return loc;
}

bool IsQuote(QChar c) { return c == u'"' || c == u'\''; }

// A value that a read would change (blanks at its ends, or a pair of quotes around it) is
// written inside quotes, which the read removes again.
QString QuoteIfNeeded(QStringView value)
{
    if (value.isEmpty())
        return value.toString();
    const bool blanks = IsBlank(value.front().unicode()) || IsBlank(value.back().unicode());
    const bool quoted =
        value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
    if (blanks || quoted)
        return u'"' + value.toString() + u'"';
    return value.toString();
}

bool HasAny(QStringView text, QStringView chars)
{
    for (QChar c : text)
        if (chars.contains(c))
            return true;
    return false;
}

// The value's units on its key line: blanks around it are not part of it.
void ValueUnits(const ProfileBytes& f, const Location& loc, qsizetype& from, qsizetype& to)
{
    from = std::min(loc.equals + 1, loc.keyLine.end);
    to = loc.keyLine.end;
    while (from < to && IsBlank(f.unit(from)))
        ++from;
    while (to > from && IsBlank(f.unit(to - 1)))
        --to;
}

QString ValueAt(const ProfileBytes& f, const Location& loc)
{
    qsizetype from = 0;
    qsizetype to = 0;
    ValueUnits(f, loc, from, to);
    QString value = f.decode(from, to);
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

bool HoldsBreak(QStringView text) { return HasAny(text, QStringView(u"\r\n\0", 3)); }

// A change of the file, made of its own bytes and new bytes between them: the file is
// written piece by piece from these, so that a large file is held in memory once.
class ProfileChange
{
public:
    enum class Kind { Replace, InsertInSection, NewSection };

    explicit ProfileChange(const QByteArray& in) : m_in(in) {}

    // Replaces `removed` bytes at `at` with the bytes.
    void replace(qsizetype at, qsizetype removed, QByteArray bytes)
    {
        m_splices.append({at, removed, std::move(bytes), Kind::Replace});
    }
    // Inserts a new key line at `at`; lines inserted at the same place stay in their order.
    // `lineEnd` goes first when the line before has none.
    void insertLine(qsizetype at, const QByteArray& lineEnd, const QByteArray& line, Kind kind)
    {
        for (Splice& s : m_splices) {
            if (s.kind == kind && s.at == at) {
                s.inserted += line;
                return;
            }
        }
        m_splices.append({at, 0, lineEnd + line, kind});
    }

    qint64 size() const
    {
        qint64 size = m_in.size();
        for (const Splice& s : m_splices)
            size += s.inserted.size() - s.removed;
        return size;
    }

    bool writeTo(ByteSink& sink) const
    {
        qsizetype from = 0;
        for (const Splice& s : sorted()) {
            if (!sink(QByteArrayView(m_in).sliced(from, s.at - from)) || !sink(s.inserted))
                return false;
            from = s.at + s.removed;
        }
        return sink(QByteArrayView(m_in).sliced(from));
    }

    // How the changed file will be guessed. The changes begin and end next to ASCII bytes
    // ("=", blanks, line ends, the end of the file), which end every UTF-8 sequence, so each
    // piece can be looked at on its own.
    TextFormat formatAfter() const
    {
        QByteArray head;
        bool ascii = true;
        bool utf8 = true;
        forEachPiece([&](QByteArrayView piece) {
            if (head.size() < 3)
                head += piece.first(std::min<qsizetype>(piece.size(), 3 - head.size()));
            const bool pieceAscii = text::IsAsciiText(piece);
            ascii = ascii && pieceAscii;
            utf8 = utf8 && (pieceAscii || piece.isValidUtf8());
        });
        const TextFormat marked = text::MarkedFormat(head);
        if (marked.bomSize > 0)
            return marked;
        if (ascii)
            return {Encoding::CodePage, 0, true};
        return {utf8 ? Encoding::Utf8 : Encoding::CodePage, 0, false};
    }

private:
    struct Splice
    {
        qsizetype at;
        qsizetype removed;
        QByteArray inserted;
        Kind kind;
    };

    QList<Splice> sorted() const
    {
        QList<Splice> splices = m_splices;
        std::stable_sort(splices.begin(), splices.end(),
                         [](const Splice& a, const Splice& b) { return a.at < b.at; });
        return splices;
    }

    template <typename F> void forEachPiece(F&& f) const
    {
        qsizetype from = 0;
        for (const Splice& s : sorted()) {
            f(QByteArrayView(m_in).sliced(from, s.at - from));
            f(QByteArrayView(s.inserted));
            from = s.at + s.removed;
        }
        f(QByteArrayView(m_in).sliced(from));
    }

    const QByteArray& m_in;
    QList<Splice> m_splices;
};

// Sets the key to the value in the change, or false when the file's encoding cannot hold it.
// An unchanged value keeps its bytes, even those that are not text.
bool SetValue(const ProfileBytes& f, ProfileChange& change, QStringView section, QStringView key,
              QStringView value)
{
    const Location loc = Locate(f, TrimBlanks(section), TrimBlanks(key));
    if (loc.keyFound && ValueAt(f, loc) == value)
        return true;
    std::optional<QByteArray> encodedValue = f.encode(QuoteIfNeeded(value));
    if (!encodedValue)
        return false;
    const QByteArray lineEnd = f.ascii("\r\n");
    if (loc.keyFound) {
        qsizetype from = loc.keyLine.end;
        if (loc.equals < loc.keyLine.end) {
            qsizetype to = 0;
            ValueUnits(f, loc, from, to);
        } else {
            // A line without "=" becomes the key with its value; the key keeps its spelling.
            from = loc.equals;
            while (from > loc.keyLine.begin && IsBlank(f.unit(from - 1)))
                --from;
            encodedValue->prepend(f.ascii("="));
        }
        change.replace(f.byteOffset(from), f.byteOffset(loc.keyLine.end) - f.byteOffset(from),
                       *encodedValue);
        return true;
    }
    const std::optional<QByteArray> keyLine = f.encode(key.toString() + u'=');
    if (!keyLine)
        return false;
    const QByteArray line = *keyLine + *encodedValue + lineEnd;
    if (loc.sectionFound) {
        const Line& after = loc.insertAfter;
        change.insertLine(f.byteOffset(after.next), after.hasLineEnd() ? QByteArray() : lineEnd,
                          line, ProfileChange::Kind::InsertInSection);
        return true;
    }
    const std::optional<QByteArray> header = f.encode(u'[' + section.toString() + u']');
    if (!header)
        return false;
    QByteArray separator;
    if (f.hasBody()) {
        const char16_t last = f.unit(f.units() - 1);
        if (last != u'\r' && last != u'\n')
            separator = lineEnd;
    }
    // After the last whole unit: a stray odd byte at the end of a UTF-16 file stays last.
    change.insertLine(f.byteOffset(f.units()), separator + *header + lineEnd, line,
                      ProfileChange::Kind::NewSection);
    return true;
}

// A line break or NUL anywhere, "=" in a key or "]" in a section would make other lines of
// the value, or another key or section, at the next read.
bool Spoils(QStringView section, QStringView key, QStringView value)
{
    return HoldsBreak(section) || section.contains(u']') || HoldsBreak(key) || key.contains(u'=') ||
           HoldsBreak(value);
}

// The change that stores all the values, or nothing (with the reason) when one cannot be stored
// as it is. The file keeps its encoding: a change after which the file would be read in another
// one (CP932 bytes that happen to form UTF-8) is refused too, or its other values would change.
// A key named twice takes the last value.
std::optional<ProfileChange> WithValues(const QByteArray& in, QStringView section,
                                        const QList<std::pair<QString, QString>>& values,
                                        Storable& why)
{
    const ProfileBytes f(in);
    ProfileChange change(in);
    why = Storable::No;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const auto& [key, value] = values[i];
        if (Spoils(section, key, value))
            return std::nullopt;
        bool later = false;
        for (qsizetype j = i + 1; j < values.size(); ++j)
            later = later ||
                    TrimBlanks(values[j].first).compare(TrimBlanks(key), Qt::CaseInsensitive) == 0;
        if (!later && !SetValue(f, change, section, key, value))
            return std::nullopt;
    }
    const TextFormat before = text::GuessFormat(in);
    const TextFormat after = change.formatAfter();
    if (!after.plainAscii &&
        after.encoding != (before.plainAscii ? Encoding::CodePage : before.encoding)) {
        why = Storable::WouldChangeEncoding;
        return std::nullopt;
    }
    why = Storable::Yes;
    return change;
}

// The file as a save changes it: a missing one is empty.
ReadStatus ReadForWrite(const QString& filePath, QByteArray& data, FileFailure* failure,
                        FileJob* job)
{
    const ReadStatus status = platform::ReadRegularFile(filePath, data, failure, job);
    if (status == ReadStatus::Missing) {
        data.clear();
        return ReadStatus::Ok;
    }
    return status;
}

} // namespace

QString ReadProfileString(const QString& filePath, QStringView section, QStringView key)
{
    QList<std::optional<QString>> values;
    if (!ReadProfileValues(filePath, section, {key.toString()}, values) || !values.value(0))
        return {};
    return *values.value(0);
}

bool ReadProfileValues(const QString& filePath, QStringView section, const QStringList& keys,
                       QList<std::optional<QString>>& values, platform::FileFailure* failure,
                       FileJob* job)
{
    values.clear();
    QByteArray data;
    FileFailure reason;
    if (platform::ReadRegularFile(filePath, data, &reason, job) != ReadStatus::Ok) {
        if (failure)
            *failure = reason;
        return false;
    }
    const ProfileBytes f(std::move(data));
    for (const QString& key : keys) {
        const Location loc = Locate(f, TrimBlanks(section), TrimBlanks(key));
        values.append(loc.keyFound ? std::optional(ValueAt(f, loc)) : std::nullopt);
    }
    return true;
}

Storable CanStoreProfileString(const QString& filePath, QStringView section, QStringView key,
                               QStringView value)
{
    QByteArray data;
    if (ReadForWrite(filePath, data, nullptr, nullptr) != ReadStatus::Ok)
        // The save itself will say why it cannot write.
        return Spoils(section, key, value) ? Storable::No : Storable::Yes;
    Storable why = Storable::Yes;
    WithValues(data, section, {{key.toString(), value.toString()}}, why);
    return why;
}

SaveOutcome WriteProfileStrings(const QString& filePath, QStringView section,
                                const QList<std::pair<QString, QString>>& values,
                                FileFailure* failure, FileJob* job)
{
    FileFailure ignored;
    FileFailure& reason = failure ? *failure : ignored;
    const auto fail = [&](const FileFailure& why) {
        reason = why;
        qCWarning(lcSettings).noquote() << "save failed:" << reason.describe();
        return SaveOutcome::Failed;
    };
    // Programs saving at the same time take turns, so that the file always holds one save's
    // values; the turn is held until the save has ended.
    SaveLock lock(filePath);
    switch (lock.take(platform::LockDeadline(job), job)) {
    case SaveLock::Turn::Taken:
    case SaveLock::Turn::NoLockHere:
        break;
    case SaveLock::Turn::Cancelled:
        return SaveOutcome::Cancelled;
    case SaveLock::Turn::Refused:
        return fail(lock.failure());
    }
    QByteArray data;
    switch (ReadForWrite(filePath, data, &reason, job)) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Cancelled:
        return SaveOutcome::Cancelled;
    default:
        return SaveOutcome::Failed;
    }
    Storable why = Storable::Yes;
    const std::optional<ProfileChange> change = WithValues(data, section, values, why);
    if (!change) {
        FileFailure f;
        f.kind = why == Storable::WouldChangeEncoding ? FileFailure::Kind::EncodingWouldChange
                                                      : FileFailure::Kind::Unstorable;
        f.writing = true;
        f.path = filePath;
        f.step = QStringLiteral("store: a value that the file's encoding or its lines cannot hold");
        return fail(f);
    }
    return platform::SaveFile(
        filePath, change->size(), [&change](ByteSink& sink) { return change->writeTo(sink); },
        &reason, job);
}

bool WriteProfileString(const QString& filePath, QStringView section, QStringView key,
                        QStringView value)
{
    return WriteProfileStrings(filePath, section, {{key.toString(), value.toString()}}) ==
           SaveOutcome::Saved;
}

} // namespace yomibako::settings
