#include "text/codepage.h"

#include "text/codepage_p.h"
#include "text/encoding.h"

namespace yomibako::text::codepage {

namespace {

// Single bytes that Windows maps to characters of their own although they are not in the
// JIS tables: 0x80, and 0xA0, 0xFD to 0xFF to the private use area.
constexpr char16_t kSingleByteSpecials[][2] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

} // namespace

namespace detail {

std::unique_ptr<Tables> BuildTables()
{
    auto t = std::make_unique<Tables>();
    SystemConverter system;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(uchar(lead)))
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!IsTrailByte(uchar(trail)))
                continue;
            const char pair[2] = {char(lead), char(trail)};
            const QString text = system.decode(QByteArrayView(pair, 2));
            if (text.size() == 1 && text[0] != QChar::ReplacementCharacter)
                t->decode[lead << 8 | trail] = text[0].unicode();
        }
    }
    for (int code = 0; code < 0x10000; ++code) {
        const char16_t c = t->decode[code];
        if (c == 0 || t->encode[c] != 0)
            continue;
        // The converter's own choice where a character has two codes (NEC and IBM rows).
        const QByteArray bytes = system.encode(c);
        if (bytes.size() == 2 && t->decode[uchar(bytes[0]) << 8 | uchar(bytes[1])] == c)
            t->encode[c] = quint16(uchar(bytes[0]) << 8 | uchar(bytes[1]));
        else
            t->encode[c] = quint16(code);
    }
    return t;
}

} // namespace detail

namespace {

const detail::Tables& TheTables()
{
    static const std::unique_ptr<detail::Tables> tables = detail::BuildTables();
    return *tables;
}

bool NeedsTables(QByteArrayView bytes)
{
    for (char c : bytes)
        if (IsLeadByte(uchar(c)))
            return true;
    return false;
}

// The character at i and its length in bytes; U+FFFD with `valid` false for a byte that is
// not part of a character.
char16_t DecodeAt(QByteArrayView bytes, qsizetype i, qsizetype& length, bool& valid)
{
    const auto b = uchar(bytes[i]);
    length = CharLength(bytes, i);
    valid = true;
    if (b < 0x80)
        return b;
    if (b >= 0xA1 && b <= 0xDF)
        return char16_t(0xFF61 + (b - 0xA1)); // half-width katakana
    for (const auto& special : kSingleByteSpecials)
        if (b == special[0])
            return special[1];
    if (length == 2) {
        const char16_t c = TheTables().decode[b << 8 | uchar(bytes[i + 1])];
        if (c != 0)
            return c;
    }
    valid = false; // a lead byte without its trail byte, or an unassigned pair
    return QChar::ReplacementCharacter;
}

std::optional<QString> DecodeImpl(QByteArrayView bytes, bool exact)
{
    if (IsAsciiText(bytes))
        return QString::fromLatin1(bytes);
    if (NeedsTables(bytes))
        TheTables();
    QString text(bytes.size(), Qt::Uninitialized);
    qsizetype out = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype length = 1;
        bool valid = true;
        text[out++] = QChar(DecodeAt(bytes, i, length, valid));
        if (!valid && exact)
            return std::nullopt;
        i += length;
    }
    text.truncate(out);
    return text;
}

} // namespace

qsizetype CharLength(QByteArrayView bytes, qsizetype i)
{
    return IsLeadByte(uchar(bytes[i])) && i + 1 < bytes.size() && IsTrailByte(uchar(bytes[i + 1]))
               ? 2
               : 1;
}

QString Decode(QByteArrayView bytes) { return *DecodeImpl(bytes, false); }

std::optional<QString> DecodeExact(QByteArrayView bytes) { return DecodeImpl(bytes, true); }

std::optional<QByteArray> EncodeExact(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            bytes += char(c);
            continue;
        }
        if (c >= 0xFF61 && c <= 0xFF9F) {
            bytes += char(0xA1 + (c - 0xFF61));
            continue;
        }
        bool special = false;
        for (const auto& s : kSingleByteSpecials) {
            if (c == s[1]) {
                bytes += char(s[0]);
                special = true;
            }
        }
        if (special)
            continue;
        const quint16 code = TheTables().encode[c];
        if (code == 0)
            return std::nullopt;
        bytes += char(code >> 8);
        bytes += char(code & 0xFF);
    }
    return bytes;
}

} // namespace yomibako::text::codepage
