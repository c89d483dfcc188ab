#pragma once

// Faults of the disk and of the process, made by the test program itself: its own definitions
// of write, read, fdatasync and fsync stand before the C library's, and the program's calls
// reach them. Unix only; elsewhere Available() is false and nothing is changed.
#include <QByteArray>

namespace testsupport::faults {

// Whether faults can be made here.
bool Available();

// Every file sync (fdatasync) fails with EIO while set.
void SetSyncFails(bool fails);

// The sync of a folder (fsync on a folder) fails with EIO while set.
void SetFolderSyncFails(bool fails);

// Writes into regular files fail with EIO once this many more bytes went into them; a write
// that crosses the mark writes the bytes before it. `once`: only the first write past the mark
// fails (a passing fault); else every one does (a disk that failed for good). -1: never.
void FailWritesAfter(qint64 bytes, bool once = false);

// Every write into a regular file first waits this long: a slow disk. 0: none.
void SetWriteDelay(int microseconds);

// Reads of a file whose path ends with `suffix` block until ReleaseReads(): a network share
// that stopped answering. An empty suffix blocks nothing.
void HangReadsOf(const QByteArray& suffix);
// Whether a read is blocked right now.
bool ReadHangs();
void ReleaseReads();

// A crash at a chosen point: once this many bytes went into regular files, or at this file
// sync (counted from 1), the process writes "stopped" on its standard output and waits for
// ever, to be killed. -1 and 0: never.
void StopAfterBytes(qint64 bytes);
void StopAtSync(int sync);

} // namespace testsupport::faults
