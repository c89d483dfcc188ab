#include "ui/program_start.h"

#include <QProcess>

namespace yomibako::ui {

StartError::StartError(const QString& program)
    : std::runtime_error("cannot start: " + program.toStdString())
{
}

void StartProgram(const QString& program, const QString& argument)
{
    // The path is only ever a program: no shell sees it, so blanks, quotes or ";" in it are
    // just part of the path.
    if (program.isEmpty() || !QProcess::startDetached(program, {argument}))
        throw StartError(program);
}

void StartEditor(const QString& path)
{
#ifdef Q_OS_WIN
    StartProgram(QStringLiteral("notepad.exe"), path);
#else
    StartProgram(QStringLiteral("xdg-open"), path);
#endif
}

} // namespace yomibako::ui
