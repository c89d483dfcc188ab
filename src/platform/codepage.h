#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Every file the program reads or writes (templates, playlists, CONF.INI) is 8-bit text in
// the system's ANSI code page: the system code page on Windows, CP932 everywhere else, so
// that the same files work on both.
namespace yomibako::codepage {

// Bytes that are not valid in the code page become U+FFFD; nothing ever fails.
QString Decode(QByteArrayView bytes);

// Characters that the code page cannot represent become its substitute character.
QByteArray Encode(QStringView text);

} // namespace yomibako::codepage
