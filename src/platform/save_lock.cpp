#include "platform/save_lock.h"

#include "platform/file_io_p.h"
#include "platform/save_lock_p.h"

#include <QThread>

#include <algorithm>
#include <optional>

namespace yomibako::platform {

using namespace detail;
using Kind = FileFailure::Kind;

namespace {

// A lock file is locked by its maker just after it is made: one found empty and unlocked is
// given this long to be filled before it counts as left behind. (The power-cut replay, where
// one program runs on a disk that a cut left, builds this file with no such wait.)
#ifndef YOMIBAKO_LOCK_BEING_MADE_MS
#define YOMIBAKO_LOCK_BEING_MADE_MS 1000
#endif
constexpr auto kBeingMade = std::chrono::milliseconds(YOMIBAKO_LOCK_BEING_MADE_MS);

// How often a held lock is looked at again.
constexpr auto kPoll = std::chrono::milliseconds(20);

constexpr QStringView kLockSuffix = u".yomibako-lock";

// An old version's QLockFile left this beside the lock when it was cut short while it removed a
// lock left behind.
constexpr char kOldLeftoverSuffix[] = ".rmlock";

QByteArray LockText()
{
    return QByteArray::number(ProcessId()) + "\nYomibako\n" + MachineName().toUtf8() + '\n';
}

// Where the file system has no locks: whether the process the lock names, on this machine, is
// gone.
bool WriterIsGone(const NativePath& path)
{
    File file = OpenOwnFile(path);
    QByteArray text(4096, Qt::Uninitialized);
    const qint64 n = file.isOpen() ? file.read(text.data(), text.size()) : -1;
    if (n <= 0)
        return false;
    text.truncate(qsizetype(n));
    const QList<QByteArray> lines = text.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).toLongLong(&ok);
    const QByteArray host = lines.value(2);
    return ok && (host.isEmpty() || host == MachineName().toUtf8()) && !ProcessIsRunning(pid);
}

// Removes an old version's leftover of the lock: only that very name, a regular file of this
// user with one name that nobody holds.
void RemoveOldLeftover(const NativePath& lock)
{
    const NativePath leftover = lock + FromAscii(kOldLeftoverSuffix);
    Facts facts;
    if (!InspectEntry(leftover, facts) || !facts.exists || !facts.regular || facts.link ||
        facts.links != 1 || !facts.ours)
        return;
    File held;
    if (ProbeLockFile(leftover, held) == LockHolder::Gone && RemoveLockFile(held, leftover))
        qCDebug(lcFiles).noquote() << "leftover removed:" << ToDisplay(leftover);
}

} // namespace

struct SaveLock::Held
{
    std::unique_ptr<LocalLine> line; // let go after the file (members go in reverse order)
    File file;
};

SaveLock::SaveLock(const QString& filePath) : m_path(LockPath(filePath)) {}

SaveLock::~SaveLock() { release(); }

QString SaveLock::LockPath(const QString& filePath) { return filePath + kLockSuffix.toString(); }

QString SaveLock::LockedFile(const QString& lockPath)
{
    return lockPath.endsWith(kLockSuffix) ? lockPath.chopped(kLockSuffix.size()) : lockPath;
}

SaveLock::Turn SaveLock::refuse(Kind kind, Kind reason, const QString& owner, const char* step)
{
    m_failure = FileFailure();
    m_failure.kind = kind;
    m_failure.reason = reason;
    m_failure.owner = owner;
    m_failure.writing = true;
    m_failure.path = m_path;
    m_failure.step = QString::fromLatin1(step);
    return Turn::Refused;
}

SaveLock::Turn SaveLock::take(FileJob::Clock::time_point deadline, FileJob* job)
{
    release();
    m_failure = FileFailure();
    const NativePath path = ToNative(m_path);
    const auto began = FileJob::Clock::now();
    // This machine's waiters take turns first. Whoever is still waiting at the deadline looks at
    // the lock all the same, to say whose it is.
    auto line = std::make_unique<LocalLine>(m_path);
    while (!line->wait(kPoll)) {
        if (job && job->cancelled())
            return Turn::Cancelled;
        if (FileJob::Clock::now() >= deadline) {
            line.reset();
            break;
        }
    }
    std::optional<FileJob::Clock::time_point> emptySince;
    for (;;) {
        if (job && job->cancelled())
            return Turn::Cancelled;
        bool locked = false;
        File file = CreateLockFile(path, locked);
        if (file.isOpen()) {
            const QByteArray text = LockText();
            file.writeAll(text.constData(), text.size());
            m_held = std::make_unique<Held>();
            m_held->file = std::move(file);
            m_held->line = std::move(line);
            if (FileJob::Clock::now() - began > kPoll)
                qCDebug(lcFiles).noquote() << "waited for the lock" << m_path
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  FileJob::Clock::now() - began)
                                                  .count()
                                           << "ms";
            RemoveOldLeftover(path);
            return Turn::Taken;
        }
        const FileFailure created = LastError("make the lock");
        const bool folderRefused = FolderRefused();
        const bool taken = NameTaken();
        Facts there;
        if (!InspectEntry(path, there)) {
            m_failure = LastError("look at the lock");
            m_failure.path = m_path;
            return Turn::Refused;
        }
        if (!there.exists) {
            if (taken)
                continue; // its holder has just let go
            if (folderRefused)
                return Turn::NoLockHere;
            m_failure = created;
            m_failure.path = m_path;
            m_failure.writing = true;
            return Turn::Refused;
        }
        const QString owner = there.ours ? QString() : OwnerName(there.owner);
        if (there.link)
            return refuse(Kind::SaveLockUnusable, Kind::ForeignLink, owner,
                          "lock: a link in the lock's place");
        if (!there.regular)
            return refuse(Kind::SaveLockUnusable, Kind::NotRegular, {},
                          "lock: something that is no file in the lock's place");

        File held;
        bool running = false;
        switch (ProbeLockFile(path, held)) {
        case LockHolder::Gone:
            // Its maker locks it just after making it, and fills it then.
            if (held.size() == 0) {
                if (!emptySince)
                    emptySince = FileJob::Clock::now();
                if (FileJob::Clock::now() - *emptySince < kBeingMade) {
                    held = File();
                    running = true;
                    break;
                }
            }
            if (RemoveLockFile(held, path)) {
                qCDebug(lcFiles).noquote()
                    << "took over the lock of a program that is gone" << m_path;
                continue;
            }
            return refuse(Kind::SaveLockLeft, KindOfCode(LastError("").code), owner,
                          "remove the lock of a program that is gone");
        case LockHolder::NoLocks:
            if (WriterIsGone(path)) {
                if (Remove(path)) {
                    qCDebug(lcFiles).noquote()
                        << "took over the lock of a program that is gone" << m_path;
                    continue;
                }
                return refuse(Kind::SaveLockLeft, KindOfCode(LastError("").code), owner,
                              "remove the lock of a program that is gone");
            }
            running = true;
            break;
        case LockHolder::Running:
            running = true;
            break;
        case LockHolder::Unknown:
            // Gone meanwhile: made anew at once. Unreadable (another user's): nothing tells whose
            // save it is, or whether it ends.
            if (!InspectEntry(path, there) || !there.exists)
                continue;
            if (FileJob::Clock::now() >= deadline)
                return refuse(Kind::SaveLockUnusable, Kind::NoPermission, owner,
                              "lock: the lock cannot be read");
            break;
        }
        if (running && FileJob::Clock::now() >= deadline)
            return refuse(Kind::SaveLockHeld, Kind::None, owner, "wait for another program's lock");
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - FileJob::Clock::now());
        QThread::msleep(ulong(std::clamp<qint64>(left.count(), 1, kPoll.count())));
    }
}

void SaveLock::release()
{
    if (!m_held)
        return;
    if (!RemoveLockFile(m_held->file, ToNative(m_path)))
        qCDebug(lcFiles).noquote() << "the lock could not be removed:" << m_path;
    m_held.reset();
}

void SaveLock::RemoveStale(const QString& filePath)
{
    Facts facts;
    if (!InspectEntry(ToNative(LockPath(filePath)), facts) || !facts.exists)
        return;
    SaveLock lock(filePath);
    lock.take(FileJob::Clock::now());
}

} // namespace yomibako::platform
