#include "platform/profile_file.h"

#include "platform/atomic_file.h"
#include "platform/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace yomibako::platform {

namespace {

enum class Encoding { CodePage, Utf8, Utf16LE };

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

// The file's bytes seen as code units: bytes for 8-bit files, 16-bit units for UTF-16LE.
// Line ends, blanks, "=", ";" and "[" are single units in every encoding and never part of a
// double-byte character in CP932 (its trail bytes start at 0x40), so lines and keys are found
// on the units; only names and values are decoded.
class ProfileBytes
{
public:
    explicit ProfileBytes(QByteArray data) : m_data(std::move(data))
    {
        if (m_data.startsWith("\xFF\xFE")) {
            m_encoding = Encoding::Utf16LE;
            m_bodyStart = 2;
            m_width = 2;
        } else if (m_data.startsWith("\xEF\xBB\xBF")) {
            m_encoding = Encoding::Utf8;
            m_bodyStart = 3;
        }
        m_units = (m_data.size() - m_bodyStart) / m_width;
    }

    const QByteArray& data() const { return m_data; }
    const char* body() const { return m_data.constData() + m_bodyStart; }
    int width() const { return m_width; }
    qsizetype units() const { return m_units; }
    qsizetype byteOffset(qsizetype unit) const { return m_bodyStart + unit * m_width; }
    bool hasBody() const { return m_units > 0; }

    char16_t unit(qsizetype i) const
    {
        const auto* p = reinterpret_cast<const uchar*>(body());
        return m_width == 1 ? char16_t(p[i]) : char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    }

    QString decode(qsizetype from, qsizetype to) const
    {
        const QByteArrayView bytes(m_data.constData() + byteOffset(from), (to - from) * m_width);
        switch (m_encoding) {
        case Encoding::Utf8:
            return QString::fromUtf8(bytes);
        case Encoding::Utf16LE:
            return QStringDecoder(QStringConverter::Utf16LE).decode(bytes);
        case Encoding::CodePage:
            break;
        }
        return codepage::Decode(bytes);
    }

    QByteArray encode(QStringView text) const
    {
        switch (m_encoding) {
        case Encoding::Utf8:
            return text.toUtf8();
        case Encoding::Utf16LE:
            return QStringEncoder(QStringConverter::Utf16LE).encode(text);
        case Encoding::CodePage:
            break;
        }
        return codepage::Encode(text);
    }

    bool isCodePage() const { return m_encoding == Encoding::CodePage; }

private:
    QByteArray m_data;
    Encoding m_encoding = Encoding::CodePage;
    qsizetype m_bodyStart = 0;
    int m_width = 1;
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
    qsizetype equals = 0; // the unit of the key line's "="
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
        if (f.isCodePage() && !IsAscii(f, start, line.end)) {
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
    for (qsizetype i = start; i < line.end; ++i) {
        if (f.unit(i) == u'=') {
            parsed.kind = LineKind::Key;
            parsed.equals = i;
            parsed.matches = NameEquals(f, start, i, key);
            return parsed;
        }
    }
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

bool ReadWhole(const QString& filePath, QByteArray& data)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

} // namespace

QString ReadProfileString(const QString& filePath, QStringView section, QStringView key)
{
    QByteArray data;
    if (!ReadWhole(filePath, data))
        return {};
    const ProfileBytes f(std::move(data));
    const Location loc = Locate(f, TrimBlanks(section), TrimBlanks(key));
    if (!loc.keyFound)
        return {};
    qsizetype from = loc.equals + 1;
    qsizetype to = loc.keyLine.end;
    while (from < to && IsBlank(f.unit(from)))
        ++from;
    while (to > from && IsBlank(f.unit(to - 1)))
        --to;
    QString value = f.decode(from, to);
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

bool WriteProfileString(const QString& filePath, QStringView section, QStringView key,
                        QStringView value)
{
    static const QString breaks = QStringLiteral("\r\n") + QChar(0);
    if (HasAny(section, breaks) || HasAny(key, breaks) || HasAny(value, breaks) ||
        key.contains(u'=') || section.contains(u']'))
        return false;

    const QFileInfo info(filePath);
    QByteArray data;
    if (info.exists()) {
        // A file we may not change (or a folder in its place) is left alone, as on Windows.
        if (!info.isFile() || !info.isWritable() || !ReadWhole(filePath, data))
            return false;
    }
    const ProfileBytes f(std::move(data));
    const Location loc = Locate(f, TrimBlanks(section), TrimBlanks(key));
    const QString keyLine = key.toString() + u'=' + QuoteIfNeeded(value);

    QByteArray out;
    const QByteArray& in = f.data();
    if (loc.keyFound) {
        qsizetype valueStart = loc.equals + 1;
        while (valueStart < loc.keyLine.end && IsBlank(f.unit(valueStart)))
            ++valueStart;
        out = in.left(f.byteOffset(valueStart)) + f.encode(QuoteIfNeeded(value)) +
              in.mid(f.byteOffset(loc.keyLine.end));
    } else if (loc.sectionFound) {
        const Line& after = loc.insertAfter;
        QString inserted = keyLine + QStringLiteral("\r\n");
        if (!after.hasLineEnd())
            inserted.prepend(QStringLiteral("\r\n"));
        const qsizetype at = f.byteOffset(after.next);
        out = in.left(at) + f.encode(inserted) + in.mid(at);
    } else {
        QString appended = u'[' + section.toString() + u']' + QStringLiteral("\r\n") + keyLine +
                           QStringLiteral("\r\n");
        if (f.hasBody()) {
            const char16_t last = f.unit(f.units() - 1);
            if (last != u'\r' && last != u'\n')
                appended.prepend(QStringLiteral("\r\n"));
        }
        // After the last whole unit: a stray odd byte at the end of a UTF-16 file stays last.
        const qsizetype end = f.byteOffset(f.units());
        out = in.left(end) + f.encode(appended) + in.mid(end);
    }

    return WriteFileAtomically(filePath, {out});
}

} // namespace yomibako::platform
