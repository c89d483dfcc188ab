#pragma once

#include "platform/file_io.h"
#include "playlist/template.h"
#include "text/encoding.h"

#include <QByteArray>
#include <QDate>
#include <QList>

#include <memory>

// The expansion of the templates, made on their bytes (expansion.cpp says why).
namespace yomibako::playlist {

// The encoding a playlist of these templates is written in: the document's. A document of
// plain ASCII reads the same in either 8-bit encoding and takes the entry's (UTF-8 where the
// entry is UTF-16, which ASCII text does not take).
text::Encoding PlaylistEncoding(const text::TextFormat& document, const text::TextFormat& entry);

// The expansion of the two templates for the days, written piece by piece straight from the
// templates, so that a large template is held once and never once for every day.
class Expansion
{
public:
    // Throws EncodingError when the entry's text cannot be written in the playlist's encoding.
    Expansion(const Template& document, const Template& entry, const QList<QDate>& days);
    ~Expansion();
    Expansion(const Expansion&) = delete;
    Expansion& operator=(const Expansion&) = delete;

    // The bytes that writeTo hands over.
    qint64 size() const;
    // Hands the expansion to the sink piece by piece, in order; false when the sink fails.
    bool writeTo(platform::ByteSink& sink) const;
    // A line end in the playlist's encoding.
    const QByteArray& lineEnd() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace yomibako::playlist
