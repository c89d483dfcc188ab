// The journal of the in-place way, like a database's rollback journal.
//
// A file that can only be rewritten in place (a hard link, an owner the program cannot give a
// new file) is changed only once a journal stands beside it: the old content and the new one,
// behind a header with their lengths and checksums, synced with its folder. The file's lock is
// held alone from before the journal is written until after it is gone, so a journal that
// another program finds while it can take that lock is one whose save has ended, or was cut
// short by a crash, a kill or a power cut.
//
// Such a journal is decided by what the file holds, never by the file's device or inode
// numbers or its times: a stick plugged in again, a file restored with its old time, a clock in
// local time or a copy brought back by a sync tool must not change the outcome.
// - The old or the new content, whole: the save is over (or never began); the journal goes.
// - What a rewrite leaves when it is cut short: every 512-byte piece of the file holds the old
//   bytes or the new bytes there (a power cut keeps whole sectors of what was written, in any
//   order; a kill stops a write at a page), and its length lies between the two lengths (the
//   size changes before or after the bytes reach the disk). Beyond the old content a piece may
//   hold zeros where the file grew before its bytes came. The old content comes back.
// - Anything else: the file was changed after the save. The journal is stale: it goes, never
//   applied.
// Each is decided once: after a read or a save of the file with its lock free, no journal of it
// remains that a later read could apply.
#include "platform/journal_p.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace yomibako::platform::detail {

namespace {

using Kind = FileFailure::Kind;

// The header, little-endian:
//    0  magic (16 bytes)          16  version (u32)          20  header size (u32)
//   24  old length (i64)          32  new length (i64)
//   40  BLAKE2b-256 of the old content                        72  of the new content
//  104  zero (8 bytes)           112  BLAKE2b-256 of bytes 0 to 111
// Version 1 (the file's device and inode numbers and its time, with the old content only) is
// not read: such a journal is another program's, left alone.
constexpr char kMagic[] = "YOMIBAKO JOURNAL";
constexpr quint32 kVersion = 2;
constexpr qsizetype kHashSize = 32;
constexpr qsizetype kSignedPart = 112;

// The piece a power cut keeps or loses whole: a sector.
constexpr qint64 kSector = 512;

constexpr auto kHashAlgorithm = QCryptographicHash::Blake2b_256;

QByteArray Hash(QByteArrayView bytes) { return QCryptographicHash::hash(bytes, kHashAlgorithm); }

// What the file is, next to a journal of its save.
enum class Verdict {
    Over,    // the old or the new content, whole
    Torn,    // what a cut-short rewrite leaves
    Stale,   // changed after the save
    Damaged, // the journal does not hold what its header says (its disk failed)
};

// Reads exactly `size` bytes at the offset.
bool ReadAt(File& file, qint64 offset, char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = file.readAt(offset, data, size);
        if (n <= 0)
            return false;
        data += n;
        offset += n;
        size -= n;
    }
    return true;
}

// Reads the journal and the file side by side and says what the file is. The file's pieces are
// compared with the old content (zeros beyond it) and with the new content (the old beyond it).
Verdict Judge(File& journal, const JournalHeader& header, File& file, FileFailure& readFailure)
{
    const qint64 a = header.oldLength;
    const qint64 b = header.newLength;
    const qint64 length = file.size();
    if (length < 0) {
        readFailure = LastError("look at the file");
        return Verdict::Damaged;
    }
    // A length that no rewrite between the two leaves: changed since, whatever it holds.
    if (length < std::min(a, b) || length > std::max(a, b))
        return Verdict::Stale;
    if (journal.size() != header.journalSize())
        return Verdict::Damaged;

    bool isOld = length == a;
    bool isNew = length == b;
    bool torn = true;
    QCryptographicHash oldHash(kHashAlgorithm);
    QCryptographicHash newHash(kHashAlgorithm);
    QByteArray oldPiece(qsizetype(kPiece), Qt::Uninitialized);
    QByteArray newPiece(qsizetype(kPiece), Qt::Uninitialized);
    QByteArray filePiece(qsizetype(kPiece), Qt::Uninitialized);
    const qint64 end = std::max(a, b);
    for (qint64 at = 0; at < end; at += kPiece) {
        const qint64 n = std::min(kPiece, end - at);
        const qint64 oldN = std::clamp<qint64>(a - at, 0, n);
        const qint64 newN = std::clamp<qint64>(b - at, 0, n);
        const qint64 fileN = std::clamp<qint64>(length - at, 0, n);
        char* o = oldPiece.data();
        char* w = newPiece.data();
        char* f = filePiece.data();
        if (!ReadAt(journal, JournalHeader::kSize + at, o, oldN) ||
            !ReadAt(journal, JournalHeader::kSize + a + at, w, newN)) {
            readFailure = LastError("read the journal");
            return Verdict::Damaged;
        }
        if (fileN > 0 && !ReadAt(file, at, f, fileN)) {
            readFailure = LastError("read");
            return Verdict::Damaged;
        }
        oldHash.addData(QByteArrayView(o, qsizetype(oldN)));
        newHash.addData(QByteArrayView(w, qsizetype(newN)));
        std::memset(o + oldN, 0, size_t(n - oldN));
        std::memcpy(w + newN, o + newN, size_t(n - newN));
        isOld = isOld && std::memcmp(f, o, size_t(fileN)) == 0;
        isNew = isNew && std::memcmp(f, w, size_t(fileN)) == 0;
        for (qint64 s = 0; torn && s < fileN; s += kSector) {
            const size_t len = size_t(std::min(kSector, fileN - s));
            torn = std::memcmp(f + s, o + s, len) == 0 || std::memcmp(f + s, w + s, len) == 0;
        }
    }
    const bool oldWhole = oldHash.result() == header.oldHash;
    const bool newWhole = newHash.result() == header.newHash;
    if ((isOld && oldWhole) || (isNew && newWhole))
        return Verdict::Over;
    // Whether the file is torn can only be told by a journal that holds what it says.
    if (!oldWhole || !newWhole)
        return Verdict::Damaged;
    return torn ? Verdict::Torn : Verdict::Stale;
}

FileFailure CutShort(Kind reason, const QString& step, const NativePath& journal)
{
    FileFailure failure;
    failure.kind = Kind::CutShort;
    failure.reason = reason;
    failure.step =
        step + QStringLiteral(" (the journal ") + ToDisplay(journal) + QStringLiteral(" is kept)");
    return failure;
}

// The kind of failure a put-back met, as its reason.
Kind ReasonOf(const FileFailure& failure)
{
    switch (failure.kind) {
    case Kind::ReadOnly:
    case Kind::ReadOnlyFileSystem:
    case Kind::NoPermission:
    case Kind::NoSpace:
    case Kind::NoLocks:
        return failure.kind;
    default:
        return Kind::IoError;
    }
}

} // namespace

QByteArray JournalHeader::bytes() const
{
    QByteArray header(qsizetype(kSize), '\0');
    char* p = header.data();
    std::copy_n(kMagic, 16, p);
    qToLittleEndian<quint32>(kVersion, p + 16);
    qToLittleEndian<quint32>(quint32(kSize), p + 20);
    qToLittleEndian<qint64>(oldLength, p + 24);
    qToLittleEndian<qint64>(newLength, p + 32);
    std::memcpy(p + 40, oldHash.constData(), size_t(kHashSize));
    std::memcpy(p + 72, newHash.constData(), size_t(kHashSize));
    const QByteArray own = Hash(QByteArrayView(header).first(kSignedPart));
    std::memcpy(p + kSignedPart, own.constData(), size_t(kHashSize));
    return header;
}

JournalHeader::Parsed JournalHeader::parse(QByteArrayView bytes)
{
    if (bytes.size() < 20)
        return Parsed::Foreign;
    const char* p = bytes.data();
    if (std::memcmp(p, kMagic, 16) != 0 || qFromLittleEndian<quint32>(p + 16) != kVersion)
        return Parsed::Foreign;
    if (bytes.size() != kSize || qFromLittleEndian<quint32>(p + 20) != quint32(kSize) ||
        Hash(bytes.first(kSignedPart)) != bytes.sliced(kSignedPart, kHashSize))
        return Parsed::Damaged;
    oldLength = qFromLittleEndian<qint64>(p + 24);
    newLength = qFromLittleEndian<qint64>(p + 32);
    oldHash = bytes.sliced(40, kHashSize).toByteArray();
    newHash = bytes.sliced(72, kHashSize).toByteArray();
    // Lengths whose sum overflows are no journal's.
    const bool sane = oldLength >= 0 && newLength >= 0 &&
                      oldLength <= std::numeric_limits<qint64>::max() / 4 &&
                      newLength <= std::numeric_limits<qint64>::max() / 4;
    return sane ? Parsed::Whole : Parsed::Damaged;
}

void Journal::adopt(File file, const NativePath& name, const JournalHeader& header)
{
    m_file = std::move(file);
    m_name = name;
    m_header = header;
}

Step Journal::write(File& file, const NativePath& target, qint64 size, const Produce& produce,
                    FileJob* job, FileFailure* failure)
{
    const qint64 oldSize = file.size();
    if (oldSize < 0) {
        Fail(failure, LastError("look at the file"));
        return Step::Failed;
    }
    // The job's progress: the old content into the journal, the new one, and the new one again
    // into the file.
    m_total = oldSize + 2 * size;
    Temporary copy;
    if (!CreateTemporary(target, false, copy)) {
        Fail(failure, LastError("create the journal"));
        return Step::Failed;
    }
    const QByteArray placeholder(qsizetype(JournalHeader::kSize), '\0');
    if (!copy.file.writeAll(placeholder.constData(), placeholder.size())) {
        Fail(failure, LastError("write the journal"));
        Discard(copy);
        return Step::Failed;
    }
    QCryptographicHash oldHash(kHashAlgorithm);
    QCryptographicHash newHash(kHashAlgorithm);
    Step step = Step::Done;
    if (!file.rewind()) {
        Fail(failure, LastError("seek"));
        step = Step::Failed;
    } else {
        step = WriteContent(
            copy.file, oldSize,
            [&file, oldSize](ByteSink& sink) {
                QByteArray piece(qsizetype(kPiece), Qt::Uninitialized);
                for (qint64 left = oldSize; left > 0;) {
                    const qint64 n = file.read(piece.data(), std::min(left, kPiece));
                    if (n <= 0 || !sink(QByteArrayView(piece.constData(), qsizetype(n))))
                        return false;
                    left -= n;
                }
                return true;
            },
            Progress{job, 0, m_total}, failure, &oldHash);
    }
    if (step == Step::Done)
        step = WriteContent(copy.file, size, produce, Progress{job, oldSize, m_total}, failure,
                            &newHash);
    if (step != Step::Done) {
        Discard(copy);
        return step;
    }
    if (file.size() != oldSize) {
        Fail(failure, Problem(Kind::Other, "the file changed while its journal was written"));
        Discard(copy);
        return Step::Failed;
    }
    m_header.oldLength = oldSize;
    m_header.newLength = size;
    m_header.oldHash = oldHash.result();
    m_header.newHash = newHash.result();
    const QByteArray header = m_header.bytes();
    if (!copy.file.rewind() || !copy.file.writeAll(header.constData(), header.size()) ||
        !copy.file.syncAll()) {
        Fail(failure, LastError("write the journal"));
        Discard(copy);
        return Step::Failed;
    }
    // Its name, with 64 random bits: never one that is there already.
    m_name = LeftoverName(target, LeftoverKind::Journal);
    if (!NameAs(copy, m_name)) {
        Fail(failure, LastError("name the journal"));
        Discard(copy);
        return Step::Failed;
    }
    m_file = std::move(copy.file);
    if (!SyncFolder(target)) {
        Fail(failure, LastError("sync the folder"));
        remove();
        return Step::Failed;
    }
    return Step::Done;
}

Step Journal::apply(File& file, FileJob* job, FileFailure* failure)
{
    const qint64 a = m_header.oldLength;
    const qint64 b = m_header.newLength;
    if (!file.rewind()) {
        Fail(failure, LastError("seek"));
        return Step::Failed;
    }
    if (b > a && !file.reserve(b)) {
        Fail(failure, LastError("reserve space"));
        return Step::Failed;
    }
    if (const Step step = CopyRange(m_file, JournalHeader::kSize + a, b, file,
                                    Progress{job, a + b, m_total}, failure);
        step != Step::Done)
        return step;
    if (!file.truncate(b)) {
        Fail(failure, LastError("truncate"));
        return Step::Failed;
    }
    if (!file.sync()) {
        Fail(failure, LastError("sync"));
        return Step::Failed;
    }
    return Step::Done;
}

bool Journal::restore(File& file, FileFailure* failure)
{
    const qint64 a = m_header.oldLength;
    if (!file.rewind()) {
        Fail(failure, LastError("seek"));
        return false;
    }
    if (CopyRange(m_file, JournalHeader::kSize, a, file, Progress{}, failure) != Step::Done)
        return false;
    if (!file.truncate(a) || !file.sync()) {
        Fail(failure, LastError("put the old content back"));
        return false;
    }
    return true;
}

bool Journal::remove()
{
    m_file = File();
    if (!Remove(m_name))
        return false;
    SyncFolder(m_name); // a journal that comes back after a power cut finds its save over
    return true;
}

bool SettleJournals(File& file, const NativePath& target, const QList<NativePath>& journals,
                    const JournalAccess& access, bool& restored, FileFailure* failure)
{
    restored = false;
    for (const NativePath& name : journals) {
        File opened = OpenOwnFile(name);
        if (!opened.isOpen()) {
            // Another user's journal that this user may not read: the file beside it may be torn,
            // and nothing can tell.
            Facts facts;
            if (InspectEntry(name, facts) && facts.regular && !facts.link && facts.links == 1 &&
                !facts.ours) {
                FileFailure f =
                    CutShort(Kind::ForeignFile, QStringLiteral("judge the journal"), name);
                f.owner = OwnerName(facts.owner);
                Fail(failure, f);
                return false;
            }
            continue; // a link, or gone meanwhile
        }
        // A FIFO, a device, a folder or a file with a second name is nobody's journal.
        if (!opened.isSingleRegularFile())
            continue;
        QByteArray bytes(qsizetype(std::clamp<qint64>(opened.size(), 0, JournalHeader::kSize)),
                         Qt::Uninitialized);
        JournalHeader header;
        const JournalHeader::Parsed parsed = ReadAt(opened, 0, bytes.data(), bytes.size())
                                                 ? header.parse(bytes)
                                                 : JournalHeader::Parsed::Damaged;
        if (parsed == JournalHeader::Parsed::Foreign) {
            qCDebug(lcFiles).noquote()
                << "not a journal of this version, left alone:" << ToDisplay(name);
            continue;
        }
        FileFailure readFailure;
        // A header that does not hold what it should cannot tell whether the file is torn.
        const Verdict verdict = parsed == JournalHeader::Parsed::Damaged
                                    ? Verdict::Damaged
                                    : Judge(opened, header, file, readFailure);
        const bool cutShort = verdict == Verdict::Torn || verdict == Verdict::Damaged;
        if (!opened.isOurs()) {
            // Never applied or removed: only the file it finds torn stops the read.
            if (cutShort) {
                FileFailure f =
                    CutShort(Kind::ForeignFile, QStringLiteral("another user's journal"), name);
                f.owner = opened.ownerName();
                Fail(failure, f);
                return false;
            }
            continue;
        }
        if (!access.locked) {
            // Without a lock another program may be in the middle of the file: nothing is
            // written or removed, and a torn file is not read.
            if (cutShort) {
                Fail(failure, CutShort(Kind::NoLocks, QStringLiteral("lock the file"), name));
                return false;
            }
            continue;
        }
        Journal journal;
        journal.adopt(std::move(opened), name, header);
        switch (verdict) {
        case Verdict::Over:
            qCDebug(lcFiles).noquote()
                << "journal of a save that ended removed:" << ToDisplay(name);
            break;
        case Verdict::Stale:
            qCWarning(lcFiles).noquote()
                << "stale journal removed, never applied: the file was changed after its save:"
                << ToDisplay(name);
            break;
        case Verdict::Damaged: {
            FileFailure f =
                CutShort(readFailure.kind == Kind::None ? Kind::IoError : ReasonOf(readFailure),
                         QStringLiteral("the journal does not hold what its header "
                                        "says, or could not be read: ") +
                             readFailure.step,
                         name);
            f.code = readFailure.code;
            Fail(failure, f);
            return false;
        }
        case Verdict::Torn: {
            if (!access.writable) {
                Fail(failure,
                     CutShort(access.notWritable, QStringLiteral("open for writing"), name));
                return false;
            }
            FileFailure putBack;
            if (!journal.restore(file, &putBack)) {
                FileFailure f =
                    CutShort(ReasonOf(putBack),
                             QStringLiteral("put the old content back: ") + putBack.step, name);
                f.code = putBack.code;
                Fail(failure, f);
                return false;
            }
            restored = true;
            qCDebug(lcFiles).noquote()
                << "journal put back:" << ToDisplay(name) << "into" << ToDisplay(target);
            break;
        }
        }
        // The file is whole; a journal that cannot go (a read-only folder) finds it so again.
        if (!journal.remove())
            qCDebug(lcFiles).noquote() << "journal kept, its folder refuses:" << ToDisplay(name);
    }
    return true;
}

} // namespace yomibako::platform::detail
