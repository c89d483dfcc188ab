// Starting other programs on Windows: Notepad, and whether a process runs.
#include "platform/program_start.h"

#include <QStandardPaths>

#include <qt_windows.h>

namespace yomibako::platform {

void StartEditor(const QString& path)
{
    // Notepad as the PATH finds it (Windows' own folder comes first there), never a
    // notepad.exe that happens to lie in the program's or the current folder.
    StartProgram(QStandardPaths::findExecutable(QStringLiteral("notepad.exe")), path);
}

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

} // namespace yomibako::platform
