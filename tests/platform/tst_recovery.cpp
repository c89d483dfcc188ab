// A save cut short is settled by what the file holds: the old or the new content whole ends it,
// what a cut-short rewrite leaves gets the old content back, anything else makes the journal
// stale, never applied. Never by the file's device or inode numbers or its times; never a torn
// file read; never a later save undone. Only the program's own journal is applied; everything
// else that carries such a name is left alone.
#include "platform/file_io.h"
#include "playlist/playlist.h"
#include "playlist/template.h"
#include "settings/modini.h"
#include "settings/profile_file.h"

#include "../support/crash_save.h"
#include "../support/faults.h"
#include "../support/files.h"
#include "../support/folder_test_case.h"
#include "../support/log_capture.h"
#include "../support/mounts.h"
#include "../support/processes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <optional>
#include <thread>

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
using Kind = platform::FileFailure::Kind;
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

QByteArray Hash(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
}

// A journal of a save from `before` to `after`, as the program writes it: a header (its magic,
// version 2, its size, both lengths, the checksums of both contents, its own checksum), the old
// content, the new content.
QByteArray JournalBytes(const QByteArray& before, const QByteArray& after)
{
    QByteArray header(testsupport::kJournalHeaderSize, '\0');
    char* p = header.data();
    std::memcpy(p, "YOMIBAKO JOURNAL", 16);
    qToLittleEndian<quint32>(2, p + 16);
    qToLittleEndian<quint32>(quint32(testsupport::kJournalHeaderSize), p + 20);
    qToLittleEndian<qint64>(before.size(), p + 24);
    qToLittleEndian<qint64>(after.size(), p + 32);
    std::memcpy(p + 40, Hash(before).constData(), 32);
    std::memcpy(p + 72, Hash(after).constData(), 32);
    std::memcpy(p + 112, Hash(QByteArrayView(header).first(112)).constData(), 32);
    return header + before + after;
}

// What a crash during a save from `before` to `after` leaves: the file holding `file`, its
// second name, and the journal beside it (mode 0600, as the program makes it).
bool PlantCrash(const QString& path, const QByteArray& before, const QByteArray& after,
                const QByteArray& file)
{
    const QFileInfo info(path);
    const QString journal = info.path() + u'/' + JournalNameFor(info.fileName());
    return WriteBytes(path, file) && MakeHardLink(path, path + u".library"_s) &&
           WriteBytes(journal, JournalBytes(before, after)) &&
           QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner);
}

// The first `cut` bytes of the new content, then the old one: a rewrite cut short.
QByteArray Torn(const QByteArray& before, const QByteArray& after, qsizetype cut)
{
    return after.left(cut) + before.mid(cut);
}

// A real crash halfway through rewriting the file in place (Unix): torn, its journal beside it.
[[maybe_unused]] bool CrashInPlace(const QString& file, const QByteArray& before)
{
    return WriteBytes(file, before) && MakeHardLink(file, file + u".library"_s) &&
           testsupport::CrashWhileWriting(file) && ReadBytes(file) != before &&
           JournalsOf(QFileInfo(file).path(), QFileInfo(file).fileName()).size() == 1;
}

// Sets the file's time this far from now, as a restore, an archive or a clock in local time
// leaves it.
bool SetTime(const QString& path, qint64 secondsFromNow)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(secondsFromNow),
                            QFileDevice::FileModificationTime);
}

// The program starting in the folder: the saves cut short settled, then CONF.INI read.
platform::ReadStatus Start(const QString& folder, QByteArray& read,
                           platform::FileFailure* failure = nullptr)
{
    settings::ModINI::FinishInterruptedSaves(folder);
    return platform::ReadRegularFile(folder + u"/CONF.INI"_s, read, failure);
}

// A save of 設定, as the dialog makes it.
bool SaveMonth(const QString& folder, const QString& month)
{
    return settings::ModINI::WriteIniValues(u"APP"_s, {{u"EDATE"_s, month}}, folder) ==
           platform::SaveOutcome::Saved;
}

QByteArray WithMonth(const QString& month)
{
    return QByteArray(kConf).replace("2005/01", month.toLatin1());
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

// Whether a program holds the file's lock alone now.
bool LockIsHeld(const QString& file)
{
    const int fd = open(Native(file).constData(), O_RDONLY | O_CLOEXEC);
    const bool held = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        close(fd);
    return held;
}

#endif

} // namespace

class TestRecovery : public testsupport::FolderTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void journal_isDecidedByWhatTheFileHolds_data();
    void journal_isDecidedByWhatTheFileHolds();
    void journal_onlyOurOwnIsApplied_data();
    void journal_onlyOurOwnIsApplied();
    void tornFileThatCannotBeMadeWhole_isNeverRead_data();
    void tornFileThatCannotBeMadeWhole_isNeverRead();
    void driveBackUnderAnotherNumber_isPutBackOnceAndNeverUndoesASave();
    void fileTimes_changeNothing_data();
    void fileTimes_changeNothing();
    void fileRestoredWithItsOldTime_thenSaved_keepsTheSave();
    void staleJournalBroughtBack_neverUndoesLaterSaves();
    void hardLinkInAnotherFolder_laterSavesThereStay();
    void readOnlyProgramFolder_journalPutBackStartsAllTheSame();
    void saveDuringThePuttingBack_readsTheWholeFile();
    void namesLikeOurs_areLeftAloneAndNeverStopASave_data();
    void namesLikeOurs_areLeftAloneAndNeverStopASave();
    void tornFileAfterADoubleFailure_isPutBackBeforeItIsRead();
    void linkToAFileElsewhere_isFinishedWhereTheFileLives();
    void saveUnderWay_isNeverReadHalfDone();
    void withoutLocks_nothingIsRewrittenInPlaceAndNoLockWedges();
    void lockWait_endsTwoSecondsAfterTheClick();
    void read_takesWhatTheFileHeldWhenItWasOpened_data();
    void read_takesWhatTheFileHeldWhenItWasOpened();
};

void TestRecovery::journal_isDecidedByWhatTheFileHolds_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("verdict"); // over, put back, stale
    const QByteArray a = testsupport::Pattern(4096, 'o');
    const QByteArray b = testsupport::Pattern(4096, 'n');
    const QByteArray longer = testsupport::Pattern(3072, 'n');
    const QByteArray shorter = testsupport::Pattern(1024, 'n');
    const QByteArray old3 = testsupport::Pattern(3072, 'o');
    const QByteArray old1 = testsupport::Pattern(1024, 'o');
    QByteArray oneByte = b;
    oneByte[100] = char(oneByte[100] ^ 1);
    // clang-format off
    QTest::newRow("the old content whole: the save never began") << a << b << a << u"over"_s;
    QTest::newRow("the new content whole: the save ended") << a << b << b << u"over"_s;
    QTest::newRow("old and new the same") << a << a << a << u"over"_s;
    QTest::newRow("new up to a sector, old after it") << a << b << Torn(a, b, 1024) << u"put back"_s;
    QTest::newRow("new sectors in any order (a power cut)") << a << b << (a.left(512) + b.mid(512, 512) + a.mid(1024, 2048) + b.mid(3072)) << u"put back"_s;
    QTest::newRow("growing: cut at the old length") << old1 << longer << longer.left(1024) << u"put back"_s;
    QTest::newRow("growing: longer, its last bytes not there yet") << old1 << longer << (longer.left(512) + old1.mid(512) + QByteArray(1024, '\0')) << u"put back"_s;
    QTest::newRow("shrinking: not cut yet") << old3 << shorter << Torn(old3, shorter, 1024) << u"put back"_s;
    QTest::newRow("shrinking: cut before its bytes came") << old3 << shorter << old3.left(1024) << u"put back"_s;
    QTest::newRow("settings, the value half written") << kConf << WithMonth(u"2006/02"_s) << QByteArray(kConf).replace("2005/01", "2006/01") << u"stale"_s;
    QTest::newRow("changed since: one byte") << a << b << oneByte << u"stale"_s;
    QTest::newRow("changed since: a sector half old, half new") << a << b << Torn(a, b, 100) << u"stale"_s;
    QTest::newRow("changed since: longer than either") << a << b << b + "more" << u"stale"_s;
    QTest::newRow("changed since: shorter than either") << old3 << longer << QByteArray(1000, 'x') << u"stale"_s;
    QTest::newRow("changed since: another save") << kConf << WithMonth(u"2006/02"_s) << WithMonth(u"2007/03"_s) << u"stale"_s;
    QTest::newRow("changed since: emptied") << a << b << QByteArray() << u"stale"_s;
    // clang-format on
}

void TestRecovery::journal_isDecidedByWhatTheFileHolds()
{
    // The state a crash (or a power cut, or a copy brought back) leaves, made by hand: the same
    // on every system. The next read decides it, once.
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, file);
    QFETCH(QString, verdict);
    const QString path = this->path(u"200503.asx"_s);
    QVERIFY(PlantCrash(path, before, after, file));
    testsupport::LogCapture log;
    QByteArray read;
    QCOMPARE(platform::ReadRegularFile(path, read), platform::ReadStatus::Ok);
    const QByteArray expected = verdict == u"put back"_s ? before : file;
    QCOMPARE(read, expected);
    QCOMPARE(ReadBytes(path), expected);
    QCOMPARE(ReadBytes(path + u".library"_s), expected);
    // Judged once: no journal is left that a later read could apply.
    QCOMPARE(Entries(folder()), (QStringList{u"200503.asx"_s, u"200503.asx.library"_s}));
    const bool logged = std::any_of(log.lines().cbegin(), log.lines().cend(), [](const QString& l) {
        return l.startsWith(u"yomibako.files: stale journal removed"_s);
    });
    QCOMPARE(logged, verdict == u"stale"_s);
    QCOMPARE(platform::FinishInterruptedSaves(folder()), QStringList());
    QCOMPARE(ReadBytes(path), expected);
}

void TestRecovery::journal_onlyOurOwnIsApplied_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("outcome"); // put back, left alone, read fails
    QTest::newRow("its own journal") << u""_s << u"put back"_s;
    QTest::newRow("the file is another one since, holding the same")
        << u"other file"_s << u"put back"_s;
    QTest::newRow("a byte of the old content changed") << u"content"_s << u"read fails"_s;
    QTest::newRow("a byte longer") << u"longer"_s << u"read fails"_s;
    QTest::newRow("a byte of the header changed") << u"header"_s << u"read fails"_s;
    QTest::newRow("an older version's header") << u"version"_s << u"left alone"_s;
    QTest::newRow("with a second name") << u"hard link"_s << u"left alone"_s;
    QTest::newRow("a link to it in its place") << u"link"_s << u"left alone"_s;
}

void TestRecovery::journal_onlyOurOwnIsApplied()
{
    QFETCH(QString, change);
    QFETCH(QString, outcome);
    const QString file = path(u"CONF.INI"_s);
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(2000, 'n');
    const QByteArray torn = Torn(kConf, after, 512);
    QVERIFY(PlantCrash(file, kConf, after, torn));
    const QString journal = JournalsOf(folder(), u"CONF.INI"_s).constFirst();
    QByteArray bytes = ReadBytes(journal);
    if (change == u"content"_s || change == u"header"_s || change == u"version"_s) {
        const qsizetype at = change == u"content"_s  ? testsupport::kJournalHeaderSize + 3
                             : change == u"header"_s ? 30
                                                     : 16;
        bytes[at] = char(change == u"version"_s ? 1 : bytes[at] ^ 1);
        QVERIFY(WriteBytes(journal, bytes));
    } else if (change == u"longer"_s) {
        QVERIFY(WriteBytes(journal, bytes + "\n"));
    } else if (change == u"hard link"_s) {
        QVERIFY(MakeHardLink(journal, path(u"journal copy"_s)));
    } else if (change == u"link"_s) {
        QVERIFY(QFile::rename(journal, path(u"journal elsewhere"_s)));
        if (!MakeLink(path(u"journal elsewhere"_s), journal))
            QSKIP("symbolic links cannot be made here");
    } else if (change == u"other file"_s) {
        // The same name, another file (another device and inode): the torn bytes in it.
        QVERIFY(QFile::remove(file));
        QVERIFY(WriteBytes(file, torn));
    }
    const QStringList before = Entries(folder());
    const QStringList restored = platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s});
    QCOMPARE(restored, outcome == u"put back"_s ? QStringList{u"CONF.INI"_s} : QStringList());
    QByteArray read;
    platform::FileFailure failure;
    const platform::ReadStatus status = platform::ReadRegularFile(file, read, &failure);
    if (outcome == u"read fails"_s) {
        // A journal of ours that does not hold what its header says cannot tell whether the
        // file is torn: it is never read, and the journal is kept for whoever can repair it.
        QCOMPARE(status, platform::ReadStatus::Failed);
        QCOMPARE(failure.kind, Kind::CutShort);
        QCOMPARE(failure.reason, Kind::IoError);
        QCOMPARE(ReadBytes(file), torn);
        QCOMPARE(Entries(folder()), before);
        QVERIFY(!settings::WriteProfileString(file, u"APP", u"EDATE", u"2007/03"));
        QCOMPARE(ReadBytes(file), torn);
        return;
    }
    QCOMPARE(status, platform::ReadStatus::Ok);
    QCOMPARE(read, outcome == u"put back"_s ? kConf : torn);
    if (outcome == u"left alone"_s) {
        // Never removed, never a reason to fail a read or a save.
        QCOMPARE(Entries(folder()), before);
        QVERIFY(settings::WriteProfileString(file, u"APP", u"EDATE", u"2007/03"));
        QCOMPARE(Entries(folder()), before);
        return;
    }
    QVERIFY(JournalsOf(folder(), u"CONF.INI"_s).isEmpty());
    QVERIFY(settings::WriteProfileString(file, u"APP", u"EDATE", u"2007/03"));
    QCOMPARE(ReadBytes(file), WithMonth(u"2007/03"_s));
}

void TestRecovery::tornFileThatCannotBeMadeWhole_isNeverRead_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("reason");
    QTest::newRow("a read-only file") << u"read-only file"_s << int(Kind::ReadOnly);
    QTest::newRow("a read-only drive") << u"read-only drive"_s << int(Kind::ReadOnly);
    QTest::newRow("no locks (NFS without its lock service)") << u"no locks"_s << int(Kind::NoLocks);
    QTest::newRow("another user's journal, read by root")
        << u"foreign journal"_s << int(Kind::ForeignFile);
    QTest::newRow("another user's journal it cannot read")
        << u"unreadable journal"_s << int(Kind::ForeignFile);
}

void TestRecovery::tornFileThatCannotBeMadeWhole_isNeverRead()
{
    // A crash cut a rewrite of CONF.INI short, and the old content cannot be put back now: the
    // start-up fails and says why, and nothing is read or written. Once the obstacle is gone,
    // the next start puts it back.
    QFETCH(QString, obstacle);
    QFETCH(int, reason);
#ifndef Q_OS_UNIX
    if (obstacle != u"read-only file"_s)
        QSKIP("read-only mounts, interposed locks and other users are made with Unix' means here");
#endif
    const QString file = path(u"CONF.INI"_s);
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(3000, 'n');
    const QByteArray torn = Torn(kConf, after, 1024);
    QVERIFY(PlantCrash(file, kConf, after, torn));
    const QString journal = JournalsOf(folder(), u"CONF.INI"_s).constFirst();
    std::unique_ptr<testsupport::ReadOnlyMount> readOnly;
    if (obstacle == u"read-only file"_s) {
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther));
    }
#ifdef Q_OS_UNIX
    else if (obstacle == u"read-only drive"_s) {
        readOnly = std::make_unique<testsupport::ReadOnlyMount>(folder());
        if (!readOnly->active())
            QSKIP("a read-only mount needs root and mount");
    } else if (obstacle == u"no locks"_s) {
        faults::SetFlockFails(ENOLCK);
    } else if (obstacle == u"foreign journal"_s) {
        if (geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QCOMPARE(chown(Native(journal).constData(), 65534, 65534), 0);
    } else if (obstacle == u"unreadable journal"_s) {
        if (geteuid() != 0)
            QSKIP("a second user needs root");
        // The folder and CONF.INI are nobody's; the journal is root's, which nobody cannot read.
        for (const QString& p : {folder(), file})
            QCOMPARE(chown(Native(p).constData(), 65534, 65534), 0);
        QCOMPARE(testsupport::RunAsNobody({u"--start"_s, folder()}, folder()), 100 + reason);
        QCOMPARE(ReadBytes(file), torn);
        QCOMPARE(JournalsOf(folder(), u"CONF.INI"_s), QStringList{journal});
        QByteArray read;
        QCOMPARE(Start(folder(), read), platform::ReadStatus::Ok);
        QCOMPARE(read, kConf);
        return;
    }
#endif
    QByteArray read;
    platform::FileFailure failure;
    const platform::ReadStatus status = Start(folder(), read, &failure);
    faults::SetFlockFails(0);
    QCOMPARE(status, platform::ReadStatus::Failed);
    QCOMPARE(failure.kind, Kind::CutShort);
    QCOMPARE(int(failure.reason), reason);
    QCOMPARE(ReadBytes(file), torn);
    QCOMPARE(ReadBytes(file + u".library"_s), torn);
    QCOMPARE(JournalsOf(folder(), u"CONF.INI"_s), QStringList{journal});

    readOnly.reset();
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
#ifdef Q_OS_UNIX
    if (obstacle == u"foreign journal"_s)
        QCOMPARE(chown(Native(journal).constData(), 0, 0), 0);
#endif
    QCOMPARE(Start(folder(), read), platform::ReadStatus::Ok);
    QCOMPARE(read, kConf);
    QVERIFY(SaveMonth(folder(), u"2007/03"_s));
    QCOMPARE(ReadBytes(file + u".library"_s), WithMonth(u"2007/03"_s));
    QVERIFY(JournalsOf(folder(), u"CONF.INI"_s).isEmpty());
}

void TestRecovery::driveBackUnderAnotherNumber_isPutBackOnceAndNeverUndoesASave()
{
    // A stick plugged in again after the crash comes back under another device number: the
    // journal is put back all the same. Saved since, the stick plugged in under its first
    // number again finds nothing to put back.
#ifndef Q_OS_UNIX
    QSKIP("loop devices are Linux's");
#else
    testsupport::LoopImage image;
    QString reason;
    if (!image.mount(reason))
        QSKIP(qPrintable(reason));
    const QString app = image.path();
    const QString file = app + u"/CONF.INI"_s;
    QVERIFY(CrashInPlace(file, kConf));
    const QByteArray torn = ReadBytes(file);
    struct stat first
    {
    };
    QCOMPARE(stat(Native(file).constData(), &first), 0);
    QVERIFY2(image.mountAgain(reason), qPrintable(reason));
    struct stat second
    {
    };
    QCOMPARE(stat(Native(file).constData(), &second), 0);
    QVERIFY(first.st_dev != second.st_dev);
    QCOMPARE(ReadBytes(file), torn);

    QByteArray read;
    QCOMPARE(Start(app, read), platform::ReadStatus::Ok);
    QCOMPARE(read, kConf);
    QCOMPARE(ReadBytes(file + u".library"_s), kConf);
    QVERIFY(SaveMonth(app, u"2006/02"_s));
    QVERIFY2(image.mountAgain(reason), qPrintable(reason));
    QCOMPARE(Start(app, read), platform::ReadStatus::Ok);
    QCOMPARE(read, WithMonth(u"2006/02"_s));
    QCOMPARE(Entries(app), (QStringList{u"CONF.INI"_s, u"CONF.INI.library"_s, u"lost+found"_s}));
#endif
}

void TestRecovery::fileTimes_changeNothing_data()
{
    QTest::addColumn<qint64>("offset"); // seconds from now
    QTest::newRow("the file's time set back a year") << qint64(-365) * 24 * 3600;
    QTest::newRow("the file's time ahead of the clock (local time, a FAT stick)")
        << qint64(9) * 3600;
}

void TestRecovery::fileTimes_changeNothing()
{
    QFETCH(qint64, offset);
    const QString file = path(u"CONF.INI"_s);
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(3000, 'n');
    QVERIFY(PlantCrash(file, kConf, after, Torn(kConf, after, 1024)));
    QVERIFY(SetTime(file, offset));
    QByteArray read;
    QCOMPARE(Start(folder(), read), platform::ReadStatus::Ok);
    QCOMPARE(read, kConf);
    QVERIFY(SaveMonth(folder(), u"2007/03"_s));
    QVERIFY(SetTime(file, offset));
    QCOMPARE(Start(folder(), read), platform::ReadStatus::Ok);
    QCOMPARE(read, WithMonth(u"2007/03"_s));
    QCOMPARE(Entries(folder()), (QStringList{u"CONF.INI"_s, u"CONF.INI.library"_s}));
}

void TestRecovery::fileRestoredWithItsOldTime_thenSaved_keepsTheSave()
{
    // After the crash the user copies a backup over CONF.INI as cp -p does (into the same file,
    // with the backup's older time), then saves 設定: the save is the last word.
    const QString file = path(u"CONF.INI"_s);
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(3000, 'n');
    QVERIFY(PlantCrash(file, kConf, after, Torn(kConf, after, 1024)));
    const QByteArray backup = WithMonth(u"2004/04"_s);
    QVERIFY(WriteBytes(file, backup));
    QVERIFY(SetTime(file, -30 * 24 * 3600));
    QCOMPARE(ReadBytes(file + u".library"_s), backup);
    testsupport::LogCapture log;
    QVERIFY(SaveMonth(folder(), u"2006/02"_s));
    QCOMPARE(ReadBytes(file), WithMonth(u"2006/02"_s));
    QCOMPARE(ReadBytes(file + u".library"_s), WithMonth(u"2006/02"_s));
    QByteArray read;
    QCOMPARE(Start(folder(), read), platform::ReadStatus::Ok);
    QCOMPARE(read, WithMonth(u"2006/02"_s));
    QCOMPARE(Entries(folder()), (QStringList{u"CONF.INI"_s, u"CONF.INI.library"_s}));
    QVERIFY(log.lines().join(u'\n').contains(u"stale journal removed"_s));
}

void TestRecovery::staleJournalBroughtBack_neverUndoesLaterSaves()
{
    // A backup taken while a save was cut short holds the journal; two saves later it comes back
    // (cp -an, rsync --ignore-existing, a two-way sync): the next start removes it, unapplied.
    const QString file = path(u"CONF.INI"_s);
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(3000, 'n');
    QVERIFY(PlantCrash(file, kConf, after, Torn(kConf, after, 1024)));
    const QString journal = JournalsOf(folder(), u"CONF.INI"_s).constFirst();
    const QByteArray backup = ReadBytes(journal);
    QByteArray read;
    QCOMPARE(Start(folder(), read), platform::ReadStatus::Ok);
    QCOMPARE(read, kConf);
    QVERIFY(SaveMonth(folder(), u"2007/03"_s));
    QVERIFY(SaveMonth(folder(), u"2008/04"_s));
    QVERIFY(WriteBytes(journal, backup));
    testsupport::LogCapture log;
    QCOMPARE(Start(folder(), read), platform::ReadStatus::Ok);
    QCOMPARE(read, WithMonth(u"2008/04"_s));
    QCOMPARE(ReadBytes(file + u".library"_s), WithMonth(u"2008/04"_s));
    QCOMPARE(Entries(folder()), (QStringList{u"CONF.INI"_s, u"CONF.INI.library"_s}));
    QVERIFY(log.lines().join(u'\n').contains(u"stale journal removed"_s));
}

void TestRecovery::hardLinkInAnotherFolder_laterSavesThereStay()
{
    // CONF.INI is one file in two program folders. A crash in the first leaves its journal
    // there; the program of the second, started first, does not see it (a limit), and saves.
    // The first folder's next start finds the file changed since: its journal goes, unapplied.
    const QString first = path(u"first"_s);
    const QString second = path(u"second"_s);
    QVERIFY(QDir().mkdir(first) && QDir().mkdir(second));
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(3000, 'n');
    QVERIFY(PlantCrash(first + u"/CONF.INI"_s, kConf, after, Torn(kConf, after, 1024)));
    QVERIFY(MakeHardLink(first + u"/CONF.INI"_s, second + u"/CONF.INI"_s));
    QVERIFY(SaveMonth(second, u"2007/03"_s));
    const QByteArray saved = ReadBytes(second + u"/CONF.INI"_s);
    QByteArray read;
    QCOMPARE(Start(first, read), platform::ReadStatus::Ok);
    QCOMPARE(read, saved);
    QCOMPARE(ReadBytes(second + u"/CONF.INI"_s), saved);
    QCOMPARE(Entries(first), (QStringList{u"CONF.INI"_s, u"CONF.INI.library"_s}));
}

void TestRecovery::readOnlyProgramFolder_journalPutBackStartsAllTheSame()
{
    // The user may write CONF.INI but not its folder: the journal is put back and cannot be
    // removed. That is no failure: the program starts, and so it does again, finding the save
    // over. Once the folder may be written, the next start removes it.
#ifndef Q_OS_UNIX
    QSKIP("folder permissions are tested on Unix");
#else
    if (geteuid() != 0)
        QSKIP("a folder that cannot be written (root writes every folder) needs a second user");
    const QString app = path(u"app"_s);
    QVERIFY(QDir().mkdir(app));
    const QString file = app + u"/CONF.INI"_s;
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(3000, 'n');
    QVERIFY(PlantCrash(file, kConf, after, Torn(kConf, after, 1024)));
    for (const QString& p : {file, JournalsOf(app, u"CONF.INI"_s).constFirst()})
        QCOMPARE(chown(Native(p).constData(), 65534, 65534), 0);
    QCOMPARE(chmod(Native(app).constData(), 0755), 0);
    for (int start = 0; start < 2; ++start) {
        QCOMPARE(testsupport::RunAsNobody({u"--start"_s, app}, folder()), 0);
        QCOMPARE(ReadBytes(file), kConf);
        QCOMPARE(JournalsOf(app, u"CONF.INI"_s).size(), 1);
    }
    // Another user (root) starts there too: the journal is not theirs to remove.
    QByteArray read;
    QCOMPARE(Start(app, read), platform::ReadStatus::Ok);
    QCOMPARE(read, kConf);
    QCOMPARE(JournalsOf(app, u"CONF.INI"_s).size(), 1);
    QCOMPARE(chmod(Native(app).constData(), 0777), 0);
    QCOMPARE(testsupport::RunAsNobody({u"--start"_s, app}, folder()), 0);
    QCOMPARE(Entries(app), (QStringList{u"CONF.INI"_s, u"CONF.INI.library"_s}));
#endif
}

void TestRecovery::saveDuringThePuttingBack_readsTheWholeFile()
{
    // The start-up puts a torn CONF.INI back slowly (a slow disk), and a second program saves
    // 設定 meanwhile: it waits, then builds on the whole old content.
    if (!faults::Available())
        QSKIP("a slow disk is made by interposing write(), on Unix only");
#ifdef Q_OS_UNIX
    const QString file = path(u"CONF.INI"_s);
    const QByteArray before = kConf + testsupport::Pattern(3000, 'o');
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(5000, 'n');
    QVERIFY(PlantCrash(file, before, after, Torn(before, after, 2048)));
    faults::SetWriteDelay(300 * 1000);
    std::thread start([this] { settings::ModINI::FinishInterruptedSaves(folder()); });
    QTRY_VERIFY_WITH_TIMEOUT(LockIsHeld(file), 60000);
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(),
                 {u"--write-ini"_s, folder(), u"2009/09"_s});
    QVERIFY(second.waitForFinished(120000));
    start.join();
    faults::SetWriteDelay(0);
    QCOMPARE(second.exitCode(), 1);
    QByteArray expected = before;
    expected.replace("2005/01", "2009/09");
    QCOMPARE(ReadBytes(file), expected);
    QCOMPARE(ReadBytes(file + u".library"_s), expected);
    QCOMPARE(Entries(folder()), (QStringList{u"CONF.INI"_s, u"CONF.INI.library"_s}));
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
        QVERIFY(PlantCrash(elsewhere.filePath(u"run-me.sh"_s), "#!/bin/sh\necho hi\n",
                           "#!/bin/sh\nrm -rf ~\n", "#!/bin/sh\nrm -rf ~\n"));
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
    QCOMPARE(ReadBytes(path(u"CONF.INI.library"_s)), WithMonth(u"2006/02"_s));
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
    // fails too, and the file stays torn with its journal beside it; meanwhile it is not read.
    // Once the disk works again, the next read puts the old content back first, and a save
    // builds on that.
    if (!faults::Available())
        QSKIP("write errors are made by interposing write(), on Unix only");
    const QString file = path(u"CONF.INI"_s);
    const QByteArray before = kConf + testsupport::Pattern(200 * 1024, 'o');
    QVERIFY(WriteBytes(file, before));
    QVERIFY(MakeHardLink(file, path(u"CONF.INI.library"_s)));
    // A page of the file (once its journal is whole), then every write fails: a write that
    // fails stops at a page, as the system copies a write into the file page by page.
    faults::FailWritesAfter(4096, false, "/CONF.INI");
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
    const QByteArray after = WithMonth(u"2006/02"_s) + testsupport::Pattern(3000, 'n');
    QVERIFY(PlantCrash(real, kConf, after, Torn(kConf, after, 1024)));
    if (!MakeLink(real, path(u"CONF.INI"_s)))
        QSKIP("symbolic links cannot be made here");
    QCOMPARE(platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s}),
             QStringList{u"CONF.INI"_s});
    QCOMPARE(ReadBytes(real), kConf);
    QCOMPARE(ReadBytes(elsewhere.filePath(u"settings.ini.library"_s)), kConf);
    QCOMPARE(Entries(elsewhere.path()),
             (QStringList{u"settings.ini"_s, u"settings.ini.library"_s}));
    QVERIFY(testsupport::IsLink(path(u"CONF.INI"_s)));
}

void TestRecovery::saveUnderWay_isNeverReadHalfDone()
{
    // Another program is rewriting the file in place right now (stopped just before it syncs
    // the new content, its journal beside the file and the file's lock held): a start-up, a
    // read or a save of this one never reads or settles the file meanwhile. Once it is gone, its
    // rewrite was whole: the save is over.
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
    platform::FileFailure failure;
    QCOMPARE(platform::ReadRegularFile(file, read, &failure), platform::ReadStatus::Failed);
    QCOMPARE(failure.kind, Kind::Busy);
    QCOMPARE(platform::SaveFile(file, QByteArray("third"), &failure),
             platform::SaveOutcome::Failed);
    QCOMPARE(failure.kind, Kind::Busy);
    QCOMPARE(ReadBytes(file), written);
    QCOMPARE(JournalsOf(folder(), u"200503.asx"_s).size(), 1);

    writer.kill();
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(platform::ReadRegularFile(file, read), platform::ReadStatus::Ok);
    QCOMPARE(read, written);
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
    const QString linked = path(u"200502.asx"_s);
    QVERIFY(WriteBytes(linked, "<ASX>linked</ASX>"));
    QVERIFY(MakeHardLink(linked, path(u"200502.asx.library"_s)));
    const QByteArray lock = testsupport::LockOfAProgramThatIsGone(u"--exit"_s);
    QVERIFY(!lock.isEmpty());
    QVERIFY(WriteBytes(path(u"CONF.INI"_s), kConf));
    QVERIFY(WriteBytes(path(u"CONF.INI.yomibako-lock"_s), lock));

    faults::SetFlockFails(ENOLCK);
    // A file with one name goes the rename way; one with two names is not written.
    const platform::SaveOutcome plain =
        platform::SaveFile(path(u"200503.asx"_s), QByteArray("new"));
    const platform::SaveOutcome inPlace = platform::SaveFile(linked, QByteArray("<ASX>new</ASX>"));
    // The lock of a program that is gone is taken over.
    const bool stored =
        settings::WriteProfileString(path(u"CONF.INI"_s), u"APP", u"EDATE", u"2006/02");
    faults::SetFlockFails(0);

    QCOMPARE(plain, platform::SaveOutcome::Saved);
    QCOMPARE(inPlace, platform::SaveOutcome::Failed);
    QCOMPARE(ReadBytes(linked), QByteArray("<ASX>linked</ASX>"));
    QVERIFY(stored);
    QCOMPARE(settings::ReadProfileString(path(u"CONF.INI"_s), u"APP", u"EDATE"), u"2006/02"_s);
    QCOMPARE(JournalsOf(folder(), u"200502.asx"_s), QStringList());
    QCOMPARE(Entries(folder()), (QStringList{u"200502.asx"_s, u"200502.asx.library"_s,
                                             u"200503.asx"_s, u"CONF.INI"_s}));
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
        settings::WriteProfileStrings(file, u"APP", {{u"EDATE"_s, u"2006/02"_s}}, &failure, &job),
        platform::SaveOutcome::Failed);
    const auto waited = std::chrono::steady_clock::now() - before;
    QCOMPARE(failure.kind, Kind::SaveLockHeld);
    QCOMPARE(failure.owner, QString()); // this user's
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
    // A second program saving 設定: 1 when it saved.
    if (argc == 4 && qstrcmp(argv[1], "--write-ini") == 0)
        return settings::ModINI::WriteIni(u"APP"_s, u"EDATE"_s, QString::fromLocal8Bit(argv[3]),
                                          QString::fromLocal8Bit(argv[2]));
    // The program starting in a folder (as another user): 0 when CONF.INI was read, else 100
    // and the reason a save cut short could not be made whole.
    if (argc == 3 && qstrcmp(argv[1], "--start") == 0) {
        QByteArray read;
        platform::FileFailure failure;
        if (Start(QString::fromLocal8Bit(argv[2]), read, &failure) == platform::ReadStatus::Ok)
            return 0;
        return failure.kind == Kind::CutShort ? 100 + int(failure.reason) : 1;
    }
    // Started again by the crash helpers.
    if (const int crashed = testsupport::CrashSaveMain(argc, argv, kNewSize); crashed >= 0)
        return crashed;
    TestRecovery test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_recovery.moc"
