// Whether a process runs, on Windows.
#include "platform/save_lock_p.h"

#include <qt_windows.h>

namespace yomibako::platform::detail {

bool ProcessIsRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // it runs, as another user's
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

QString MachineName() { return qEnvironmentVariable("COMPUTERNAME"); }

qint64 ProcessId() { return qint64(::GetCurrentProcessId()); }

} // namespace yomibako::platform::detail
