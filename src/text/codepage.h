#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The system's ANSI code page, CP932, as Windows reads and writes it (code page 932, no flags,
// no best-fit substitutes), so that the same files work on both systems.
namespace yomibako::text::codepage {

inline bool IsLeadByte(uchar b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

inline bool IsTrailByte(uchar b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The length of the character that starts at i: 2 for a lead byte followed by a valid trail
// byte, otherwise 1. Line ends, "{", "]" and "=" are therefore never found inside a character.
qsizetype CharLength(QByteArrayView bytes, qsizetype i);

// Every character as Windows decodes it; a byte that is not part of a character becomes
// U+FFFD, which is never a blank and never part of a name.
QString Decode(QByteArrayView bytes);

// The same, but nothing when a byte is not part of a character.
std::optional<QString> DecodeExact(QByteArrayView bytes);

// Nothing when a character has no code page form of its own: no substitute is ever made.
std::optional<QByteArray> EncodeExact(QStringView text);

} // namespace yomibako::text::codepage
