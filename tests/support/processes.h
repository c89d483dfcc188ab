#pragma once

// Processes of the tests: stand-ins for the player and the editor, a child that crashes, a
// program that is gone, a step run as an unprivileged user.
#include "files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

namespace testsupport {

// The file name of a program called `name`: "name.exe" on Windows, "name.sh" elsewhere.
inline QString ProgramName(const QString& name)
{
#ifdef Q_OS_WIN
    return name + QStringLiteral(".exe");
#else
    return name + QStringLiteral(".sh");
#endif
}

// A stand-in for the player or the text editor: a program that writes the number of its
// arguments and each argument, each on a line, to the file "<program>.args" beside it (in
// UTF-8: the file names' encoding on Linux).
inline bool WriteRecorder(const QString& programPath)
{
    QDir().mkpath(QFileInfo(programPath).path());
#ifdef Q_OS_WIN
    return QFile::copy(QStringLiteral(YOMIBAKO_RECORDER), programPath);
#else
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n";
    return WriteBytes(programPath, script) &&
           QFile::setPermissions(programPath, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther);
#endif
}

// What the stand-in at programPath recorded; empty until it has run.
inline QString RecordedArguments(const QString& programPath)
{
    const QString file = programPath + QStringLiteral(".args");
    return QFile::exists(file) ? QString::fromUtf8(ReadBytes(file)) : QString();
}

// Runs this test program again with the arguments until it says "stopped", then kills it
// (SIGKILL, TerminateProcess), as a crash or a power cut would end it.
// False, with what it printed, when it ended or hung before it stopped.
// Runs this test program again with the arguments until it says "stopped", and leaves it
// there, running. False, with what it printed, when it ended or hung before it stopped.
inline bool RunUntilStopped(QProcess& child, const QStringList& arguments)
{
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted(60000))
        return false;
    QByteArray output;
    const bool stopped = QTest::qWaitFor(
        [&] {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
            return output.contains("stopped") || child.state() == QProcess::NotRunning;
        },
        120000);
    const bool running =
        stopped && output.contains("stopped") && child.state() == QProcess::Running;
    if (!running)
        qWarning("the child did not stop: %s %s", output.constData(),
                 child.readAllStandardError().constData());
    return running;
}

inline bool RunUntilStoppedAndKill(const QStringList& arguments)
{
    QProcess child;
    const bool killed = RunUntilStopped(child, arguments);
    if (child.state() == QProcess::Running)
        child.kill(); // SIGKILL; on Windows TerminateProcess
    child.waitForFinished(60000);
    return killed;
}

// The lock file that a program which is gone left, as QLockFile writes it: the process, the
// program and the machine. The process is this test program started again with `exitArgument`,
// which must end at once.
inline QByteArray LockOfAProgramThatIsGone(const QString& exitArgument)
{
    QProcess gone;
    gone.start(QCoreApplication::applicationFilePath(), {exitArgument});
    if (!gone.waitForStarted(60000))
        return {};
    const qint64 pid = gone.processId();
    gone.waitForFinished(60000);
#ifdef Q_OS_WIN
    const QString machine = qEnvironmentVariable("COMPUTERNAME");
#else
    const QString machine = QSysInfo::machineHostName();
#endif
    return QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
           machine.toUtf8() + '\n';
}

} // namespace testsupport

#ifdef Q_OS_UNIX
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace testsupport {

// Runs this test program again as another user (root ignores file permissions), with the
// arguments. Returns its exit code, or -1 when that cannot be done here. What the program
// printed is shown when it did not succeed. The program is copied into the scratch folder, which
// every user may then enter.
inline int RunAsUser(unsigned uid, const QStringList& arguments, const QString& scratchFolder,
                     QByteArray* output = nullptr)
{
    const QString copy = scratchFolder + QStringLiteral("/test-program");
    QFile::setPermissions(scratchFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    if (!QFileInfo::exists(copy) && !QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return -1;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=") + QString::number(uid),
                            QStringLiteral("--regid=") + QString::number(uid),
                            QStringLiteral("--clear-groups"), copy} +
                    arguments);
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit) {
        qWarning("%s", child.readAll().constData());
        return -1;
    }
    const QByteArray printed = child.readAll();
    if (output)
        *output = printed;
    else if (child.exitCode() != 0 && !arguments.startsWith(QStringLiteral("--")))
        qWarning("%s", printed.constData());
    return child.exitCode();
}

// The same as the unprivileged user nobody.
inline int RunAsNobody(const QStringList& arguments, const QString& scratchFolder)
{
    return RunAsUser(65534, arguments, scratchFolder);
}

} // namespace testsupport
#endif
