// Templates of any bytes: the playlist is what a plain reference expansion, done on the bytes
// one character at a time, gives; or, where the entry must change encoding and cannot, the
// build fails.
#include "calendar/calendar.h"
#include "playlist/expansion.h"
#include "playlist/playlist.h"
#include "playlist/template.h"
#include "text/codepage.h"
#include "text/encoding.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace yomibako;
using text::Encoding;
using text::TextFormat;

namespace {

// Aborting is how the fuzzer records a broken property: any false condition ends the run as a
// crash.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

QString Write(const QString& name, const QByteArray& bytes)
{
    // Created once per process and reused, so each name is rewritten in place; /dev/shm keeps the
    // files in memory where it exists.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/yomibako-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/yomibako-fuzz-XXXXXX"));
    const QString path = dir.filePath(name);
    QFile f(path);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Check(f.write(bytes) == bytes.size());
    return path;
}

// A template as a list of characters, each its own bytes, after its mark.
struct Chars
{
    // The byte-order mark bytes, kept apart so that they are never split or matched.
    QByteArray mark;
    QList<QByteArray> chars;
    // Bytes per code unit: 1 for 8-bit encodings, 2 for UTF-16.
    int width = 1;
    Encoding encoding = Encoding::CodePage;
};

// One ASCII character as a single code unit of the template's width; in UTF-16BE, '\n' gives 00
// 0A, in UTF-16LE 0A 00.
QByteArray Unit(const Chars& t, char ascii)
{
    if (t.width == 1)
        return QByteArray(1, ascii);
    return t.encoding == Encoding::Utf16LE ? QByteArray(1, ascii) + '\0'
                                           : QByteArray(1, '\0') + ascii;
}

Chars Split(const QByteArray& bytes, const TextFormat& format)
{
    Chars t;
    t.mark = bytes.left(format.bomSize);
    t.width = format.unitSize();
    t.encoding = format.encoding;
    const QByteArray body = bytes.mid(format.bomSize);
    // Only a code page template with bytes above ASCII needs CharLength, so that a lead and trail
    // byte form one character.
    const bool cp932 = format.encoding == Encoding::CodePage && !format.plainAscii;
    for (qsizetype i = 0; i < body.size();) {
        qsizetype n = t.width;
        if (cp932)
            n = text::codepage::CharLength(body, i);
        n = std::min(n, body.size() - i); // a stray last byte of UTF-16 stands alone
        t.chars.append(body.mid(i, n));
        i += n;
    }
    return t;
}

// Every line ended by CR LF: a lone CR gets its LF, a last line without an end gets both.
void EndLines(Chars& t)
{
    const QByteArray cr = Unit(t, '\r');
    const QByteArray lf = Unit(t, '\n');
    QList<QByteArray> out;
    for (qsizetype i = 0; i < t.chars.size(); ++i) {
        out.append(t.chars[i]);
        if (t.chars[i] == cr && (i + 1 == t.chars.size() || t.chars[i + 1] != lf))
            out.append(lf);
    }
    const qsizetype n = out.size();
    // For example, chars A,CR become A,CR,LF at the loop and then get nothing more; chars A become
    // A,CR,LF here; an empty template stays empty.
    if (n > 0 && !(out[n - 1] == lf && n >= 2 && out[n - 2] == cr)) {
        out.append(cr);
        out.append(lf);
    }
    t.chars = out;
}

// The characters with each placeholder, found at a character, replaced by `insert`.
QList<QByteArray> Replace(const Chars& t, const char* placeholder,
                          const std::function<void(QList<QByteArray>&)>& insert)
{
    QList<QByteArray> needle;
    for (const char* p = placeholder; *p; ++p)
        needle.append(Unit(t, *p));
    QList<QByteArray> out;
    for (qsizetype i = 0; i < t.chars.size();) {
        qsizetype k = 0;
        // Matching compares whole characters, so a placeholder's bytes inside a double-byte
        // character or across UTF-16 units never match.
        while (k < needle.size() && i + k < t.chars.size() && t.chars[i + k] == needle[k])
            ++k;
        if (k == needle.size()) {
            insert(out);
            // Scanning resumes after the match, so overlapping placeholders are not found twice.
            i += needle.size();
        } else {
            out.append(t.chars[i++]);
        }
    }
    return out;
}

QByteArray Join(const QList<QByteArray>& chars)
{
    QByteArray bytes;
    for (const QByteArray& c : chars)
        bytes += c;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte says where the document ends and the entry begins.
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    // data[0] scales the split: with 10 bytes left and data[0] 128, 10*128/255 gives 5; 0 gives an
    // empty document, 255 gives it everything.
    const qsizetype split = rest.size() * data[0] / 255;
    const QByteArray docBytes = rest.left(split);
    const QByteArray entryBytes = rest.mid(split);
    const playlist::Template document =
        playlist::LoadTemplate(Write(QStringLiteral("asx.tpl"), docBytes));
    const playlist::Template entry =
        playlist::LoadTemplate(Write(QStringLiteral("entry.tpl"), entryBytes));
    // A fixed Wednesday gives a fixed week: Monday 7, Tuesday 8 and Wednesday 9 March.
    const QList<QDate> days = calendar::WeeklyDays(QDate(2005, 3, 9));

    // The reference.
    const TextFormat docFormat = text::GuessFormat(docBytes);
    const TextFormat entFormat = text::GuessFormat(entryBytes);
    Chars doc = Split(docBytes, docFormat);
    Chars ent = Split(entryBytes, entFormat);
    EndLines(doc);
    EndLines(ent);
    // Loading must give the mark plus the characters with every line ended by CR LF.
    Check(document.bytes == doc.mark + Join(doc.chars));
    Check(entry.bytes == ent.mark + Join(ent.chars));

    const Encoding encoding = playlist::PlaylistEncoding(docFormat, entFormat);
    const bool eightBit = encoding == Encoding::CodePage || encoding == Encoding::Utf8;
    // No conversion happens when the entry is already in the playlist encoding, or is plain ASCII
    // bound for an 8-bit encoding where its bytes stay the same.
    if (!(entFormat.encoding == encoding || (entFormat.plainAscii && eightBit))) {
        const auto text = text::DecodeTextExact(entFormat.encoding, Join(ent.chars));
        // Either step failing means the entry cannot change encoding, and then the real expansion
        // must throw EncodingError.
        const auto bytes = text ? text::EncodeTextExact(encoding, *text) : std::nullopt;
        if (!bytes) {
            bool failed = false;
            try {
                playlist::ExpandTemplate(document, entry, days);
            } catch (const playlist::EncodingError&) {
                failed = true;
            }
            Check(failed);
            return 0;
        }
        // The converted entry has no mark and is split again in the playlist encoding.
        ent = Split(*bytes, TextFormat{encoding, 0, false});
    }
    Chars out = doc;
    out.encoding = encoding;
    // out only carries the playlist's width and encoding, so that Unit writes the date digits in
    // the playlist encoding.
    out.width = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE ? 2 : 1;
    const QList<QByteArray> expanded = Replace(doc, "{$ENTRY$}", [&](QList<QByteArray>& into) {
        for (const QDate& day : days) {
            into += Replace(ent, "{$DATE$}", [&](QList<QByteArray>& stamp) {
                // Each date digit becomes one code unit: 2005-03-07 gives 20050307, 16 bytes in
                // UTF-16.
                for (char c : day.toString(QStringLiteral("yyyyMMdd")).toLatin1())
                    stamp.append(Unit(out, c));
            });
        }
    });
    // Only the document's mark leads the result; the entry's mark never appears in it.
    Check(playlist::ExpandTemplate(document, entry, days) == doc.mark + Join(expanded));
    return 0;
}
