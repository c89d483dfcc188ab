// The system's calls for reading and saving files on Windows.
#include "platform/file_io_p.h"

#include <QDir>

#include <algorithm>
#include <string>

#include <qt_windows.h>

#include <aclapi.h>

namespace yomibako::platform::detail {

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

const wchar_t* Wide(const QString& path) { return reinterpret_cast<const wchar_t*>(path.utf16()); }

// While another program replaces or holds a file, Windows refuses to open it for a moment
// (a sharing violation, or access denied while the old file is being deleted). Such an open
// is tried again for up to this long.
constexpr int kBusyWaitMs = 10000;
constexpr int kDeniedWaitMs = 1000;

bool IsBusy(DWORD code, int waitedMs, int busyWaitMs)
{
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
        code == ERROR_USER_MAPPED_FILE || code == ERROR_UNABLE_TO_REMOVE_REPLACED)
        return waitedMs < busyWaitMs;
    return code == ERROR_ACCESS_DENIED && waitedMs < std::min(kDeniedWaitMs, busyWaitMs);
}

template <typename Attempt>
bool RetryWhileBusy(Attempt attempt, int busyWaitMs = kBusyWaitMs, FileJob* job = nullptr)
{
    for (int waited = 0;; waited += 10) {
        if (attempt())
            return true;
        const DWORD code = ::GetLastError();
        if (!IsBusy(code, waited, busyWaitMs) || (job && job->cancelled())) {
            ::SetLastError(code);
            return false;
        }
        ::Sleep(10);
    }
}

// Opens a file that others may read, write, rename and delete meanwhile.
HANDLE OpenShared(const QString& path, DWORD access, DWORD disposition, DWORD flags = 0)
{
    return ::CreateFileW(Wide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, flags, nullptr);
}

// Only a file on a disk: a device (NUL, COM1, CON), a pipe or a folder is no file.
bool IsDiskFile(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file whose handle is closed is deleted by Windows, also when the program ends without
// closing it: an unfinished temporary file never stays behind.
bool DeleteOnClose(HANDLE h, bool on)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = on ? TRUE : FALSE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

QString TemporaryName(const QString& target)
{
    return LeftoverName(target, LeftoverKind::Temporary);
}

// The attributes a user or a tool gives a file, which a new file must carry too.
constexpr DWORD kUserAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

} // namespace

NativePath ToNative(const QString& path) { return QDir::toNativeSeparators(path); }

QString ToDisplay(const NativePath& path) { return path; }

NativePath FolderOf(const NativePath& file)
{
    const qsizetype slash = std::max(file.lastIndexOf(u'\\'), file.lastIndexOf(u'/'));
    if (slash < 0)
        return QStringLiteral(".");
    const QString folder = file.left(slash);
    return folder.endsWith(u':') || folder.isEmpty() ? file.left(slash + 1) : folder;
}

NativePath NameOf(const NativePath& file)
{
    return file.mid(std::max(file.lastIndexOf(u'\\'), file.lastIndexOf(u'/')) + 1);
}

NativePath Sibling(const NativePath& file, const NativePath& name)
{
    return file.left(std::max(file.lastIndexOf(u'\\'), file.lastIndexOf(u'/')) + 1) + name;
}

NativePath InFolder(const NativePath& folder, const NativePath& name)
{
    return folder.endsWith(u'\\') || folder.endsWith(u'/') ? folder + name : folder + u'\\' + name;
}

NativePath FromAscii(const char* ascii) { return QString::fromLatin1(ascii); }

FileFailure LastError(const char* step)
{
    FileFailure failure;
    failure.code = int(::GetLastError());
    failure.kind = KindOfCode(failure.code);
    failure.step = QString::fromLatin1(step);
    return failure;
}

FileFailure::Kind KindOfCode(int code)
{
    using Kind = FileFailure::Kind;
    switch (DWORD(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Kind::Missing;
    case ERROR_ACCESS_DENIED:
        return Kind::NoPermission;
    case ERROR_WRITE_PROTECT:
        return Kind::ReadOnlyFileSystem;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        return Kind::NoSpace;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return Kind::IoError;
    case ERROR_DIRECTORY:
    case ERROR_BAD_DEVICE:
        return Kind::NotRegular;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return Kind::Busy;
    default:
        return Kind::Other;
    }
}

QString SystemErrorText(int code)
{
    if (code == 0)
        return {};
    // In the user's language, as Windows itself words it.
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString words = n > 0 ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    if (text)
        ::LocalFree(text);
    return words;
}

bool Inspect(const NativePath& path, Facts& facts)
{
    facts = Facts();
    HANDLE h = INVALID_HANDLE_VALUE;
    RetryWhileBusy([&] {
        h = OpenShared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        return h != INVALID_HANDLE_VALUE;
    });
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    const File file(reinterpret_cast<std::intptr_t>(h));
    BY_HANDLE_FILE_INFORMATION info{};
    facts.exists = true;
    facts.regular = IsDiskFile(h) && ::GetFileInformationByHandle(h, &info);
    if (facts.regular) {
        facts.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        facts.links = info.nNumberOfLinks;
        facts.size = qint64(quint64(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
        facts.mode = info.dwFileAttributes;
    }
    return true;
}

bool InspectEntry(const NativePath& path, Facts& facts)
{
    facts = Facts();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &data)) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    }
    facts.exists = true;
    facts.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.regular = !facts.link && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    facts.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.size = qint64(quint64(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    facts.mode = data.dwFileAttributes;
    return true;
}

// Windows keeps users apart by each folder's and file's security, not by a sticky bit; a link
// there needs a privilege to be made.
bool IsSharedFolder(const Facts& folder)
{
    Q_UNUSED(folder);
    return false;
}

QString OwnerName(quint32 owner)
{
    Q_UNUSED(owner);
    return {};
}

bool ResolveLinks(NativePath& path, FileFailure& failure)
{
    Q_UNUSED(failure);
    const DWORD attributes = ::GetFileAttributesW(Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    const File h(reinterpret_cast<std::intptr_t>(
        OpenShared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS)));
    if (!h.isOpen())
        return true; // a link to nothing yet: the link itself is saved over
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n =
        ::GetFinalPathNameByHandleW(Handle(h.handle()), buffer.data(), DWORD(buffer.size()), 0);
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(Handle(h.handle()), buffer.data(), DWORD(buffer.size()), 0);
    }
    if (n > 0 && n < buffer.size())
        path = QString::fromWCharArray(buffer.data(), int(n));
    return true;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (isOpen())
            ::CloseHandle(Handle(m_handle));
        m_handle = other.m_handle;
        other.m_handle = kNone;
    }
    return *this;
}

File::~File()
{
    if (isOpen())
        ::CloseHandle(Handle(m_handle));
}

bool File::isRegular() const { return IsDiskFile(Handle(m_handle)); }

bool File::identify(FileIdentity& id) const
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(Handle(m_handle), &info))
        return false;
    id.device = info.dwVolumeSerialNumber;
    id.file = quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

bool File::isSingleRegularFile() const
{
    BY_HANDLE_FILE_INFORMATION info{};
    return IsDiskFile(Handle(m_handle)) && ::GetFileInformationByHandle(Handle(m_handle), &info) &&
           info.nNumberOfLinks == 1 && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Files of other users are kept apart by the folder's security, which the open has passed.
bool File::isOurs() const { return true; }

QString File::ownerName() const { return {}; }

qint64 File::size() const
{
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(Handle(m_handle), &size) ? qint64(size.QuadPart) : -1;
}

bool File::writeAll(const char* data, qint64 size)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 30));
        if (!::WriteFile(Handle(m_handle), data, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

qint64 File::read(char* data, qint64 size)
{
    DWORD n = 0;
    const DWORD want = DWORD(std::min<qint64>(size, 1 << 30));
    return ::ReadFile(Handle(m_handle), data, want, &n, nullptr) ? qint64(n) : -1;
}

qint64 File::readAt(qint64 offset, char* data, qint64 size)
{
    OVERLAPPED at{};
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD n = 0;
    const DWORD want = DWORD(std::min<qint64>(size, 1 << 30));
    if (::ReadFile(Handle(m_handle), data, want, &n, &at))
        return qint64(n);
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool File::rewind()
{
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(Handle(m_handle), start, nullptr, FILE_BEGIN) != 0;
}

bool File::truncate(qint64 size)
{
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return ::SetFilePointerEx(Handle(m_handle), at, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(Handle(m_handle));
}

bool File::reserve(qint64 size)
{
    FILE_ALLOCATION_INFO reserve{};
    reserve.AllocationSize.QuadPart = size;
    return ::SetFileInformationByHandle(Handle(m_handle), FileAllocationInfo, &reserve,
                                        sizeof reserve) ||
           ::GetLastError() != ERROR_DISK_FULL;
}

// FlushFileBuffers writes the file's data and its own metadata (size, attributes, times) out.
bool File::sync() { return ::FlushFileBuffers(Handle(m_handle)) != 0; }

bool File::syncAll() { return sync(); }

bool File::close()
{
    const HANDLE h = Handle(m_handle);
    m_handle = kNone;
    return ::CloseHandle(h) != 0;
}

File OpenForReading(const NativePath& path, ReadStatus& status)
{
    // Others may read it, and replace or delete its name, but no program writes it meanwhile: a
    // rewrite in place, or the putting back of a save cut short, is never read half done.
    HANDLE h = INVALID_HANDLE_VALUE;
    const auto open = [&] {
        h = ::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        return h != INVALID_HANDLE_VALUE;
    };
    DWORD code = RetryWhileBusy(open) ? ERROR_SUCCESS : ::GetLastError();
    status = h != INVALID_HANDLE_VALUE                                        ? ReadStatus::Ok
             : (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? ReadStatus::Missing
                                                                              : ReadStatus::Failed;
    ::SetLastError(code);
    return File(reinterpret_cast<std::intptr_t>(h));
}

File OpenOwnFile(const NativePath& path)
{
    // A link is opened as itself, and then refused.
    return File(reinterpret_cast<std::intptr_t>(
        OpenShared(path, GENERIC_READ, OPEN_EXISTING,
                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN)));
}

// The sharing mode of each open is the lock, which every file system of Windows has: a reader
// keeps writers out, a writer keeps everybody out.
LockTurn LockFile(File& file, LockKind kind, FileJob::Clock::time_point deadline, FileJob* job)
{
    Q_UNUSED(file);
    Q_UNUSED(kind);
    Q_UNUSED(deadline);
    Q_UNUSED(job);
    return LockTurn::Taken;
}

void UnlockFile(File& file) { Q_UNUSED(file); }

File OpenForRewrite(const NativePath& path, FileJob::Clock::time_point deadline, FileJob* job,
                    LockTurn& turn)
{
    turn = LockTurn::Taken;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - FileJob::Clock::now());
    HANDLE h = INVALID_HANDLE_VALUE;
    RetryWhileBusy(
        [&] {
            h = ::CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            return h != INVALID_HANDLE_VALUE;
        },
        int(std::max<qint64>(left.count(), 0)), job);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (job && job->cancelled())
            turn = LockTurn::Cancelled;
        else if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
            turn = LockTurn::Busy;
        ::SetLastError(code);
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

bool CreateTemporary(const NativePath& target, bool forNewFile, Temporary& temp)
{
    Q_UNUSED(forNewFile); // a new file takes its folder's security, as any new file does
    temp = Temporary();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = TemporaryName(target);
        // Nobody else may open it: a later save that finds it can tell that it is still written.
        const HANDLE h = ::CreateFileW(Wide(name), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp.file = File(reinterpret_cast<std::intptr_t>(h));
            temp.name = name;
            DeleteOnClose(h, true);
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

bool FolderRefused() { return ::GetLastError() == ERROR_ACCESS_DENIED; }

bool NameTaken()
{
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool CarryOver(Temporary& temp, const NativePath& target, const Facts& old)
{
    // What the old file was given by its user stays with the new one: its attributes (hidden,
    // archive...), its creation time and its access rights (the rights it has of its own; those
    // it takes from its folder come from the folder anew). Rights that cannot be given are let
    // go: the new file then has only its folder's, and the save goes on.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FILE_BASIC_INFO info{};
    info.FileAttributes = old.mode & kUserAttributes;
    if (::GetFileAttributesExW(Wide(target), GetFileExInfoStandard, &data))
        info.CreationTime.QuadPart = LONGLONG(quint64(data.ftCreationTime.dwHighDateTime) << 32 |
                                              data.ftCreationTime.dwLowDateTime);
    if (!::SetFileInformationByHandle(Handle(temp.file.handle()), FileBasicInfo, &info,
                                      sizeof info))
        return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(Wide(target), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        const bool isProtected = ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                                 (control & SE_DACL_PROTECTED);
        // By name: the handle has no right to change them, and nobody can rename or delete the
        // temporary file while it is open.
        std::wstring name = temp.name.toStdWString();
        const DWORD result = ::SetNamedSecurityInfoW(
            name.data(), SE_FILE_OBJECT,
            DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION),
            nullptr, nullptr, dacl, nullptr);
        if (result != ERROR_SUCCESS)
            qCDebug(lcFiles).noquote()
                << "the old file's access rights were not carried over:" << ToDisplay(target)
                << result;
        ::LocalFree(descriptor);
    }
    return true;
}

namespace {

// Renames the open file through its handle, which stays open without sharing meanwhile: no
// other program takes it for a leftover, and an old file under the name gives way to it in
// one step, so that the name never stands empty. Windows 10 lets a reader keep the old file
// open while it is replaced; older systems (and other file systems) wait until it is closed.
bool RenameOpen(HANDLE h, const NativePath& name, bool replace)
{
    // FileRenameInfoEx (Windows 10 1607 and later), which MinGW's headers declare only for a
    // newer target than Qt's.
    constexpr auto kRenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);
    const std::wstring target = name.toStdWString();
    QByteArray buffer(qsizetype(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t)), '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    const auto rename = [&](FILE_INFO_BY_HANDLE_CLASS kind) {
        return RetryWhileBusy(
            [&] { return ::SetFileInformationByHandle(h, kind, info, DWORD(buffer.size())) != 0; });
    };
    if (replace) {
        info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
        if (rename(kRenameInfoEx))
            return true;
        const DWORD code = ::GetLastError();
        if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED &&
            code != ERROR_INVALID_FUNCTION && code != ERROR_CALL_NOT_IMPLEMENTED)
            return false;
    }
    info->Flags = 0;
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    return rename(FileRenameInfo);
}

} // namespace

bool PutInPlace(Temporary& temp, const NativePath& target, bool replace, FileFailure* failure)
{
    const HANDLE h = Handle(temp.file.handle());
    if (!DeleteOnClose(h, false) || !RenameOpen(h, target, replace)) {
        if (failure)
            *failure = LastError(replace ? "replace" : "rename");
        Discard(temp);
        return false;
    }
    temp.name.clear();
    // The file system writes its log out when a file is flushed, and the log holds the rename:
    // the new name outlasts a power cut.
    if (!temp.file.sync())
        temp.unsynced = LastError("sync the new name");
    else if (!temp.file.close())
        temp.unsynced = LastError("close");
    temp.file = File();
    return true;
}

bool NameAs(Temporary& temp, const NativePath& name)
{
    // The handle stays open: what is read from it later is what was written, whatever takes
    // the name meanwhile. It is flushed for its new name (see PutInPlace); where that fails, the
    // file goes when it is closed.
    const HANDLE h = Handle(temp.file.handle());
    if (!DeleteOnClose(h, false) || !RenameOpen(h, name, false) || !temp.file.sync()) {
        const DWORD code = ::GetLastError();
        DeleteOnClose(h, true);
        ::SetLastError(code);
        return false;
    }
    temp.name.clear();
    return true;
}

void Discard(Temporary& temp)
{
    const DWORD code = ::GetLastError();
    temp.file = File(); // deleted on close
    if (!temp.name.isEmpty())
        ::DeleteFileW(Wide(temp.name));
    temp.name.clear();
    ::SetLastError(code);
}

bool SyncFolder(const NativePath& file)
{
    // Windows cannot flush a folder: PutInPlace and NameAs flush the renamed file, which writes
    // the rename out with it.
    Q_UNUSED(file);
    return true;
}

bool IsLink(const NativePath& path)
{
    const DWORD attributes = ::GetFileAttributesW(Wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool Remove(const NativePath& path) { return ::DeleteFileW(Wide(path)) != 0; }

QList<NativePath> ListFolder(const NativePath& folder)
{
    QList<NativePath> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(Wide(InFolder(folder, QStringLiteral("*"))), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name != u"." && name != u"..")
            names.append(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

bool RemoveIfAbandoned(const NativePath& leftover)
{
    // A temporary file that a running program writes is open without sharing: it cannot be
    // opened here, and Windows refuses to delete it.
    {
        const File file = OpenOwnFile(leftover);
        if (!file.isOpen() || !file.isSingleRegularFile())
            return false;
    }
    return ::DeleteFileW(Wide(leftover)) != 0;
}

File CreateLockFile(const NativePath& path, bool& locked)
{
    // Others may read who holds it, but not delete it; Windows deletes it when the program ends,
    // however it ends.
    locked = true;
    return File(reinterpret_cast<std::intptr_t>(
        ::CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr)));
}

LockHolder ProbeLockFile(const NativePath& path, File& file)
{
    // A holder lets nobody delete it; one left by a power cut can be.
    file = File(reinterpret_cast<std::intptr_t>(
        ::CreateFileW(Wide(path), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (file.isOpen())
        return LockHolder::Gone;
    const DWORD code = ::GetLastError();
    return code == ERROR_SHARING_VIOLATION ? LockHolder::Running : LockHolder::Unknown;
}

bool RemoveLockFile(File& file, const NativePath& path)
{
    Q_UNUSED(path); // the handle names it: nobody else may open it meanwhile
    const bool marked = DeleteOnClose(Handle(file.handle()), true);
    const DWORD code = ::GetLastError();
    file = File();
    ::SetLastError(code);
    return marked;
}

void PrepareForWrites() {}

} // namespace yomibako::platform::detail
