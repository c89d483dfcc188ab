#pragma once

// The system's calls for reading and saving files, one implementation per system
// (file_io_unix.cpp, file_io_win.cpp), and the few steps that the policy (file_io.cpp) and the
// journal (journal.cpp) share. The policy that uses them is written once.
#include "platform/file_io.h"

#include <QList>
#include <QLoggingCategory>

#include <cstdint>
#include <optional>

class QCryptographicHash;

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
// a temporary file with new content, and the journal of a file rewritten in place. The names
// are made and read in file_io.cpp, nowhere else.
enum class LeftoverKind { Temporary, Journal };
NativePath LeftoverName(const NativePath& target, LeftoverKind kind); // with a new random part
// The journals and the temporary files beside the file, by name.
void LeftoversOf(const NativePath& target, QList<NativePath>& journals,
                 QList<NativePath>& temporaries);

// Which file an open file is on its disk: the device (Windows: the volume serial) and the
// file's number there. Only ever compared with another open file or name of the same moment,
// to tell whether two are the same file; never stored.
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;
    bool sameFile(const FileIdentity& other) const
    {
        return device == other.device && file == other.file;
    }
};

// What the system knows of a file.
struct Facts
{
    bool exists = false;
    bool regular = false;
    bool link = false;     // a symbolic link (Windows: a reparse point); only InspectEntry says so
    bool readOnly = false; // no write permission for anyone; on Windows the read-only attribute
    bool ours = true;      // the running program's user owns it (Windows: always)
    quint64 links = 1;
    qint64 size = 0;
    quint32 owner = 0; // Unix: the owner and group; Windows: unused
    quint32 group = 0;
    quint32 mode = 0; // Unix: the permission bits; Windows: the attributes
};

// False when the system cannot say (the reason is left for LastError); a missing file is a
// fact of its own. Inspect follows links; InspectEntry looks at the name itself.
bool Inspect(const NativePath& path, Facts& facts);
bool InspectEntry(const NativePath& path, Facts& facts);

// A folder that others may write into, where each keeps their own files (Unix: the sticky
// bit, writable by group or others, like /tmp). The system follows a link there only when it
// belongs to the follower or to the folder's owner, and opens another user's file there for
// writing only when the folder is theirs; the program does the same where it follows links
// and rewrites files itself. Windows has no such folders.
bool IsSharedFolder(const Facts& folder);
// The user name for an owner, for the message; empty where it cannot be told.
QString OwnerName(quint32 owner);

// Follows links to the file they finally name, which need not exist. In a shared folder only
// a link of the user or of the folder's owner is followed; another one fails (ForeignLink).
bool ResolveLinks(NativePath& path, FileFailure& failure);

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
    // A regular file with one name, never a link or a device: what the program itself makes.
    bool isSingleRegularFile() const;
    // Of the user running the program (Windows: always).
    bool isOurs() const;
    // The owner's name, for a message; empty where it cannot be told.
    QString ownerName() const;
    bool writeAll(const char* data, qint64 size);
    qint64 read(char* data, qint64 size); // 0 at the end, -1 on failure
    // Reads at the offset: 0 at the end, -1 on failure. Where the file's position is after it
    // is not to be relied on.
    qint64 readAt(qint64 offset, char* data, qint64 size);
    bool rewind();
    bool truncate(qint64 size);
    // Reserves the space of `size` bytes, so that a full disk fails before anything changes.
    // A file system that cannot reserve ahead is written without.
    bool reserve(qint64 size);
    // The content and what is needed to read it back (its size) last through a power cut.
    bool sync();
    // All of it, its mode, owner and attributes too: what a new file needs before its rename.
    bool syncAll();
    // Closes and says whether that succeeded (a network file system reports late errors here).
    bool close();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_handle = kNone;
};

// The lock of a file that readers share and a rewrite takes alone (Unix: flock; Windows: the
// sharing mode of the open, which every file system there has, so that this only says Taken).
enum class LockKind { Shared, Exclusive };
enum class LockTurn {
    Taken,
    Busy,      // another program held it past the deadline
    NoLocks,   // the file system has no locks (NFS without its lock service, some FUSE ones)
    Cancelled, // the job was cancelled meanwhile
};
LockTurn LockFile(File& file, LockKind kind, FileJob::Clock::time_point deadline, FileJob* job);
void UnlockFile(File& file);

// Opens a file for reading without waiting for anything (a FIFO or a device never blocks the
// open). `status` says Missing when it is not there. On Windows no other program may write it
// while it is open.
File OpenForReading(const NativePath& path, ReadStatus& status);

// Opens a file without following a link, to read what the program itself wrote (a journal).
File OpenOwnFile(const NativePath& path);

// Opens an existing file to read and rewrite its content, never through a link, and takes its
// lock alone (waiting until the deadline, not past a cancel of the job): `turn` says how that
// went; the file is open for Taken and NoLocks. Opens what is not a regular file too: the
// caller checks.
File OpenForRewrite(const NativePath& path, FileJob::Clock::time_point deadline, FileJob* job,
                    LockTurn& turn);

// A new file beside `target` for content to come: unnamed where the file system allows it,
// else named ".NAME.yomibako-<random>.tmp" and marked as being written for as long as it is
// open. `forNewFile`: the usual mode of a new file, else one that only the owner may read.
struct Temporary
{
    File file;
    NativePath name; // empty while it has none
    // Why the new name of a file that PutInPlace put in place may not outlast a power cut.
    std::optional<FileFailure> unsynced;
};
bool CreateTemporary(const NativePath& target, bool forNewFile, Temporary& temp);
// Whether the last failure was the folder refusing a new file.
bool FolderRefused();
// Whether the last failure was a file of that name being there already.
bool NameTaken();

// Gives the temporary file what the old file has and the temporary file lacks: owner, group,
// mode and extended attributes (ACLs among them) on Unix; the attributes, creation time and
// access rights on Windows. False when one of them cannot be given (on Windows access rights
// that cannot be given are let go, as the replacing of a file there does).
bool CarryOver(Temporary& temp, const NativePath& target, const Facts& old);

// Closes the finished temporary file and gives it the name `target`, replacing the file of
// that name when `replace`: the name passes from the old file to the new one in one step, and
// the file cannot be taken for a leftover until it is in place. On failure the target is as it
// was and the temporary file is gone.
bool PutInPlace(Temporary& temp, const NativePath& target, bool replace, FileFailure* failure);
void Discard(Temporary& temp);
// Closes the finished temporary file and gives it the name, which must not exist yet.
bool NameAs(Temporary& temp, const NativePath& name);

// Makes the names changed in the file's folder last through a power cut.
bool SyncFolder(const NativePath& file);

bool IsLink(const NativePath& path); // a symbolic link (Windows: a reparse point)
bool Remove(const NativePath& path);

// The names in a folder.
QList<NativePath> ListFolder(const NativePath& folder);

// Removes a leftover that a save left behind: only a regular file with one name of the user
// running the program, never one that a running program still holds.
bool RemoveIfAbandoned(const NativePath& leftover);

// A lock file: made new, never through a link, and held until it is closed (Unix: flock;
// Windows: no other program may delete it, and Windows deletes it when the program ends).
// `locked` is false where the file system has no locks: the file is made all the same.
File CreateLockFile(const NativePath& path, bool& locked);
// Whether the program that made the lock file still holds it. Gone: nobody does, and `file`
// holds it now, so that it can be removed safely.
// NoLocks: the file system cannot tell; Unknown: it could not be opened (LastError says why).
enum class LockHolder { Gone, Running, NoLocks, Unknown };
LockHolder ProbeLockFile(const NativePath& path, File& file);
// Removes the lock file that `file` holds (one's own, or one whose holder is gone) and closes
// it; a name that names another file by now is left to it. False, with LastError, when the
// name could not be removed.
bool RemoveLockFile(File& file, const NativePath& path);

// Done once before the first save: a write past the file-size limit then fails like a full
// disk instead of ending the program.
void PrepareForWrites();

// --- Steps that the two ways to save and the journal share (file_io.cpp) -------------------

// Writes, copies and reads go in pieces of this size, between which a job may stop.
constexpr qint64 kPiece = 1 << 20;

enum class Step { Done, Failed, Cancelled };

inline void Fail(FileFailure* failure, const FileFailure& reason)
{
    if (failure)
        *failure = reason;
}

// A failure that the program finds itself, with no error of the system's.
FileFailure Problem(FileFailure::Kind kind, const char* step);

// What a job is told of a step's progress: `done` bytes of the step count from `base`, of
// `total` in all.
struct Progress
{
    FileJob* job = nullptr;
    qint64 base = 0;
    qint64 total = 0;
    void tell(qint64 done) const
    {
        if (job)
            job->setProgress(base + done, total);
    }
};

// Writes the content at the file's position in pieces, telling the job how far it got; a
// cancelled job stops it between two pieces. `hash` takes what was written, where one is given.
Step WriteContent(File& file, qint64 size, const Produce& produce, const Progress& progress,
                  FileFailure* failure, QCryptographicHash* hash = nullptr);

// Copies `length` bytes at `offset` of `from` to the position of `to`, in pieces.
Step CopyRange(File& from, qint64 offset, qint64 length, File& to, const Progress& progress,
               FileFailure* failure);

} // namespace yomibako::platform::detail
