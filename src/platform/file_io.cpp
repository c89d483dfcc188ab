// How the program reads and saves its files, on every system. The system's own calls are in
// file_io_unix.cpp and file_io_win.cpp; the journal of the in-place way is in journal.cpp.
//
// A save never leaves a file half written, whatever happens while it runs: a full disk, a
// failing disk, a cancel, a crash or a power cut. There are two ways, as careful editors have
// them:
//
// - The usual way writes the new content into a temporary file beside the old one, gives it
//   everything the old file has (owner, group, mode, attributes), syncs all of that and renames
//   it over the old file; the rename is atomic, so the file is old or new and never anything
//   else, and what was given to the new file is on the disk before its name is. The temporary
//   file has no name while it is written where the file system allows it, so a crash leaves
//   nothing behind; elsewhere (FAT, exFAT, NTFS) it carries a name and a lock, and the next
//   save of the file removes it once no running program holds that lock.
//
// - Where the rename would lose something the old file has (the other names of a hard link,
//   an owner or attribute the new file cannot get, a folder in which no file can be made),
//   the file is rewritten in place, like a database with a rollback journal. The file's lock is
//   taken alone first and held to the end. Before the file's first byte changes, a journal of
//   the old and the new content stands beside it, synced with its folder; then the file is
//   rewritten and synced, the journal removed and the folder synced, and only then is the lock
//   released. A write that fails or is cancelled puts the old content back at once.
//
// Every read and every save first settles what a save cut short left beside the file: the
// journal is decided by what the file holds (journal.cpp), with the file's lock held alone, and
// a temporary file nobody writes goes. Reads share the file's lock, so that none sees a rewrite
// or a putting-back half done.
//
// Where the program follows a link itself, or rewrites a file, in a folder that others may
// write into (sticky), it keeps the system's own rule for such folders: only a link of the user
// or of the folder's owner is followed, and another user's file is not rewritten.
#include "platform/file_io_p.h"
#include "platform/journal_p.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace yomibako::platform {

using namespace detail;

Q_LOGGING_CATEGORY(lcFiles, "yomibako.files", QtWarningMsg)

namespace {

// Another program rewriting the same file in place is waited for this long by a save.
constexpr std::chrono::milliseconds kRewriteWait{10000};

// ".NAME.yomibako-<random>.tmp" and ".NAME.yomibako-<random>.journal".
constexpr char kLeftoverInfix[] = ".yomibako-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kJournalSuffix[] = ".journal";
constexpr int kRandomDigits = 16; // hexadecimal: 64 random bits

using Kind = FileFailure::Kind;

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

// Removes the temporary files of the file's saves that no running program writes any more.
void RemoveAbandoned(const QList<NativePath>& temporaries)
{
    for (const NativePath& temporary : temporaries)
        if (RemoveIfAbandoned(temporary))
            qCDebug(lcFiles).noquote() << "leftover removed:" << ToDisplay(temporary);
}

// Why a file cannot be opened for writing, for a journal that needs it.
Kind WhyNotWritable(const NativePath& target, const FileFailure& openFailure)
{
    Facts facts;
    if (Inspect(target, facts) && facts.exists && facts.readOnly)
        return Kind::ReadOnly;
    return openFailure.kind == Kind::Other ? Kind::IoError : openFailure.kind;
}

// Settles the journals of the file with its lock held alone: each is decided by what the file
// holds, and a torn file gets its old content back. Where the file cannot be opened for
// writing, it is opened to read and judged all the same: a torn file then fails. `kept`, where
// given, receives the file, open and still locked, for a read to go on with.
enum class Settled { Done, Failed, Cancelled, Missing };
Settled SettleUnderLock(const NativePath& target, FileJob::Clock::time_point deadline, FileJob* job,
                        bool& restored, FileFailure* failure, File* kept = nullptr)
{
    restored = false;
    LockTurn turn = LockTurn::Taken;
    JournalAccess access;
    // A read-only file stays read-only, even for root: a torn one is told of, not written.
    Facts facts;
    const bool readOnly = Inspect(target, facts) && facts.exists && facts.readOnly;
    File file = readOnly ? File() : OpenForRewrite(target, deadline, job, turn);
    if (!file.isOpen()) {
        if (turn == LockTurn::Cancelled)
            return Settled::Cancelled;
        if (turn == LockTurn::Busy) {
            Fail(failure, Problem(Kind::Busy, "wait for another program's lock"));
            return Settled::Failed;
        }
        const FileFailure openFailure = readOnly
                                            ? Problem(Kind::ReadOnly, "open: the file is read-only")
                                            : LastError("open for writing");
        ReadStatus status = ReadStatus::Ok;
        file = OpenForReading(target, status);
        if (!file.isOpen()) {
            Fail(failure, LastError("open"));
            return status == ReadStatus::Missing ? Settled::Missing : Settled::Failed;
        }
        access.writable = false;
        access.notWritable = WhyNotWritable(target, openFailure);
        turn = LockFile(file, LockKind::Exclusive, deadline, job);
        if (turn == LockTurn::Cancelled)
            return Settled::Cancelled;
        if (turn == LockTurn::Busy) {
            Fail(failure, Problem(Kind::Busy, "wait for another program's lock"));
            return Settled::Failed;
        }
    }
    access.locked = turn == LockTurn::Taken;
    if (!file.isRegular()) {
        Fail(failure, Problem(Kind::NotRegular, "open: not a regular file"));
        return Settled::Failed;
    }
    // What stands beside the file now, under its lock.
    QList<NativePath> journals;
    QList<NativePath> temporaries;
    LeftoversOf(target, journals, temporaries);
    if (!SettleJournals(file, target, journals, access, restored, failure))
        return Settled::Failed;
    if (restored && !kept && !file.close()) {
        Fail(failure, LastError("close"));
        return Settled::Failed;
    }
    if (kept)
        *kept = std::move(file);
    return Settled::Done;
}

// Whether the file may be rewritten in its folder: in a shared folder, another user's file
// only where the folder is theirs.
bool MayRewrite(const NativePath& target, const Facts& file, FileFailure* failure)
{
    if (file.ours)
        return true;
    Facts folder;
    if (!Inspect(FolderOf(target), folder) || !IsSharedFolder(folder) || folder.owner == file.owner)
        return true;
    FileFailure f = Problem(Kind::ForeignFile, "open: another user's file in a shared folder");
    f.owner = OwnerName(file.owner);
    Fail(failure, f);
    return false;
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

// The folder's sync failed after the file was saved: said as such.
FileFailure Unsynced(const FileFailure& sync)
{
    FileFailure f = sync;
    f.reason = sync.kind;
    f.kind = Kind::Unsynced;
    return f;
}

// The new content in a temporary file that takes the old one's place.
Way SaveByReplace(const NativePath& target, const Facts* old, qint64 size, const Produce& produce,
                  FileJob* job, FileFailure* failure)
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
    if (const Step step = WriteContent(temp.file, size, produce, Progress{job, 0, size}, failure);
        step != Step::Done)
        return Abandon(temp, step);
    // Everything the new file was given (its mode, owner and attributes too) is on the disk
    // before its name is: a power cut after the rename never leaves it with another mode.
    if (!temp.file.syncAll()) {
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
    if (temp.unsynced) {
        Fail(failure, Unsynced(*temp.unsynced));
        return Way::SavedUnsynced;
    }
    // The rename itself reaches the disk only when the folder is synced.
    if (!SyncFolder(target)) {
        Fail(failure, Unsynced(LastError("sync the folder")));
        return Way::SavedUnsynced;
    }
    return Way::Saved;
}

// The file itself rewritten under its lock, with the journal of its old and new content beside
// it.
Way SaveInPlace(const NativePath& target, qint64 size, const Produce& produce, FileJob* job,
                FileFailure* failure)
{
    LockTurn turn = LockTurn::Taken;
    File file = OpenForRewrite(target, FileJob::Clock::now() + kRewriteWait, job, turn);
    if (!file.isOpen()) {
        if (turn == LockTurn::Cancelled)
            return Way::Cancelled;
        Fail(failure, turn == LockTurn::Busy
                          ? Problem(Kind::Busy, "wait for another program's lock")
                          : LastError("open"));
        return Way::Failed;
    }
    if (turn == LockTurn::NoLocks) {
        // Without a lock, another program could settle a journal in the middle of this write.
        Fail(failure,
             Problem(Kind::NoLocks, "lock the file, which can only be rewritten in place"));
        return Way::Failed;
    }
    if (!file.isRegular()) {
        Fail(failure, Problem(Kind::NotRegular, "open: not a regular file"));
        return Way::Failed;
    }
    // A save cut short is settled first, under this lock.
    QList<NativePath> journals;
    QList<NativePath> temporaries;
    LeftoversOf(target, journals, temporaries);
    bool restored = false;
    if (!SettleJournals(file, target, journals, JournalAccess{}, restored, failure))
        return Way::Failed;

    Journal journal;
    if (const Step step = journal.write(file, target, size, produce, job, failure);
        step != Step::Done)
        return step == Step::Cancelled ? Way::Cancelled : Way::Failed;

    // Now the file itself.
    FileFailure reason;
    const Step step = journal.apply(file, job, &reason);
    if (step == Step::Done) {
        // The journal goes while the lock is held. One that cannot go finds its save over.
        if (!journal.remove())
            qCWarning(lcFiles).noquote()
                << "saved, but its journal could not be removed:" << ToDisplay(journal.name())
                << LastError("").describe();
        const bool synced = SyncFolder(target);
        if (!synced)
            Fail(failure, Unsynced(LastError("sync the folder")));
        if (!file.close()) {
            Fail(failure, Unsynced(LastError("close")));
            return Way::SavedUnsynced;
        }
        return synced ? Way::Saved : Way::SavedUnsynced;
    }

    // The old content goes back before anyone is told.
    FileFailure restoreError;
    if (!journal.restore(file, &restoreError)) {
        reason.step += QStringLiteral("; the old content could not be put back yet (") +
                       restoreError.step + QStringLiteral("), it is kept in ") +
                       ToDisplay(journal.name()) +
                       QStringLiteral(" and put back at the next read or start");
        Fail(failure, reason);
        return Way::Failed;
    }
    journal.remove();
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

void detail::LeftoversOf(const NativePath& target, QList<NativePath>& journals,
                         QList<NativePath>& temporaries)
{
    journals.clear();
    temporaries.clear();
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

FileFailure detail::Problem(Kind kind, const char* step)
{
    FileFailure f;
    f.kind = kind;
    f.step = QString::fromLatin1(step);
    return f;
}

Step detail::WriteContent(File& file, qint64 size, const Produce& produce, const Progress& progress,
                          FileFailure* failure, QCryptographicHash* hash)
{
    qint64 done = 0;
    bool cancelled = false;
    FileFailure reason;
    const auto write = [&](const char* data, qint64 n) {
        while (n > 0) {
            if (progress.job && progress.job->cancelled()) {
                cancelled = true;
                return false;
            }
            const qint64 piece = std::min(n, kPiece);
            if (!file.writeAll(data, piece)) {
                reason = LastError("write");
                return false;
            }
            if (hash)
                hash->addData(QByteArrayView(data, qsizetype(piece)));
            data += piece;
            n -= piece;
            done += piece;
            progress.tell(done);
        }
        return true;
    };
    progress.tell(0);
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

Step detail::CopyRange(File& from, qint64 offset, qint64 length, File& to, const Progress& progress,
                       FileFailure* failure)
{
    QByteArray buffer(qsizetype(std::min(kPiece, std::max<qint64>(length, 1))), Qt::Uninitialized);
    for (qint64 copied = 0; copied < length;) {
        if (progress.job && progress.job->cancelled())
            return Step::Cancelled;
        const qint64 n = from.readAt(offset + copied, buffer.data(),
                                     std::min<qint64>(buffer.size(), length - copied));
        if (n <= 0) {
            Fail(failure,
                 n < 0 ? LastError("read") : Problem(Kind::IoError, "read: the file ended early"));
            return Step::Failed;
        }
        if (!to.writeAll(buffer.constData(), n)) {
            Fail(failure, LastError("write"));
            return Step::Failed;
        }
        copied += n;
        progress.tell(copied);
    }
    return Step::Done;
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

// Reads what is left of the open file, no more than it held when it was opened.
ReadStatus ReadContent(File& file, QByteArray& data, FileFailure* failure, FileJob* job)
{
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

ReadStatus Read(const QString& path, QByteArray& data, FileFailure* failure, FileJob* job)
{
    data.clear();
    NativePath target = ToNative(path);
    FileFailure reason;
    if (!ResolveLinks(target, reason)) {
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
    // Readers share the file; a save rewriting it in place keeps them out until it has ended.
    const auto deadline = LockDeadline(job);
    switch (LockFile(file, LockKind::Shared, deadline, job)) {
    case LockTurn::Taken:
    case LockTurn::NoLocks:
        break;
    case LockTurn::Busy:
        Fail(failure, Problem(Kind::Busy, "wait for another program's lock"));
        return ReadStatus::Failed;
    case LockTurn::Cancelled:
        return ReadStatus::Cancelled;
    }
    // A save that was cut short is settled before anything is read.
    QList<NativePath> journals;
    QList<NativePath> temporaries;
    LeftoversOf(target, journals, temporaries);
    RemoveAbandoned(temporaries);
    if (!journals.isEmpty()) {
        UnlockFile(file);
        file = File();
        bool restored = false;
        switch (SettleUnderLock(target, deadline, job, restored, &reason, &file)) {
        case Settled::Done:
            break;
        case Settled::Missing:
            return ReadStatus::Missing;
        case Settled::Cancelled:
            return ReadStatus::Cancelled;
        case Settled::Failed:
            Fail(failure, reason);
            return ReadStatus::Failed;
        }
        if (!file.rewind()) {
            Fail(failure, LastError("seek"));
            return ReadStatus::Failed;
        }
    }
    return ReadContent(file, data, failure, job);
}

SaveOutcome Save(const QString& path, qint64 size, const Produce& produce, FileFailure* failure,
                 FileJob* job)
{
    PrepareForWrites();
    NativePath target = ToNative(path);
    FileFailure reason;
    if (!ResolveLinks(target, reason)) {
        Fail(failure, reason);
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
        return MayRewrite(target, old, failure);
    };
    if (!inspect())
        return SaveOutcome::Failed;
    // A save that was cut short is settled first.
    QList<NativePath> journals;
    QList<NativePath> temporaries;
    LeftoversOf(target, journals, temporaries);
    RemoveAbandoned(temporaries);
    if (old.exists && !journals.isEmpty()) {
        bool restored = false;
        switch (
            SettleUnderLock(target, FileJob::Clock::now() + kRewriteWait, job, restored, &reason)) {
        case Settled::Done:
        case Settled::Missing:
            break;
        case Settled::Cancelled:
            return SaveOutcome::Cancelled;
        case Settled::Failed:
            reason.step = QStringLiteral("settle an earlier save: ") + reason.step;
            Fail(failure, reason);
            return SaveOutcome::Failed;
        }
        if (restored && !inspect())
            return SaveOutcome::Failed;
    }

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

SaveOutcome SaveFile(const QString& path, qint64 size, const Produce& produce, FileFailure* failure,
                     FileJob* job)
{
    FileFailure reason;
    const SaveOutcome outcome = Save(path, size, produce, &reason, job);
    if (outcome == SaveOutcome::Failed || outcome == SaveOutcome::SavedUnsynced) {
        reason.path = path;
        reason.writing = true;
        if (reason.kind == Kind::None)
            reason.kind = outcome == SaveOutcome::SavedUnsynced ? Kind::Unsynced : Kind::Other;
        qCWarning(lcFiles).noquote()
            << (outcome == SaveOutcome::Failed ? "save failed:" : "saved, but not synced:")
            << reason.describe();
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
        FileFailure refused;
        if (!ResolveLinks(target, refused))
            continue;
        QList<NativePath> journals;
        QList<NativePath> temporaries;
        LeftoversOf(target, journals, temporaries);
        RemoveAbandoned(temporaries);
        if (journals.isEmpty())
            continue;
        // A file that a running program is saving is left to it; one that cannot be made whole
        // here is told of by its read.
        bool back = false;
        FileFailure failure;
        if (SettleUnderLock(target, FileJob::Clock::now(), nullptr, back, &failure) ==
                Settled::Done &&
            back)
            restored.append(ToDisplay(name));
    }
    return restored;
}

} // namespace yomibako::platform
