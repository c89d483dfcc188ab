// The recovery after a crash brings back only what the program itself wrote, for the file it
// wrote it for: a journal of its own, hot, beside the very file. Everything else that carries
// such a name is left alone, and is never a reason for a read or a save to fail.
#include "platform/file_io.h"
#include "playlist/playlist.h"
#include "settings/profile_file.h"

#include "../support/crash_save.h"
#include "../support/faults.h"
#include "../support/files.h"
#include "../support/folder_test_case.h"
#include "../support/processes.h"

#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>

#ifdef Q_OS_WIN
#undef WriteProfileString
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace yomibako;
using namespace Qt::StringLiterals;
using testsupport::Entries;
using testsupport::MakeHardLink;
using testsupport::MakeLink;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
namespace faults = testsupport::faults;

namespace {

constexpr qint64 kNewSize = 64 * 1024;

const QByteArray kConf = "[APP]\r\nPLAYERPATH=/usr/bin/vlc\r\nEDATE=2005/01\r\n";

// A name of the form the program gives a journal of the file.
QString JournalNameFor(const QString& name)
{
    return u'.' + name + u".yomibako-0123456789abcdef.journal"_s;
}

// The journals beside the file.
QStringList JournalsOf(const QString& folder, const QString& name)
{
    QStringList journals;
    for (const QString& entry : Entries(folder))
        if (entry.startsWith(u'.' + name + u".yomibako-"_s) && entry.endsWith(u".journal"_s))
            journals.append(folder + u'/' + entry);
    return journals;
}

// The file, a second name of it (so that it is rewritten in place), and a crash halfway through
// a save of it: the file is torn, its journal beside it.
[[maybe_unused]] bool CrashInPlace(const QString& file, const QByteArray& before)
{
    return WriteBytes(file, before) && MakeHardLink(file, file + u".library"_s) &&
           testsupport::CrashWhileWriting(file) && ReadBytes(file) != before &&
           JournalsOf(QFileInfo(file).path(), QFileInfo(file).fileName()).size() == 1;
}

#ifdef Q_OS_UNIX
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// The file's lock, held as a running program holds it while it rewrites the file.
class HeldLock
{
public:
    explicit HeldLock(const QString& file)
        : m_fd(open(Native(file).constData(), O_RDWR | O_CLOEXEC))
    {
        m_held = m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};
#endif

} // namespace

class TestRecovery : public testsupport::FolderTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void journal_isPutBackOnlyWhenItIsOurOwnAndHot_data();
    void journal_isPutBackOnlyWhenItIsOurOwnAndHot();
    void namesLikeOurs_areLeftAloneAndNeverStopASave_data();
    void namesLikeOurs_areLeftAloneAndNeverStopASave();
    void tornFileAfterADoubleFailure_isPutBackBeforeItIsRead();
    void linkToAFileElsewhere_isFinishedWhereTheFileLives();
    void saveUnderWay_isLeftToItsWriter();
    void withoutLocks_nothingIsRewrittenInPlaceAndNoLockWedges();
    void lockWait_endsTwoSecondsAfterTheClick();
    void read_takesWhatTheFileHeldWhenItWasOpened_data();
    void read_takesWhatTheFileHeldWhenItWasOpened();
};

void TestRecovery::journal_isPutBackOnlyWhenItIsOurOwnAndHot_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("putBack");
    QTest::newRow("its own journal") << u""_s << true;
    QTest::newRow("a byte of the content changed") << u"content"_s << false;
    QTest::newRow("a byte longer") << u"longer"_s << false;
    QTest::newRow("a byte of the header changed") << u"header"_s << false;
    QTest::newRow("another user's") << u"owner"_s << false;
    QTest::newRow("with a second name") << u"hard link"_s << false;
    QTest::newRow("a link to it in its place") << u"link"_s << false;
    QTest::newRow("the file is another one since") << u"other file"_s << false;
    QTest::newRow("the file's lock held by a running program") << u"held"_s << false;
}

void TestRecovery::journal_isPutBackOnlyWhenItIsOurOwnAndHot()
{
#ifndef Q_OS_UNIX
    QSKIP("the journals are changed with Unix' means here");
#else
    QFETCH(QString, change);
    QFETCH(bool, putBack);
    const QString file = path(u"CONF.INI"_s);
    QVERIFY(CrashInPlace(file, kConf));
    const QString journal = JournalsOf(folder(), u"CONF.INI"_s).constFirst();
    const QByteArray journalBytes = ReadBytes(journal);
    if (change == u"content"_s || change == u"header"_s) {
        QByteArray bytes = journalBytes;
        bytes[change == u"content"_s ? bytes.size() - 3 : 40] ^= 1;
        QVERIFY(WriteBytes(journal, bytes));
    } else if (change == u"longer"_s) {
        QVERIFY(WriteBytes(journal, journalBytes + "\n"));
    } else if (change == u"owner"_s) {
        if (geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QCOMPARE(chown(Native(journal).constData(), 65534, 65534), 0);
    } else if (change == u"hard link"_s) {
        QVERIFY(MakeHardLink(journal, path(u"journal copy"_s)));
    } else if (change == u"link"_s) {
        QVERIFY(QFile::rename(journal, path(u"journal elsewhere"_s)));
        QVERIFY(MakeLink(path(u"journal elsewhere"_s), journal));
    } else if (change == u"other file"_s) {
        // The same name, another file: the torn bytes copied into a file of their own.
        const QByteArray torn = ReadBytes(file);
        QVERIFY(QFile::remove(file));
        QVERIFY(WriteBytes(file, torn));
    }
    const QByteArray torn = ReadBytes(file);
    const QStringList before = Entries(folder());
    {
        std::optional<HeldLock> lock;
        if (change == u"held"_s)
            QVERIFY(lock.emplace(file).held());
        const QStringList restored = platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s});
        QCOMPARE(restored, putBack ? QStringList{u"CONF.INI"_s} : QStringList());
        QCOMPARE(ReadBytes(file), putBack ? kConf : torn);
        if (!putBack) {
            // Never removed, never a reason to fail a read.
            QCOMPARE(Entries(folder()), before);
            QCOMPARE(settings::ReadProfileString(file, u"APP", u"EDATE"),
                     settings::ReadProfileString(file + u".library"_s, u"APP", u"EDATE"));
        }
    }
    // Nor a save: the file is written, and a journal that is not ours stays. Once the lock is
    // free, the journal is hot, and the save puts it back first.
    const bool hot = putBack || change == u"held"_s;
    QVERIFY(settings::WriteProfileString(file, u"APP", u"EDATE", u"2006/02"));
    QCOMPARE(settings::ReadProfileString(file, u"APP", u"EDATE"), u"2006/02"_s);
    QCOMPARE(QFileInfo::exists(journal) || testsupport::IsLink(journal), !hot);
    if (hot)
        QCOMPARE(ReadBytes(file + u".library"_s), QByteArray(kConf).replace("2005/01", "2006/02"));
#endif
}

void TestRecovery::namesLikeOurs_areLeftAloneAndNeverStopASave_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to another user's private file")
        << JournalNameFor(u"CONF.INI"_s) << u"private link"_s;
    QTest::newRow("a FIFO") << JournalNameFor(u"CONF.INI"_s) << u"fifo"_s;
    QTest::newRow("a folder") << JournalNameFor(u"CONF.INI"_s) << u"folder"_s;
    QTest::newRow("a dangling link") << JournalNameFor(u"CONF.INI"_s) << u"dangling"_s;
    QTest::newRow("an earlier version's copy") << u".CONF.INI.yomibako-backup"_s << u"old"_s;
    QTest::newRow("a real journal for a missing name")
        << JournalNameFor(u"run-me.sh"_s) << u"journal"_s;
    QTest::newRow("a user's file named like a leftover")
        << u".CONF.INI.yomibako-notes.tmp"_s << u"old"_s;
    QTest::newRow("a template's stale copy") << u".entry.tpl.yomibako-backup"_s << u"old"_s;
}

void TestRecovery::namesLikeOurs_areLeftAloneAndNeverStopASave()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs, links and other users are made with Unix' means here");
#else
    QFETCH(QString, planted);
    QFETCH(QString, kind);
    // Another user's private file outside the folder, which the program's user could read.
    QTemporaryDir other;
    const QString secret = other.filePath(u"id_ed25519"_s);
    QVERIFY(WriteBytes(secret, "PRIVATE KEY"));
    QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
    if (geteuid() == 0)
        QCOMPARE(chown(Native(secret).constData(), 65534, 65534), 0);

    const QString file = path(u"CONF.INI"_s);
    QVERIFY(WriteBytes(file, kConf));
    QVERIFY(MakeHardLink(file, path(u"CONF.INI.library"_s))); // rewritten in place
    QVERIFY(WriteBytes(path(u"entry.tpl"_s), "<Entry>{$DATE$}</Entry>"));
    const QString node = path(planted);
    if (kind == u"private link"_s) {
        QVERIFY(MakeLink(secret, node));
    } else if (kind == u"fifo"_s) {
        QCOMPARE(mkfifo(Native(node).constData(), 0666), 0);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkdir(node));
    } else if (kind == u"dangling"_s) {
        QVERIFY(MakeLink(other.filePath(u"nothing"_s), node));
    } else if (kind == u"old"_s) {
        QVERIFY(WriteBytes(node, "[APP]\r\nEDATE=1999/01\r\n"));
    } else if (kind == u"journal"_s) {
        // A real journal, of another file in another folder, under the missing file's name.
        QTemporaryDir elsewhere;
        QVERIFY(CrashInPlace(elsewhere.filePath(u"run-me.sh"_s), "#!/bin/sh\necho hi\n"));
        QVERIFY(QFile::copy(JournalsOf(elsewhere.path(), u"run-me.sh"_s).constFirst(), node));
        QVERIFY(
            QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QStringList before = Entries(folder());

    QCOMPARE(platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s}), QStringList());
    QCOMPARE(settings::ReadProfileString(file, u"APP", u"EDATE"), u"2005/01"_s);
    const playlist::Template entry = playlist::LoadTemplate(path(u"entry.tpl"_s));
    QCOMPARE(entry.bytes, QByteArray("<Entry>{$DATE$}</Entry>\r\n"));
    QVERIFY(settings::WriteProfileString(file, u"APP", u"EDATE", u"2006/02"));
    QCOMPARE(ReadBytes(path(u"CONF.INI.library"_s)),
             QByteArray("[APP]\r\nPLAYERPATH=/usr/bin/vlc\r\nEDATE=2006/02\r\n"));
    QCOMPARE(platform::SaveFile(path(u"200501.asx"_s), QByteArray("<ASX/>")),
             platform::SaveOutcome::Saved);
    QCOMPARE(platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s}), QStringList());

    // Everything as it was, nothing new but the playlist; nothing read or written elsewhere.
    QStringList expected = before + QStringList{u"200501.asx"_s};
    QStringList now = Entries(folder());
    expected.sort();
    now.sort();
    QCOMPARE(now, expected);
    QVERIFY(!QFileInfo::exists(path(u"run-me.sh"_s)));
    QCOMPARE(ReadBytes(secret), QByteArray("PRIVATE KEY"));
    QVERIFY(!ReadBytes(file).contains("PRIVATE"));
    QCOMPARE(Entries(other.path()), QStringList{u"id_ed25519"_s});
    QVERIFY(QFileInfo::exists(node) || testsupport::IsLink(node));
#endif
}

void TestRecovery::tornFileAfterADoubleFailure_isPutBackBeforeItIsRead()
{
    // The disk fails for good halfway through an in-place save of CONF.INI: the putting back
    // fails too, and the file stays torn with its journal beside it. Once the disk works
    // again, the next read puts the old content back first, and a save builds on that.
    if (!faults::Available())
        QSKIP("write errors are made by interposing write(), on Unix only");
    const QString file = path(u"CONF.INI"_s);
    const QByteArray before = kConf + testsupport::Pattern(200 * 1024, 'o');
    QVERIFY(WriteBytes(file, before));
    QVERIFY(MakeHardLink(file, path(u"CONF.INI.library"_s)));
    // The journal (its header twice and the old content), then a part of the new content.
    faults::FailWritesAfter(2 * 128 + before.size() + 1000);
    const platform::SaveOutcome outcome = settings::WriteProfileStrings(
        file, u"APP", {{u"PLAYERPATH"_s, u"/usr/local/bin/a-much-longer-player-path"_s}});
    faults::FailWritesAfter(-1);
    QCOMPARE(outcome, platform::SaveOutcome::Failed);
    QVERIFY(ReadBytes(file) != before);
    QCOMPARE(JournalsOf(folder(), u"CONF.INI"_s).size(), 1);

    QVERIFY(settings::WriteProfileString(file, u"APP", u"EDATE", u"2006/02"));
    QByteArray expected = before;
    expected.replace("EDATE=2005/01", "EDATE=2006/02");
    QCOMPARE(ReadBytes(file), expected);
    QCOMPARE(Entries(folder()), (QStringList{u"CONF.INI"_s, u"CONF.INI.library"_s}));
}

void TestRecovery::linkToAFileElsewhere_isFinishedWhereTheFileLives()
{
    // CONF.INI is a link to a file in another folder that has a second name there.
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath(u"settings.ini"_s);
    QVERIFY(WriteBytes(real, kConf));
    QVERIFY(MakeHardLink(real, elsewhere.filePath(u"settings.ini.library"_s)));
    if (!MakeLink(real, path(u"CONF.INI"_s)))
        QSKIP("symbolic links cannot be made here");
    QVERIFY(testsupport::CrashWhileWriting(path(u"CONF.INI"_s)));
    QCOMPARE(JournalsOf(elsewhere.path(), u"settings.ini"_s).size(), 1);
    QVERIFY(ReadBytes(real) != kConf);

    QCOMPARE(platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s}),
             QStringList{u"CONF.INI"_s});
    QCOMPARE(ReadBytes(real), kConf);
    QCOMPARE(ReadBytes(elsewhere.filePath(u"settings.ini.library"_s)), kConf);
    QCOMPARE(Entries(elsewhere.path()),
             (QStringList{u"settings.ini"_s, u"settings.ini.library"_s}));
    QVERIFY(testsupport::IsLink(path(u"CONF.INI"_s)));
}

void TestRecovery::saveUnderWay_isLeftToItsWriter()
{
    // Another program is rewriting the file in place right now (stopped just before it syncs
    // the new content, its journal beside the file and the file's lock held): a start-up, a read
    // or a save of this one never puts the journal back into that write.
#ifndef Q_OS_UNIX
    QSKIP("the other program is stopped at a chosen point by interposing fdatasync(), on Unix");
#else
    const QString file = path(u"200503.asx"_s);
    const QByteArray before = testsupport::Pattern(32 * 1024, 'o');
    QVERIFY(WriteBytes(file, before));
    QVERIFY(MakeHardLink(file, path(u"200503.asx.library"_s)));
    QProcess writer;
    // The journal's sync is the first, the file's the second.
    QVERIFY(testsupport::RunUntilStopped(
        writer, {u"--crash-save"_s, file, QString::number(-1), QString::number(2)}));
    const QByteArray written = testsupport::Pattern(kNewSize, 'n');
    QCOMPARE(ReadBytes(file), written);
    QCOMPARE(platform::FinishInterruptedSaves(folder()), QStringList());
    QByteArray read;
    QCOMPARE(platform::ReadRegularFile(file, read), platform::ReadStatus::Ok);
    QCOMPARE(read, written);
    QCOMPARE(ReadBytes(file), written);
    QCOMPARE(JournalsOf(folder(), u"200503.asx"_s).size(), 1);

    // Once it is gone, its journal is hot.
    writer.kill();
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(platform::FinishInterruptedSaves(folder()), QStringList{u"200503.asx"_s});
    QCOMPARE(ReadBytes(file), before);
    QCOMPARE(Entries(folder()), (QStringList{u"200503.asx"_s, u"200503.asx.library"_s}));
#endif
}

void TestRecovery::withoutLocks_nothingIsRewrittenInPlaceAndNoLockWedges()
{
    // A file system without locks (NFS without a lock service, some FUSE ones): flock() says
    // ENOLCK.
    if (!faults::Available())
        QSKIP("flock() is interposed on Unix only");
#ifdef Q_OS_UNIX
    const QString torn = path(u"200501.asx"_s);
    QVERIFY(CrashInPlace(torn, "<ASX>old</ASX>"));
    const QByteArray tornBytes = ReadBytes(torn);
    const QString linked = path(u"200502.asx"_s);
    QVERIFY(WriteBytes(linked, "<ASX>linked</ASX>"));
    QVERIFY(MakeHardLink(linked, path(u"200502.asx.library"_s)));
    const QByteArray lock = testsupport::LockOfAProgramThatIsGone(u"--exit"_s);
    QVERIFY(!lock.isEmpty());
    QVERIFY(WriteBytes(path(u"CONF.INI"_s), kConf));
    QVERIFY(WriteBytes(path(u"CONF.INI.yomibako-lock"_s), lock));

    faults::SetFlockFails(ENOLCK);
    // No journal is put back that cannot be locked.
    const QStringList restored = platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s});
    // A file with one name goes the rename way; one with two names is not written.
    const platform::SaveOutcome plain =
        platform::SaveFile(path(u"200503.asx"_s), QByteArray("new"));
    const platform::SaveOutcome inPlace = platform::SaveFile(linked, QByteArray("<ASX>new</ASX>"));
    // The lock of a program that is gone is taken over.
    const bool stored =
        settings::WriteProfileString(path(u"CONF.INI"_s), u"APP", u"EDATE", u"2006/02");
    faults::SetFlockFails(0);

    QCOMPARE(restored, QStringList());
    QCOMPARE(ReadBytes(torn), tornBytes);
    QCOMPARE(plain, platform::SaveOutcome::Saved);
    QCOMPARE(inPlace, platform::SaveOutcome::Failed);
    QCOMPARE(ReadBytes(linked), QByteArray("<ASX>linked</ASX>"));
    QVERIFY(stored);
    QCOMPARE(settings::ReadProfileString(path(u"CONF.INI"_s), u"APP", u"EDATE"), u"2006/02"_s);
    QCOMPARE(JournalsOf(folder(), u"200502.asx"_s), QStringList());
    // With locks, the journal is put back.
    QCOMPARE(platform::FinishInterruptedSaves(folder()), QStringList{u"200501.asx"_s});
    QCOMPARE(ReadBytes(torn), QByteArray("<ASX>old</ASX>"));
#endif
}

void TestRecovery::lockWait_endsTwoSecondsAfterTheClick()
{
    // Another program holds CONF.INI's lock. The two seconds of waiting for it count from the
    // click: a save whose work only starts when they are over gives up at once, instead of
    // waiting two seconds more.
    const QString file = path(u"CONF.INI"_s);
    QVERIFY(WriteBytes(file, kConf));
    QLockFile holder(file + u".yomibako-lock"_s);
    QVERIFY(holder.tryLock(0));
    platform::FileJob job; // the click
    QTRY_VERIFY_WITH_TIMEOUT(
        std::chrono::steady_clock::now() - job.started() > std::chrono::milliseconds(2100), 60000);
    const auto before = std::chrono::steady_clock::now();
    platform::FileFailure failure;
    QCOMPARE(
        settings::WriteProfileStrings(file, u"APP", {{u"EDATE"_s, u"2006/02"_s}}, &job, &failure),
        platform::SaveOutcome::Failed);
    const auto waited = std::chrono::steady_clock::now() - before;
    QCOMPARE(failure.kind, platform::FileFailure::Kind::Busy);
    // A second for one look at the lock is room enough on the busiest machine, and half of
    // what the wait would have been had it counted from the save's start.
    QVERIFY(waited < std::chrono::milliseconds(1000));
    QCOMPARE(ReadBytes(file), kConf);
}

void TestRecovery::read_takesWhatTheFileHeldWhenItWasOpened_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a template that grows while it is read") << QByteArray("<Entry/>");
    QTest::newRow("a template of unknown size that never ends") << QByteArray();
}

void TestRecovery::read_takesWhatTheFileHeldWhenItWasOpened()
{
    if (!faults::Available())
        QSKIP("reads are interposed on Unix only");
    QFETCH(QByteArray, content);
    QVERIFY(WriteBytes(path(u"entry.tpl"_s), content));
    faults::SetEndlessReadsOf("/entry.tpl");
    bool failed = false;
    try {
        playlist::LoadTemplate(path(u"entry.tpl"_s));
    } catch (const playlist::FileError& e) {
        failed = true;
        QVERIFY2(QByteArray(e.what()).contains(content.isEmpty() ? "larger than" : "grew"),
                 e.what());
    }
    faults::SetEndlessReadsOf({});
    QVERIFY(failed);
    QCOMPARE(playlist::LoadTemplate(path(u"entry.tpl"_s)).bytes.size(),
             content.isEmpty() ? 0 : content.size() + 2);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Started by LockOfAProgramThatIsGone: a process that is gone at once.
    if (argc == 2 && qstrcmp(argv[1], "--exit") == 0)
        return 0;
    // Started again by the crash helpers.
    if (const int crashed = testsupport::CrashSaveMain(argc, argv, kNewSize); crashed >= 0)
        return crashed;
    TestRecovery test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_recovery.moc"
