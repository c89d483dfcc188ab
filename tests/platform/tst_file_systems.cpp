// The saves on the file systems where a portable program's folder lives: the disk of a
// Linux machine, and FAT, exFAT and NTFS (USB sticks, Windows partitions) in image files
// mounted through FUSE.
#include "platform/file_io.h"
#include "playlist/playlist.h"
#include "settings/modini.h"
#include "settings/profile_file.h"

#include "../support/crash_save.h"
#include "../support/faults.h"
#include "../support/files.h"
#include "../support/mounts.h"
#include "../support/processes.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace yomibako;
using namespace Qt::StringLiterals;
using testsupport::IdentityOf;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

constexpr qint64 kOldSize = 300 * 1024;
constexpr qint64 kNewSize = 500 * 1024;

// Small enough to fill up.
constexpr int kImageMegabytes = 24;

const QDate kEndOfMarch(2005, 3, 31);

} // namespace

class TestFileSystems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void playlistAndSettings_savedTwice_data() { addFileSystems(); }
    void playlistAndSettings_savedTwice();
    void hardLink_isRewrittenInPlace_data() { addFileSystems(); }
    void hardLink_isRewrittenInPlace();
    void fullDisk_keepsEarlierFileWhole_data() { addFileSystems(); }
    void fullDisk_keepsEarlierFileWhole();
    void killedDuringSave_startUpFindsOldContentWhole_data();
    void killedDuringSave_startUpFindsOldContentWhole();
    void namesLikeOurs_areLeftAloneAndNeverStopASave_data() { addFileSystems(); }
    void namesLikeOurs_areLeftAloneAndNeverStopASave();

private:
    void addFileSystems();
    // A new, empty folder on the file system of the row; skips the row where it is not mounted.
    QString folder();

    QTemporaryDir m_local;
    std::map<QString, std::unique_ptr<testsupport::ImageMount>> m_mounts;
    std::map<QString, QString> m_reasons;
    int m_folders = 0;
};

void TestFileSystems::initTestCase()
{
    QVERIFY(m_local.isValid());
    for (const QString& kind : {u"fat"_s, u"exfat"_s, u"ntfs"_s}) {
        auto mount = std::make_unique<testsupport::ImageMount>();
        QString reason;
        if (mount->mount(kind, kImageMegabytes, reason))
            m_mounts[kind] = std::move(mount);
        else
            m_reasons[kind] = reason;
    }
}

void TestFileSystems::cleanupTestCase() { m_mounts.clear(); }

void TestFileSystems::addFileSystems()
{
    QTest::addColumn<QString>("fs");
    QTest::newRow("the local disk") << u"local"_s;
    QTest::newRow("FAT") << u"fat"_s;
    QTest::newRow("exFAT") << u"exfat"_s;
    QTest::newRow("NTFS") << u"ntfs"_s;
}

QString TestFileSystems::folder()
{
    QFETCH(QString, fs);
    QString base = m_local.path();
    if (fs != u"local"_s) {
        const auto mount = m_mounts.find(fs);
        if (mount == m_mounts.end()) {
            const QString reason = m_reasons[fs];
            QTest::qSkip(qPrintable(reason), __FILE__, __LINE__);
            return {};
        }
        base = mount->second->path();
    }
    const QString folder = base + u"/app"_s + QString::number(++m_folders);
    if (!QDir().mkdir(folder))
        QTest::qFail("cannot make a folder there", __FILE__, __LINE__);
    // As the program names its folder.
    return QDir::toNativeSeparators(folder);
}

void TestFileSystems::playlistAndSettings_savedTwice()
{
    // Every save takes the rename way where the file system has no owners, modes or extended
    // attributes: there is nothing the old file has that the new one would lose.
    const QString dir = folder();
    if (dir.isEmpty())
        return;
    QVERIFY(WriteBytes(dir + u"/asx.tpl"_s, "<ASX>\r\n{$ENTRY$}</ASX>\r\n"));
    QVERIFY(WriteBytes(dir + u"/entry.tpl"_s, "<ENTRY>{$DATE$}</ENTRY>\r\n"));
    const QString asx = dir + QDir::separator() + u"200503.asx"_s;
    for (int round = 0; round < 2; ++round) {
        QString asxPath = playlist::BuildMonthly(dir, kEndOfMarch, u"2005年03月のこころ");
        QCOMPARE(asxPath, asx);
        QVERIFY(ReadBytes(asx).startsWith("<ASX>\r\n<ENTRY>20050301</ENTRY>\r\n"));
        QVERIFY(ReadBytes(asx).endsWith("<ENTRY>20050331</ENTRY>\r\n</ASX>\r\n\r\n"));

        const QString month = round == 0 ? u"2005/01"_s : u"2006/02"_s;
        QCOMPARE(settings::ModINI::WriteIniValues(
                     u"APP"_s, {{u"PLAYERPATH"_s, u"/usr/bin/vlc"_s}, {u"EDATE"_s, month}}, dir),
                 platform::SaveOutcome::Saved);
        QCOMPARE(settings::ModINI::ReadIni(u"APP"_s, u"EDATE"_s, dir), month);
    }
    QCOMPARE(ReadBytes(dir + u"/CONF.INI"_s),
             QByteArray("[APP]\r\nPLAYERPATH=/usr/bin/vlc\r\nEDATE=2006/02\r\n"));
    QCOMPARE(testsupport::Entries(dir),
             (QStringList{u"200503.asx"_s, u"CONF.INI"_s, u"asx.tpl"_s, u"entry.tpl"_s}));
}

void TestFileSystems::hardLink_isRewrittenInPlace()
{
    const QString dir = folder();
    if (dir.isEmpty())
        return;
    const QString file = dir + u"/CONF.INI"_s;
    QVERIFY(WriteBytes(file, "[APP]\r\nEDATE=2005/01\r\n"));
    if (!testsupport::MakeHardLink(file, dir + u"/CONF.INI.copy"_s))
        QSKIP("this file system has no hard links");
    const quint64 id = IdentityOf(file).id;
    for (const QString& month : {u"2006/02"_s, u"2007/03"_s})
        QCOMPARE(settings::ModINI::WriteIniValues(u"APP"_s, {{u"EDATE"_s, month}}, dir),
                 platform::SaveOutcome::Saved);
    QCOMPARE(ReadBytes(dir + u"/CONF.INI.copy"_s), QByteArray("[APP]\r\nEDATE=2007/03\r\n"));
    QCOMPARE(IdentityOf(file).id, id);
    QCOMPARE(IdentityOf(file).links, quint64(2));
    QCOMPARE(testsupport::Entries(dir), (QStringList{u"CONF.INI"_s, u"CONF.INI.copy"_s}));
}

void TestFileSystems::fullDisk_keepsEarlierFileWhole()
{
    // On an image, a disk that is really full; on the local disk, a file-size limit.
    QFETCH(QString, fs);
    const QString dir = folder();
    if (dir.isEmpty())
        return;
    const QString file = dir + u"/200503.asx"_s;
    const QByteArray before = testsupport::Pattern(kOldSize, 'o');
    QVERIFY(WriteBytes(file, before));
    const QByteArray after = testsupport::Pattern(qint64(kImageMegabytes + 8) << 20, 'n');
    platform::FileFailure error;
    platform::SaveOutcome outcome = platform::SaveOutcome::Saved;
    if (fs == u"local"_s) {
#ifdef Q_OS_UNIX
        testsupport::faults::FileSizeLimit limit(before.size() * 2);
        QVERIFY(limit.active());
        outcome = platform::SaveFile(file, after, &error);
#else
        QSKIP("file size limits are a Unix facility");
#endif
    } else {
        outcome = platform::SaveFile(file, after, &error);
    }
    QCOMPARE(outcome, platform::SaveOutcome::Failed);
    QCOMPARE(ReadBytes(file), before);
    QCOMPARE(testsupport::Entries(dir), QStringList{u"200503.asx"_s});
    // The space is back: a save that fits goes through.
    QCOMPARE(platform::SaveFile(file, QByteArrayView(after).first(kNewSize)),
             platform::SaveOutcome::Saved);
}

void TestFileSystems::killedDuringSave_startUpFindsOldContentWhole_data()
{
    QTest::addColumn<QString>("fs");
    QTest::addColumn<bool>("hardLinked");
    for (const auto& [name, fs] : {std::pair{"the local disk", u"local"_s},
                                   {"FAT", u"fat"_s},
                                   {"exFAT", u"exfat"_s},
                                   {"NTFS", u"ntfs"_s}}) {
        QTest::addRow("%s, replaced", name) << fs << false;
        QTest::addRow("%s, in place", name) << fs << true;
    }
}

void TestFileSystems::killedDuringSave_startUpFindsOldContentWhole()
{
    // Killed halfway through writing the new content into the file (in place: once its journal
    // is whole); a temporary file with a name (where the file system has no unnamed ones) is
    // left by the crash and goes at the next start.
#ifndef Q_OS_UNIX
    QSKIP("a crash at a chosen point is made by interposing write(), on Unix");
#else
    QFETCH(QString, fs);
    QFETCH(bool, hardLinked);
    const QString dir = folder();
    if (dir.isEmpty())
        return;
    const QString file = dir + u"/CONF.INI"_s;
    const QByteArray before = testsupport::Pattern(kOldSize, 'o');
    QVERIFY(WriteBytes(file, before));
    if (hardLinked && !testsupport::MakeHardLink(file, dir + u"/CONF.INI.copy"_s))
        QSKIP("this file system has no hard links");
    const qint64 journal =
        hardLinked ? 2 * testsupport::kJournalHeaderSize + kOldSize + kNewSize : 0;
    QVERIFY(testsupport::CrashSave(file, journal + kNewSize / 2, 0));
    QStringList expected{u"CONF.INI"_s};
    if (hardLinked)
        expected.append(u"CONF.INI.copy"_s);
    // What the crash left: in place, the journal; else a temporary file with a name where the
    // file system has no unnamed ones (the local disk has them).
    const qsizetype left = testsupport::Entries(dir).size() - expected.size();
    QCOMPARE(left, hardLinked || fs != u"local"_s ? 1 : 0);
    platform::FinishInterruptedSaves(dir, {u"CONF.INI"_s});
    QCOMPARE(ReadBytes(file), before);
    QCOMPARE(testsupport::Entries(dir), expected);
#endif
}

void TestFileSystems::namesLikeOurs_areLeftAloneAndNeverStopASave()
{
    // A folder named like a journal of CONF.INI, another program's stale journal and a user's
    // file named like a temporary one, where a stick shared with others or a sync tool left them.
    const QString dir = folder();
    if (dir.isEmpty())
        return;
    const QString file = dir + u"/CONF.INI"_s;
    QVERIFY(WriteBytes(file, "[APP]\r\nEDATE=2005/01\r\n"));
    const QStringList planted{u".CONF.INI.yomibako-0123456789abcdef.journal"_s,
                              u".CONF.INI.yomibako-fedcba9876543210.journal"_s,
                              u".CONF.INI.yomibako-notes.tmp"_s};
    QVERIFY(QDir().mkdir(dir + u'/' + planted[0]));
    QVERIFY(WriteBytes(dir + u'/' + planted[1], "YOMIBAKO JOURNAL and nothing else"));
    QVERIFY(WriteBytes(dir + u'/' + planted[2], "my notes"));
    for (const QString& month : {u"2006/02"_s, u"2007/03"_s}) {
        platform::FinishInterruptedSaves(dir, {u"CONF.INI"_s});
        QVERIFY(settings::WriteProfileString(file, u"APP", u"EDATE", month));
        QCOMPARE(settings::ReadProfileString(file, u"APP", u"EDATE"), month);
    }
    QCOMPARE(ReadBytes(dir + u'/' + planted[1]), QByteArray("YOMIBAKO JOURNAL and nothing else"));
    QCOMPARE(ReadBytes(dir + u'/' + planted[2]), QByteArray("my notes"));
    QCOMPARE(testsupport::Entries(dir),
             (QStringList{planted[0], planted[1], planted[2], u"CONF.INI"_s}));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (const int crashed = testsupport::CrashSaveMain(argc, argv, kNewSize); crashed >= 0)
        return crashed;
    TestFileSystems test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_file_systems.moc"
