// A journal beside a file is untrusted input: planted, brought back by a sync tool, cut short,
// of another version. Whatever it holds, reading the file never crashes, never hangs, and gives
// the file's own bytes or, where the journal is a whole one of this program's and finds the file
// torn, the old content it holds; a whole journal judged is gone afterwards.
//
// The input makes the old content, the new content and the file; a valid header is built for
// them (its checksums right), then bytes of the input may overwrite the header or the journal.
#include "platform/file_io.h"
#include "platform/journal_p.h"

#include "fuzz_files.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstdint>
#include <cstdlib>

using namespace yomibako::platform;
using namespace fuzzfiles;

namespace {

QByteArray Take(const uint8_t*& data, size_t& size, size_t n)
{
    n = std::min(n, size);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(n));
    data += n;
    size -= n;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const size_t oldSize = size_t(data[0]) << 4;
    const size_t newSize = size_t(data[1]) << 4;
    const uint8_t mode = data[2];
    const size_t patchAt = size_t(data[3]) | size_t(data[4]) << 8;
    data += 5;
    size -= 5;
    const QByteArray before = Take(data, size, oldSize);
    const QByteArray after = Take(data, size, newSize);
    // The file: the new content's first part and the old content's rest (a torn file), or the
    // input's own bytes.
    QByteArray file = (mode & 1) ? after.left(qsizetype(patchAt)) + before.mid(qsizetype(patchAt))
                                 : Take(data, size, size / 2);
    detail::JournalHeader header;
    header.oldLength = before.size();
    header.newLength = after.size();
    header.oldHash = QCryptographicHash::hash(before, QCryptographicHash::Blake2b_256);
    header.newHash = QCryptographicHash::hash(after, QCryptographicHash::Blake2b_256);
    QByteArray journal = header.bytes() + before + after;
    // What is left of the input overwrites the journal from a point: a damaged or planted one.
    const bool whole = (mode & 2) == 0 || size == 0;
    if (!whole) {
        const qsizetype at = qsizetype(patchAt % size_t(journal.size() + 1));
        const QByteArray patch = Take(data, size, size);
        journal = journal.left(at) + patch + journal.mid(at + patch.size());
    }

    const QString path = Folder() + QStringLiteral("/f");
    const QString journalPath = Folder() + QStringLiteral("/.f.yomibako-0123456789abcdef.journal");
    Write(path, file);
    Write(journalPath, journal);
    QFile::setPermissions(journalPath, QFile::ReadOwner | QFile::WriteOwner);

    QByteArray read;
    FileFailure failure;
    const ReadStatus status = ReadRegularFile(path, read, &failure);
    if (status == ReadStatus::Ok) {
        Check(read == file || read == before);
        if (whole)
            Check(!QFile::exists(journalPath));
    } else {
        Check(status == ReadStatus::Failed && failure.kind == FileFailure::Kind::CutShort);
        Check(!whole);
    }
    QFile::remove(journalPath);
    return 0;
}
