#pragma once

#include "platform/file_io.h"

#include <QString>

#include <memory>

namespace yomibako::platform {

// Programs saving the same file take turns through a lock file beside it, "NAME.yomibako-lock",
// held from before the file is read for the save until the save has ended. The lock file names
// its holder as QLockFile writes it (the process, the program, the machine), and its holder
// keeps it locked (Unix: flock; Windows: nobody else may delete it) for as long as it runs: a
// lock file that nobody holds is one that a program left when it ended, and is taken over. Only
// where the file system has no locks is the process it names asked after.
//
// Not QLockFile itself: its calls go past the file layer, which the tests replay to a power cut,
// its staleness is a guess from the time and the process, and its error cannot tell another
// user's lock from a link or a folder in its place.
class SaveLock
{
public:
    enum class Turn {
        Taken,
        NoLockHere, // the folder takes no lock file: the file is used all the same
        Refused,    // it cannot be taken: failure() says why (held past the deadline, left
                    // behind and not removable, something in its place that is no lock)
        Cancelled,
    };

    explicit SaveLock(const QString& filePath);
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    // Takes the lock. A running holder is waited for until the deadline; the lock of a program
    // that is gone is taken over, and an old version's leftover beside it removed. A folder, a
    // link or a device in the lock's place fails at once.
    Turn take(FileJob::Clock::time_point deadline, FileJob* job = nullptr);

    // Why take() said Refused: SaveLockHeld, SaveLockLeft, SaveLockUnusable, or the system's
    // error; its path is the lock's.
    const FileFailure& failure() const { return m_failure; }

    // Gives the lock up: its file goes.
    void release();

    // Removes the lock of a program that is gone; a lock that a running program holds stays.
    static void RemoveStale(const QString& filePath);

    static QString LockPath(const QString& filePath);
    // The file that a lock path guards.
    static QString LockedFile(const QString& lockPath);

private:
    struct Held;
    Turn refuse(FileFailure::Kind kind, FileFailure::Kind reason, const QString& owner,
                const char* step);

    QString m_path;
    std::unique_ptr<Held> m_held;
    FileFailure m_failure;
};

} // namespace yomibako::platform
