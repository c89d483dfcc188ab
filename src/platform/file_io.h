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

// Why a read or a save failed, as a value: the windows turn it into words, the log into a line.
struct FileFailure
{
    enum class Kind {
        None,
        Missing,            // no such file, or no such folder
        NotRegular,         // a folder, FIFO, device or socket in the file's place
        ReadOnly,           // the file is read-only: its mode or its attribute
        NoPermission,       // the system refuses the access (to write or to read: `writing`)
        ReadOnlyFileSystem, // the whole drive takes no writes
        NoSpace,            // a full disk, a quota, a file-size limit
        IoError,            // the disk failed to read or write
        TooLarge,           // larger than can be read, or growing while it is read
        Busy,               // another program holds the file's lock
        NoLocks,            // the file can only be rewritten in place, and nothing can be locked
        Unstorable,         // text that the file's encoding (or its lines) cannot hold
        Unsynced,           // saved, but its folder could not be synced
        Other,              // the system's own text says what it was
    };
    Kind kind = Kind::None;
    bool writing = false;
    int code = 0; // the system's error code (errno; GetLastError on Windows), 0 when none
    QString path; // the file as the program named it
    QString step; // what was being done when it failed, for the log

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

// Reads a regular file whole. A link is followed, and a save of the file that a crash cut short
// is finished first (its journal puts the old content back); when that cannot be done, the
// read fails rather than read a torn file. The file is opened without waiting and checked on
// the opened descriptor, so a FIFO, a device, a socket or a folder fails at once instead of
// blocking. The read takes what the file held when it was opened: a file that grows meanwhile
// fails, and so does one of unknown size past kUnknownSizeReadLimit. A cancelled job stops the
// read between two pieces.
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

enum class SaveOutcome {
    Saved,
    Failed,    // the earlier file is whole, as it was
    Cancelled, // stopped on request: the earlier file is whole, as it was
    // The new content is in the file, but its folder could not be synced: a power cut may
    // still bring the earlier file back, whole.
    SavedUnsynced,
};

// Saves `size` bytes, which `produce` hands to the sink, as the file at path:
// - a link is followed and the file it names is written; the link stays a link;
// - only a regular file is written, and never one without any write permission (on Windows,
//   one with the read-only attribute), nor a device, FIFO, pipe or folder;
// - the new content goes into a temporary file beside the old one that carries the old
//   file's owner, group, mode and attributes; it is synced and takes the old file's place,
//   and the folder is synced. The temporary file has no name while it is written where the
//   file system allows it; elsewhere it is marked as being written, so that a later save
//   removes it only once the program that wrote it is gone;
// - where taking the old file's place would lose something the old file has (a second name
//   of a hard link, an owner or attribute that the new file cannot get, a folder in which no
//   new file can be made), the file is rewritten in place instead, under the file's lock:
//   first a synced journal of its old content is put beside it, and only then does the file
//   change; after a failure, a cancel or a crash the journal puts the old content back. Where
//   the file system has no locks, no file is rewritten in place: such a save fails;
// - a save that was cut short (a journal of this file's old content, or a temporary file
//   nobody writes, left beside the file) is finished first: the journal is put back, the
//   leftover removed. Anything else carrying such a name is left alone;
// - every write, sync, close and rename is checked. On failure the earlier file is whole and
//   the reason is in *failure (for SavedUnsynced too). Every failure is logged (category
//   yomibako.files), and so is the way each save took.
SaveOutcome SaveFile(const QString& path, qint64 size,
                     const std::function<bool(ByteSink&)>& produce, FileFailure* failure = nullptr,
                     FileJob* job = nullptr);

SaveOutcome SaveFile(const QString& path, QByteArrayView bytes, FileFailure* failure = nullptr,
                     FileJob* job = nullptr);

// Finishes the saves of files in the folder that were cut short by a crash: a file rewritten
// in place gets its old content back from its journal, and temporary files that no running
// program writes any more are removed. A name in the folder that is a link has its file's save
// finished where that file lives. The files named in `first` come first, in that order, then
// the others by name. Files that a running program is saving are left to it. Returns the names
// (in the folder) of the files that got their old content back.
//
// A journal is put back only when it is this program's own, for that very file: a regular
// file of the user running the program with one name, never a link; its header and checksums
// valid; naming the device and file number of the file beside it, whose lock no running
// program holds. Anything else named like a journal is never read, followed or removed.
QStringList FinishInterruptedSaves(const QString& folder, const QStringList& first = {});

} // namespace yomibako::platform
