#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <filesystem>

#ifdef Q_OS_WIN
#include <qt_windows.h>
// Windows' own WriteProfileString (of WIN.INI) is a macro that would rename ours.
#undef WriteProfileString
#else
#include <sys/stat.h>
#endif

// Files of the tests: reading and writing bytes, the fixtures, what a folder holds.
namespace testsupport {

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A tenth of a second of silence as a WAV file: 8 kHz, mono, 16 bits.
inline QByteArray SilentWav()
{
    const quint32 samples = 800;
    const auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    };
    return "RIFF" + le(36 + samples * 2, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(samples * 2, 4) +
           QByteArray(int(samples * 2), '\0');
}

// Content that shows where a piece of it came from: every line numbered.
inline QByteArray Pattern(qint64 size, char fill)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(size));
    for (int line = 0; bytes.size() < size; ++line)
        bytes += QByteArray::number(line) + ' ' + QByteArray(60, fill) + "\r\n";
    bytes.truncate(qsizetype(size));
    return bytes;
}

inline QString DataPath(const QString& name)
{
    return QStringLiteral(YOMIBAKO_TEST_DATA "/") + name;
}

// The names in a folder: hidden and temporary files, links, devices and FIFOs included.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes a file read-only for everyone, or writable for its owner again.
inline bool SetFileWritable(const QString& file, bool writable)
{
    QFile::Permissions p = QFile::ReadOwner | QFile::ReadOther;
    if (writable)
        p |= QFile::WriteOwner;
    return QFile::setPermissions(file, p);
}

inline std::filesystem::path FsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

inline bool IsLink(const QString& path) { return std::filesystem::is_symlink(FsPath(path)); }

// A symbolic link (on Windows not a shortcut, which QFile::link makes there).
inline bool MakeLink(const QString& target, const QString& link)
{
    std::error_code error;
    std::filesystem::create_symlink(FsPath(QDir::toNativeSeparators(target)), FsPath(link), error);
    return !error;
}

inline bool MakeHardLink(const QString& file, const QString& link)
{
    std::error_code error;
    std::filesystem::create_hard_link(FsPath(file), FsPath(link), error);
    return !error;
}

// What identifies a file on its disk, whatever its name, and how many names it has.
struct Identity
{
    quint64 id = 0;
    quint64 links = 0;
};

inline Identity IdentityOf(const QString& path)
{
#ifdef Q_OS_WIN
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (!known)
        return {};
    return {quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow, info.nNumberOfLinks};
#else
    struct stat st
    {
    };
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_ino), quint64(st.st_nlink)};
#endif
}

} // namespace testsupport
