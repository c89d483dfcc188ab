// How the program reads and saves its files, on every system. The system's own calls are in
// file_io_unix.cpp and file_io_win.cpp.
//
// A save never leaves a file half written, whatever happens while it runs: a full disk, a
// failing disk, a cancel, a crash or a power cut. There are two ways, as careful editors have
// them:
//
// - The usual way writes the new content into a temporary file beside the old one, gives it
//   everything the old file has (owner, group, mode, attributes), syncs it and renames it over
//   the old file; the rename is atomic, so the file is old or new and never anything else.
//   The temporary file has no name while it is written where the file system allows it, so a
//   crash leaves nothing behind; elsewhere (FAT, exFAT, NTFS) it carries a name and a lock,
//   and the next save of the file removes it once no running program holds that lock.
//
// - Where the rename would lose something the old file has (the other names of a hard link,
//   an owner or attribute the new file cannot get, a folder in which no file can be made),
//   the file is rewritten in place, like a database with a rollback journal. The file's lock is
//   taken first and held to the end. Before the file's first byte changes, a journal of its old
//   content stands beside it, synced with its folder: a header that names the file (device,
//   file number, size and time before the save) and checksums of itself and of the content.
//   Then the file is rewritten and synced, the journal removed and the folder synced, and only
//   then is the lock released. A write that fails or is cancelled puts the old content back at
//   once; after a crash, the next read or save of the file, or the next start, does.
//
// A journal is put back only when it is hot, as a database's is: this program's own (a regular
// file of the user running it with one name, opened without following a link), its header and
// checksums valid, naming the very file it sits beside, and that file's lock free. A file that
// only carries such a name (planted, brought back by a sync tool or an archive, another user's,
// a link, a FIFO, a folder) is not ours: never read past its header, never followed, never
// removed, and never a reason for a read or a save to fail.
#include "platform/file_io_p.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace yomibako::platform {

using namespace detail;

Q_LOGGING_CATEGORY(lcFiles, "yomibako.files", QtWarningMsg)

namespace {

// Writes, copies and reads go in pieces of this size, between which a job may stop.
constexpr qint64 kPiece = 1 << 20;

// Another program rewriting the same file in place is waited for this long.
constexpr int kRewriteWaitMs = 10000;

// ".NAME.yomibako-<random>.tmp" and ".NAME.yomibako-<random>.journal".
constexpr char kLeftoverInfix[] = ".yomibako-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kJournalSuffix[] = ".journal";
constexpr int kRandomDigits = 16; // hexadecimal: 64 random bits

// The journal: a header of kJournalHeaderSize bytes, then the old content.
//   0  magic (16 bytes)            16 version (u32)           20 header size (u32)
//  24  device (u64)                32 file number (u64)       40 size before the save (i64)
//  48  time before the save (i64)  56 content length (i64)    64 SHA-256 of the content
//  96  SHA-256 of bytes 0 to 95
// Numbers are little-endian.
constexpr char kJournalMagic[] = "YOMIBAKO JOURNAL";
constexpr quint32 kJournalVersion = 1;
constexpr qint64 kJournalHeaderSize = 128;
constexpr qsizetype kHashSize = 32;
constexpr qsizetype kSignedPart = 96;

using Kind = FileFailure::Kind;

void Fail(FileFailure* failure, const FileFailure& reason)
{
    if (failure)
        *failure = reason;
}

// A failure that the program finds itself, with no error of the system's.
FileFailure Problem(Kind kind, const char* step)
{
    FileFailure f;
    f.kind = kind;
    f.step = QString::fromLatin1(step);
    return f;
}

// The file (".NAME" in the same folder) whose leftover this name is, and which kind it is; an
// empty name for anything that is not exactly of the form.
NativePath LeftoverOwner(const NativePath& name, LeftoverKind& kind)
{
    const NativePath infix = FromAscii(kLeftoverInfix);
    for (const LeftoverKind k : {LeftoverKind::Temporary, LeftoverKind::Journal}) {
        const NativePath suffix =
            FromAscii(k == LeftoverKind::Temporary ? kTemporarySuffix : kJournalSuffix);
        const qsizetype tail = infix.size() + kRandomDigits + suffix.size();
        if (name.size() <= tail + 1 || !name.startsWith(FromAscii(".")) || !name.endsWith(suffix))
            continue;
        const qsizetype at = name.size() - tail;
        if (name.mid(at, infix.size()) != infix)
            continue;
        bool digits = true;
        for (qsizetype i = at + infix.size(); i < at + infix.size() + kRandomDigits; ++i) {
            const char16_t c = CodeAt(name, i);
            digits = digits && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
        }
        if (!digits)
            continue;
        kind = k;
        return name.mid(1, at - 1);
    }
    return {};
}

QByteArray Sha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray JournalHeader(const FileIdentity& before, qint64 length, const QByteArray& contentHash)
{
    QByteArray header(qsizetype(kJournalHeaderSize), '\0');
    char* p = header.data();
    std::copy_n(kJournalMagic, 16, p);
    qToLittleEndian<quint32>(kJournalVersion, p + 16);
    qToLittleEndian<quint32>(quint32(kJournalHeaderSize), p + 20);
    qToLittleEndian<quint64>(before.device, p + 24);
    qToLittleEndian<quint64>(before.file, p + 32);
    qToLittleEndian<qint64>(before.size, p + 40);
    qToLittleEndian<qint64>(before.modified, p + 48);
    qToLittleEndian<qint64>(length, p + 56);
    std::memcpy(p + 64, contentHash.constData(), size_t(kHashSize));
    const QByteArray own = Sha256(QByteArrayView(header).first(kSignedPart));
    std::memcpy(p + kSignedPart, own.constData(), size_t(kHashSize));
    return header;
}

struct JournalHeaderFields
{
    FileIdentity before;
    qint64 length = 0;
    QByteArray contentHash;
};

bool ParseJournalHeader(const QByteArray& header, JournalHeaderFields& fields)
{
    if (header.size() != kJournalHeaderSize)
        return false;
    const char* p = header.constData();
    if (std::memcmp(p, kJournalMagic, 16) != 0 ||
        qFromLittleEndian<quint32>(p + 16) != kJournalVersion ||
        qFromLittleEndian<quint32>(p + 20) != quint32(kJournalHeaderSize) ||
        Sha256(QByteArrayView(header).first(kSignedPart)) !=
            QByteArrayView(header).sliced(kSignedPart, kHashSize))
        return false;
    fields.before.device = qFromLittleEndian<quint64>(p + 24);
    fields.before.file = qFromLittleEndian<quint64>(p + 32);
    fields.before.size = qFromLittleEndian<qint64>(p + 40);
    fields.before.modified = qFromLittleEndian<qint64>(p + 48);
    fields.length = qFromLittleEndian<qint64>(p + 56);
    fields.contentHash = header.mid(64, kHashSize);
    return fields.length >= 0 && fields.length == fields.before.size;
}

// Reads exactly `size` bytes, or fails.
bool ReadExactly(File& file, char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = file.read(data, std::min(size, kPiece));
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

enum class Step { Done, Failed, Cancelled };

// Writes the content at the file's position in pieces, telling the job how far it got.
Step WriteContent(File& file, qint64 size, const std::function<bool(ByteSink&)>& produce,
                  FileJob* job, FileFailure* failure)
{
    qint64 done = 0;
    bool cancelled = false;
    FileFailure reason;
    const auto write = [&](const char* data, qint64 n) {
        while (n > 0) {
            if (job && job->cancelled()) {
                cancelled = true;
                return false;
            }
            const qint64 piece = std::min(n, kPiece);
            if (!file.writeAll(data, piece)) {
                reason = LastError("write");
                return false;
            }
            data += piece;
            n -= piece;
            done += piece;
            if (job)
                job->setProgress(done, size);
        }
        return true;
    };
    if (job)
        job->setProgress(0, size);
    ByteSink sink(write);
    if (produce(sink) && sink.flush() && sink.count() == size)
        return Step::Done;
    if (cancelled)
        return Step::Cancelled;
    Fail(failure, reason.kind == Kind::None
                      ? Problem(Kind::Other, "the content did not come out as announced")
                      : reason);
    return Step::Failed;
}

// Copies what is left of `from` (at most `limit` bytes, -1: all) to `to`, hashing it where a
// hash is given; `copied` counts the bytes.
Step CopyContent(File& from, File& to, FileJob* job, qint64& copied, FileFailure* failure,
                 QCryptographicHash* hash = nullptr, qint64 limit = -1)
{
    QByteArray buffer(qsizetype(kPiece), Qt::Uninitialized);
    copied = 0;
    for (;;) {
        if (job && job->cancelled())
            return Step::Cancelled;
        const qint64 want = limit < 0 ? kPiece : std::min(kPiece, limit - copied);
        if (want == 0)
            return Step::Done;
        const qint64 n = from.read(buffer.data(), want);
        if (n < 0) {
            Fail(failure, LastError("read"));
            return Step::Failed;
        }
        if (n == 0)
            return Step::Done;
        if (hash)
            hash->addData(QByteArrayView(buffer.constData(), qsizetype(n)));
        if (!to.writeAll(buffer.constData(), n)) {
            Fail(failure, LastError("write"));
            return Step::Failed;
        }
        copied += n;
    }
}

// A journal of the program's own for the file: opened, its header read and checked, its
// content's checksum verified; the file at its start of content.
struct HotJournal
{
    File file;
    JournalHeaderFields fields;
};

bool OpenHotJournal(const NativePath& journal, const FileIdentity& target, HotJournal& hot)
{
    hot.file = OpenOwnFile(journal);
    if (!hot.file.isOpen() || !hot.file.isOwnRegularFile())
        return false;
    QByteArray header(qsizetype(kJournalHeaderSize), Qt::Uninitialized);
    if (!ReadExactly(hot.file, header.data(), kJournalHeaderSize) ||
        !ParseJournalHeader(header, hot.fields))
        return false;
    // For this very file, which has been written since (a file older than the journal's
    // record of it is another file), and the content whole.
    if (!hot.fields.before.sameFile(target) || target.modified < hot.fields.before.modified ||
        hot.file.size() != kJournalHeaderSize + hot.fields.length)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(qsizetype(kPiece), Qt::Uninitialized);
    for (qint64 left = hot.fields.length; left > 0;) {
        const qint64 n = hot.file.read(buffer.data(), std::min(left, kPiece));
        if (n <= 0)
            return false;
        hash.addData(QByteArrayView(buffer.constData(), qsizetype(n)));
        left -= n;
    }
    if (hash.result() != hot.fields.contentHash)
        return false;
    // Back to the content's start on the same descriptor: what is copied is what was checked,
    // even if another file takes the journal's name meanwhile.
    return hot.file.rewind() && ReadExactly(hot.file, header.data(), kJournalHeaderSize);
}

// Puts the journal's content into the locked, open file and removes the journal.
bool PutBack(File& file, HotJournal& hot, const NativePath& journal, FileFailure* failure)
{
    qint64 copied = 0;
    if (!file.rewind()) {
        Fail(failure, LastError("seek"));
        return false;
    }
    if (CopyContent(hot.file, file, nullptr, copied, failure, nullptr, hot.fields.length) !=
        Step::Done)
        return false;
    if (copied != hot.fields.length || !file.truncate(copied) || !file.sync()) {
        Fail(failure, LastError("put the old content back"));
        return false;
    }
    hot.file = File();
    if (!Remove(journal)) {
        // The file holds the old content already; the journal puts back the same again later.
        Fail(failure, LastError("remove the journal"));
        return false;
    }
    SyncFolder(journal); // a journal that comes back after a power cut only puts back the same
    return true;
}

// The names beside the file of its journals and its temporary files.
void LeftoversOf(const NativePath& target, QList<NativePath>& journals,
                 QList<NativePath>& temporaries)
{
    const NativePath name = NameOf(target);
    QList<NativePath> entries = ListFolder(FolderOf(target));
    std::sort(entries.begin(), entries.end());
    for (const NativePath& entry : std::as_const(entries)) {
        LeftoverKind kind = LeftoverKind::Temporary;
        if (LeftoverOwner(entry, kind) != name)
            continue;
        (kind == LeftoverKind::Journal ? journals : temporaries).append(Sibling(target, entry));
    }
}

// With the file open and locked: puts back the first hot journal of the file. False when one
// was found and could not be put back (the file is torn, the journal kept).
bool PutBackHotJournal(File& file, const NativePath& target, const QList<NativePath>& journals,
                       bool& restored, FileFailure* failure)
{
    restored = false;
    FileIdentity id;
    if (journals.isEmpty() || !file.isRegular() || !file.identify(id))
        return true;
    for (const NativePath& journal : journals) {
        HotJournal hot;
        if (!OpenHotJournal(journal, id, hot))
            continue; // not ours: left alone
        if (!PutBack(file, hot, journal, failure)) {
            if (failure)
                failure->step += QStringLiteral("; the journal ") + ToDisplay(journal) +
                                 QStringLiteral(" is kept");
            return false;
        }
        restored = true;
        qCDebug(lcFiles).noquote()
            << "journal put back:" << ToDisplay(journal) << "into" << ToDisplay(target);
        return true;
    }
    return true;
}

// Finishes a save of the file that was cut short: its old content comes back from a hot
// journal beside it, and temporary files that nobody writes any more go. A file whose lock a
// running program holds (or that cannot be locked at all) is left as it is. False only when a
// hot journal could not be put back.
bool FinishInterruptedSave(const NativePath& target, int waitMs, bool& restored,
                           FileFailure* failure)
{
    restored = false;
    QList<NativePath> journals;
    QList<NativePath> temporaries;
    LeftoversOf(target, journals, temporaries);
    for (const NativePath& temporary : std::as_const(temporaries))
        if (RemoveIfAbandoned(temporary))
            qCDebug(lcFiles).noquote() << "leftover removed:" << ToDisplay(temporary);
    if (journals.isEmpty())
        return true;
    bool locked = false;
    File file = OpenForRewrite(target, waitMs, nullptr, locked);
    if (!file.isOpen() || !locked)
        return true;
    if (!PutBackHotJournal(file, target, journals, restored, failure))
        return false;
    if (restored && !file.close()) {
        Fail(failure, LastError("close"));
        return false;
    }
    return true;
}

enum class Way { Saved, Failed, Cancelled, SavedUnsynced, InPlace };

SaveOutcome Outcome(Way way)
{
    switch (way) {
    case Way::Saved:
        return SaveOutcome::Saved;
    case Way::Cancelled:
        return SaveOutcome::Cancelled;
    case Way::SavedUnsynced:
        return SaveOutcome::SavedUnsynced;
    default:
        return SaveOutcome::Failed;
    }
}

// A temporary file whose writing stopped goes, and the save ends as the step did.
Way Abandon(Temporary& temp, Step step)
{
    Discard(temp);
    return step == Step::Cancelled ? Way::Cancelled : Way::Failed;
}

// The new content in a temporary file that takes the old one's place.
Way SaveByReplace(const NativePath& target, const Facts* old, qint64 size,
                  const std::function<bool(ByteSink&)>& produce, FileJob* job, FileFailure* failure)
{
    Temporary temp;
    if (!CreateTemporary(target, old == nullptr, temp)) {
        const bool refused = FolderRefused();
        Fail(failure, LastError("create a temporary file"));
        return old && refused ? Way::InPlace : Way::Failed;
    }
    if (old && !CarryOver(temp, target, *old)) {
        Discard(temp);
        return Way::InPlace;
    }
    if (const Step step = WriteContent(temp.file, size, produce, job, failure); step != Step::Done)
        return Abandon(temp, step);
    if (!temp.file.sync()) {
        Fail(failure, LastError("sync"));
        Discard(temp);
        return Way::Failed;
    }
    if (job && job->cancelled()) {
        Discard(temp);
        return Way::Cancelled;
    }
    if (!PutInPlace(temp, target, old != nullptr, failure))
        return Way::Failed;
    // The rename itself reaches the disk only when the folder is synced.
    if (!SyncFolder(target)) {
        Fail(failure, LastError("sync the folder"));
        return Way::SavedUnsynced;
    }
    return Way::Saved;
}

// Writes the journal of the open file's present content beside it, synced with its folder;
// its name goes to `journal`, the content's size to `oldSize`.
Step WriteJournal(File& file, const NativePath& target, FileJob* job, NativePath& journal,
                  qint64& oldSize, FileFailure* failure)
{
    FileIdentity before;
    if (!file.identify(before)) {
        Fail(failure, LastError("look at the file"));
        return Step::Failed;
    }
    Temporary copy;
    if (!CreateTemporary(target, false, copy)) {
        Fail(failure, LastError("create the journal"));
        return Step::Failed;
    }
    const QByteArray placeholder(qsizetype(kJournalHeaderSize), '\0');
    if (!copy.file.writeAll(placeholder.constData(), placeholder.size()) || !file.rewind()) {
        Fail(failure, LastError("write the journal"));
        Discard(copy);
        return Step::Failed;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (const Step step = CopyContent(file, copy.file, job, oldSize, failure, &hash);
        step != Step::Done) {
        Discard(copy);
        return step;
    }
    if (oldSize != before.size) {
        Fail(failure, Problem(Kind::Other, "the file changed while its journal was written"));
        Discard(copy);
        return Step::Failed;
    }
    const QByteArray header = JournalHeader(before, oldSize, hash.result());
    if (!copy.file.rewind() || !copy.file.writeAll(header.constData(), header.size()) ||
        !copy.file.sync()) {
        Fail(failure, LastError("write the journal"));
        Discard(copy);
        return Step::Failed;
    }
    // Its name, with 64 random bits: never one that is there already.
    journal = LeftoverName(target, LeftoverKind::Journal);
    if (!NameAs(copy, journal)) {
        Fail(failure, LastError("name the journal"));
        Discard(copy);
        return Step::Failed;
    }
    if (!SyncFolder(target)) {
        Fail(failure, LastError("sync the folder"));
        Remove(journal);
        return Step::Failed;
    }
    return Step::Done;
}

// The file itself rewritten under its lock, with the journal of its old content beside it.
Way SaveInPlace(const NativePath& target, qint64 size,
                const std::function<bool(ByteSink&)>& produce, FileJob* job, FileFailure* failure)
{
    bool locked = false;
    File file = OpenForRewrite(target, kRewriteWaitMs, job, locked);
    if (!file.isOpen()) {
        if (job && job->cancelled())
            return Way::Cancelled;
        Fail(failure, LastError("open"));
        return Way::Failed;
    }
    if (!locked) {
        // Without a lock, another program could put a journal back into this very write.
        Fail(failure,
             Problem(Kind::NoLocks, "lock the file, which can only be rewritten in place"));
        return Way::Failed;
    }
    if (!file.isRegular()) {
        Fail(failure, Problem(Kind::NotRegular, "open: not a regular file"));
        return Way::Failed;
    }
    // A save cut short is finished first, under this lock.
    QList<NativePath> journals;
    QList<NativePath> temporaries;
    LeftoversOf(target, journals, temporaries);
    bool restored = false;
    if (!PutBackHotJournal(file, target, journals, restored, failure))
        return Way::Failed;

    NativePath journal;
    qint64 oldSize = 0;
    if (const Step step = WriteJournal(file, target, job, journal, oldSize, failure);
        step != Step::Done)
        return step == Step::Cancelled ? Way::Cancelled : Way::Failed;

    // Now the file itself.
    FileFailure reason;
    Step step = Step::Failed;
    if (!file.rewind())
        reason = LastError("seek");
    else if (size > oldSize && !file.reserve(size))
        reason = LastError("reserve space");
    else
        step = WriteContent(file, size, produce, job, &reason);
    if (step == Step::Done && !file.truncate(size)) {
        step = Step::Failed;
        reason = LastError("truncate");
    }
    if (step == Step::Done && !file.sync()) {
        step = Step::Failed;
        reason = LastError("sync");
    }
    // The journal goes while the lock is held: nobody finds it hot in between.
    if (step == Step::Done && !Remove(journal)) {
        // The journal would put the old content back at the next start: the file gets it now.
        step = Step::Failed;
        reason = LastError("remove the journal");
    }
    if (step == Step::Done) {
        const bool synced = SyncFolder(target);
        if (!synced)
            Fail(failure, LastError("sync the folder"));
        if (!file.close()) {
            Fail(failure, LastError("close"));
            return Way::SavedUnsynced;
        }
        return synced ? Way::Saved : Way::SavedUnsynced;
    }

    // The old content goes back before anyone is told.
    FileIdentity now;
    HotJournal hot;
    FileFailure restoreError;
    if (!file.identify(now) || !OpenHotJournal(journal, now, hot) ||
        !PutBack(file, hot, journal, &restoreError)) {
        reason.step += QStringLiteral("; the old content could not be put back yet (") +
                       restoreError.step + QStringLiteral("), it is kept in ") +
                       ToDisplay(journal) +
                       QStringLiteral(" and put back at the next read or start");
        Fail(failure, reason);
        return Way::Failed;
    }
    file.close();
    if (step == Step::Cancelled)
        return Way::Cancelled;
    Fail(failure, reason);
    return Way::Failed;
}

} // namespace

NativePath detail::LeftoverName(const NativePath& target, LeftoverKind kind)
{
    const QByteArray random = QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                                  .rightJustified(kRandomDigits, '0');
    return Sibling(
        target, FromAscii(".") + NameOf(target) + FromAscii(kLeftoverInfix) +
                    FromAscii(random.constData()) +
                    FromAscii(kind == LeftoverKind::Temporary ? kTemporarySuffix : kJournalSuffix));
}

ByteSink::ByteSink(Write write) : m_write(std::move(write)) {}

bool ByteSink::flush()
{
    const qsizetype used = m_used;
    m_used = 0;
    return used == 0 || m_write(m_buffer, used);
}

bool ByteSink::writeLarge(QByteArrayView piece)
{
    m_count += piece.size();
    if (!flush())
        return false;
    if (piece.size() >= qsizetype(sizeof(m_buffer)))
        return m_write(piece.data(), piece.size());
    std::memcpy(m_buffer, piece.data(), size_t(piece.size()));
    m_used = piece.size();
    return true;
}

namespace {

ReadStatus Read(const QString& path, QByteArray& data, FileFailure* failure, FileJob* job)
{
    data.clear();
    NativePath target = ToNative(path);
    if (!ResolveLinks(target)) {
        Fail(failure, LastError("follow the link"));
        return ReadStatus::Failed;
    }
    // A save that a crash cut short is finished before anything is read.
    bool restored = false;
    FileFailure reason;
    if (!FinishInterruptedSave(target, 0, restored, &reason)) {
        reason.step = QStringLiteral("finish an earlier save that was cut short: ") + reason.step;
        Fail(failure, reason);
        return ReadStatus::Failed;
    }
    ReadStatus status = ReadStatus::Ok;
    File file = OpenForReading(target, status);
    if (!file.isOpen()) {
        Fail(failure, LastError("open"));
        return status == ReadStatus::Missing ? ReadStatus::Missing : ReadStatus::Failed;
    }
    if (!file.isRegular()) {
        Fail(failure, Problem(Kind::NotRegular, "open: not a regular file"));
        return ReadStatus::Failed;
    }
    // What the file holds now is read, no more: one byte past it means that it grows.
    const qint64 known = std::max<qint64>(file.size(), 0);
    const qint64 limit = known > 0 ? known : kUnknownSizeReadLimit;
    // A little room is left, so that a line end added later needs no second copy.
    data = QByteArray(qsizetype(std::min<qint64>(known, limit)) + 16, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (job && job->cancelled()) {
            data.clear();
            return ReadStatus::Cancelled;
        }
        if (used > limit) {
            Fail(failure,
                 Problem(Kind::TooLarge, known > 0 ? "read: the file grew while it was read"
                                                   : "read: the file is larger than can be read"));
            data.clear();
            return ReadStatus::Failed;
        }
        if (used == data.size())
            data.resize(data.size() + qsizetype(std::min<qint64>(kPiece, limit + 1 - used)));
        const qint64 n = file.read(
            data.data() + used, std::min<qint64>({data.size() - used, kPiece, limit + 1 - used}));
        if (n < 0) {
            Fail(failure, LastError("read"));
            data.clear();
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        used += qsizetype(n);
    }
    data.truncate(used);
    return ReadStatus::Ok;
}

SaveOutcome Save(const QString& path, qint64 size, const std::function<bool(ByteSink&)>& produce,
                 FileFailure* failure, FileJob* job)
{
    PrepareForWrites();
    NativePath target = ToNative(path);
    if (!ResolveLinks(target)) {
        Fail(failure, LastError("follow the link"));
        return SaveOutcome::Failed;
    }
    Facts old;
    const auto inspect = [&] {
        if (!Inspect(target, old)) {
            Fail(failure, LastError("look at the file"));
            return false;
        }
        if (!old.exists)
            return true;
        // A device, FIFO, socket or folder is never replaced or opened for writing, and a
        // read-only file stays read-only, even for root.
        if (!old.regular) {
            Fail(failure, Problem(Kind::NotRegular, "open: not a regular file"));
            return false;
        }
        if (old.readOnly) {
            Fail(failure, Problem(Kind::ReadOnly, "open: the file is read-only"));
            return false;
        }
        return true;
    };
    if (!inspect())
        return SaveOutcome::Failed;
    bool restored = false;
    FileFailure reason;
    if (!FinishInterruptedSave(target, kRewriteWaitMs, restored, &reason)) {
        reason.step = QStringLiteral("finish an earlier save that was cut short: ") + reason.step;
        Fail(failure, reason);
        return SaveOutcome::Failed;
    }
    if (restored && !inspect())
        return SaveOutcome::Failed;

    // A rename would split a hard link: such a file is written in place.
    if (!old.exists || old.links <= 1) {
        const Way way =
            SaveByReplace(target, old.exists ? &old : nullptr, size, produce, job, failure);
        if (way != Way::InPlace) {
            qCDebug(lcFiles).noquote() << "saved by a rename:" << path;
            return Outcome(way);
        }
    }
    qCDebug(lcFiles).noquote() << "saved in place, with a journal:" << path;
    return Outcome(SaveInPlace(target, size, produce, job, failure));
}

} // namespace

QString FileFailure::systemText() const { return SystemErrorText(code); }

QString FileFailure::describe() const
{
    QString line = step + QStringLiteral(" (") + path + u')';
    if (code != 0)
        line += QStringLiteral(": error ") + QString::number(code) + QStringLiteral(", ") +
                systemText();
    return line;
}

ReadStatus ReadRegularFile(const QString& path, QByteArray& data, FileFailure* failure,
                           FileJob* job)
{
    FileFailure reason;
    const ReadStatus status = Read(path, data, &reason, job);
    if (status == ReadStatus::Missing || status == ReadStatus::Failed) {
        reason.path = path;
        reason.writing = false;
        if (status == ReadStatus::Missing) {
            reason.kind = Kind::Missing;
            qCDebug(lcFiles).noquote() << "not there:" << reason.describe();
        } else {
            qCWarning(lcFiles).noquote() << "read failed:" << reason.describe();
        }
        Fail(failure, reason);
    }
    return status;
}

SaveOutcome SaveFile(const QString& path, qint64 size,
                     const std::function<bool(ByteSink&)>& produce, FileFailure* failure,
                     FileJob* job)
{
    FileFailure reason;
    const SaveOutcome outcome = Save(path, size, produce, &reason, job);
    if (outcome == SaveOutcome::Failed || outcome == SaveOutcome::SavedUnsynced) {
        reason.path = path;
        reason.writing = true;
        if (outcome == SaveOutcome::SavedUnsynced)
            reason.kind = Kind::Unsynced;
        if (reason.kind == Kind::None)
            reason.kind = Kind::Other;
        qCWarning(lcFiles).noquote() << "save failed:" << reason.describe();
        Fail(failure, reason);
    } else if (outcome == SaveOutcome::Cancelled) {
        qCDebug(lcFiles).noquote() << "save cancelled:" << path;
    }
    return outcome;
}

SaveOutcome SaveFile(const QString& path, QByteArrayView bytes, FileFailure* failure, FileJob* job)
{
    return SaveFile(
        path, bytes.size(), [bytes](ByteSink& sink) { return sink(bytes); }, failure, job);
}

QStringList FinishInterruptedSaves(const QString& folder, const QStringList& first)
{
    const NativePath dir = ToNative(folder);
    // The files with leftovers beside them, and every link: its file may live elsewhere.
    QList<NativePath> names;
    for (const NativePath& entry : ListFolder(dir)) {
        LeftoverKind kind = LeftoverKind::Temporary;
        NativePath name = LeftoverOwner(entry, kind);
        if (name.isEmpty() && IsLink(InFolder(dir, entry)))
            name = entry;
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    for (qsizetype i = first.size() - 1; i >= 0; --i) {
        const NativePath name = ToNative(first[i]);
        names.removeAll(name);
        names.prepend(name);
    }
    QStringList restored;
    for (const NativePath& name : std::as_const(names)) {
        NativePath target = InFolder(dir, name);
        if (!ResolveLinks(target))
            continue;
        bool back = false;
        if (FinishInterruptedSave(target, 0, back, nullptr) && back)
            restored.append(ToDisplay(name));
    }
    return restored;
}

} // namespace yomibako::platform
