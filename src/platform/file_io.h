#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>

// Reading and saving the program's files the way a careful editor does.
namespace yomibako::platform {

// What a long read or save learns and tells while it runs on another thread: whether it
// should stop at its next piece, and how many bytes of the file it has written.
class FileJob
{
public:
    using Clock = std::chrono::steady_clock;

    // When the user asked for the work: a wait for another program (its lock) counts from here.
    Clock::time_point started() const { return m_started; }

    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

    void setProgress(qint64 done, qint64 total)
    {
        m_total = total;
        m_done = done;
    }
    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }

private:
    const Clock::time_point m_started = Clock::now();
    std::atomic<bool> m_cancelled{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
};

enum class ReadStatus { Ok, Missing, Failed, Cancelled };

// Another program's lock (a read or save of the same file, the settings' save lock) is waited
// for this long, counted from when the user asked (the job's start).
constexpr std::chrono::milliseconds kLockWait{2000};

// Until when a lock is waited for in the job (none: from now).
inline FileJob::Clock::time_point LockDeadline(const FileJob* job)
{
    return (job ? job->started() : FileJob::Clock::now()) + kLockWait;
}

// Why a read or a save failed, as a value: the windows turn it into words, the log into a line.
struct FileFailure
{
    enum class Kind {
        None,
        Missing,             // no such file, or no such folder
        NotRegular,          // a folder, FIFO, device or socket in the file's place
        ReadOnly,            // the file is read-only: its mode or its attribute
        NoPermission,        // the system refuses the access (to write or to read: `writing`)
        ReadOnlyFileSystem,  // the whole drive takes no writes
        NoSpace,             // a full disk, a quota, a file-size limit
        IoError,             // the disk failed to read or write
        TooLarge,            // larger than can be read, or growing while it is read
        Busy,                // another program holds the file's lock
        NoLocks,             // the file can only be rewritten in place, and nothing can be locked
        Unstorable,          // text that the file's encoding (or its lines) cannot hold
        EncodingWouldChange, // the change would make the whole file read in another encoding
        Unsynced,            // saved, but the file or its folder could not be synced (`reason`)
        ForeignLink,         // a link that another user put in a shared folder: not followed
        ForeignFile,         // another user's file in a shared folder: not rewritten
        CutShort,            // an earlier save was cut short, and the file cannot be made whole
                             // again: `reason` says why
        SaveLockHeld,        // another Yomibako saves the file now (`owner`: another user's)
        SaveLockLeft,        // a program that is gone left its save lock, which cannot be removed
        SaveLockUnusable,    // something in the save lock's place that is no lock (`reason`:
                             // ForeignLink for a link, NotRegular for a folder or device)
        Other,               // the system's own text says what it was
    };
    Kind kind = Kind::None;
    bool writing = false;
    int code = 0; // the system's error code (errno; GetLastError on Windows), 0 when none
    QString path; // the file as the program named it
    QString step; // what was being done when it failed, for the log
    // CutShort: why the file cannot be made whole (ReadOnly, ReadOnlyFileSystem, NoPermission,
    // NoLocks, ForeignFile for another user's journal, IoError, NoSpace); Unsynced: what the
    // sync said; SaveLockUnusable: what is in the lock's place.
    Kind reason = Kind::None;
    QString owner; // the other user, where one is the cause (empty where it cannot be told)

    bool failed() const { return kind != Kind::None; }
    // The system's own words for the code, in the user's language; empty when there is none.
    QString systemText() const;
    // One line for the log: what was done to which file, and the system's code and words.
    QString describe() const;
};

// A file whose size the system does not report is read up to this many bytes, no further: a
// file that never ends (a FUSE file system's) fails instead of taking the machine's memory.
// Real templates of 3 GB are read.
constexpr qint64 kUnknownSizeReadLimit = qint64(4) << 30;

// Reads a regular file whole. A link is followed (in a shared folder, only one of the user's or
// of the folder's owner), and a save of the file that a crash cut short is settled first (see
// SaveFile); when the file is torn and cannot be made whole again, the read fails rather than
// read it. The file is opened without waiting and checked on the opened descriptor, so a FIFO,
// a device, a socket or a folder fails at once instead of blocking. The read shares the file's
// lock with other readers: a save rewriting it in place is waited for (two seconds from the
// job's start), never read half done. The read takes what the file held when it was opened: a
// file that grows meanwhile fails, and so does one of unknown size past kUnknownSizeReadLimit.
// A cancelled job stops the read between two pieces.
ReadStatus ReadRegularFile(const QString& path, QByteArray& data, FileFailure* failure = nullptr,
                           FileJob* job = nullptr);

// Takes the bytes of a save piece by piece and writes them in large blocks; false when a
// write failed. Small pieces are only copied: a playlist is handed over in many of them.
class ByteSink
{
public:
    using Write = std::function<bool(const char* data, qint64 size)>;
    explicit ByteSink(Write write);
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    bool operator()(QByteArrayView piece)
    {
        if (piece.isEmpty())
            return true;
        if (piece.size() <= qsizetype(sizeof(m_buffer)) - m_used) {
            std::memcpy(m_buffer + m_used, piece.data(), size_t(piece.size()));
            m_used += piece.size();
            m_count += piece.size();
            return true;
        }
        return writeLarge(piece);
    }

    // Writes what is still buffered.
    bool flush();
    qint64 count() const { return m_count; }

private:
    bool writeLarge(QByteArrayView piece);

    Write m_write;
    qsizetype m_used = 0;
    qint64 m_count = 0;
    char m_buffer[1 << 16];
};

// Hands the new content of a save to the sink; false when it could not (the sink's write
// failed, or the work was cancelled).
using Produce = std::function<bool(ByteSink&)>;

enum class SaveOutcome {
    Saved,
    Failed,    // the earlier file is whole, as it was
    Cancelled, // stopped on request: the earlier file is whole, as it was
    // The new content is in the file, but its folder could not be synced: a power cut may
    // still bring the earlier file back, whole.
    SavedUnsynced,
};

// Saves `size` bytes, which `produce` hands to the sink, as the file at path:
// - a link is followed and the file it names is written; the link stays a link. In a shared
//   folder (sticky, writable by others) only a link of the user or of the folder's owner is
//   followed, and a file of another user is never rewritten, as the system's own guard for
//   such folders has it;
// - only a regular file is written, and never one without any write permission (on Windows,
//   one with the read-only attribute), nor a device, FIFO, pipe or folder;
// - the new content goes into a temporary file beside the old one that carries the old
//   file's owner, group, mode and attributes, all synced before it takes the old file's place;
//   then the folder is synced. The temporary file has no name while it is written where the
//   file system allows it; elsewhere it is marked as being written, so that a later save
//   removes it only once the program that wrote it is gone;
// - where taking the old file's place would lose something the old file has (a second name
//   of a hard link, an owner or attribute that the new file cannot get, a folder in which no
//   new file can be made), the file is rewritten in place instead, under the file's lock:
//   first a synced journal of the old and the new content is put beside it, and only then does
//   the file change; after a failure, a cancel or a crash the journal puts the old content
//   back. Where the file system has no locks, no file is rewritten in place: such a save fails;
// - a save that was cut short is settled first: a journal of the file is judged by what the
//   file holds (the old or the new content whole: the journal goes; what a cut-short rewrite
//   leaves: the old content comes back; anything else: the journal is stale and goes), and a
//   temporary file nobody writes is removed. Anything else carrying such a name is left alone;
// - every write, sync, close and rename is checked. On failure the earlier file is whole and
//   the reason is in *failure (for SavedUnsynced too). Every failure is logged (category
//   yomibako.files), and so is the way each save took.
SaveOutcome SaveFile(const QString& path, qint64 size, const Produce& produce,
                     FileFailure* failure = nullptr, FileJob* job = nullptr);

SaveOutcome SaveFile(const QString& path, QByteArrayView bytes, FileFailure* failure = nullptr,
                     FileJob* job = nullptr);

// Settles the saves of files in the folder that were cut short, as a read or a save of each
// would: a file rewritten in place gets its old content back where its journal says that the
// rewrite was cut short, and temporary files that no running program writes any more are
// removed. A name in the folder that is a link has its file's save settled where that file
// lives. The files named in `first` come first, in that order, then the others by name. Files
// that a running program is saving are left to it, and so is a file that cannot be made whole
// here: its read says why. Returns the names (in the folder) of the files that got their old
// content back.
QStringList FinishInterruptedSaves(const QString& folder, const QStringList& first = {});

} // namespace yomibako::platform
