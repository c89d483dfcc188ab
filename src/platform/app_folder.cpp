/*
 * Gives the running executable's folder in native separators, or empty when the platform check
 * rejects Qt's path; PathInFolder joins with the native separator.
 */
#include "platform/app_folder.h"
#include "platform/app_folder_p.h"

#include <QCoreApplication>
#include <QDir>

namespace yomibako::platform {

QString ApplicationFolderText()
{
    if (!detail::IsTheRunningProgram(QCoreApplication::applicationFilePath()))
        return {};
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString PathInFolder(const QString& folderText, const QString& fileName)
{
    return folderText + QDir::separator() + fileName;
}

} // namespace yomibako::platform
