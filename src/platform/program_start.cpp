// Starting other programs: what is the same on every system. The text editor and the question
// whether a process runs are in program_start_unix.cpp and program_start_win.cpp.
#include "platform/program_start.h"

#include <QProcess>

namespace yomibako::platform {

StartError::StartError(const QString& program)
    : std::runtime_error("cannot start: " + program.toStdString())
{
}

void StartProgram(const QString& program, const QString& argument)
{
    StartProgram(program, QStringList{argument});
}

void StartProgram(const QString& program, const QStringList& arguments)
{
    // The path is only ever a program: no shell sees it, so blanks, quotes or ";" in it are
    // just part of the path.
    if (program.isEmpty() || !QProcess::startDetached(program, arguments))
        throw StartError(program);
}

} // namespace yomibako::platform
