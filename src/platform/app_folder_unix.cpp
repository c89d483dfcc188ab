// The running program's own file on Unix: the same file as /proc/self/exe, where the system
// has one; elsewhere the file only has to be there.
#include "platform/app_folder_p.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace yomibako::platform::detail {

bool IsTheRunningProgram(const QString& filePath)
{
    if (filePath.isEmpty() || !QDir::isAbsolutePath(filePath))
        return false;
    struct stat named
    {
    };
    struct stat running
    {
    };
    if (::stat(QFile::encodeName(filePath).constData(), &named) != 0)
        return false;
    if (::stat("/proc/self/exe", &running) != 0)
        return true;
    return named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

} // namespace yomibako::platform::detail
