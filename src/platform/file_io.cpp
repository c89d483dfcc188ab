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
//   the file is rewritten in place, like a database with a rollback journal: before its first
//   byte changes, a synced copy of its old content stands beside it under a name of its own
//   (".NAME.yomibako-backup"); the file is rewritten and synced, and the copy removed. A
//   write that fails or is cancelled puts the old content back at once; after a crash, the
//   next start of the program or the next save of the file does. The copy only gets its name
//   once it is whole, so a copy that is there is always the complete old content.
#include "platform/file_io_p.h"

#include <algorithm>
#include <cstring>

namespace yomibako::platform {

using namespace detail;

namespace {

// Writes, copies and reads go in pieces of this size, between which a job may stop.
constexpr qint64 kPiece = 1 << 20;

// Another program rewriting the same file in place is waited for this long.
constexpr int kRewriteWaitMs = 10000;

constexpr char kTempInfix[] = ".yomibako-";
constexpr char kTempSuffix[] = ".tmp";
constexpr char kBackupSuffix[] = ".yomibako-backup";

QString Fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return reason;
}

// Where a save of the file keeps the copy of its old content while it rewrites it in place.
NativePath BackupOf(const NativePath& target)
{
    return Sibling(target, FromAscii(".") + NameOf(target) + FromAscii(kBackupSuffix));
}

// The file whose copy of old content this name is, or nothing.
NativePath BackedUpName(const NativePath& name)
{
    const NativePath suffix = FromAscii(kBackupSuffix);
    if (!name.startsWith(FromAscii(".")) || !name.endsWith(suffix) ||
        name.size() <= suffix.size() + 1)
        return {};
    return name.mid(1, name.size() - suffix.size() - 1);
}

// The file whose temporary file this name is (".NAME.yomibako-<random>.tmp"), or nothing.
NativePath TemporaryOwner(const NativePath& name)
{
    const NativePath infix = FromAscii(kTempInfix);
    const NativePath suffix = FromAscii(kTempSuffix);
    if (!name.startsWith(FromAscii(".")) || !name.endsWith(suffix))
        return {};
    const qsizetype at = name.lastIndexOf(infix);
    if (at <= 1)
        return {};
    const qsizetype from = at + infix.size();
    const qsizetype to = name.size() - suffix.size();
    if (from >= to)
        return {};
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = CodeAt(name, i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return {};
    }
    return name.mid(1, at - 1);
}

enum class Step { Done, Failed, Cancelled };

// Writes the content at the file's position in pieces, telling the job how far it got.
Step WriteContent(File& file, qint64 size, const std::function<bool(ByteSink&)>& produce,
                  FileJob* job, QString* error)
{
    qint64 done = 0;
    bool cancelled = false;
    QString reason;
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
    Fail(error,
         reason.isEmpty() ? QStringLiteral("the content did not come out as announced") : reason);
    return Step::Failed;
}

// Copies what is left of `from` to `to`; `copied` counts the bytes.
Step CopyContent(File& from, File& to, FileJob* job, qint64& copied, QString* error)
{
    QByteArray buffer(qsizetype(kPiece), Qt::Uninitialized);
    copied = 0;
    for (;;) {
        if (job && job->cancelled())
            return Step::Cancelled;
        const qint64 n = from.read(buffer.data(), kPiece);
        if (n < 0) {
            Fail(error, LastError("read"));
            return Step::Failed;
        }
        if (n == 0)
            return Step::Done;
        if (!to.writeAll(buffer.constData(), n)) {
            Fail(error, LastError("write"));
            return Step::Failed;
        }
        copied += n;
    }
}

// Puts the copy's old content into the open file and removes the copy.
bool RestoreInto(File& file, const NativePath& backup, QString* error)
{
    ReadStatus status = ReadStatus::Ok;
    File from = OpenForReading(backup, status);
    if (!from.isOpen()) {
        Fail(error, LastError("open the copy of the old content"));
        return false;
    }
    qint64 copied = 0;
    if (!file.rewind()) {
        Fail(error, LastError("seek"));
        return false;
    }
    if (CopyContent(from, file, nullptr, copied, error) != Step::Done)
        return false;
    if (!file.truncate(copied) || !file.sync()) {
        Fail(error, LastError("put the old content back"));
        return false;
    }
    from.close();
    if (!Remove(backup)) {
        // The file holds the old content already; the copy puts back the same again later.
        Fail(error, LastError("remove the copy of the old content"));
        return false;
    }
    SyncFolder(backup); // a copy that comes back after a power cut only puts back the same
    return true;
}

// Puts the old content of a file that was being rewritten in place back from its copy. A
// program that is rewriting it now is waited for `waitMs`: when it is done, its copy is gone.
bool RestoreFromCopy(const NativePath& target, const NativePath& backup, int waitMs, QString* error)
{
    if (!Exists(target)) {
        // Removed since: the copy is the last content it had.
        if (!Rename(backup, target)) {
            Fail(error, LastError("rename the copy of the old content"));
            return false;
        }
        SyncFolder(target);
        return true;
    }
    File file = OpenForRewrite(target, waitMs, nullptr);
    if (!file.isOpen()) {
        Fail(error, LastError("open"));
        return false;
    }
    if (!file.isRegular()) {
        Fail(error, QStringLiteral("not a regular file"));
        return false;
    }
    if (!Exists(backup))
        return true; // the save that was under way has ended
    if (!RestoreInto(file, backup, error))
        return false;
    if (!file.close()) {
        Fail(error, LastError("close"));
        return false;
    }
    return true;
}

// Finishes a save of the file that was cut short: its old content comes back from a copy
// left beside it, and temporary files that nobody writes any more go.
bool FinishInterruptedSave(const NativePath& target, int waitMs, bool& restored, QString* error)
{
    restored = false;
    const NativePath backup = BackupOf(target);
    if (Exists(backup)) {
        if (!RestoreFromCopy(target, backup, waitMs, error))
            return false;
        restored = !Exists(backup);
    }
    const NativePath name = NameOf(target);
    for (const NativePath& entry : ListFolder(FolderOf(target)))
        if (TemporaryOwner(entry) == name)
            RemoveIfAbandoned(Sibling(target, entry));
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
                  const std::function<bool(ByteSink&)>& produce, FileJob* job, QString* error)
{
    Temporary temp;
    if (!CreateTemporary(target, old == nullptr, temp)) {
        const bool refused = FolderRefused();
        Fail(error, LastError("create a temporary file"));
        return old && refused ? Way::InPlace : Way::Failed;
    }
    if (old && !CarryOver(temp, target, *old)) {
        Discard(temp);
        return Way::InPlace;
    }
    if (const Step step = WriteContent(temp.file, size, produce, job, error); step != Step::Done)
        return Abandon(temp, step);
    if (!temp.file.sync()) {
        Fail(error, LastError("sync"));
        Discard(temp);
        return Way::Failed;
    }
    if (job && job->cancelled()) {
        Discard(temp);
        return Way::Cancelled;
    }
    if (!PutInPlace(temp, target, old != nullptr, error))
        return Way::Failed;
    // The rename itself reaches the disk only when the folder is synced.
    if (!SyncFolder(target)) {
        Fail(error, LastError("sync the folder"));
        return Way::SavedUnsynced;
    }
    return Way::Saved;
}

// The file itself rewritten, with a copy of its old content beside it meanwhile.
Way SaveInPlace(const NativePath& target, qint64 size,
                const std::function<bool(ByteSink&)>& produce, FileJob* job, QString* error)
{
    File file = OpenForRewrite(target, kRewriteWaitMs, job);
    if (!file.isOpen()) {
        if (job && job->cancelled())
            return Way::Cancelled;
        Fail(error, LastError("open"));
        return Way::Failed;
    }
    if (!file.isRegular()) {
        Fail(error, QStringLiteral("not a regular file"));
        return Way::Failed;
    }
    const NativePath backup = BackupOf(target);
    if (Exists(backup) && !RestoreInto(file, backup, error))
        return Way::Failed; // a copy left by a crash that cannot be put back yet

    // The copy of the old content, whole and synced, under its own name.
    Temporary copy;
    if (!CreateTemporary(target, false, copy)) {
        Fail(error, LastError("create the copy of the old content"));
        return Way::Failed;
    }
    qint64 oldSize = 0;
    if (!file.rewind()) {
        Fail(error, LastError("seek"));
        Discard(copy);
        return Way::Failed;
    }
    if (const Step step = CopyContent(file, copy.file, job, oldSize, error); step != Step::Done)
        return Abandon(copy, step);
    if (!copy.file.sync()) {
        Fail(error, LastError("sync the copy of the old content"));
        Discard(copy);
        return Way::Failed;
    }
    if (!PutInPlace(copy, backup, false, error))
        return Way::Failed;
    if (!SyncFolder(target)) {
        Fail(error, LastError("sync the folder"));
        Remove(backup);
        return Way::Failed;
    }

    // Now the file itself.
    QString reason;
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
    if (step == Step::Done && !file.close()) {
        step = Step::Failed;
        reason = LastError("close");
    }
    if (step == Step::Done && !Remove(backup)) {
        // The copy would put the old content back at the next start: the file gets it now.
        step = Step::Failed;
        reason = LastError("remove the copy of the old content");
    }
    if (step == Step::Done) {
        if (!SyncFolder(target)) {
            Fail(error, LastError("sync the folder"));
            return Way::SavedUnsynced;
        }
        return Way::Saved;
    }

    // The old content goes back before anyone is told.
    file = File();
    QString restoreError;
    if (!RestoreFromCopy(target, backup, kRewriteWaitMs, &restoreError)) {
        Fail(error, reason + QStringLiteral("; the old content could not be put back yet (") +
                        restoreError + QStringLiteral("), it is kept in ") + ToDisplay(backup) +
                        QStringLiteral(" and put back at the next start"));
        return Way::Failed;
    }
    if (step == Step::Cancelled)
        return Way::Cancelled;
    Fail(error, reason);
    return Way::Failed;
}

} // namespace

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

ReadStatus ReadRegularFile(const QString& path, QByteArray& data, QString* error, FileJob* job)
{
    ReadStatus status = ReadStatus::Ok;
    File file = OpenForReading(ToNative(path), status);
    if (!file.isOpen()) {
        Fail(error, LastError("open"));
        return status == ReadStatus::Missing ? ReadStatus::Missing : ReadStatus::Failed;
    }
    if (!file.isRegular()) {
        Fail(error, QStringLiteral("not a regular file"));
        return ReadStatus::Failed;
    }
    // The size is known; a file that grows meanwhile is read on to its end. A little room is
    // left, so that a line end added later needs no second copy of a large file.
    data = QByteArray(qsizetype(std::max<qint64>(file.size(), 0)) + 16, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (job && job->cancelled()) {
            data.clear();
            return ReadStatus::Cancelled;
        }
        if (used == data.size())
            data.resize(data.size() + qsizetype(kPiece));
        const qint64 n =
            file.read(data.data() + used, std::min<qint64>(data.size() - used, kPiece));
        if (n < 0) {
            Fail(error, LastError("read"));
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

SaveOutcome SaveFile(const QString& path, qint64 size,
                     const std::function<bool(ByteSink&)>& produce, QString* error, FileJob* job)
{
    PrepareForWrites();
    NativePath target = ToNative(path);
    if (!ResolveLinks(target)) {
        Fail(error, LastError("follow the link"));
        return SaveOutcome::Failed;
    }
    Facts old;
    const auto inspect = [&] {
        if (!Inspect(target, old)) {
            Fail(error, LastError("look at the file"));
            return false;
        }
        if (!old.exists)
            return true;
        // A device, FIFO, socket or folder is never replaced or opened for writing, and a
        // read-only file stays read-only, even for root.
        if (!old.regular) {
            Fail(error, QStringLiteral("not a regular file"));
            return false;
        }
        if (old.readOnly) {
            Fail(error, QStringLiteral("the file is read-only"));
            return false;
        }
        return true;
    };
    if (!inspect())
        return SaveOutcome::Failed;
    bool restored = false;
    QString reason;
    if (!FinishInterruptedSave(target, kRewriteWaitMs, restored, &reason)) {
        Fail(error, QStringLiteral("an earlier save was cut short and its old content could not "
                                   "be put back: ") +
                        reason);
        return SaveOutcome::Failed;
    }
    if (restored && !inspect())
        return SaveOutcome::Failed;

    // A rename would split a hard link: such a file is written in place.
    if (!old.exists || old.links <= 1) {
        const Way way =
            SaveByReplace(target, old.exists ? &old : nullptr, size, produce, job, error);
        if (way != Way::InPlace)
            return Outcome(way);
    }
    return Outcome(SaveInPlace(target, size, produce, job, error));
}

SaveOutcome SaveFile(const QString& path, QByteArrayView bytes, QString* error, FileJob* job)
{
    return SaveFile(
        path, bytes.size(), [bytes](ByteSink& sink) { return sink(bytes); }, error, job);
}

QStringList FinishInterruptedSaves(const QString& folder, const QStringList& first)
{
    const NativePath dir = ToNative(folder);
    QList<NativePath> names;
    for (const NativePath& entry : ListFolder(dir)) {
        NativePath name = BackedUpName(entry);
        if (name.isEmpty())
            name = TemporaryOwner(entry);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    for (qsizetype i = first.size() - 1; i >= 0; --i) {
        const NativePath name = ToNative(first[i]);
        if (names.removeAll(name) > 0)
            names.prepend(name);
    }
    QStringList restored;
    for (const NativePath& name : std::as_const(names)) {
        bool back = false;
        if (FinishInterruptedSave(InFolder(dir, name), 0, back, nullptr) && back)
            restored.append(ToDisplay(name));
    }
    return restored;
}

} // namespace yomibako::platform
