#pragma once

// The templates as the build sees them: their own bytes and encoding. For the room's own code
// and its tests, which link the text room themselves; the windows know playlist.h alone.
#include "platform/file_io.h"
#include "playlist/playlist.h"
#include "text/encoding.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace yomibako::playlist {

// A template as the build uses it: the file's own bytes, in the encoding they were found in,
// with every line ended by CR LF. CR LF and a lone CR end a line; a lone LF is part of the line.
struct Template
{
    text::TextFormat format;
    QByteArray bytes; // the byte-order mark, if any, included
};

// Reads a template; only regular files are read. Throws FileError, or Cancelled when the job
// is cancelled meanwhile.
Template LoadTemplate(const QString& path, platform::FileJob* job = nullptr);

// The document with every "{$ENTRY$}" replaced by the entries of the days, earliest first; each
// entry is the entry text with every "{$DATE$}" replaced by the day's stamp. Inserted text is
// never scanned again. Every other byte stays as it is; the result is in the document's
// encoding. Throws EncodingError.
QByteArray ExpandTemplate(const Template& document, const Template& entry,
                          const QList<QDate>& days);

} // namespace yomibako::playlist
