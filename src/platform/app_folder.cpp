#include "platform/app_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

namespace yomibako::platform {

namespace {

// Whether the path names the running executable itself. A folder whose name the file-name
// encoding cannot carry, a path longer than the system can name, or a folder that is gone
// comes back from Qt as some other path, or none.
bool IsTheRunningProgram(const QString& filePath)
{
    if (filePath.isEmpty() || !QDir::isAbsolutePath(filePath))
        return false;
#ifdef Q_OS_LINUX
    struct stat named
    {
    };
    struct stat running
    {
    };
    return ::stat(QFile::encodeName(filePath).constData(), &named) == 0 &&
           ::stat("/proc/self/exe", &running) == 0 && named.st_dev == running.st_dev &&
           named.st_ino == running.st_ino;
#else
    return QFile::exists(filePath);
#endif
}

} // namespace

QString ApplicationFolderText()
{
    if (!IsTheRunningProgram(QCoreApplication::applicationFilePath()))
        return {};
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString PathInFolder(const QString& folderText, const QString& fileName)
{
    return folderText + QDir::separator() + fileName;
}

} // namespace yomibako::platform
