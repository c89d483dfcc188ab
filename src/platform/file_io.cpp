#include "platform/file_io.h"

#include <QFile>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <QDir>

#include <algorithm>
#include <string>
#include <system_error>

#include <qt_windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace yomibako::platform {

namespace {

constexpr qsizetype kBufferSize = 1 << 20;

QString Fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return reason;
}

} // namespace

ByteSink::ByteSink(Write write) : m_write(std::move(write)) {}

bool ByteSink::flush()
{
    const qsizetype used = m_used;
    m_used = 0;
    return used == 0 || m_write(m_buffer, used);
}

bool ByteSink::writeLarge(QByteArrayView piece)
{
    m_count += piece.size();
    if (!flush())
        return false;
    if (piece.size() >= qsizetype(sizeof(m_buffer)))
        return m_write(piece.data(), piece.size());
    std::memcpy(m_buffer, piece.data(), size_t(piece.size()));
    m_used = piece.size();
    return true;
}

namespace {

// Hands what `produce` makes to `write` in large blocks. False when producing or a write
// failed, or when the content was not `size` bytes long.
bool ProduceInto(ByteSink::Write write, qint64 size, const std::function<bool(ByteSink&)>& produce)
{
    ByteSink sink(std::move(write));
    return produce(sink) && sink.flush() && sink.count() == size;
}

} // namespace

bool SaveFile(const QString& path, QByteArrayView bytes, QString* error)
{
    return SaveFile(
        path, bytes.size(), [bytes](ByteSink& sink) { return sink(bytes); }, error);
}

#ifdef Q_OS_WIN

namespace {

QString ErrorText(const char* what, DWORD code)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromStdString(std::system_category().message(int(code)));
}

class Handle
{
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~Handle()
    {
        if (valid())
            ::CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(m_h, other.m_h);
        return *this;
    }
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    bool close()
    {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE m_h;
};

const wchar_t* Native(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

// While another program replaces or holds a file, Windows refuses to open it for a moment
// (a sharing violation, or access denied while the old file is being deleted). Such an open
// is tried again for up to this long.
constexpr int kBusyWaitMs = 10000;
constexpr int kDeniedWaitMs = 1000;

bool IsBusy(DWORD code, int waitedMs)
{
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
        code == ERROR_USER_MAPPED_FILE || code == ERROR_UNABLE_TO_REMOVE_REPLACED)
        return waitedMs < kBusyWaitMs;
    return code == ERROR_ACCESS_DENIED && waitedMs < kDeniedWaitMs;
}

template <typename Attempt> bool RetryWhileBusy(Attempt attempt)
{
    for (int waited = 0;; waited += 10) {
        if (attempt())
            return true;
        if (!IsBusy(::GetLastError(), waited))
            return false;
        ::Sleep(10);
    }
}

// Opens a file that others may read, write, rename and delete meanwhile.
HANDLE OpenShared(const QString& path, DWORD access, DWORD disposition, DWORD flags = 0)
{
    return ::CreateFileW(Native(path), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, flags, nullptr);
}

// Only a file on a disk: a device (NUL, COM1, CON), a pipe or a folder is no file.
bool IsDiskFile(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteAll(HANDLE h, const char* data, qint64 size)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 30));
        if (!::WriteFile(h, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Writes the content at the handle's position; false with the last error set on failure.
bool Produce(HANDLE h, qint64 size, const std::function<bool(ByteSink&)>& produce)
{
    DWORD failure = ERROR_WRITE_FAULT;
    const auto write = [h, &failure](const char* data, qint64 n) {
        if (WriteAll(h, data, n))
            return true;
        failure = ::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT;
        return false;
    };
    if (ProduceInto(write, size, produce))
        return true;
    ::SetLastError(failure);
    return false;
}

// The file a link (a symbolic link or a junction on the way) finally names.
QString ResolveLinks(const QString& path)
{
    const DWORD attributes = ::GetFileAttributesW(Native(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    Handle h(OpenShared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!h.valid())
        return path;
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h.get(), buffer.data(), DWORD(buffer.size()), 0);
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h.get(), buffer.data(), DWORD(buffer.size()), 0);
    }
    if (n == 0 || n >= buffer.size())
        return path;
    return QString::fromWCharArray(buffer.data(), int(n));
}

QString TemporaryName(const QString& target)
{
    const qsizetype slash = std::max(target.lastIndexOf(u'/'), target.lastIndexOf(u'\\'));
    return target.left(slash + 1) + u'.' + target.mid(slash + 1) + QStringLiteral(".yomibako-") +
           QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}

enum class Outcome { Saved, Failed, WriteInPlace };

// A temporary file beside the target takes its place: ReplaceFileW keeps the old file's
// security descriptor and streams, and others may hold the old file open for reading
// meanwhile. The attributes a user gives a file are set on the new one beforehand (Wine's
// ReplaceFileW does not carry them over).
Outcome SaveByReplace(const QString& target, const BY_HANDLE_FILE_INFORMATION* old, qint64 size,
                      const std::function<bool(ByteSink&)>& produce, QString* error)
{
    const bool exists = old != nullptr;
    QString temp;
    Handle file;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temp = TemporaryName(target);
        file = Handle(::CreateFileW(Native(temp), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!file.valid()) {
        const DWORD code = ::GetLastError();
        Fail(error, ErrorText("create a temporary file", code));
        return exists && code == ERROR_ACCESS_DENIED ? Outcome::WriteInPlace : Outcome::Failed;
    }
    const auto failWith = [&](const char* what) {
        Fail(error, ErrorText(what, ::GetLastError()));
        if (file.valid())
            file.close();
        ::DeleteFileW(Native(temp));
        return Outcome::Failed;
    };
    if (!Produce(file.get(), size, produce))
        return failWith("write");
    if (!::FlushFileBuffers(file.get()))
        return failWith("flush");
    if (!file.close())
        return failWith("close");
    constexpr DWORD kUserAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (exists && (old->dwFileAttributes & kUserAttributes) &&
        !::SetFileAttributesW(Native(temp), old->dwFileAttributes & kUserAttributes))
        return failWith("set attributes");
    const auto moveIntoPlace = [&](DWORD flags) {
        return RetryWhileBusy([&] {
            return ::MoveFileExW(Native(temp), Native(target), flags | MOVEFILE_WRITE_THROUGH) != 0;
        });
    };
    if (!exists)
        return moveIntoPlace(0) ? Outcome::Saved : failWith("rename");
    const bool replaced = RetryWhileBusy([&] {
        return ::ReplaceFileW(Native(target), Native(temp), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    });
    if (replaced)
        return Outcome::Saved;
    if (::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        // The old file is gone and the new content is still under the temporary name: it is
        // moved into place, or, failing that, kept where it is rather than deleted.
        if (moveIntoPlace(MOVEFILE_REPLACE_EXISTING))
            return Outcome::Saved;
        Fail(error, ErrorText("replace", ::GetLastError()) +
                        QStringLiteral("; the new content is in ") + temp);
        return Outcome::Failed;
    }
    return failWith("replace");
}

// The file itself, rewritten (a hard link, or a folder that cannot be written): its space is
// reserved before the first byte changes.
bool SaveInPlace(const QString& target, qint64 size, const std::function<bool(ByteSink&)>& produce,
                 QString* error)
{
    Handle file;
    RetryWhileBusy([&] {
        file = Handle(::CreateFileW(Native(target), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid();
    });
    if (!file.valid()) {
        Fail(error, ErrorText("open", ::GetLastError()));
        return false;
    }
    if (!IsDiskFile(file.get())) {
        Fail(error, QStringLiteral("not a regular file"));
        return false;
    }
    LARGE_INTEGER old{};
    ::GetFileSizeEx(file.get(), &old);
    if (size > old.QuadPart) {
        FILE_ALLOCATION_INFO reserve{};
        reserve.AllocationSize.QuadPart = size;
        if (!::SetFileInformationByHandle(file.get(), FileAllocationInfo, &reserve,
                                          sizeof reserve) &&
            ::GetLastError() == ERROR_DISK_FULL) {
            Fail(error, ErrorText("reserve space", ::GetLastError()));
            return false;
        }
    }
    const char* step = "write";
    if (Produce(file.get(), size, produce) && (step = "truncate", ::SetEndOfFile(file.get())) &&
        (step = "flush", ::FlushFileBuffers(file.get())) && (step = "close", file.close()))
        return true;
    Fail(error, ErrorText(step, ::GetLastError()));
    return false;
}

} // namespace

ReadStatus ReadRegularFile(const QString& path, QByteArray& data, QString* error)
{
    Handle file;
    RetryWhileBusy([&] {
        file = Handle(OpenShared(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
        return file.valid();
    });
    if (!file.valid()) {
        const DWORD code = ::GetLastError();
        Fail(error, ErrorText("open", code));
        return (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? ReadStatus::Missing
                                                                              : ReadStatus::Failed;
    }
    if (!IsDiskFile(file.get())) {
        Fail(error, QStringLiteral("not a regular file"));
        return ReadStatus::Failed;
    }
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file.get(), &size);
    data = QByteArray(qsizetype(size.QuadPart) + 16, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == data.size())
            data.resize(data.size() + kBufferSize);
        DWORD n = 0;
        const DWORD want = DWORD(std::min<qsizetype>(data.size() - used, 1 << 30));
        if (!::ReadFile(file.get(), data.data() + used, want, &n, nullptr)) {
            Fail(error, ErrorText("read", ::GetLastError()));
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
    const QString target = ResolveLinks(QDir::toNativeSeparators(path));
    Handle probe;
    RetryWhileBusy([&] {
        probe = Handle(OpenShared(target, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
        return probe.valid();
    });
    const DWORD openError = probe.valid() ? ERROR_SUCCESS : ::GetLastError();
    const bool exists = probe.valid();
    if (!exists && openError != ERROR_FILE_NOT_FOUND) {
        Fail(error, ErrorText("open", openError));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (exists) {
        // A device, pipe or folder is never replaced or opened for writing, and a file with
        // the read-only attribute stays read-only.
        if (!IsDiskFile(probe.get()) || !::GetFileInformationByHandle(probe.get(), &info)) {
            Fail(error, QStringLiteral("not a regular file"));
            return false;
        }
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            Fail(error, QStringLiteral("the file is read-only"));
            return false;
        }
        probe.close();
    }
    // Replacing would split a hard link: such a file is written in place.
    if (!exists || info.nNumberOfLinks <= 1) {
        const Outcome outcome =
            SaveByReplace(target, exists ? &info : nullptr, size, produce, error);
        if (outcome != Outcome::WriteInPlace)
            return outcome == Outcome::Saved;
    }
    return SaveInPlace(target, size, produce, error);
}

#else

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

#endif

} // namespace yomibako::platform
