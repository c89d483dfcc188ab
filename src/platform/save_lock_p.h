#pragma once

// What the save lock asks of the system beyond files (save_lock_unix.cpp, save_lock_win.cpp):
// whether the program that wrote a lock is gone (used only where the file system has no locks),
// and the line in which this machine's programs wait for a lock.
#include <QString>

#include <chrono>

namespace yomibako::platform::detail {

// Whether a process with that identifier runs on this machine.
bool ProcessIsRunning(qint64 pid);

// This machine's name, as a lock names it.
QString MachineName();

// The running program's process identifier.
qint64 ProcessId();

// The programs of this machine that wait for one lock line up, so that one saving on and on
// cannot keep another out: the lock file is looked at by whoever's turn it is. Windows: a named
// mutex, which passes to the longest waiter when it is let go, and to the next one when its
// holder ends without letting go; it belongs to the thread that took it, which must give it up.
// Elsewhere every waiter's turn comes at once.
class LocalLine
{
public:
    explicit LocalLine(const QString& lockPath);
    ~LocalLine(); // NOLINT(performance-trivially-destructible): Windows' lets its mutex go
    LocalLine(const LocalLine&) = delete;
    LocalLine& operator=(const LocalLine&) = delete;

    // Waits up to `slice` for this program's turn: true once it has it (or there is no line).
    bool wait(std::chrono::milliseconds slice);

private:
    void* m_handle = nullptr;
    bool m_turn = false;
};

} // namespace yomibako::platform::detail
