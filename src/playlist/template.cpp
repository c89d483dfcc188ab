#include "playlist/template.h"

#include "platform/file_io.h"
#include "text/encoding.h"

#include <cstring>

namespace yomibako::playlist {

using text::Encoding;

namespace {

// Ends every line with CR LF, in place: a lone CR gets its LF, and a last line without a line
// end gets both. Works on code units, so a byte of a UTF-16 unit is never taken for a CR; in
// CP932 and UTF-8 a CR or LF byte is never part of a character.
void EndLinesWithCrLf(Template& t)
{
    const int w = t.format.unitSize();
    const qsizetype bom = t.format.bomSize;
    const qsizetype units = (t.bytes.size() - bom) / w;
    const bool stray = (t.bytes.size() - bom) % w != 0;
    const auto unit = [&](qsizetype i) {
        return text::UnitAt(t.format.encoding, t.bytes.constData() + bom, i);
    };
    const auto isLoneCr = [&](qsizetype i) {
        return unit(i) == u'\r' && (i + 1 == units || unit(i + 1) != u'\n');
    };
    // The next CR unit at or after i, or `units`.
    const auto nextCr = [&](qsizetype i) {
        if (w == 1) {
            const void* hit = std::memchr(t.bytes.constData() + bom + i, '\r', size_t(units - i));
            return hit ? static_cast<const char*>(hit) - (t.bytes.constData() + bom) : units;
        }
        while (i < units && unit(i) != u'\r')
            ++i;
        return i;
    };
    QList<qsizetype> loneCrs; // the unit after each lone CR, where its LF goes
    for (qsizetype i = nextCr(0); i < units; i = nextCr(i + 1))
        if (isLoneCr(i))
            loneCrs.append(i + 1);
    const bool empty = t.bytes.size() == bom;
    const bool endsLine = !stray && units > 0 &&
                          (unit(units - 1) == u'\r' ||
                           (units >= 2 && unit(units - 2) == u'\r' && unit(units - 1) == u'\n'));
    if (!loneCrs.isEmpty()) {
        // From the end backwards, each stretch between two inserted LFs moved once.
        const QByteArray lf = text::AsciiIn(t.format.encoding, "\n");
        qsizetype end = t.bytes.size();
        t.bytes.resize(end + loneCrs.size() * w);
        char* data = t.bytes.data();
        for (qsizetype k = loneCrs.size() - 1; k >= 0; --k) {
            const qsizetype at = bom + loneCrs[k] * w;
            const qsizetype shift = (k + 1) * w;
            std::memmove(data + at + shift, data + at, size_t(end - at));
            std::memcpy(data + at + shift - w, lf.constData(), size_t(w));
            end = at;
        }
    }
    if (!empty && !endsLine)
        t.bytes += text::AsciiIn(t.format.encoding, "\r\n");
}

} // namespace

FileError::FileError(platform::FileFailure failure)
    : std::runtime_error(failure.describe().toStdString()), m_failure(std::move(failure))
{
}

Template LoadTemplate(const QString& path, platform::FileJob* job)
{
    Template t;
    platform::FileFailure failure;
    switch (platform::ReadRegularFile(path, t.bytes, &failure, job)) {
    case platform::ReadStatus::Ok:
        break;
    case platform::ReadStatus::Cancelled:
        throw Cancelled();
    case platform::ReadStatus::Missing:
    case platform::ReadStatus::Failed:
        throw FileError(failure);
    }
    t.format = text::GuessFormat(t.bytes);
    EndLinesWithCrLf(t);
    return t;
}

} // namespace yomibako::playlist
