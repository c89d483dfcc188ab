// The running program's own file on Windows, where every folder has a name as text.
#include "platform/app_folder_p.h"

#include <QDir>
#include <QFile>

namespace yomibako::platform::detail {

bool IsTheRunningProgram(const QString& filePath)
{
    return !filePath.isEmpty() && QDir::isAbsolutePath(filePath) && QFile::exists(filePath);
}

} // namespace yomibako::platform::detail
