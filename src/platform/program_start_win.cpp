// Starting other programs on Windows: Notepad.
#include "platform/program_start.h"

#include <QStandardPaths>

namespace yomibako::platform {

void StartEditor(const QString& path)
{
    // Notepad as the PATH finds it (Windows' own folder comes first there), never a
    // notepad.exe that happens to lie in the program's or the current folder.
    StartProgram(QStandardPaths::findExecutable(QStringLiteral("notepad.exe")), path);
}

} // namespace yomibako::platform
