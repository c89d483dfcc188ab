#pragma once

// Processes and limits of the tests: running a step as an unprivileged user, a full disk.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

namespace testutil {

// Runs this test program again with the arguments until it says "stopped", then kills it
// (SIGKILL, TerminateProcess), as a crash or a power cut would end it.
// False, with what it printed, when it ended or hung before it stopped.
inline bool RunUntilStoppedAndKill(const QStringList& arguments)
{
    QProcess child;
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
    const bool killed = stopped && output.contains("stopped") && child.state() == QProcess::Running;
    if (child.state() == QProcess::Running)
        child.kill(); // SIGKILL; on Windows TerminateProcess
    child.waitForFinished(60000);
    if (!killed)
        qWarning("the child did not stop: %s %s", output.constData(),
                 child.readAllStandardError().constData());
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
    return QByteArray::number(pid) + '\n' +
           QCoreApplication::applicationName().toUtf8() + '\n' + machine.toUtf8() + '\n';
}

// The two ways a write can fail for real: a full disk, and a file that is read-only (which
// stays refused even for root).
inline void AddWriteFaultRows()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("full disk") << true;
    QTest::newRow("read-only file") << false;
}

// Makes a file read-only for everyone, or writable for its owner again.
inline bool SetFileWritable(const QString& file, bool writable)
{
    QFile::Permissions p = QFile::ReadOwner | QFile::ReadOther;
    if (writable)
        p |= QFile::WriteOwner;
    return QFile::setPermissions(file, p);
}

} // namespace testutil

#ifdef Q_OS_UNIX
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace testutil {

// Runs this test program again as the unprivileged user nobody (root ignores file permissions),
// with the arguments. Returns its exit code, or -1 when that cannot be done here. What the
// program printed is shown when it did not succeed.
inline int RunAsNobody(const QStringList& arguments, const QString& scratchFolder)
{
    const QString copy = scratchFolder + QStringLiteral("/test-program");
    QFile::setPermissions(scratchFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    QFile::remove(copy);
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return -1;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), copy} +
                    arguments);
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit) {
        qWarning("%s", child.readAll().constData());
        return -1;
    }
    if (child.exitCode() != 0 && !arguments.startsWith(QStringLiteral("--")))
        qWarning("%s", child.readAll().constData());
    return child.exitCode();
}

// A full disk, simulated: while it lives, no file of this process may grow past the limit, and
// a write past it fails instead of killing the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes) : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool active() const { return m_active; }

private:
    void (*m_oldHandler)(int);
    rlimit m_old{};
    bool m_active = false;
};

} // namespace testutil
#endif
