// Whether a process runs, on Unix; no line of waiters.
#include "platform/save_lock_p.h"

#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace yomibako::platform::detail {

bool ProcessIsRunning(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString MachineName() { return QSysInfo::machineHostName(); }

qint64 ProcessId() { return qint64(::getpid()); }

// Waiters look at the lock in turns of their own (flock).
LocalLine::LocalLine(const QString& lockPath) { Q_UNUSED(lockPath); }

LocalLine::~LocalLine() = default;

bool LocalLine::wait(std::chrono::milliseconds slice)
{
    Q_UNUSED(slice);
    Q_UNUSED(m_handle);
    return m_turn = true;
}

} // namespace yomibako::platform::detail
