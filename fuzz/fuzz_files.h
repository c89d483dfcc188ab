#pragma once

// What the fuzz targets that work on files share: a folder of their own on tmpfs where there is
// one, and reading and writing a file whole, any failure an abort.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzzfiles {

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

inline QString Folder()
{
    // tmpfs when there is one: every write replaces the file and asks for it on disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/yomibako-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/yomibako-fuzz-XXXXXX"));
    return dir.path();
}

inline QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Check(f.write(bytes) == bytes.size());
}

} // namespace fuzzfiles
