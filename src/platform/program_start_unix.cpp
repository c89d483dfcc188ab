// Starting other programs on Unix: the desktop's text editor.
#include "platform/desktop_entries_unix.h"
#include "platform/program_start.h"

namespace yomibako::platform {

void StartEditor(const QString& path)
{
    // xdg-open takes a template that starts with "<ASX" for a web page and looks for a
    // browser: the desktop's text editor is asked for instead, by its own desktop entry.
    QStringList command = DefaultTextEditorCommand(path);
    if (command.isEmpty()) {
        StartProgram(QStringLiteral("xdg-open"), path);
        return;
    }
    const QString program = command.takeFirst();
    StartProgram(program, command);
}

} // namespace yomibako::platform
