#pragma once

#include "platform/file_io.h"

#include <QLockFile>
#include <QString>

#include <chrono>

namespace yomibako::platform {

// A running holder of a save lock is waited for this long, counted from when the user asked.
constexpr std::chrono::milliseconds kSaveLockWait{2000};

// Programs saving the same file take turns through a lock file beside it, "NAME.yomibako-lock",
// as QLockFile writes it (the process, the program and the machine that hold it). The lock is
// held from before the file is read for the save until the save has ended.
class SaveLock
{
public:
    enum class Turn {
        Taken,
        NoLockHere, // the folder takes no lock file: the file is used all the same
        Busy,       // a running program holds it past the deadline
        NotALock,   // something in the lock's place that never becomes a lock
        Cancelled,
    };

    explicit SaveLock(const QString& filePath);
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    // Takes the lock. A running holder is waited for until the deadline; the lock of a program
    // that is gone is taken over, also where the file system has no locks to tell. A folder, a
    // link or a device in the lock's place fails at once.
    Turn take(std::chrono::steady_clock::time_point deadline, FileJob* job = nullptr);

    // The deadline of a save that the user asked for with this job (none: now).
    static std::chrono::steady_clock::time_point Deadline(const FileJob* job);

    // Removes the lock of a program that is gone; a lock that a running program holds stays.
    static void RemoveStale(const QString& filePath);

    static QString LockPath(const QString& filePath);

private:
    bool holderRuns() const;

    QString m_path;
    QLockFile m_lock;
};

} // namespace yomibako::platform
