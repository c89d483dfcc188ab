#include "platform/app_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace yomibako::platform {

QString ApplicationFolderText()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString PathInFolder(const QString& folderText, const QString& fileName)
{
    return folderText + QDir::separator() + fileName;
}

} // namespace yomibako::platform
