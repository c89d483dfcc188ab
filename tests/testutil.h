#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Small file helpers shared by the tests.
namespace testutil {

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A tenth of a second of silence as a WAV file: 8 kHz, mono, 16 bits.
inline QByteArray SilentWav()
{
    const quint32 samples = 800;
    const auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    };
    return "RIFF" + le(36 + samples * 2, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(samples * 2, 4) +
           QByteArray(int(samples * 2), '\0');
}

inline QString DataPath(const QString& name)
{
    return QStringLiteral(YOMIBAKO_TEST_DATA "/") + name;
}

// The names in a folder: hidden and temporary files, links, devices and FIFOs included.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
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

// Runs the current test function again as nobody when this process is root; returns true when
// it did, and the caller is then done.
inline QString CurrentTest()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += u':' + QString::fromUtf8(QTest::currentDataTag());
    return name;
}

#define RUN_AS_NOBODY_WHEN_ROOT(scratchFolder)                                                     \
    if (geteuid() == 0) {                                                                          \
        QCOMPARE(testutil::RunAsNobody({testutil::CurrentTest()}, scratchFolder), 0);              \
        return;                                                                                    \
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

// Makes a folder read-only for its owner, or writable again.
inline bool SetFolderWritable(const QString& folder, bool writable)
{
    QFile::Permissions p = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    if (writable)
        p |= QFile::WriteOwner;
    return QFile::setPermissions(folder, p);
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
