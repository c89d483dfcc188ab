#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstring>
#include <functional>

// Reading and saving the program's files the way a careful editor does.
namespace yomibako::platform {

// What a long read or save learns and tells while it runs on another thread: whether it
// should stop at its next piece, and how many bytes of the file it has written.
class FileJob
{
public:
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
    std::atomic<bool> m_cancelled{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
};

enum class ReadStatus { Ok, Missing, Failed, Cancelled };

// Reads a regular file whole. The file is opened without waiting and checked on the opened
// descriptor, so a FIFO, a device, a socket or a folder fails at once instead of blocking or
// running on for ever. A cancelled job stops the read between two pieces.
ReadStatus ReadRegularFile(const QString& path, QByteArray& data, QString* error = nullptr,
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
//   new file can be made), the file is rewritten in place instead: first a synced copy of its
//   old content is put beside it under a name of its own, and only then does the file
//   change; after a failure, a cancel or a crash that copy puts the old content back;
// - a save that was cut short (a copy of old content, or a temporary file nobody writes,
//   left beside the file) is finished first: the copy is put back, the leftover removed;
// - every write, sync, close and rename is checked. On failure the earlier file is whole and
//   the reason is in *error.
SaveOutcome SaveFile(const QString& path, qint64 size,
                     const std::function<bool(ByteSink&)>& produce, QString* error = nullptr,
                     FileJob* job = nullptr);

SaveOutcome SaveFile(const QString& path, QByteArrayView bytes, QString* error = nullptr,
                     FileJob* job = nullptr);

// Finishes the saves of files in the folder that were cut short by a crash: a file rewritten
// in place gets its old content back from the copy beside it, and temporary files that no
// running program writes any more are removed. The files named in `first` come first, in
// that order, then the others by name. Files that a running program is saving are left to
// it. Returns the names of the files that got their old content back.
QStringList FinishInterruptedSaves(const QString& folder, const QStringList& first = {});

} // namespace yomibako::platform
