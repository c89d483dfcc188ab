#pragma once

#include <QString>

namespace yomibako::platform::detail {

// Whether the path names the running executable itself. A folder whose name the file-name
// encoding cannot carry, a path longer than the system can name, or a folder that is gone
// comes back from Qt as some other path, or none (app_folder_unix.cpp, app_folder_win.cpp).
bool IsTheRunningProgram(const QString& filePath);

} // namespace yomibako::platform::detail
