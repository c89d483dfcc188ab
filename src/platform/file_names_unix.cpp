// Names and errors on Unix: what the file layer's calls and an in-memory file system that
// stands in for them in the tests share.
#include "platform/file_io_p.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace yomibako::platform::detail {

NativePath ToNative(const QString& path) { return QFile::encodeName(path); }

QString ToDisplay(const NativePath& path) { return QFile::decodeName(path); }

// A name without a slash lies in the current folder "."; one right under the root, as "/a", gives
// "/" instead of an empty folder; "/x/y" gives "/x".
NativePath FolderOf(const NativePath& file)
{
    const qsizetype slash = file.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : file.left(slash);
}

// With no slash lastIndexOf gives -1, so the +1 keeps the whole name; "/x/y" gives "y".
NativePath NameOf(const NativePath& file) { return file.mid(file.lastIndexOf('/') + 1); }

NativePath Sibling(const NativePath& file, const NativePath& name)
{
    // Keeps all up to and including the last slash, then the name: "/x/y" with "z" gives "/x/z",
    // and "y" gives "z".
    return file.left(file.lastIndexOf('/') + 1) + name;
}

NativePath InFolder(const NativePath& folder, const NativePath& name)
{
    // A slash is added only when the folder lacks one, so "/" and "a" give "/a", never "//a".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

NativePath FromAscii(const char* ascii) { return QByteArray(ascii); }

FileFailure LastError(const char* step)
{
    FileFailure failure;
    // errno is read first, before later calls here can overwrite it.
    failure.code = errno;
    failure.kind = KindOfCode(failure.code);
    failure.step = QString::fromLatin1(step);
    return failure;
}

FileFailure::Kind KindOfCode(int code)
{
    using Kind = FileFailure::Kind;
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return Kind::Missing;
    case EACCES:
    case EPERM:
        return Kind::NoPermission;
    case EROFS:
        return Kind::ReadOnlyFileSystem;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Kind::NoSpace;
    case EIO:
        return Kind::IoError;
    case EISDIR:
    case ENXIO:
    case ELOOP:
        return Kind::NotRegular;
    case EWOULDBLOCK:
        return Kind::Busy;
    case ENOLCK:
        return Kind::NoLocks;
    default:
        return Kind::Other;
    }
}

QString SystemErrorText(int code)
{
    // Code 0 is no system error: the text stays empty.
    return code == 0 ? QString() : QString::fromLocal8Bit(std::strerror(code));
}

} // namespace yomibako::platform::detail
