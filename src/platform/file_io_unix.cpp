#include "platform/file_io_p.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace yomibako::platform {

using detail::Fail;
using detail::kBufferSize;
using detail::ProduceInto;

namespace {

QString ErrnoText(const char* what, int code)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(code));
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes and says whether the close succeeded (a network file system reports late errors
    // there).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

// A write past the file-size limit (ulimit -f) then fails with EFBIG, like a full disk,
// instead of killing the program.
void IgnoreFileSizeSignal()
{
    static const bool ignored = (std::signal(SIGXFSZ, SIG_IGN), true);
    Q_UNUSED(ignored);
}

bool WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Writes the content at the descriptor's position; false with errno set on failure.
bool Produce(int fd, qint64 size, const std::function<bool(ByteSink&)>& produce)
{
    int failure = EIO;
    const auto write = [fd, &failure](const char* data, qint64 n) {
        if (WriteAll(fd, data, n))
            return true;
        failure = errno ? errno : EIO;
        return false;
    };
    if (ProduceInto(write, size, produce))
        return true;
    errno = failure;
    return false;
}

// Reserves the space of `size` bytes, so that a full disk fails before anything is written.
// A file system that cannot reserve ahead is written without.
bool Reserve(int fd, qint64 size)
{
    if (size <= 0)
        return true;
    const int result = ::posix_fallocate(fd, 0, off_t(size));
    errno = result;
    return result == 0 || result == EOPNOTSUPP || result == EINVAL;
}

// The path that the links finally name; that file need not exist.
bool ResolveLinks(QByteArray& path, QString* error)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st
        {
        };
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        QByteArray target(4096, Qt::Uninitialized);
        ssize_t n;
        while ((n = ::readlink(path.constData(), target.data(), size_t(target.size()))) ==
               target.size())
            target.resize(target.size() * 2);
        if (n < 0) {
            Fail(error, ErrnoText("readlink", errno));
            return false;
        }
        target.truncate(n);
        if (target.startsWith('/')) {
            path = target;
        } else {
            const qsizetype slash = path.lastIndexOf('/');
            path = (slash >= 0 ? path.left(slash + 1) : QByteArray()) + target;
        }
    }
    Fail(error, ErrnoText("links", ELOOP));
    return false;
}

// Gives the temporary file the old file's extended attributes, ACLs among them, and only
// those. False when one cannot be copied.
bool CopyAttributes(const QByteArray& from, int to)
{
    const auto names = [](ssize_t (*list)(const char*, char*, size_t), const char* path,
                          int fd) -> std::optional<QList<QByteArray>> {
        ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : list(path, nullptr, 0);
        if (size < 0)
            return (errno == ENOTSUP) ? std::optional(QList<QByteArray>()) : std::nullopt;
        QByteArray buffer(size, Qt::Uninitialized);
        size = fd >= 0 ? ::flistxattr(fd, buffer.data(), size_t(size))
                       : list(path, buffer.data(), size_t(size));
        if (size < 0)
            return std::nullopt;
        buffer.truncate(size);
        QList<QByteArray> result = buffer.split('\0');
        result.removeAll(QByteArray());
        return result;
    };
    const auto source = names(::listxattr, from.constData(), -1);
    const auto present = names(nullptr, nullptr, to);
    if (!source || !present)
        return false;
    for (const QByteArray& name : *present)
        if (!source->contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    for (const QByteArray& name : *source) {
        ssize_t size = ::getxattr(from.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(size, Qt::Uninitialized);
        size = ::getxattr(from.constData(), name.constData(), value.data(), size_t(size));
        if (size < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(size), 0) != 0)
            return false;
    }
    return true;
}

// Gives the temporary file everything of the old file that a rename would otherwise lose.
bool CopyMetadata(const QByteArray& from, const struct stat& old, int to)
{
    struct stat now
    {
    };
    if (::fstat(to, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(to, old.st_mode & 07777) == 0 && CopyAttributes(from, to);
}

QByteArray TemporaryName(const QByteArray& folder, const QByteArray& name)
{
    return folder + '.' + name + ".yomibako-" +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

enum class Outcome { Saved, Failed, WriteInPlace };

// The temporary file beside the target, renamed over it.
Outcome SaveByRename(const QByteArray& target, const struct stat* old, qint64 size,
                     const std::function<bool(ByteSink&)>& produce, QString* error)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    const QByteArray name = target.mid(slash + 1);

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TemporaryName(folder, name);
        // A new file gets the usual mode (0666 less the umask); an old file's mode is copied.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int code = errno;
        Fail(error, ErrnoText("create a temporary file", code));
        const bool folderRefused = code == EACCES || code == EPERM || code == EROFS;
        return old && folderRefused ? Outcome::WriteInPlace : Outcome::Failed;
    }
    Descriptor file(fd);
    const auto failWith = [&](const char* what) {
        Fail(error, ErrnoText(what, errno));
        ::unlink(temp.constData());
        return Outcome::Failed;
    };
    if (old && !CopyMetadata(target, *old, fd)) {
        ::unlink(temp.constData());
        return Outcome::WriteInPlace;
    }
    if (!Produce(fd, size, produce))
        return failWith("write");
    if (::fdatasync(fd) != 0)
        return failWith("sync");
    if (!file.close())
        return failWith("close");
    if (::rename(temp.constData(), target.constData()) != 0)
        return failWith("rename");

    // The rename itself reaches the disk only when the folder is synced.
    Descriptor dir(
        ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0 && ::fsync(dir.get()) != 0 && errno != EINVAL) {
        Fail(error, ErrnoText("sync the folder", errno));
        return Outcome::Failed;
    }
    return Outcome::Saved;
}

// The file itself, rewritten: its space is reserved before the first byte changes.
bool SaveInPlace(const QByteArray& target, qint64 size,
                 const std::function<bool(ByteSink&)>& produce, QString* error)
{
    Descriptor file(::open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
        Fail(error, ErrnoText("open", errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(error, QStringLiteral("not a regular file"));
        return false;
    }
    if (size > st.st_size && !Reserve(file.get(), size)) {
        Fail(error, ErrnoText("reserve space", errno));
        return false;
    }
    const char* step = "write";
    if (Produce(file.get(), size, produce) &&
        (step = "truncate", ::ftruncate(file.get(), size) == 0) &&
        (step = "sync", ::fdatasync(file.get()) == 0) && (step = "close", file.close()))
        return true;
    Fail(error, ErrnoText(step, errno));
    return false;
}

} // namespace

ReadStatus ReadRegularFile(const QString& path, QByteArray& data, QString* error)
{
    Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        const int code = errno;
        Fail(error, ErrnoText("open", code));
        return (code == ENOENT || code == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st
    {
    };
    if (::fstat(file.get(), &st) != 0) {
        Fail(error, ErrnoText("stat", errno));
        return ReadStatus::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(error, QStringLiteral("not a regular file"));
        return ReadStatus::Failed;
    }
    // The size is known; a file that grows meanwhile is read on to its end. A little room is
    // left, so that a line end added later needs no second copy of a large file.
    data = QByteArray(qsizetype(st.st_size) + 16, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == data.size())
            data.resize(data.size() + kBufferSize);
        const ssize_t n = ::read(file.get(), data.data() + used, size_t(data.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(error, ErrnoText("read", errno));
            data.clear();
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        used += n;
    }
    data.truncate(used);
    return ReadStatus::Ok;
}

bool SaveFile(const QString& path, qint64 size, const std::function<bool(ByteSink&)>& produce,
              QString* error)
{
    IgnoreFileSizeSignal();
    QByteArray target = QFile::encodeName(path);
    if (!ResolveLinks(target, error))
        return false;
    struct stat st
    {
    };
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (!exists && errno != ENOENT) {
        Fail(error, ErrnoText("stat", errno));
        return false;
    }
    if (exists) {
        // A device, FIFO, socket or folder is never replaced or opened for writing, and a
        // read-only file stays read-only, even for root.
        if (!S_ISREG(st.st_mode)) {
            Fail(error, QStringLiteral("not a regular file"));
            return false;
        }
        if ((st.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0) {
            Fail(error, QStringLiteral("the file is read-only"));
            return false;
        }
    }
    // A rename would split a hard link: such a file is written in place.
    if (!exists || st.st_nlink == 1) {
        const Outcome outcome = SaveByRename(target, exists ? &st : nullptr, size, produce, error);
        if (outcome != Outcome::WriteInPlace)
            return outcome == Outcome::Saved;
    }
    return SaveInPlace(target, size, produce, error);
}

} // namespace yomibako::platform
