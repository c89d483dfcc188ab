// In a folder that other users may write into (sticky and writable by all, like /tmp: a stick or
// a share that several accounts use), the program keeps the system's own guard where it follows
// links itself: a link that belongs neither to its user nor to the folder's owner is not
// followed, and another user's file is not rewritten. Nothing outside the folder is read into a
// playlist or written, and the cause says why. The settings' save lock of another user says
// whose it is.
#include "platform/file_io.h"
#include "platform/save_lock.h"
#include "playlist/playlist.h"
#include "settings/modini.h"
#include "ui/causes.h"

#include "../support/files.h"
#include "../support/folder_test_case.h"
#include "../support/processes.h"

#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace yomibako;
using namespace Qt::StringLiterals;
using testsupport::Entries;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
using Kind = platform::FileFailure::Kind;

namespace {

constexpr unsigned kNobody = 65534;
constexpr unsigned kSecondUser = 1; // daemon, a second account every Debian system has

const QDate kToday(2026, 12, 13);
const QString kLabel = u"2026年12月のこころ"_s;
const QByteArray kConf = "[APP]\r\nPLAYERPATH=/usr/bin/vlc\r\nEDATE=2026/01\r\n";
const QByteArray kSecret = "-----BEGIN PRIVATE KEY-----\n";

#ifdef Q_OS_UNIX
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool Own(const QString& path, unsigned uid)
{
    return lchown(Native(path).constData(), uid, uid) == 0;
}

// A link that the user `uid` made.
bool PlantLink(const QString& target, const QString& link, unsigned uid)
{
    return symlink(Native(target).constData(), Native(link).constData()) == 0 && Own(link, uid);
}
#endif

// Builds the month's playlist in the folder: its failure, none when it was written.
platform::FileFailure Get(const QString& folder)
{
    try {
        playlist::BuildMonthly(folder, kToday, kLabel);
    } catch (const playlist::FileError& e) {
        return e.failure();
    }
    return {};
}

platform::FileFailure SaveSettings(const QString& folder)
{
    platform::FileFailure failure;
    settings::ModINI::WriteIniValues(u"APP"_s, {{u"EDATE"_s, u"2026/12"_s}}, folder, &failure);
    return failure;
}

} // namespace

class TestSharedFolder : public testsupport::FolderTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void plantedLink_isNotFollowed_data();
    void plantedLink_isNotFollowed();
    void linksOfTheUserOrTheFolderOwner_areFollowed_data();
    void linksOfTheUserOrTheFolderOwner_areFollowed();
    void anotherUsersFile_isNotRewritten();
    void secondUser_isGuardedTheSame();
    void settingsLock_ofAnotherUser_saysWhoseAndNeverWedges_data();
    void settingsLock_ofAnotherUser_saysWhoseAndNeverWedges();

private:
    // Makes the shared folder (mode 1777, root's) with the templates and CONF.INI, and a folder
    // of root's that no one else may enter, holding a secret. False when the test is to end
    // there (skipped, or failed).
    bool prepare();
    void setUp();

    QString m_shared;
    QString m_private;
    bool m_ready = false;
};

bool TestSharedFolder::prepare()
{
    m_ready = false;
    setUp();
    return m_ready;
}

void TestSharedFolder::setUp()
{
#ifndef Q_OS_UNIX
    QSKIP("sticky folders and other users are Unix matters: Windows keeps users apart by each "
          "file's security, and a link there needs a privilege");
#else
    if (geteuid() != 0)
        QSKIP("a second user who plants files needs root");
    QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    m_shared = path(u"shared"_s);
    m_private = path(u"private"_s);
    QVERIFY(QDir().mkdir(m_shared) && QDir().mkdir(m_private));
    QCOMPARE(chmod(Native(m_shared).constData(), 01777), 0);
    QCOMPARE(chmod(Native(m_private).constData(), 0700), 0);
    QVERIFY(WriteBytes(m_private + u"/id_ed25519"_s, kSecret));
    QCOMPARE(chmod(Native(m_private + u"/id_ed25519"_s).constData(), 0600), 0);
    QVERIFY(WriteBytes(m_shared + u"/asx.tpl"_s, "<ASX>\r\n{$ENTRY$}</ASX>"));
    QVERIFY(WriteBytes(m_shared + u"/entry.tpl"_s, "<ENTRY>{$DATE$}</ENTRY>"));
    QVERIFY(WriteBytes(m_shared + u"/CONF.INI"_s, kConf));
    m_ready = true;
#endif
}

void TestSharedFolder::plantedLink_isNotFollowed_data()
{
    QTest::addColumn<QString>("name");   // what nobody plants in the shared folder
    QTest::addColumn<QString>("target"); // where it points: "secret", "new", "chain"
    QTest::addColumn<QString>("action"); // "get", "save", "start"
    QTest::addColumn<QString>("cause");
    // clang-format off
    QTest::newRow("202612.asx to a root-only file, Get!!") << u"202612.asx"_s << u"secret"_s << u"get"_s << u"202612.asx はほかのユーザーが置いたリンクなので使いません。"_s;
    QTest::newRow("202612.asx to a new name in a root-only folder, Get!!") << u"202612.asx"_s << u"new"_s << u"get"_s << u"202612.asx はほかのユーザーが置いたリンクなので使いません。"_s;
    QTest::newRow("entry.tpl to root's private key, Get!!") << u"entry.tpl"_s << u"secret"_s << u"get"_s << u"entry.tpl はほかのユーザーが置いたリンクなので使いません。"_s;
    QTest::newRow("CONF.INI to a root-only file, 設定 saved") << u"CONF.INI"_s << u"secret"_s << u"save"_s << u"CONF.INI はほかのユーザーが置いたリンクなので使いません。"_s;
    QTest::newRow("CONF.INI to a root-only file, the start") << u"CONF.INI"_s << u"secret"_s << u"start"_s << u"CONF.INI はほかのユーザーが置いたリンクなので使いません。"_s;
    QTest::newRow("the user's own link to another user's link") << u"202612.asx"_s << u"chain"_s << u"get"_s << u"202612.asx はほかのユーザーが置いたリンクなので使いません。"_s;
    // clang-format on
}

void TestSharedFolder::plantedLink_isNotFollowed()
{
    if (!prepare())
        return;
#ifdef Q_OS_UNIX
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(QString, action);
    QFETCH(QString, cause);
    const QString planted = m_shared + u'/' + name;
    QFile::remove(planted);
    const QString secret = m_private + u"/id_ed25519"_s;
    const QString aim = target == u"new"_s ? m_private + u"/new.asx"_s : secret;
    if (target == u"chain"_s) {
        // Root's own link (followed) to one that nobody planted (not).
        QVERIFY(PlantLink(secret, m_shared + u"/.hop"_s, kNobody));
        QVERIFY(PlantLink(m_shared + u"/.hop"_s, planted, 0));
    } else {
        QVERIFY(PlantLink(aim, planted, kNobody));
    }
    const QStringList before = Entries(m_shared);

    platform::FileFailure failure;
    if (action == u"get"_s) {
        failure = Get(m_shared);
    } else if (action == u"save"_s) {
        failure = SaveSettings(m_shared);
    } else {
        settings::ModINI::FinishInterruptedSaves(m_shared);
        QList<std::optional<QString>> values;
        QVERIFY(
            !settings::ModINI::ReadIniValues(u"APP"_s, {u"EDATE"_s}, values, m_shared, &failure));
    }
    QCOMPARE(failure.kind, Kind::ForeignLink);
    QCOMPARE(failure.owner, u"nobody"_s);
    QCOMPARE(ui::Cause(failure), cause);
    // Nothing outside was written or made, nothing of it read into the folder.
    QCOMPARE(ReadBytes(secret), kSecret);
    QCOMPARE(Entries(m_private), QStringList{u"id_ed25519"_s});
    QCOMPARE(Entries(m_shared), before);
#endif
}

void TestSharedFolder::linksOfTheUserOrTheFolderOwner_areFollowed_data()
{
    QTest::addColumn<unsigned>("linkOwner");
    QTest::addColumn<unsigned>("folderOwner");
    QTest::addColumn<int>("folderMode");
    QTest::newRow("the user's own link") << 0u << 0u << 01777;
    QTest::newRow("a link of the folder's owner") << kNobody << kNobody << 01777;
    QTest::newRow("another user's link where only the owner writes") << kNobody << 0u << 0755;
    QTest::newRow("another user's link in a folder without the sticky bit")
        << kNobody << 0u << 0777;
}

void TestSharedFolder::linksOfTheUserOrTheFolderOwner_areFollowed()
{
    if (!prepare())
        return;
#ifdef Q_OS_UNIX
    QFETCH(unsigned, linkOwner);
    QFETCH(unsigned, folderOwner);
    QFETCH(int, folderMode);
    QCOMPARE(chown(Native(m_shared).constData(), folderOwner, folderOwner), 0);
    QCOMPARE(chmod(Native(m_shared).constData(), mode_t(folderMode)), 0);
    const QString library = path(u"library"_s);
    QVERIFY(QDir().mkdir(library));
    QVERIFY(PlantLink(library + u"/december.asx"_s, m_shared + u"/202612.asx"_s, linkOwner));
    QVERIFY(PlantLink(library + u"/settings.ini"_s, m_shared + u"/CONF.INI.link"_s, linkOwner));
    QCOMPARE(Get(m_shared).kind, Kind::None);
    QVERIFY(ReadBytes(library + u"/december.asx"_s).contains("<ENTRY>20261201</ENTRY>"));
    QVERIFY(testsupport::IsLink(m_shared + u"/202612.asx"_s));
#endif
}

void TestSharedFolder::anotherUsersFile_isNotRewritten()
{
    // nobody's own 202612.asx in root's shared folder: root's Get!! leaves it as it is. In
    // nobody's own shared folder, it is theirs to share: rewritten.
    if (!prepare())
        return;
#ifdef Q_OS_UNIX
    const QString asx = m_shared + u"/202612.asx"_s;
    QVERIFY(WriteBytes(asx, "nobody's"));
    QVERIFY(Own(asx, kNobody));
    const platform::FileFailure failure = Get(m_shared);
    QCOMPARE(failure.kind, Kind::ForeignFile);
    QCOMPARE(ui::Cause(failure), u"202612.asx はほかのユーザーのファイルなので書き換えません。"_s);
    QCOMPARE(ReadBytes(asx), QByteArray("nobody's"));
    QVERIFY(Own(m_shared, kNobody));
    QCOMPARE(Get(m_shared).kind, Kind::None);
    QVERIFY(ReadBytes(asx).contains("<ENTRY>20261201</ENTRY>"));
#endif
}

void TestSharedFolder::secondUser_isGuardedTheSame()
{
    // The same link aimed at a private file of a second user, who presses Get!!.
    if (!prepare())
        return;
#ifdef Q_OS_UNIX
    const QString home = path(u"home"_s);
    QVERIFY(QDir().mkdir(home));
    QVERIFY(WriteBytes(home + u"/notes.txt"_s, "my notes"));
    QCOMPARE(chmod(Native(home).constData(), 0700), 0);
    QVERIFY(Own(home, kSecondUser) && Own(home + u"/notes.txt"_s, kSecondUser));
    QVERIFY(PlantLink(home + u"/notes.txt"_s, m_shared + u"/202612.asx"_s, kNobody));
    QCOMPARE(testsupport::RunAsUser(kSecondUser, {u"--get"_s, m_shared}, folder()),
             10 + int(Kind::ForeignLink));
    QCOMPARE(ReadBytes(home + u"/notes.txt"_s), QByteArray("my notes"));
#endif
}

void TestSharedFolder::settingsLock_ofAnotherUser_saysWhoseAndNeverWedges_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<unsigned>("saver");
    QTest::addColumn<QString>("cause"); // empty: saved
    // clang-format off
    QTest::newRow("another user's live lock") << u"live"_s << 0u << u"ほかのユーザー（nobody）の Yomibako が CONF.INI を保存しています。"_s;
    QTest::newRow("another user's lock left by a crash, for root") << u"left"_s << 0u << u""_s;
    QTest::newRow("another user's lock left by a crash, for a second user") << u"left"_s << kSecondUser << u"ほかのユーザー（nobody）の保存が残した CONF.INI.yomibako-lock を取り除けないため、CONF.INI を保存できません。"_s;
    QTest::newRow("a link under the lock's name to a regular file") << u"link"_s << 0u << u"CONF.INI.yomibako-lock はほかのユーザー（nobody）が置いたリンクなので、CONF.INI を保存できません。"_s;
    QTest::newRow("a folder under the lock's name") << u"folder"_s << 0u << u"CONF.INI.yomibako-lock はふつうのファイルではないので、CONF.INI を保存できません。"_s;
    // clang-format on
}

void TestSharedFolder::settingsLock_ofAnotherUser_saysWhoseAndNeverWedges()
{
    if (!prepare())
        return;
#ifdef Q_OS_UNIX
    QFETCH(QString, planted);
    QFETCH(unsigned, saver);
    QFETCH(QString, cause);
    const QString conf = m_shared + u"/CONF.INI"_s;
    const QString lock = conf + u".yomibako-lock"_s;
    QVERIFY(Own(conf, saver));
    QProcess holder;
    if (planted == u"live"_s) {
        // nobody's program saving CONF.INI: it holds the lock, stopped there.
        const QString copy = folder() + u"/test-program"_s;
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        holder.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                    copy, u"--hold-lock"_s, conf});
        QVERIFY(holder.waitForStarted(60000));
        QByteArray said;
        while (!said.contains("held") && holder.waitForReadyRead(60000))
            said += holder.readAllStandardOutput();
        QVERIFY2(said.contains("held"), said.constData());
    } else if (planted == u"left"_s) {
        QVERIFY(WriteBytes(lock, "1\nYomibako\nelsewhere\n"));
        QVERIFY(Own(lock, kNobody));
    } else if (planted == u"link"_s) {
        QVERIFY(WriteBytes(path(u"target"_s), "a regular file"));
        QVERIFY(PlantLink(path(u"target"_s), lock, kNobody));
    } else {
        QVERIFY(QDir().mkdir(lock));
    }
    QString said;
    if (saver == 0) {
        const platform::FileFailure failure = SaveSettings(m_shared);
        said = failure.failed() ? ui::Cause(failure) : QString();
    } else {
        QByteArray printed;
        const int result =
            testsupport::RunAsUser(saver, {u"--save"_s, m_shared}, folder(), &printed);
        said = QString::fromUtf8(printed.split('\n').value(printed.count('\n') - 1));
        QCOMPARE(result == 0, said.isEmpty());
    }
    holder.kill();
    holder.waitForFinished(60000);
    QCOMPARE(said, cause);
    QCOMPARE(ReadBytes(conf),
             cause.isEmpty() ? QByteArray(kConf).replace("2026/01", "2026/12") : kConf);
    if (planted == u"link"_s)
        QCOMPARE(ReadBytes(path(u"target"_s)), QByteArray("a regular file"));
    // Nothing wedges for good: once the holder is gone, a save goes through.
    if (planted == u"live"_s) {
        QCOMPARE(SaveSettings(m_shared).kind, Kind::None);
        QVERIFY(!QFileInfo::exists(lock));
    }
#endif
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Run as another user: Get!! in the folder (0, or 10 and the failure's kind).
    if (argc == 3 && qstrcmp(argv[1], "--get") == 0) {
        const platform::FileFailure failure = Get(QString::fromLocal8Bit(argv[2]));
        return failure.failed() ? 10 + int(failure.kind) : 0;
    }
    // Run as another user: 設定 saved in the folder (0, or 1 and the cause on the last line).
    if (argc == 3 && qstrcmp(argv[1], "--save") == 0) {
        const platform::FileFailure failure = SaveSettings(QString::fromLocal8Bit(argv[2]));
        std::printf("\n%s\n", ui::Cause(failure).toUtf8().constData());
        return failure.failed() ? 1 : 0;
    }
    // Another user's program in the middle of saving CONF.INI: its lock held until it is killed.
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        platform::SaveLock lock(QString::fromLocal8Bit(argv[2]));
        if (lock.take(platform::LockDeadline(nullptr)) != platform::SaveLock::Turn::Taken)
            return 1;
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        for (;;)
            QThread::sleep(60);
    }
    TestSharedFolder test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shared_folder.moc"
