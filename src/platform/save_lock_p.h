#pragma once

// What the save lock asks of the system beyond files (save_lock_unix.cpp, save_lock_win.cpp):
// used only where the file system has no locks, to tell whether the program that wrote a lock
// is gone.
#include <QString>

namespace yomibako::platform::detail {

// Whether a process with that identifier runs on this machine.
bool ProcessIsRunning(qint64 pid);

// This machine's name, as a lock names it.
QString MachineName();

// The running program's process identifier.
qint64 ProcessId();

} // namespace yomibako::platform::detail
