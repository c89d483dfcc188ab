#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// How a text file is encoded, found as editors find it (Vim's fileencodings=ucs-bom,utf-8,cp932):
// a byte-order mark decides; else a file that is valid UTF-8 and holds more than ASCII is UTF-8;
// else it is the code page.
namespace yomibako::text {

enum class Encoding { CodePage, Utf8, Utf16LE, Utf16BE };

struct TextFormat
{
    Encoding encoding = Encoding::CodePage;
    qsizetype bomSize = 0;   // the byte-order mark's bytes at the start of the file
    bool plainAscii = false; // no mark and nothing but ASCII: it reads the same in 8-bit encodings

    int unitSize() const { return IsUtf16() ? 2 : 1; }
    bool IsUtf16() const { return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE; }
};

TextFormat GuessFormat(QByteArrayView bytes);

// What the byte-order mark alone says; without one, the code page.
TextFormat MarkedFormat(QByteArrayView bytes);

bool IsAsciiText(QByteArrayView bytes);

// ASCII text in the encoding's code units: the bytes themselves in the 8-bit encodings, each
// byte widened to a 16-bit unit in UTF-16.
QByteArray AsciiIn(Encoding encoding, QByteArrayView ascii);

// The code unit at index `unit` of a body in this encoding: a byte, or a 16-bit unit.
inline char16_t UnitAt(Encoding encoding, const char* body, qsizetype unit)
{
    const auto* p = reinterpret_cast<const uchar*>(body);
    switch (encoding) {
    case Encoding::Utf16LE:
        return char16_t(p[2 * unit] | p[2 * unit + 1] << 8);
    case Encoding::Utf16BE:
        return char16_t(p[2 * unit] << 8 | p[2 * unit + 1]);
    default:
        return p[unit];
    }
}

// The text of bytes in the encoding (without the mark); what is not a character becomes U+FFFD.
QString DecodeText(Encoding encoding, QByteArrayView bytes);

// The same, but nothing when some bytes are not a character.
std::optional<QString> DecodeTextExact(Encoding encoding, QByteArrayView bytes);

// The bytes of the text in the encoding, or nothing when the encoding cannot hold a character
// of it exactly. No substitute is ever made.
std::optional<QByteArray> EncodeTextExact(Encoding encoding, QStringView text);

} // namespace yomibako::text
