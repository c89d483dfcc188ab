#include "platform/codepage.h"

#include <array>
#include <memory>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

namespace yomibako::codepage {

namespace {

// Single bytes that Windows maps to characters of their own although they are not in the
// JIS tables: 0x80, and 0xA0, 0xFD to 0xFF to the private use area.
constexpr char16_t kSingleByteSpecials[][2] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

// The double-byte characters in both directions, read once from the system's converter (ICU
// or Windows): decoding goes through the table so that every byte is accounted for, and
// encoding only ever takes the code page's own form of a character.
struct Tables
{
    std::array<char16_t, 0x10000> decode{}; // lead << 8 | trail -> character, 0 when unassigned
    std::array<quint16, 0x10000> encode{};  // character -> lead << 8 | trail, 0 when none
};

std::unique_ptr<Tables> BuildTables()
{
    auto t = std::make_unique<Tables>();
#ifndef Q_OS_WIN
    QStringDecoder decoder("CP932", QStringConverter::Flag::Stateless);
    QStringEncoder encoder("CP932", QStringConverter::Flag::Stateless);
#endif
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(uchar(lead)))
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!IsTrailByte(uchar(trail)))
                continue;
            const char pair[2] = {char(lead), char(trail)};
#ifdef Q_OS_WIN
            wchar_t out[2] = {};
            const int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, pair, 2, out, 2);
            const QString text = QString::fromWCharArray(out, n > 0 ? n : 0);
#else
            decoder.resetState();
            const QString text = decoder.decode(QByteArrayView(pair, 2));
#endif
            if (text.size() == 1 && text[0] != QChar::ReplacementCharacter)
                t->decode[lead << 8 | trail] = text[0].unicode();
        }
    }
    for (int code = 0; code < 0x10000; ++code) {
        const char16_t c = t->decode[code];
        if (c == 0 || t->encode[c] != 0)
            continue;
            // The converter's own choice where a character has two codes (NEC and IBM rows).
#ifdef Q_OS_WIN
        const wchar_t w = wchar_t(c);
        char out[4] = {};
        BOOL defaulted = FALSE;
        const int n =
            WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &w, 1, out, 4, nullptr, &defaulted);
        const QByteArray bytes(out, defaulted ? 0 : n);
#else
        encoder.resetState();
        const QByteArray bytes = encoder.encode(QStringView(&c, 1));
#endif
        if (bytes.size() == 2 && t->decode[uchar(bytes[0]) << 8 | uchar(bytes[1])] == c)
            t->encode[c] = quint16(uchar(bytes[0]) << 8 | uchar(bytes[1]));
        else
            t->encode[c] = quint16(code);
    }
    return t;
}

const Tables& TheTables()
{
    static const std::unique_ptr<Tables> tables = BuildTables();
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
    const uchar b = uchar(bytes[i]);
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
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && uchar(c) < 0x80;
    if (ascii)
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

} // namespace yomibako::codepage
