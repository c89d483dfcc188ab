#pragma once

// Faults of the disk and of the process, made by the test program itself: its own definitions
// of write, read, fdatasync and fsync stand before the C library's, and the program's calls
// reach them. Unix only; elsewhere Available() is false and nothing is changed.
#include <QByteArray>
#include <QString>

namespace testsupport::faults {

// A full disk, simulated: while it lives, no file of this process may grow past the limit, and
// a write past it fails instead of killing the process. Unix only: active() is false elsewhere.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    qint64 m_old = 0;
    bool m_active = false;
};

// The two ways a save of the windows can fail for real: a full disk (past `limit` bytes), and a
// file that is read-only (which stays refused even for root).
enum class WriteFault { FullDisk, ReadOnlyFile };

// The rows of a test that takes both: the column "fault".
void AddWriteFaultRows();

// Makes the fault while it lives. active() is false where it cannot be made here.
class WriteFaultScope
{
public:
    WriteFaultScope(WriteFault fault, const QString& file, qint64 limit);
    ~WriteFaultScope();
    WriteFaultScope(const WriteFaultScope&) = delete;
    WriteFaultScope& operator=(const WriteFaultScope&) = delete;
    bool active() const;

private:
    WriteFault m_fault;
    QString m_file;
    FileSizeLimit m_limit;
    bool m_readOnly = false;
};

// Whether faults can be made here.
bool Available();

// Every file sync (fdatasync, fsync of a file) fails with EIO while set.
void SetSyncFails(bool fails);

// The sync of a folder (fsync on a folder) fails with EIO while set.
void SetFolderSyncFails(bool fails);

// Writes into regular files fail with EIO once this many more bytes went into them; a write
// that crosses the mark writes the bytes before it. `once`: only the first write past the mark
// fails (a passing fault); else every one does (a disk that failed for good). -1: never.
// `suffix`: only writes into the file whose path ends with it count and fail.
void FailWritesAfter(qint64 bytes, bool once = false, const QByteArray& suffix = {});

// Every write into a regular file first waits this long: a slow disk. 0: none.
void SetWriteDelay(int microseconds);

// Reads of a file whose path ends with `suffix` block until ReleaseReads(): a network share
// that stopped answering. An empty suffix blocks nothing.
void HangReadsOf(const QByteArray& suffix);
// Whether a read is blocked right now.
bool ReadHangs();
void ReleaseReads();

// Every flock() fails with this error (ENOLCK: a file system without locks) while set; 0: none.
void SetFlockFails(int error);

// Reads of a file whose path ends with `suffix` never come to an end: after the file's own
// bytes, every read returns more (a file that grows while it is read, or one of a FUSE file
// system that never ends). An empty suffix: none.
void SetEndlessReadsOf(const QByteArray& suffix);

// A crash at a chosen point: once this many bytes went into regular files, or at this file
// sync (counted from 1), the process writes "stopped" on its standard output and waits for
// ever, to be killed. -1 and 0: never.
void StopAfterBytes(qint64 bytes);
void StopAtSync(int sync);
// The same, once this many bytes went into the file whose path ends with `suffix` (the file a
// save rewrites in place, not its journal). An empty suffix: never.
void StopAfterBytesInto(const QByteArray& suffix, qint64 bytes);

} // namespace testsupport::faults
