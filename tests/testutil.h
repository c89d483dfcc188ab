#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Small file helpers shared by the tests.
namespace testutil {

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

inline QString DataPath(const QString& name)
{
    return QStringLiteral(YOMIBAKO_TEST_DATA "/") + name;
}

// The names in a folder, hidden files and temporary files included.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace testutil

#ifdef Q_OS_UNIX
#include <QCoreApplication>
#include <QProcess>
#include <unistd.h>

namespace testutil {

// Runs this test program again as the unprivileged user nobody (root ignores file permissions),
// with the arguments. Returns its exit code, or -1 when that cannot be done here.
inline int RunAsNobody(const QStringList& arguments, const QString& copyFolder)
{
    const QString copy = copyFolder + QStringLiteral("/test-program");
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return -1;
    QProcess child;
    child.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"),
                                                       QStringLiteral("--regid=65534"),
                                                       QStringLiteral("--clear-groups"), copy} +
                                               arguments);
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

} // namespace testutil
#endif
