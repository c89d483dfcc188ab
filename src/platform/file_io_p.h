#pragma once

// The system's calls for reading and saving files, one implementation per system
// (file_io_unix.cpp, file_io_win.cpp). The policy that uses them is written once, in
// file_io.cpp.
#include "platform/file_io.h"

#include <QList>
#include <QLoggingCategory>

#include <cstdint>

namespace yomibako::platform {
// The log of the file work: every failure as a warning, the ways taken as debug lines.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)
} // namespace yomibako::platform

namespace yomibako::platform::detail {

#ifdef Q_OS_WIN
using NativePath = QString; // in native separators
#else
using NativePath = QByteArray; // the name's bytes, as the system takes them
#endif

NativePath ToNative(const QString& path);
QString ToDisplay(const NativePath& path);

// The file's folder ("." for a bare name) and its name in it.
NativePath FolderOf(const NativePath& file);
NativePath NameOf(const NativePath& file);
// The name `name` in the same folder as `file`.
NativePath Sibling(const NativePath& file, const NativePath& name);
// The name `name` in the folder.
NativePath InFolder(const NativePath& folder, const NativePath& name);
NativePath FromAscii(const char* ascii);

inline char16_t CodeAt(const QByteArray& text, qsizetype i) { return uchar(text.at(i)); }
inline char16_t CodeAt(const QString& text, qsizetype i) { return text.at(i).unicode(); }

// The system's reason for the last failure, after the step that failed.
FileFailure LastError(const char* step);
// What kind of failure the system's error code is.
FileFailure::Kind KindOfCode(int code);
// The system's own words for its error code.
QString SystemErrorText(int code);

// What a save leaves beside a file, named ".NAME.yomibako-<16 hex digits>.tmp" or ".journal":
// a temporary file with new content, and the journal of the old content of a file rewritten in
// place. The name is made here and read in file_io.cpp, nowhere else.
enum class LeftoverKind { Temporary, Journal };
NativePath LeftoverName(const NativePath& target, LeftoverKind kind); // with a new random part

// What identifies a file's content on its disk, and its state: the device (Windows: the volume
// serial) and the file's number there (inode, file index), its size and modification time.
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds (Windows: 100 ns) since the system's epoch
    bool sameFile(const FileIdentity& other) const
    {
        return device == other.device && file == other.file;
    }
};

// What the system knows of a file, links followed.
struct Facts
{
    bool exists = false;
    bool regular = false;
    bool readOnly = false; // no write permission for anyone; on Windows the read-only attribute
    quint64 links = 1;
    qint64 size = 0;
    quint32 owner = 0; // Unix: the owner and group; Windows: unused
    quint32 group = 0;
    quint32 mode = 0; // Unix: the permission bits; Windows: the attributes
};

// False when the system cannot say (the reason is left for LastError); a missing file is a
// fact of its own.
bool Inspect(const NativePath& path, Facts& facts);

// Follows links to the file they finally name, which need not exist.
bool ResolveLinks(NativePath& path);

// An open file, closed when it goes.
class File
{
public:
    File() = default;
    explicit File(std::intptr_t handle) : m_handle(handle) {}
    File(File&& other) noexcept : m_handle(other.m_handle) { other.m_handle = kNone; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool isOpen() const { return m_handle != kNone; }
    std::intptr_t handle() const { return m_handle; }

    bool isRegular() const;
    qint64 size() const; // -1 when it cannot be told
    bool identify(FileIdentity& id) const;
    // A regular file with one name, of the user running the program: what the program itself
    // made, never a link, a device or another user's file named like it.
    bool isOwnRegularFile() const;
    bool writeAll(const char* data, qint64 size);
    qint64 read(char* data, qint64 size); // 0 at the end, -1 on failure
    bool rewind();
    bool truncate(qint64 size);
    // Reserves the space of `size` bytes, so that a full disk fails before anything changes.
    // A file system that cannot reserve ahead is written without.
    bool reserve(qint64 size);
    bool sync();
    // Closes and says whether that succeeded (a network file system reports late errors here).
    bool close();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_handle = kNone;
};

// Opens a file for reading without waiting for anything (a FIFO or a device never blocks the
// open). `status` says Missing when it is not there.
File OpenForReading(const NativePath& path, ReadStatus& status);

// Opens a file without following a link, to read what the program itself wrote (a journal).
File OpenOwnFile(const NativePath& path);

// Opens an existing file to read and rewrite its content; one program at a time does so,
// holding the file's lock until the file is closed. Another one is waited for up to `waitMs`
// (not past a cancel of the job). Where the file system has no locks, `locked` is false and
// the file is open all the same. Opens what is not a regular file too: the caller checks.
File OpenForRewrite(const NativePath& path, int waitMs, FileJob* job, bool& locked);

// A new file beside `target` for content to come: unnamed where the file system allows it,
// else named ".NAME.yomibako-<random>.tmp" and marked as being written for as long as it is
// open. `forNewFile`: the usual mode of a new file, else one that only the owner may read.
struct Temporary
{
    File file;
    NativePath name; // empty while it has none
};
bool CreateTemporary(const NativePath& target, bool forNewFile, Temporary& temp);
// Whether the last failure was the folder refusing a new file.
bool FolderRefused();

// Gives the temporary file what the old file has and the temporary file lacks: owner, group,
// mode and extended attributes (ACLs among them) on Unix, the attributes on Windows. False
// when one of them cannot be given.
bool CarryOver(Temporary& temp, const NativePath& target, const Facts& old);

// Closes the finished temporary file and gives it the name `target`, replacing the file of
// that name when `replace`. On failure the target is as it was and the temporary file is gone
// (on Windows it may be kept under its name when the old file is already gone: the reason
// names it).
bool PutInPlace(Temporary& temp, const NativePath& target, bool replace, FileFailure* failure);
void Discard(Temporary& temp);
// Closes the finished temporary file and gives it the name, which must not exist yet.
bool NameAs(Temporary& temp, const NativePath& name);

// Makes the names changed in the file's folder last through a power cut.
bool SyncFolder(const NativePath& file);

bool Exists(const NativePath& path);
bool IsLink(const NativePath& path); // a symbolic link (Windows: a reparse point)
bool Remove(const NativePath& path);
bool Rename(const NativePath& from, const NativePath& to);

// The names in a folder.
QList<NativePath> ListFolder(const NativePath& folder);

// Removes a temporary file that a save left behind: only a regular file of the user running
// the program, and never one that a running program still writes.
bool RemoveIfAbandoned(const NativePath& leftover);

// Whether files in the lock file's folder can be locked at all (not on NFS without a lock
// service, nor on some FUSE file systems). True where the question cannot be asked.
bool LocksWorkAt(const NativePath& lockFile);

// Done once before the first save: a write past the file-size limit then fails like a full
// disk instead of ending the program.
void PrepareForWrites();

} // namespace yomibako::platform::detail
