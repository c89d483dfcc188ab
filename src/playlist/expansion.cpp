#include "playlist/expansion.h"

#include "calendar/calendar.h"
#include "platform/codepage.h"

namespace yomibako::playlist {

using platform::Encoding;
using platform::TextFormat;

namespace detail {

// ASCII text in the encoding's code units.
QByteArray AsciiIn(Encoding encoding, QByteArrayView ascii)
{
    if (encoding != Encoding::Utf16LE && encoding != Encoding::Utf16BE)
        return ascii.toByteArray();
    QByteArray bytes;
    for (char c : ascii) {
        if (encoding == Encoding::Utf16BE)
            bytes += '\0';
        bytes += c;
        if (encoding == Encoding::Utf16LE)
            bytes += '\0';
    }
    return bytes;
}

} // namespace detail

QByteArray ExpandTemplate(const Template& document, const Template& entry, const QList<QDate>& days)
{
    const detail::Expansion x(document, entry, days);
    QByteArray result;
    result.reserve(qsizetype(x.size()));
    x.writeTo([&result](QByteArrayView piece) {
        result.append(piece);
        return true;
    });
    return result;
}

} // namespace yomibako::playlist
