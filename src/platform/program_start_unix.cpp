// Starting other programs on Unix: the desktop's text editor, and whether a process runs.
#include "platform/desktop_entries_unix.h"
#include "platform/program_start.h"

#include <QSysInfo>

#include <cerrno>
#include <csignal>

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

bool ProcessIsRunning(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString MachineName() { return QSysInfo::machineHostName(); }

} // namespace yomibako::platform
