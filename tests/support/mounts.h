#pragma once

// File systems of USB sticks and Windows partitions (FAT, exFAT, NTFS), made in image files
// and mounted through FUSE by the tests themselves (Linux, as root, with /dev/fuse); an ext4
// image on a loop device that can come back under another device number, as a stick plugged in
// again does; and a folder made read-only by a bind mount.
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

namespace mounting {

inline bool Run(const QStringList& command, QString& reason, QString* output = nullptr)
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

} // namespace mounting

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
        return mounting::Run(command, reason, output);
    }

    QTemporaryDir m_dir;
    QString m_point;
    QString m_loop;
    bool m_mounted = false;
};

// A folder made read-only by a bind mount over itself, while it lives (as root).
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString& folder) : m_folder(folder)
    {
        QString reason;
        m_mounted = mounting::Run(
            {QStringLiteral("mount"), QStringLiteral("--bind"), folder, folder}, reason);
        m_readOnly = m_mounted && mounting::Run({QStringLiteral("mount"), QStringLiteral("-o"),
                                                 QStringLiteral("remount,ro,bind"), folder},
                                                reason);
    }
    ~ReadOnlyMount()
    {
        QString ignored;
        if (m_mounted)
            mounting::Run({QStringLiteral("umount"), m_folder}, ignored);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool active() const { return m_readOnly; }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_readOnly = false;
};

// An ext4 file system in an image file on a loop device, mounted (as root, Linux). mountAgain()
// unmounts it and mounts it from another loop device: its files come back under another device
// number, as a stick plugged in again does, with their inode numbers and times.
class LoopImage
{
public:
    LoopImage() = default;
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;
    ~LoopImage() { unmount(); }

    bool mount(QString& reason)
    {
#ifndef Q_OS_LINUX
        reason = QStringLiteral("loop devices are Linux's");
        return false;
#else
        if (::geteuid() != 0) {
            reason = QStringLiteral("loop devices and mounts need root");
            return false;
        }
        m_image = m_dir.filePath(QStringLiteral("image"));
        m_point = m_dir.filePath(QStringLiteral("mount"));
        QFile file(m_image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(16) << 20) ||
            !QDir().mkdir(m_point)) {
            reason = QStringLiteral("no image file");
            return false;
        }
        file.close();
        return mounting::Run({QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), m_image},
                             reason) &&
               attach(reason);
#endif
    }

    // Mounts it again from another loop device; the first one stays taken meanwhile.
    bool mountAgain(QString& reason)
    {
        const QString first = m_loop;
        unmount();
        // The loop device it had is held by a placeholder, so that it comes back on another.
        QString placeholder;
        const QString blank = m_dir.filePath(QStringLiteral("blank"));
        QFile file(blank);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1 << 20))
            return false;
        file.close();
        if (!mounting::Run({QStringLiteral("losetup"), first, blank}, reason))
            return false;
        m_placeholders.append(first);
        return attach(reason);
    }

    QString path() const { return m_point; }
    QString device() const { return m_loop; }

    void unmount()
    {
        QString ignored;
        if (m_mounted) {
            for (int attempt = 0; attempt < 50; ++attempt) {
                if (mounting::Run({QStringLiteral("umount"), m_point}, ignored))
                    break;
                QTest::qWait(100); // still busy with a file just closed
            }
            m_mounted = false;
        }
        if (!m_loop.isEmpty())
            mounting::Run({QStringLiteral("losetup"), QStringLiteral("-d"), m_loop}, ignored);
        m_loop.clear();
        for (const QString& placeholder : std::as_const(m_placeholders))
            mounting::Run({QStringLiteral("losetup"), QStringLiteral("-d"), placeholder}, ignored);
        m_placeholders.clear();
    }

private:
    bool attach(QString& reason)
    {
        if (!mounting::Run({QStringLiteral("losetup"), QStringLiteral("-f"),
                            QStringLiteral("--show"), m_image},
                           reason, &m_loop))
            return false;
        m_mounted = mounting::Run({QStringLiteral("mount"), m_loop, m_point}, reason);
        return m_mounted;
    }

    QTemporaryDir m_dir;
    QString m_image;
    QString m_point;
    QString m_loop;
    QStringList m_placeholders;
    bool m_mounted = false;
};

} // namespace testsupport
