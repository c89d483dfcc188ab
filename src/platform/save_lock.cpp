#include "platform/save_lock.h"

#include "platform/file_io_p.h"
#include "platform/program_start.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace yomibako::platform {

namespace {

// A lock older than this whose holder cannot be asked (another machine's) counts as left
// behind; where the file system has locks, QLockFile never removes one that is still held.
constexpr int kStaleLockMs = 10000;

} // namespace

SaveLock::SaveLock(const QString& filePath) : m_path(LockPath(filePath)), m_lock(m_path)
{
    m_lock.setStaleLockTime(kStaleLockMs);
}

QString SaveLock::LockPath(const QString& filePath)
{
    return filePath + QStringLiteral(".yomibako-lock");
}

std::chrono::steady_clock::time_point SaveLock::Deadline(const FileJob* job)
{
    return (job ? job->started() : std::chrono::steady_clock::now()) + kSaveLockWait;
}

// Whether the lock that could not be taken belongs to a program that runs.
bool SaveLock::holderRuns() const
{
    const QFileInfo info(m_path);
    if (qAbs(info.lastModified().msecsTo(QDateTime::currentDateTime())) > kStaleLockMs)
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock.getLockInfo(&pid, &host, &application))
        return true; // being written by its holder just now
    if (!host.isEmpty() && host != MachineName())
        return true;
    return ProcessIsRunning(pid);
}

SaveLock::Turn SaveLock::take(std::chrono::steady_clock::time_point deadline, FileJob* job)
{
    const QFileInfo info(m_path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return Turn::NotALock; // a folder, a link (dangling or not), a device
    const auto began = std::chrono::steady_clock::now();
    for (int takenOver = 0, attempts = 0;; ++attempts) {
        if (m_lock.tryLock(0)) {
            if (attempts > 0)
                qCDebug(lcFiles).noquote() << "waited for the lock" << m_path
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - began)
                                                  .count()
                                           << "ms";
            return Turn::Taken;
        }
        switch (m_lock.error()) {
        case QLockFile::NoError:
        case QLockFile::LockFailedError:
            break;
        case QLockFile::PermissionError:
            return Turn::NoLockHere;
        case QLockFile::UnknownError:
            return Turn::NotALock;
        }
        if (!holderRuns()) {
            // QLockFile removes a lock left behind only once it has locked it itself; where the
            // file system has no locks, the holder's being gone is all there is to know.
            if (takenOver++ == 0 && !detail::LocksWorkAt(detail::ToNative(m_path)) &&
                detail::Remove(detail::ToNative(m_path))) {
                qCDebug(lcFiles).noquote()
                    << "took over the lock of a program that is gone" << m_path;
                continue;
            }
            return Turn::NotALock; // a stale lock that cannot be removed
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Turn::Busy;
        if (job && job->cancelled())
            return Turn::Cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        QThread::msleep(ulong(std::clamp<qint64>(left.count(), 1, 20)));
    }
}

void SaveLock::RemoveStale(const QString& filePath)
{
    if (!QFileInfo::exists(LockPath(filePath)))
        return;
    SaveLock lock(filePath);
    if (lock.take(std::chrono::steady_clock::now()) == Turn::Taken)
        lock.m_lock.unlock();
}

} // namespace yomibako::platform
