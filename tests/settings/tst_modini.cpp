/*
 * Tests for ModINI's reading and writing of keys in CONF.INI inside an application folder. They
 * cover round trips, how a Windows-made file is read and rewritten, empty results for missing or
 * damaged files, refused values, and unwritable folders, stale locks and full disks. A final test
 * checks that two processes saving at once never leave a mixed pair of values. FolderTestCase
 * supplies folder() and path() for a scratch folder. The program's own main doubles as a helper:
 * given --exit, --write-ini or --save-loop, it does that one job and exits instead of running the
 * tests. Tests reach it as another user or as parallel savers. WriteIni is expected to return 1 on
 * success and 0 on refusal or failure.
 */
#include "settings/modini.h"
#include "settings/profile_file.h"

#include "../support/faults.h"
#include "../support/files.h"
#include "../support/folder_test_case.h"
#include "../support/processes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace yomibako;
using namespace Qt::StringLiterals;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {
// The section name that every test reads and writes.
const QString kApp = u"APP"_s;
}

class TestModIni : public testsupport::FolderTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void appFolder_appendsSeparatorOnlyWhenMissing();
    void appFolder_isTheProgramsFolder();
    void write_readsBackUnchanged_data();
    void write_readsBackUnchanged();
    void windowsFile_readsEveryValue_data();
    void windowsFile_readsEveryValue();
    void windowsFile_writeChangesOnlyThatValue_data();
    void windowsFile_writeChangesOnlyThatValue();
    void missingOrSpoiltFile_readsEmpty_data();
    void missingOrSpoiltFile_readsEmpty();
    void write_createsFileThenJoinsSection();
    void write_refusedValuesLeaveFileUnchanged();
    void write_unwritableFolder_isRefusedAndFileStaysWhole();
    void write_staleLockThatCannotBeRemoved_failsAtOnce();
    void write_fullDiskKeepsFileWhole();
    void twoProcessesSaving_fileAlwaysHoldsOneSavesPair();

private:
    // The settings file that ModINI keeps in the scratch folder.
    QString conf() const { return path(u"CONF.INI"_s); }
};

// A root such as "/" already ends in a separator, so nothing is added and it is not doubled.
void TestModIni::appFolder_appendsSeparatorOnlyWhenMissing()
{
    const QString sep = QDir::separator();
    QCOMPARE(settings::ModINI::AppFolder(u"tools"_s), u"tools"_s + sep);
    QCOMPARE(settings::ModINI::AppFolder(u"tools"_s + sep), u"tools"_s + sep);
    QCOMPARE(settings::ModINI::AppFolder(sep), sep); // a root keeps its one separator
}

// Without a folder argument, the result is the running program's folder in native separators, with
// one separator added.
void TestModIni::appFolder_isTheProgramsFolder()
{
    QCOMPARE(settings::ModINI::AppFolder(),
             QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator());
}

// The 300-character and 150-character rows check that long values, including double-byte ones,
// come back without truncation.
void TestModIni::write_readsBackUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("Japanese player path") << u"C:\\Program Files\\表示ソフト\\プレーヤー.exe"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("300 characters, read back whole") << QString(300, u'x');
    QTest::newRow("150 double-byte characters") << QString(150, u'表');
    QTest::newRow("blanks inside") << u"/opt/my player/bin/play it"_s;
    QTest::newRow("shell characters") << u"/opt/a;b/$(x) 'q' \"r\".sh"_s;
}

// Writing a second key afterwards must not disturb the first one's value.
void TestModIni::write_readsBackUnchanged()
{
    QFETCH(QString, value);
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"PLAYERPATH"_s, value, folder()), 1);
    QCOMPARE(settings::ModINI::ReadIni(kApp, u"PLAYERPATH"_s, folder()), value);
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"EDATE"_s, u"2005/01"_s, folder()), 1);
    QCOMPARE(settings::ModINI::ReadIni(kApp, u"PLAYERPATH"_s, folder()), value);
}

// The rows read a file made on Windows. Its "edate = 2005/01" line shows that key matching ignores
// letter case and that blanks around "=" are dropped. A quoted value comes back without its
// quotes. A section name appearing inside a comment does not open a section, so that lookup reads
// empty.
void TestModIni::windowsFile_readsEveryValue_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // clang-format off
    QTest::newRow("start month, blanks around") << "APP" << "EDATE" << "2005/01";
    QTest::newRow("quoted Japanese path") << "APP" << "PLAYERPATH" << u"C:\\Program Files\\表示\\player.exe"_s;
    QTest::newRow("section before") << "Other" << "EDATE" << "1999/01";
    QTest::newRow("section after") << "LAST" << "PLAYERPATH" << "nothing";
    QTest::newRow("comment is no section") << "Yomibako" << "EDATE" << "";
    // clang-format on
}

void TestModIni::windowsFile_readsEveryValue()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QVERIFY(QFile::copy(testsupport::DataPath(u"windows-conf.ini"_s), conf()));
    QTEST(settings::ModINI::ReadIni(section, key, folder()), "value");
}

void TestModIni::windowsFile_writeChangesOnlyThatValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("oldText");
    QTest::addColumn<QByteArray>("newText");
    // clang-format off
    QTest::newRow("start month") << "EDATE" << "2006/02" << QByteArray("edate = 2005/01") << QByteArray("edate = 2006/02");
    QTest::newRow("quoted path") << "PLAYERPATH" << "D:\\p.exe" << QByteArray("PLAYERPATH=\"C:\\Program Files\\\x95\x5c\x8e\xa6\\player.exe\"") << QByteArray("PLAYERPATH=D:\\p.exe");
    // clang-format on
}

// Builds the expected file by replacing exactly one substring in the original bytes, so every
// other byte, line end and comment must survive. The first row keeps the lower-case key and the
// blanks and changes only the value. The second row rewrites the quoted value unquoted.
void TestModIni::windowsFile_writeChangesOnlyThatValue()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, oldText);
    QFETCH(QByteArray, newText);
    const QByteArray before = ReadBytes(testsupport::DataPath(u"windows-conf.ini"_s));
    QVERIFY(WriteBytes(conf(), before));
    QVERIFY(before.contains(oldText));

    QCOMPARE(settings::ModINI::WriteIni(kApp, key, value, folder()), 1);
    QCOMPARE(ReadBytes(conf()), QByteArray(before).replace(oldText, newText));
    QCOMPARE(settings::ModINI::ReadIni(kApp, key, folder()), value);
}

// A fixed-seed linear congruential sequence fills the random row, taking the top 8 bits of each
// step, so the bytes are the same on every run.
void TestModIni::missingOrSpoiltFile_readsEmpty_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("present");
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("section without the key") << QByteArray("[APP]\r\nOTHER=1\r\n") << true;
    QTest::newRow("key with nothing after =") << QByteArray("[APP]\r\nEDATE=\r\n") << true;
    QByteArray random(4096, '\0');
    quint32 x = 12345;
    for (char& c : random)
        c = char((x = x * 1103515245u + 12345u) >> 24);
    QTest::newRow("random bytes") << random << true;
    QTest::newRow("NULs") << QByteArray(4096, '\0') << true;
}

// For the "no file" row nothing is written, so ReadIni runs against a missing CONF.INI.
void TestModIni::missingOrSpoiltFile_readsEmpty()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, present);
    if (present)
        QVERIFY(WriteBytes(conf(), bytes));
    QCOMPARE(settings::ModINI::ReadIni(kApp, u"EDATE"_s, folder()), QString());
    QCOMPARE(settings::ModINI::ReadIni(kApp, u"PLAYERPATH"_s, folder()), QString());
}

// The first write creates the file with a section header and CR LF lines. The second adds its key
// inside the existing section. The third replaces EDATE in place, keeping the key order. The
// listing at the end shows no lock or temporary file is left behind.
void TestModIni::write_createsFileThenJoinsSection()
{
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"EDATE"_s, u"2005/01"_s, folder()), 1);
    QCOMPARE(ReadBytes(conf()), QByteArray("[APP]\r\nEDATE=2005/01\r\n"));
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"PLAYERPATH"_s, u"C:\\p.exe"_s, folder()), 1);
    QCOMPARE(ReadBytes(conf()), QByteArray("[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=C:\\p.exe\r\n"));
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"EDATE"_s, u"2006/1"_s, folder()), 1);
    QCOMPARE(ReadBytes(conf()), QByteArray("[APP]\r\nEDATE=2006/1\r\nPLAYERPATH=C:\\p.exe\r\n"));
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
}

void TestModIni::write_refusedValuesLeaveFileUnchanged()
{
    QVERIFY(QFile::copy(testsupport::DataPath(u"windows-conf.ini"_s), conf()));
    const QByteArray before = ReadBytes(conf());
    // A player path pasted with its line break would otherwise write a key of its own.
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"PLAYERPATH"_s, u"C:\\p.exe\r\nEDATE=1900/01"_s,
                                        folder()),
             0);
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"PLAYERPATH"_s, u"C:\\p.exe\n"_s, folder()), 0);
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"ED=ATE"_s, u"x"_s, folder()), 0);
    QCOMPARE(settings::ModINI::WriteIni(u"AP]P"_s, u"EDATE"_s, u"x"_s, folder()), 0);
    QCOMPARE(ReadBytes(conf()), before);
}

void TestModIni::write_unwritableFolder_isRefusedAndFileStaysWhole()
{
    // A file that anyone may write, in a folder that only root may: the file cannot be
    // replaced, and no copy of its old content can stand beside it while it would be rewritten
    // in place, so it is not touched at all.
#ifdef Q_OS_UNIX
    const QString app = path(u"app"_s);
    // The scratch folder is opened to others so that a helper run as another user can reach app
    // inside it.
    QVERIFY(QDir().mkdir(app));
    const QByteArray before = "[APP]\r\nEDATE=2005/01\r\n";
    QVERIFY(WriteBytes(app + u"/CONF.INI"_s, before));
    QVERIFY(QFile::setPermissions(app + u"/CONF.INI"_s, QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ReadOther | QFile::WriteOther));
    QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    const auto readOnlyFolder = [&] {
        return QFile::setPermissions(app, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther);
    };
    // Root ignores folder permissions, so under root the write is made by a helper process run as
    // another user. Otherwise the write is made in this process directly.
    const auto writeAsUser = [&](const QString& appFolder) {
        if (geteuid() == 0)
            return testsupport::RunAsNobody({u"--write-ini"_s, appFolder, u"2010/10"_s}, folder());
        return settings::ModINI::WriteIni(kApp, u"EDATE"_s, u"2010/10"_s, appFolder);
    };
    QVERIFY(readOnlyFolder());
    const int existing = writeAsUser(app);
    // Write permission is restored before the checks, because a failing QCOMPARE returns at once
    // and would otherwise leave the folder unwritable.
    QVERIFY(QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(existing, 0);
    QCOMPARE(ReadBytes(app + u"/CONF.INI"_s), before);
    QCOMPARE(testsupport::Entries(app), QStringList{u"CONF.INI"_s});

    // A new file needs the folder too.
    QVERIFY(QFile::remove(app + u"/CONF.INI"_s));
    QVERIFY(readOnlyFolder());
    const int created = writeAsUser(app);
    QVERIFY(QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(created, 0);
    QVERIFY(testsupport::Entries(app).isEmpty());
#else
    QSKIP("folder permissions are tested on Unix");
#endif
}

void TestModIni::write_staleLockThatCannotBeRemoved_failsAtOnce()
{
    // A shared folder with the sticky bit, as /tmp is: the lock that root's program left when
    // it died cannot be removed by anyone else. Such a lock never goes away by waiting: the
    // save fails at once, and the file stays as it was.
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("needs root to leave a lock that another user cannot remove");
    // Mode 01777 lets everyone create files here but lets only a file's owner remove it.
    const QString app = path(u"shared"_s);
    QVERIFY(QDir().mkdir(app));
    QCOMPARE(chmod(QFile::encodeName(app).constData(), 01777), 0);
    QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    const QString conf = app + u"/CONF.INI"_s;
    const QByteArray before = "[APP]\r\nEDATE=2005/01\r\n";
    QVERIFY(WriteBytes(conf, before));
    QCOMPARE(chown(QFile::encodeName(conf).constData(), 65534, 65534), 0);
    // The lock is taken from a helper started with --exit, which returns at once, so the process
    // the lock names is gone.
    const QByteArray lock = testsupport::LockOfAProgramThatIsGone(u"--exit"_s);
    QVERIFY(!lock.isEmpty());
    QVERIFY(WriteBytes(conf + u".yomibako-lock"_s, lock));
    // The helper, not being root, can neither remove root's lock nor take over the file, so the
    // save returns 0 without waiting.
    QCOMPARE(testsupport::RunAsNobody({u"--write-ini"_s, app, u"2010/10"_s}, folder()), 0);
    QCOMPARE(ReadBytes(conf), before);
    QCOMPARE(testsupport::Entries(app), (QStringList{u"CONF.INI"_s, u"CONF.INI.yomibako-lock"_s}));
    // Whoever may remove it takes it over (a file of one's own: another user's in a shared
    // folder is never rewritten).
    QCOMPARE(chown(QFile::encodeName(conf).constData(), 0, 0), 0);
    // Once root owns the file, root's own save replaces the stale lock and succeeds. The lock file
    // then disappears from the listing.
    QCOMPARE(settings::ModINI::WriteIni(kApp, u"EDATE"_s, u"2010/10"_s, app), 1);
    QCOMPARE(testsupport::Entries(app), QStringList{u"CONF.INI"_s});
#else
    QSKIP("folder permissions are tested on Unix");
#endif
}

void TestModIni::write_fullDiskKeepsFileWhole()
{
#ifdef Q_OS_UNIX
    // The file is over 3000 bytes, so rewriting it in full must cross the 2048-byte limit.
    const QByteArray before =
        "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=" + QByteArray(3000, 'p') + "\r\n";
    QVERIFY(testsupport::WriteBytes(conf(), before));
    int result = -1;
    {
        testsupport::faults::FileSizeLimit fullDisk(2048);
        QVERIFY(fullDisk.active());
        result = settings::ModINI::WriteIni(kApp, u"EDATE"_s, u"2006/02"_s, folder());
    }
    QCOMPARE(result, 0);
    QCOMPARE(ReadBytes(conf()), before);
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
#else
    QSKIP("file size limits are a Unix facility");
#endif
}

void TestModIni::twoProcessesSaving_fileAlwaysHoldsOneSavesPair()
{
    // The starting pair already satisfies the check PLAYERPATH == "/p/" + EDATE, so reads made
    // before the first save also pass.
    QVERIFY(testsupport::WriteBytes(conf(), "[APP]\r\nPLAYERPATH=/p/start/0\r\nEDATE=start/0\r\n"));
    QProcess first, second;
    const QString self = QCoreApplication::applicationFilePath();
    // Each helper saves 500 times, tagging its values with A or B and the round number.
    first.start(self, {u"--save-loop"_s, folder(), u"A"_s, u"500"_s});
    second.start(self, {u"--save-loop"_s, folder(), u"B"_s, u"500"_s});
    QVERIFY(first.waitForStarted() && second.waitForStarted());
    // What a reader finds at any moment is one save's pair: both values name the same saver and
    // the same round.
    int reads = 0;
    while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
        // Read as the program reads them: both from one read.
        QList<std::optional<QString>> values;
        platform::FileFailure failure;
        QVERIFY2(settings::ReadProfileValues(conf(), kApp, {u"PLAYERPATH"_s, u"EDATE"_s}, values,
                                             &failure),
                 qPrintable(failure.describe()));
        const QString player = values.value(0).value_or(QString());
        const QString month = values.value(1).value_or(QString());
        QVERIFY2(player == u"/p/"_s + month, qPrintable(player + u" "_s + month));
        ++reads;
        // With no event loop running, these zero-wait calls are what let state() notice that a
        // helper has ended.
        first.waitForFinished(0);
        second.waitForFinished(0);
    }
    // Each saver tells on its error output why a save failed.
    QVERIFY2(first.exitCode() == 0, first.readAllStandardError().constData());
    QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
    QVERIFY(reads > 0);
    // After both helpers finish, the last save's pair must still match, and no lock or temporary
    // file may remain.
    QCOMPARE(settings::ModINI::ReadIni(kApp, u"PLAYERPATH"_s, folder()),
             u"/p/"_s + settings::ModINI::ReadIni(kApp, u"EDATE"_s, folder()));
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
}

int main(int argc, char* argv[])
{
    // The application object is created before the argument checks, so helper modes and tests
    // alike run under it.
    QCoreApplication app(argc, argv);
    // Started again as another user by write_unwritableFolder_isRefusedAndFileStaysWhole: one
    // write, its result as the exit code.
    if (argc == 2 && qstrcmp(argv[1], "--exit") == 0)
        return 0;
    // The folder comes as the first argument and the month as the second. WriteIni's 1 or 0
    // becomes the exit code that RunAsNobody reports.
    if (argc == 4 && qstrcmp(argv[1], "--write-ini") == 0)
        return settings::ModINI::WriteIni(kApp, u"EDATE"_s, QString::fromLocal8Bit(argv[3]),
                                          QString::fromLocal8Bit(argv[2]));
    // Started twice at once by twoProcessesSaving_fileAlwaysHoldsOneSavesPair: saves the pair
    // over and over, as the settings dialog does; the exit code counts the saves that failed.
    if (argc == 5 && qstrcmp(argv[1], "--save-loop") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const QString saver = QString::fromLatin1(argv[3]);
        int failed = 0;
        // atoi on argv[4] gives the number of rounds.
        for (int i = 0, n = atoi(argv[4]); i < n; ++i) {
            // For saver "A" in round 3, the month is "A/3" and the player path "/p/A/3". These are
            // the values the reading test compares.
            const QString month = saver + u'/' + QString::number(i);
            platform::FileFailure failure;
            // Both keys go to one WriteIniValues call, and the reader expects them to change
            // together.
            if (settings::ModINI::WriteIniValues(
                    kApp, {{u"PLAYERPATH"_s, u"/p/"_s + month}, {u"EDATE"_s, month}}, folder,
                    &failure) != platform::SaveOutcome::Saved) {
                ++failed;
                fprintf(stderr, "%s: %s\n", qPrintable(month), qPrintable(failure.describe()));
            }
        }
        // The test requires this exit code to be 0.
        return failed;
    }
    // Only without a helper argument do the tests run. The full argv is passed so that QTest's own
    // options still work.
    TestModIni test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_modini.moc"
