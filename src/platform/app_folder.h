#pragma once

#include <QString>

namespace yomibako::platform {

// The folder of the running executable as the system reports it, in native separators: no
// trailing separator, except at a root, where it already ends in one. Empty when the program
// cannot name that folder as a path that exists: it never falls back to another folder.
QString ApplicationFolderText();

// The folder text followed by the separator and a file name. At a root, where the folder text
// already ends in a separator, the separator is doubled: the path stays valid, and the file
// names the program shows keep one form everywhere.
QString PathInFolder(const QString& folderText, const QString& fileName);

} // namespace yomibako::platform
