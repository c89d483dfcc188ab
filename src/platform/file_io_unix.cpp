// The system's calls for reading and saving files on Unix (Linux first).
#include "platform/file_io_p.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace yomibako::platform::detail {

namespace {

int Fd(std::intptr_t handle) { return int(handle); }

QByteArray TemporaryName(const QByteArray& target)
{
    return LeftoverName(target, LeftoverKind::Temporary);
}

// Whether flock() failed because the file system has no locks at all.
bool NoLocksHere(int code) { return code == ENOLCK || code == EINVAL || code == ENOSYS; }

// Renames without replacing a file of that name; where the file system cannot say so (FAT
// through FUSE), the name was checked just before.
bool RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st
    {
    };
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from, to) == 0;
}

// Marks an open file as being written: a program that finds it later can tell that its writer
// still runs. A file system without locks marks nothing.
void MarkAsWritten(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

// The extended attributes of a file, by name; empty where the file system has none.
std::optional<QList<QByteArray>> AttributeNames(const char* path, int fd)
{
    ssize_t size = path ? ::listxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return (errno == ENOTSUP || errno == ENOSYS) ? std::optional(QList<QByteArray>())
                                                     : std::nullopt;
    QByteArray buffer(size, Qt::Uninitialized);
    size = path ? ::listxattr(path, buffer.data(), size_t(size))
                : ::flistxattr(fd, buffer.data(), size_t(size));
    if (size < 0)
        return std::nullopt;
    buffer.truncate(size);
    QList<QByteArray> names = buffer.split('\0');
    names.removeAll(QByteArray());
    return names;
}

std::optional<QByteArray> AttributeValue(const char* path, int fd, const QByteArray& name)
{
    ssize_t size = path ? ::getxattr(path, name.constData(), nullptr, 0)
                        : ::fgetxattr(fd, name.constData(), nullptr, 0);
    if (size < 0)
        return std::nullopt;
    QByteArray value(size, Qt::Uninitialized);
    size = path ? ::getxattr(path, name.constData(), value.data(), size_t(size))
                : ::fgetxattr(fd, name.constData(), value.data(), size_t(size));
    if (size < 0)
        return std::nullopt;
    value.truncate(size);
    return value;
}

// Gives the temporary file the old file's extended attributes, ACLs among them. Only an
// attribute the old file has and the new one cannot get makes this fail: one that the new
// file has of its own (from its folder, say) is removed where that can be done.
bool CopyAttributes(const QByteArray& from, int to)
{
    const auto source = AttributeNames(from.constData(), -1);
    const auto present = AttributeNames(nullptr, to);
    if (!source)
        return false;
    if (present) {
        for (const QByteArray& name : *present)
            if (!source->contains(name))
                ::fremovexattr(to, name.constData());
    }
    for (const QByteArray& name : *source) {
        const auto value = AttributeValue(from.constData(), -1, name);
        if (!value)
            return false;
        if (AttributeValue(nullptr, to, name) == value)
            continue;
        if (::fsetxattr(to, name.constData(), value->constData(), size_t(value->size()), 0) != 0)
            return false;
    }
    return true;
}

// The running program may give a link to an unnamed file a name: through /proc, or as root.
bool CanNameUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
    return can;
}

// Gives an unnamed temporary file a hidden name beside the target.
bool NameUnnamed(Temporary& temp, const QByteArray& target)
{
    const int fd = Fd(temp.file.handle());
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = TemporaryName(target);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
                0 ||
            (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0)) {
            temp.name = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

namespace {

void FactsOf(const struct stat& st, Facts& facts)
{
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    facts.link = S_ISLNK(st.st_mode);
    facts.ours = st.st_uid == ::geteuid();
    facts.links = quint64(st.st_nlink);
    facts.size = qint64(st.st_size);
    facts.owner = quint32(st.st_uid);
    facts.group = quint32(st.st_gid);
    facts.mode = quint32(st.st_mode & 07777);
}

} // namespace

bool Inspect(const NativePath& path, Facts& facts)
{
    facts = Facts();
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT;
    FactsOf(st, facts);
    facts.readOnly = (st.st_mode & 0222) == 0 || ::access(path.constData(), W_OK) != 0;
    return true;
}

bool InspectEntry(const NativePath& path, Facts& facts)
{
    facts = Facts();
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    FactsOf(st, facts);
    return true;
}

bool IsSharedFolder(const Facts& folder)
{
    return (folder.mode & S_ISVTX) != 0 && (folder.mode & (S_IWGRP | S_IWOTH)) != 0;
}

QString OwnerName(quint32 owner)
{
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    QByteArray buffer(16384, Qt::Uninitialized);
    if (::getpwuid_r(uid_t(owner), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 ||
        !found)
        return QString::number(owner);
    return QFile::decodeName(found->pw_name);
}

bool ResolveLinks(NativePath& path, FileFailure& failure)
{
    for (int hops = 0; hops < 40; ++hops) {
        Facts link;
        if (!InspectEntry(path, link) || !link.link)
            return true;
        // In a folder that others may write into, a link of another user's is theirs to aim:
        // followed only when it is the user's own or the folder owner's, as the system has it.
        if (!link.ours) {
            Facts folder;
            if (Inspect(FolderOf(path), folder) && IsSharedFolder(folder) &&
                folder.owner != link.owner) {
                failure = FileFailure();
                failure.kind = FileFailure::Kind::ForeignLink;
                failure.owner = OwnerName(link.owner);
                failure.step = QStringLiteral("follow the link ") + ToDisplay(path) +
                               QStringLiteral(": another user's, in a shared folder");
                return false;
            }
        }
        QByteArray target(4096, Qt::Uninitialized);
        ssize_t n;
        while ((n = ::readlink(path.constData(), target.data(), size_t(target.size()))) ==
               target.size())
            target.resize(target.size() * 2);
        if (n < 0) {
            failure = LastError("follow the link");
            return false;
        }
        target.truncate(n);
        path = target.startsWith('/') ? target : Sibling(path, target);
    }
    errno = ELOOP;
    failure = LastError("follow the link");
    return false;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (isOpen())
            ::close(Fd(m_handle));
        m_handle = other.m_handle;
        other.m_handle = kNone;
    }
    return *this;
}

File::~File()
{
    if (isOpen())
        ::close(Fd(m_handle));
}

bool File::isRegular() const
{
    struct stat st
    {
    };
    return ::fstat(Fd(m_handle), &st) == 0 && S_ISREG(st.st_mode);
}

bool File::identify(FileIdentity& id) const
{
    struct stat st
    {
    };
    if (::fstat(Fd(m_handle), &st) != 0)
        return false;
    id.device = quint64(st.st_dev);
    id.file = quint64(st.st_ino);
    return true;
}

bool File::isSingleRegularFile() const
{
    struct stat st
    {
    };
    return ::fstat(Fd(m_handle), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool File::isOurs() const
{
    struct stat st
    {
    };
    return ::fstat(Fd(m_handle), &st) == 0 && st.st_uid == ::geteuid();
}

QString File::ownerName() const
{
    struct stat st
    {
    };
    return ::fstat(Fd(m_handle), &st) == 0 ? OwnerName(quint32(st.st_uid)) : QString();
}

qint64 File::size() const
{
    struct stat st
    {
    };
    return ::fstat(Fd(m_handle), &st) == 0 ? qint64(st.st_size) : -1;
}

bool File::writeAll(const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(Fd(m_handle), data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

qint64 File::read(char* data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(Fd(m_handle), data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

qint64 File::readAt(qint64 offset, char* data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::pread(Fd(m_handle), data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool File::rewind() { return ::lseek(Fd(m_handle), 0, SEEK_SET) == 0; }

bool File::truncate(qint64 size) { return ::ftruncate(Fd(m_handle), off_t(size)) == 0; }

bool File::reserve(qint64 size)
{
    if (size <= 0)
        return true;
    const int result = ::posix_fallocate(Fd(m_handle), 0, off_t(size));
    errno = result;
    // A file system that cannot reserve ahead (FAT through FUSE says EPERM) is written without.
    return result == 0 || result == EOPNOTSUPP || result == EINVAL || result == ENOSYS ||
           result == EPERM;
}

bool File::sync() { return ::fdatasync(Fd(m_handle)) == 0; }

bool File::syncAll() { return ::fsync(Fd(m_handle)) == 0; }

bool File::close()
{
    const int fd = Fd(m_handle);
    m_handle = kNone;
    return ::close(fd) == 0 || errno == EINTR;
}

File OpenForReading(const NativePath& path, ReadStatus& status)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    status = fd >= 0 ? ReadStatus::Ok
                     : ((errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing
                                                              : ReadStatus::Failed);
    return File(fd);
}

File OpenOwnFile(const NativePath& path)
{
    return File(
        ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
}

LockTurn LockFile(File& file, LockKind kind, FileJob::Clock::time_point deadline, FileJob* job)
{
    const int operation = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(Fd(file.handle()), operation) == 0)
            return LockTurn::Taken;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return NoLocksHere(errno) ? LockTurn::NoLocks : LockTurn::Busy;
        if (job && job->cancelled())
            return LockTurn::Cancelled;
        if (FileJob::Clock::now() >= deadline)
            return LockTurn::Busy;
        QThread::msleep(10);
    }
}

void UnlockFile(File& file) { ::flock(Fd(file.handle()), LOCK_UN); }

File OpenForRewrite(const NativePath& path, FileJob::Clock::time_point deadline, FileJob* job,
                    LockTurn& turn)
{
    turn = LockTurn::Taken;
    File file(::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return file;
    // Programs rewriting the same file take turns, and readers wait for them.
    turn = LockFile(file, LockKind::Exclusive, deadline, job);
    if (turn == LockTurn::Busy || turn == LockTurn::Cancelled) {
        const int code = errno;
        file = File();
        errno = code;
    }
    return file;
}

bool CreateTemporary(const NativePath& target, bool forNewFile, Temporary& temp)
{
    // A new file gets the usual mode (0666 less the umask); a copy of an old file gets its own
    // later, and none other meanwhile.
    const mode_t mode = forNewFile ? 0666 : 0600;
    temp = Temporary();
#ifdef O_TMPFILE
    if (CanNameUnnamedFiles()) {
        const int fd = ::open(FolderOf(target).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp.file = File(fd);
            MarkAsWritten(fd);
            return true;
        }
        if (FolderRefused())
            return false;
        // The file system has no unnamed files: a named one.
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = TemporaryName(target);
        const int fd =
            ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp.file = File(fd);
            temp.name = name;
            MarkAsWritten(fd);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool FolderRefused() { return errno == EACCES || errno == EPERM || errno == EROFS; }

bool NameTaken() { return errno == EEXIST; }

bool CarryOver(Temporary& temp, const NativePath& target, const Facts& old)
{
    const int fd = Fd(temp.file.handle());
    struct stat now
    {
    };
    if (::fstat(fd, &now) != 0)
        return false;
    // Only what differs is changed, and a change that the file system does not make (FAT and
    // exFAT have no owners or modes) is no loss as long as the new file ends up the same.
    if (now.st_uid != old.owner || now.st_gid != old.group) {
        ::fchown(fd, old.owner, old.group);
        if (::fstat(fd, &now) != 0 || now.st_uid != old.owner || now.st_gid != old.group)
            return false;
    }
    if ((now.st_mode & 07777) != old.mode) {
        ::fchmod(fd, old.mode);
        if (::fstat(fd, &now) != 0 || (now.st_mode & 07777) != old.mode)
            return false;
    }
    return CopyAttributes(target, fd);
}

bool PutInPlace(Temporary& temp, const NativePath& target, bool replace, FileFailure* failure)
{
    Q_UNUSED(replace); // a rename replaces an old file and creates a new one alike
    if (temp.name.isEmpty() && !NameUnnamed(temp, target)) {
        if (failure)
            *failure = LastError("name the temporary file");
        Discard(temp);
        return false;
    }
    // The lock stays until the rename is done, so that nobody takes the file for a leftover.
    const int keep = ::dup(Fd(temp.file.handle()));
    const bool closed = temp.file.close();
    if (!closed || ::rename(temp.name.constData(), target.constData()) != 0) {
        if (failure)
            *failure = LastError(closed ? "rename" : "close");
        ::unlink(temp.name.constData());
        temp.name.clear();
        if (keep >= 0)
            ::close(keep);
        return false;
    }
    temp.name.clear();
    if (keep >= 0)
        ::close(keep);
    return true;
}

bool NameAs(Temporary& temp, const NativePath& name)
{
    const int fd = Fd(temp.file.handle());
    bool named = false;
    if (temp.name.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        named =
            ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
                0 ||
            (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0);
    } else {
        named = RenameNoReplace(temp.name.constData(), name.constData());
    }
    if (!named)
        return false;
    temp.name.clear();
    return true;
}

void Discard(Temporary& temp)
{
    const int code = errno;
    if (!temp.name.isEmpty())
        ::unlink(temp.name.constData());
    temp.name.clear();
    temp.file = File();
    errno = code;
}

bool SyncFolder(const NativePath& file)
{
    const int fd = ::open(FolderOf(file).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true; // a folder that cannot be opened for reading cannot be synced either
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int code = errno;
    ::close(fd);
    errno = code;
    return synced;
}

bool IsLink(const NativePath& path)
{
    struct stat st
    {
    };
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Remove(const NativePath& path) { return ::unlink(path.constData()) == 0; }

QList<NativePath> ListFolder(const NativePath& folder)
{
    QList<NativePath> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

bool RemoveIfAbandoned(const NativePath& leftover)
{
    File file = OpenOwnFile(leftover);
    if (!file.isOpen() || !file.isSingleRegularFile() || !file.isOurs())
        return false;
    // Its writer holds the lock until it has renamed the file; where no lock can be taken, the
    // file is left alone.
    if (::flock(Fd(file.handle()), LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat opened
    {
    };
    struct stat named
    {
    };
    if (::fstat(Fd(file.handle()), &opened) != 0 || ::lstat(leftover.constData(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return false;
    return Remove(leftover);
}

File CreateLockFile(const NativePath& path, bool& locked)
{
    locked = false;
    File file(::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.isOpen())
        return file;
    // Another program may be looking at it this very moment (it holds the lock while it does,
    // and lets go at once, finding it empty): its maker waits for that.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (::flock(Fd(file.handle()), LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            return file;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        QThread::msleep(1);
    }
    return file;
}

LockHolder ProbeLockFile(const NativePath& path, File& file)
{
    file = File(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen())
        return LockHolder::Unknown;
    if (::flock(Fd(file.handle()), LOCK_EX | LOCK_NB) == 0)
        return LockHolder::Gone;
    const int code = errno;
    file = File();
    return NoLocksHere(code) ? LockHolder::NoLocks : LockHolder::Running;
}

bool RemoveLockFile(File& file, const NativePath& path)
{
    // Only the very file held: never a new lock that another program made under the name.
    struct stat held
    {
    };
    struct stat named
    {
    };
    bool removed = true;
    if (::fstat(Fd(file.handle()), &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        removed = ::unlink(path.constData()) == 0;
    const int code = errno;
    file = File();
    errno = code;
    return removed;
}

void PrepareForWrites()
{
    // A write past the file-size limit (ulimit -f) then fails with EFBIG, like a full disk,
    // instead of killing the program.
    static const bool ignored = (std::signal(SIGXFSZ, SIG_IGN), true);
    Q_UNUSED(ignored);
}

} // namespace yomibako::platform::detail
