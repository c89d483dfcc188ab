// Starting other programs: what is the same on every system. The text editor is in
// program_start_unix.cpp and program_start_win.cpp.
#include "platform/program_start.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace yomibako::platform {

StartError::StartError(const QString& program, Reason reason)
    : std::runtime_error("cannot start: " + program.toStdString()), m_program(program),
      m_reason(reason)
{
}

namespace {

// Why a program that did not start did not: it is not there, or it is and does not run.
StartError::Reason WhyNotStarted(const QString& program)
{
    if (program.isEmpty())
        return StartError::Reason::NotSet;
    const bool isPath = program.contains(u'/') || program.contains(QDir::separator());
    const bool there =
        isPath ? QFileInfo::exists(program) : !QStandardPaths::findExecutable(program).isEmpty();
    return there ? StartError::Reason::CannotRun : StartError::Reason::Missing;
}

} // namespace

void StartProgram(const QString& program, const QString& argument)
{
    StartProgram(program, QStringList{argument});
}

void StartProgram(const QString& program, const QStringList& arguments)
{
    // The path is only ever a program: no shell sees it, so blanks, quotes or ";" in it are
    // just part of the path.
    if (program.isEmpty() || !QProcess::startDetached(program, arguments))
        throw StartError(program, WhyNotStarted(program));
}

} // namespace yomibako::platform
