#include "platform/file_io_p.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <string>
#include <system_error>

#include <qt_windows.h>

namespace yomibako::platform {

using detail::Fail;
using detail::kBufferSize;
using detail::ProduceInto;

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

} // namespace yomibako::platform
