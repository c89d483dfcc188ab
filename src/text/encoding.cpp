#include "text/encoding.h"

#include "text/codepage.h"

#include <QStringDecoder>

#include <cstring>

namespace yomibako::text {

// Thirty-two bytes at a time: a long file is mostly ASCII.
bool IsAsciiText(QByteArrayView bytes)
{
    qsizetype i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        quint64 w[4];
        std::memcpy(w, bytes.data() + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL)
            return false;
    }
    for (; i < bytes.size(); ++i)
        if (uchar(bytes[i]) >= 0x80)
            return false;
    return true;
}

TextFormat MarkedFormat(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {Encoding::Utf8, 3, false};
    if (bytes.startsWith("\xFF\xFE"))
        return {Encoding::Utf16LE, 2, false};
    if (bytes.startsWith("\xFE\xFF"))
        return {Encoding::Utf16BE, 2, false};
    return {};
}

TextFormat GuessFormat(QByteArrayView bytes)
{
    const TextFormat marked = MarkedFormat(bytes);
    if (marked.bomSize > 0)
        return marked;
    if (IsAsciiText(bytes))
        return {Encoding::CodePage, 0, true};
    // Qt's check is the standard's well-formed UTF-8 (no overlong form, surrogate or code past
    // U+10FFFF): for every sequence of one to four bytes it answers as the program's own did.
    return {bytes.isValidUtf8() ? Encoding::Utf8 : Encoding::CodePage, 0, false};
}

QByteArray AsciiIn(Encoding encoding, QByteArrayView ascii)
{
    if (encoding != Encoding::Utf16LE && encoding != Encoding::Utf16BE)
        return ascii.toByteArray();
    QByteArray bytes(ascii.size() * 2, '\0');
    const int low = encoding == Encoding::Utf16LE ? 0 : 1;
    for (qsizetype i = 0; i < ascii.size(); ++i)
        bytes[2 * i + low] = ascii[i];
    return bytes;
}

namespace {

QString FromUtf16(Encoding encoding, QByteArrayView bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(UnitAt(encoding, bytes.data(), i));
    return text;
}

QByteArray ToUtf16(Encoding encoding, QStringView text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const char hi = char(u >> 8);
        const char lo = char(u & 0xFF);
        bytes[2 * i] = encoding == Encoding::Utf16LE ? lo : hi;
        bytes[2 * i + 1] = encoding == Encoding::Utf16LE ? hi : lo;
    }
    return bytes;
}

// UTF-8 as it stands: a U+FEFF at the start of a name or value is a character of it (only the
// mark at the start of a file is the encoding's, and it is not part of the bytes decoded here).
QString FromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool HasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

QString DecodeText(Encoding encoding, QByteArrayView bytes)
{
    switch (encoding) {
    case Encoding::CodePage:
        return codepage::Decode(bytes);
    case Encoding::Utf8:
        return FromUtf8(bytes);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        QString text = FromUtf16(encoding, bytes);
        if (bytes.size() % 2)
            text += QChar::ReplacementCharacter; // a stray last byte
        return text;
    }
    }
    return {};
}

std::optional<QString> DecodeTextExact(Encoding encoding, QByteArrayView bytes)
{
    switch (encoding) {
    case Encoding::CodePage:
        return codepage::DecodeExact(bytes);
    case Encoding::Utf8:
        if (!bytes.isValidUtf8())
            return std::nullopt;
        return FromUtf8(bytes);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        if (bytes.size() % 2)
            return std::nullopt;
        return FromUtf16(encoding, bytes);
    }
    return std::nullopt;
}

std::optional<QByteArray> EncodeTextExact(Encoding encoding, QStringView text)
{
    switch (encoding) {
    case Encoding::CodePage:
        return codepage::EncodeExact(text);
    case Encoding::Utf8:
        if (HasLoneSurrogate(text))
            return std::nullopt;
        return text.toUtf8();
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return ToUtf16(encoding, text); // holds every unit, even a lone surrogate
    }
    return std::nullopt;
}

} // namespace yomibako::text
