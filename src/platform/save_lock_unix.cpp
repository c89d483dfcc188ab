// Whether a process runs, on Unix.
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

} // namespace yomibako::platform::detail
