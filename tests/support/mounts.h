#pragma once

// File systems of USB sticks and Windows partitions (FAT, exFAT, NTFS), made in image files
// and mounted through FUSE by the tests themselves. Linux, as root, with /dev/fuse.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testsupport {

class ImageMount
{
public:
    ImageMount() = default;
    ImageMount(const ImageMount&) = delete;
    ImageMount& operator=(const ImageMount&) = delete;
    ~ImageMount() { unmount(); }

    // Makes a file system of the kind ("fat", "exfat", "ntfs") of `megabytes` in an image file
    // and mounts it. False with the reason when that cannot be done here.
    bool mount(const QString& kind, int megabytes, QString& reason)
    {
#ifndef Q_OS_LINUX
        Q_UNUSED(kind);
        Q_UNUSED(megabytes);
        reason = QStringLiteral("FUSE file systems are mounted on Linux");
        return false;
#else
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            reason = QStringLiteral("/dev/fuse is missing: no FUSE file system can be mounted");
            return false;
        }
        if (::geteuid() != 0) {
            reason = QStringLiteral("mounting an image needs root");
            return false;
        }
        const QString image = m_dir.filePath(QStringLiteral("image"));
        m_point = m_dir.filePath(QStringLiteral("mount"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20) ||
            !QDir().mkdir(m_point)) {
            reason = QStringLiteral("no image file");
            return false;
        }
        file.close();
        QString device = image;
        QStringList mkfs;
        QStringList fuse;
        if (kind == u"fat") {
            mkfs = {QStringLiteral("mkfs.vfat"), image};
            fuse = {QStringLiteral("fusefat"), QStringLiteral("-o"), QStringLiteral("rw+"), image,
                    m_point};
        } else if (kind == u"exfat") {
            // exfat-fuse mounts block devices only: the image becomes a loop device.
            if (!run({QStringLiteral("losetup"), QStringLiteral("-f"), QStringLiteral("--show"),
                      image},
                     reason, &device)) {
                reason = QStringLiteral("no loop device for the exFAT image: ") + reason;
                return false;
            }
            m_loop = device;
            mkfs = {QStringLiteral("mkfs.exfat"), device};
            fuse = {QStringLiteral("mount.exfat-fuse"), device, m_point};
        } else {
            mkfs = {QStringLiteral("mkntfs"), QStringLiteral("-F"), QStringLiteral("-Q"),
                    QStringLiteral("-q"), image};
            fuse = {QStringLiteral("ntfs-3g"), image, m_point};
        }
        for (const QStringList* command : {&mkfs, &fuse}) {
            if (QStandardPaths::findExecutable(command->first()).isEmpty() &&
                QStandardPaths::findExecutable(
                    command->first(), {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")})
                    .isEmpty()) {
                reason = command->first() +
                         QStringLiteral(" is not installed (scripts/install-deps.sh installs it)");
                return false;
            }
        }
        if (!run(mkfs, reason) || !run(fuse, reason))
            return false;
        // Mounted once the folder lies on another device than its parent.
        struct stat inner
        {
        };
        struct stat outer
        {
        };
        m_mounted = QTest::qWaitFor(
            [&] {
                return ::stat(QFile::encodeName(m_point).constData(), &inner) == 0 &&
                       ::stat(QFile::encodeName(m_dir.path()).constData(), &outer) == 0 &&
                       inner.st_dev != outer.st_dev;
            },
            30000);
        if (!m_mounted)
            reason = kind + QStringLiteral(" image did not appear as mounted");
        return m_mounted;
#endif
    }

    QString path() const { return m_point; }

    void unmount()
    {
        if (m_mounted) {
            QString ignored;
            for (int attempt = 0; attempt < 50; ++attempt) {
                if (run({QStringLiteral("umount"), m_point}, ignored))
                    break;
                QTest::qWait(100); // still busy with a file just closed
            }
            m_mounted = false;
        }
        if (!m_loop.isEmpty()) {
            QString ignored;
            run({QStringLiteral("losetup"), QStringLiteral("-d"), m_loop}, ignored);
            m_loop.clear();
        }
    }

private:
    static bool run(const QStringList& command, QString& reason, QString* output = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
                   env.value(QStringLiteral("PATH")) + QStringLiteral(":/usr/sbin:/sbin"));
        process.setProcessEnvironment(env);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            reason = command.join(u' ') + QStringLiteral(": ") +
                     QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return false;
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        return true;
    }

    QTemporaryDir m_dir;
    QString m_point;
    QString m_loop;
    bool m_mounted = false;
};

} // namespace testsupport
