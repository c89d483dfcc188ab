// Whether a process runs, and the line of waiters, on Windows.
#include "platform/save_lock_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <string>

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

LocalLine::LocalLine(const QString& lockPath)
{
    // One name for every spelling of the lock's path (Windows' file names ignore case), in the
    // user's session. Without the mutex everybody's turn comes at once.
    const QString path = QDir::cleanPath(QFileInfo(lockPath).absoluteFilePath()).toCaseFolded();
    const std::wstring name =
        L"Local\\yomibako-lock-" +
        QString::fromLatin1(
            QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex())
            .toStdWString();
    m_handle = ::CreateMutexW(nullptr, FALSE, name.c_str());
}

LocalLine::~LocalLine()
{
    if (!m_handle)
        return;
    if (m_turn)
        ::ReleaseMutex(m_handle);
    ::CloseHandle(m_handle);
}

bool LocalLine::wait(std::chrono::milliseconds slice)
{
    if (!m_handle || m_turn)
        return m_turn = true;
    // A holder that ended without letting go (WAIT_ABANDONED) passes its turn on all the same:
    // the lock file tells whether its save was cut short.
    const DWORD result = ::WaitForSingleObject(m_handle, DWORD(slice.count()));
    m_turn = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return m_turn;
}

} // namespace yomibako::platform::detail
