#include "platform/file_io.h"
#include "playlist/playlist.h"
#include "playlist/template.h"
#include "settings/profile_file.h"

#include "../support/crash_save.h"
#include "../support/faults.h"
#include "../support/files.h"
#include "../support/folder_test_case.h"
#include "../support/processes.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <thread>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <aclapi.h>
#include <sddl.h>
// Windows' own WriteProfileString (of WIN.INI) is a macro that would rename ours.
#undef WriteProfileString
#else
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace yomibako;
using namespace Qt::StringLiterals;
using testsupport::IdentityOf;
using testsupport::IsLink;
using testsupport::MakeHardLink;
using testsupport::MakeLink;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
namespace faults = testsupport::faults;

namespace fs = std::filesystem;

namespace {

#ifdef Q_OS_UNIX
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

struct stat Stat(const QString& path)
{
    struct stat st
    {
    };
    lstat(Native(path).constData(), &st);
    return st;
}
#endif

// Sizes of the old and the new content in the crash tests.
constexpr qint64 kOldSize = 400 * 1024;
constexpr qint64 kNewSize = 600 * 1024;

// A file held open as the program holds a temporary file that it writes.
class HeldFile
{
public:
    bool hold(const QString& path)
    {
#ifdef Q_OS_WIN
        m_handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        return m_handle != INVALID_HANDLE_VALUE;
#else
        m_fd = open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
        return m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~HeldFile()
    {
#ifdef Q_OS_WIN
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
#else
        if (m_fd >= 0)
            close(m_fd);
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

quint64 FileId(const QString& path) { return IdentityOf(path).id; }

bool Save(const QString& path, const QByteArray& bytes)
{
    return platform::SaveFile(path, bytes) == platform::SaveOutcome::Saved;
}

// Makes the test's own node (never a system device) at `node`: "device" a character device
// (1, minor), "fifo" a FIFO, "folder" a folder. False when it cannot be made here. On Windows
// the device is NUL, which every folder holds.
bool MakeNode(const QString& kind, QString& node, unsigned minor = 3)
{
    if (kind == u"folder"_s)
        return QDir().mkdir(node);
#ifdef Q_OS_WIN
    Q_UNUSED(minor);
    if (kind != u"device"_s)
        return false;
    node = QFileInfo(node).path() + u"/NUL"_s;
    return true;
#else
    if (kind == u"device"_s)
        return mknod(Native(node).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0;
    return mkfifo(Native(node).constData(), 0666) == 0;
#endif
}

// What a node is, to see that it was left as it was.
QString Kind(const QString& node)
{
    const fs::file_status status = fs::symlink_status(testsupport::FsPath(node));
    return QString::number(int(status.type())) + u':' + QString::number(int(status.permissions()));
}

// Runs the read on a thread of its own and waits for it a generous while: a read that blocks
// fails the test instead of hanging it (the thread is left behind and ends with the process).
bool FinishesInTime(std::function<void()> read)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([read, done] {
        read();
        *done = true;
    }).detach();
    return QTest::qWaitFor([&] { return done->load(); }, 30000);
}

} // namespace

class TestFileIo : public testsupport::FolderTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void save_followsLinks();
    void save_onlyRegularFiles_data();
    void save_onlyRegularFiles();
    void read_neverBlocks_data();
    void read_neverBlocks();
    void save_keepsOwnerGroupModeAndAttributes();
    void save_hardLinkIsWrittenInPlace();
    void save_ownerThatCannotBeCopied_writesInPlace();
    void save_readOnlyFileStaysRefused();
    void save_fullDiskKeepsEarlierContent_data();
    void save_fullDiskKeepsEarlierContent();
    void save_failingSyncKeepsEarlierContent();
    void save_leftoverTemporaryFile_goesOnlyOnceItsWriterIsGone_data();
    void save_leftoverTemporaryFile_goesOnlyOnceItsWriterIsGone();
    void save_failureOrCancelMidway_keepsEarlierFileWhole_data();
    void save_failureOrCancelMidway_keepsEarlierFileWhole();
    void save_killedAtAnyPoint_startUpFindsOldContentWhole_data();
    void save_killedAtAnyPoint_startUpFindsOldContentWhole();
    void save_killedWhileWriting_startUpFindsOldContentWhole_data();
    void save_killedWhileWriting_startUpFindsOldContentWhole();
    void save_interruptedSaveIsFinishedFirst();
    void save_folderThatCannotBeSynced_saysSoWithTheNewFileInPlace();
};

void TestFileIo::save_followsLinks()
{
    QVERIFY(QDir().mkpath(path(u"real"_s)));
    QVERIFY(WriteBytes(path(u"real/file"_s), "old"));
    if (!MakeLink(u"real/file"_s, path(u"link"_s)))
        QSKIP("this system makes no symbolic links here");
    QVERIFY(Save(path(u"link"_s), "new"));
    QVERIFY(IsLink(path(u"link"_s)));
    QCOMPARE(ReadBytes(path(u"real/file"_s)), QByteArray("new"));
#ifdef Q_OS_WIN
    QSKIP("a link to a file not there yet is followed on Unix only");
#endif
    // A link to a file not there yet creates that file.
    QVERIFY(MakeLink(u"real/later"_s, path(u"dangling"_s)));
    QVERIFY(Save(path(u"dangling"_s), "made"));
    QVERIFY(IsLink(path(u"dangling"_s)));
    QCOMPARE(ReadBytes(path(u"real/later"_s)), QByteArray("made"));
    QCOMPARE(testsupport::Entries(path(u"real"_s)), (QStringList{u"file"_s, u"later"_s}));
}

void TestFileIo::save_onlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a device") << u"device"_s;
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("folder") << u"folder"_s;
}

void TestFileIo::save_onlyRegularFiles()
{
    // The node is the test's own (never a system device), made beside the link.
    QFETCH(QString, kind);
    QString node = path(u"node"_s);
    if (!MakeNode(kind, node))
        QSKIP(kind == u"device"_s ? "making a device node needs root" : "no FIFOs on Windows");
    // On Unix the device is reached through a link, as a user's link to one would be.
    QString target = node;
    if (kind == u"device"_s && !node.endsWith(u"/NUL"_s)) {
        target = path(u"today.asx"_s);
        QVERIFY(MakeLink(node, target));
    }
    const QString before = Kind(node);
    QVERIFY(!Save(target, "playlist"));
    QCOMPARE(Kind(node), before);
    if (target != node)
        QVERIFY(IsLink(target));
    QVERIFY(!settings::WriteProfileString(target, u"APP", u"EDATE", u"2005/01"));
    QCOMPARE(Kind(node), before);
    // Nothing was left beside it (NUL is no entry of its folder).
    const qsizetype entries = node.endsWith(u"/NUL"_s) ? 0 : target == node ? 1 : 2;
    QCOMPARE(testsupport::Entries(folder()).size(), entries);
}

void TestFileIo::read_neverBlocks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("link to a FIFO") << u"fifo link"_s;
    QTest::newRow("link to an endless device") << u"device"_s;
    QTest::newRow("folder") << u"folder"_s;
}

void TestFileIo::read_neverBlocks()
{
    QFETCH(QString, kind);
    QString node = path(u"node"_s);
    QString file = path(u"asx.tpl"_s);
    if (!MakeNode(kind == u"fifo link"_s ? u"fifo"_s : kind, node, 5)) // 1, 5: like /dev/zero
        QSKIP(kind == u"device"_s ? "making a device node needs root" : "no FIFOs on Windows");
    // The file itself, or a link to it.
    if (node.endsWith(u"/NUL"_s))
        file = node;
    else
        QVERIFY(kind == u"fifo link"_s || kind == u"device"_s ? MakeLink(node, file)
                                                              : QFile::rename(node, file));
    platform::ReadStatus status = platform::ReadStatus::Ok;
    bool templateFailed = false;
    QString value = u"unread"_s;
    QVERIFY(FinishesInTime([&] {
        QByteArray data;
        status = platform::ReadRegularFile(file, data);
        try {
            playlist::LoadTemplate(file);
        } catch (const playlist::FileError&) {
            templateFailed = true;
        }
        value = settings::ReadProfileString(file, u"APP", u"EDATE");
    }));
    QCOMPARE(status, platform::ReadStatus::Failed);
    QVERIFY(templateFailed);
    QCOMPARE(value, QString());
}

void TestFileIo::save_keepsOwnerGroupModeAndAttributes()
{
#ifdef Q_OS_WIN
    // Windows' own: the hidden and system attributes that a user or a tool gave the file, its
    // creation time, and access rights of its own.
    const QString file = path(u"CONF.INI"_s);
    const auto native = reinterpret_cast<const wchar_t*>(file.utf16());
    QVERIFY(WriteBytes(file, "old"));
    const auto dacl = [&] {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        wchar_t* text = nullptr;
        QString result;
        if (GetNamedSecurityInfoW(native, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
            ConvertSecurityDescriptorToStringSecurityDescriptorW(
                descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
            result = QString::fromWCharArray(text);
        LocalFree(text);
        LocalFree(descriptor);
        return result;
    };
    // Everyone may read it, the user may do anything, nothing comes from the folder.
    PSECURITY_DESCRIPTOR own = nullptr;
    QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FR;;;WD)(A;;FA;;;OW)",
                                                                 SDDL_REVISION_1, &own, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL ownDacl = nullptr;
    QVERIFY(GetSecurityDescriptorDacl(own, &present, &ownDacl, &defaulted));
    QCOMPARE(SetNamedSecurityInfoW(const_cast<wchar_t*>(native), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, ownDacl, nullptr),
             DWORD(ERROR_SUCCESS));
    LocalFree(own);
    const QString rights = dacl();
    const bool keepsRights = rights.startsWith(u"D:P"_s); // Wine keeps none
    FILETIME created{};
    created.dwHighDateTime = 0x01C4F000; // a day in 2005
    {
        const HANDLE h = CreateFileW(native, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        QVERIFY(h != INVALID_HANDLE_VALUE);
        QVERIFY(SetFileTime(h, &created, nullptr, nullptr));
        CloseHandle(h);
    }
    const auto creationTime = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        return GetFileAttributesExW(native, GetFileExInfoStandard, &data)
                   ? quint64(data.ftCreationTime.dwHighDateTime) << 32 |
                         data.ftCreationTime.dwLowDateTime
                   : 0;
    };
    const quint64 creation = creationTime();
    const bool keepsCreation = creation == quint64(created.dwHighDateTime) << 32; // not Wine
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    QVERIFY(SetFileAttributesW(native, kept));
    const quint64 oldId = FileId(file);
    QVERIFY(Save(file, "new"));
    QCOMPARE(ReadBytes(file), QByteArray("new"));
    QCOMPARE(GetFileAttributesW(native) & kept, kept);
    if (keepsCreation)
        QCOMPARE(creationTime(), creation);
    if (keepsRights)
        QCOMPARE(dacl(), rights);
    QVERIFY(FileId(file) != oldId); // replaced, not rewritten
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
    if (!keepsRights || !keepsCreation)
        QSKIP("this system keeps no access rights or creation times; the rest was checked");
#else
    if (geteuid() != 0)
        QSKIP("giving a file to another owner needs root");
    const QString file = path(u"CONF.INI"_s);
    QVERIFY(WriteBytes(file, "old"));
    QCOMPARE(chown(Native(file).constData(), 65534, 65534), 0); // nobody:nogroup
    QCOMPARE(chmod(Native(file).constData(), 0640), 0);
    const bool attributes = setxattr(Native(file).constData(), "user.origin", "editor", 6, 0) == 0;
    const ino_t oldInode = Stat(file).st_ino;

    QVERIFY(Save(file, "new"));
    const struct stat st = Stat(file);
    QCOMPARE(ReadBytes(file), QByteArray("new"));
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QVERIFY(st.st_ino != oldInode); // replaced by a rename
    if (attributes) {
        char value[16] = {};
        QCOMPARE(getxattr(Native(file).constData(), "user.origin", value, sizeof value), 6);
        QCOMPARE(QByteArray(value), QByteArray("editor"));
    }
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
    if (!attributes)
        QSKIP("this file system keeps no user attributes; owner, group and mode were checked");
#endif
}

void TestFileIo::save_hardLinkIsWrittenInPlace()
{
    const QString file = path(u"200503.asx"_s);
    QVERIFY(WriteBytes(file, "old content, longer than the new"));
    QVERIFY(MakeHardLink(file, path(u"copy.asx"_s)));
    const quint64 id = FileId(file);
    QVERIFY(Save(file, "new"));
    QCOMPARE(FileId(file), id);
    QCOMPARE(IdentityOf(file).links, quint64(2));
    QCOMPARE(ReadBytes(path(u"copy.asx"_s)), QByteArray("new"));
    QCOMPARE(testsupport::Entries(folder()), (QStringList{u"200503.asx"_s, u"copy.asx"_s}));
}

void TestFileIo::save_ownerThatCannotBeCopied_writesInPlace()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("needs root to give the file to another owner than the saving user");
    // A file of root's that anyone may write, saved by nobody: a new file would be nobody's,
    // so the file is written in place and stays root's.
    const QString shared = path(u"shared"_s);
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(chmod(Native(shared).constData(), 0777), 0);
    const QString file = shared + u"/CONF.INI"_s;
    QVERIFY(WriteBytes(file, "old content"));
    QCOMPARE(chmod(Native(file).constData(), 0666), 0);
    const ino_t inode = Stat(file).st_ino;
    QCOMPARE(testsupport::RunAsNobody({u"--save"_s, file, u"new"_s}, folder()), 0);
    QCOMPARE(ReadBytes(file), QByteArray("new"));
    QCOMPARE(Stat(file).st_uid, uid_t(0));
    QCOMPARE(Stat(file).st_ino, inode);
    QCOMPARE(Stat(file).st_mode & 07777, mode_t(0666));
    QCOMPARE(testsupport::Entries(shared), QStringList{u"CONF.INI"_s});
#else
    QSKIP("on Windows a new file is its saver's, with the old file's rights carried over");
#endif
}

void TestFileIo::save_readOnlyFileStaysRefused()
{
    // Even root, who could write it, leaves a file without write permission (on Windows, with
    // the read-only attribute) alone.
    const QString file = path(u"CONF.INI"_s);
    QVERIFY(WriteBytes(file, "old"));
    QVERIFY(testsupport::SetFileWritable(file, false));
    const QFile::Permissions before = QFile::permissions(file);
    QVERIFY(!Save(file, "new"));
    QVERIFY(!settings::WriteProfileString(file, u"APP", u"EDATE", u"2005/01"));
    QCOMPARE(ReadBytes(file), QByteArray("old"));
    QCOMPARE(QFile::permissions(file), before);
    QVERIFY(!(before & QFile::WriteOwner));
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
}

void TestFileIo::save_fullDiskKeepsEarlierContent_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("replaced by a rename") << false;
    QTest::newRow("written in place") << true;
}

void TestFileIo::save_fullDiskKeepsEarlierContent()
{
#ifdef Q_OS_WIN
    QSKIP("file size limits are a Unix facility");
#else
    QFETCH(bool, hardLinked);
    const QString file = path(u"200503.asx"_s);
    const QByteArray before(3000, 'o');
    QVERIFY(WriteBytes(file, before));
    if (hardLinked)
        QVERIFY(MakeHardLink(file, path(u"copy.asx"_s)));
    bool saved = true;
    {
        // A file-size limit is a full disk too, and kills nothing.
        testsupport::faults::FileSizeLimit fullDisk(4096);
        QVERIFY(fullDisk.active());
        saved = Save(file, QByteArray(64 * 1024, 'n'));
    }
    QVERIFY(!saved);
    QCOMPARE(ReadBytes(file), before);
    QCOMPARE(testsupport::Entries(folder()).size(), hardLinked ? 2 : 1);
#endif
}

void TestFileIo::save_failingSyncKeepsEarlierContent()
{
#ifdef Q_OS_WIN
    QSKIP("a failing sync is made by interposing a C library function, on Unix only");
#else
    const QString file = path(u"CONF.INI"_s);
    QVERIFY(WriteBytes(file, "[APP]\r\nEDATE=2005/01\r\n"));
    faults::SetSyncFails(true);
    const bool saved = settings::WriteProfileString(file, u"APP", u"EDATE", u"2006/02");
    bool built = true;
    QVERIFY(WriteBytes(path(u"asx.tpl"_s), "{$ENTRY$}"));
    QVERIFY(WriteBytes(path(u"entry.tpl"_s), "{$DATE$}"));
    QVERIFY(WriteBytes(path(u"今週のこころ.asx"_s), "earlier"));
    try {
        playlist::BuildWeekly(folder(), QDate(2005, 3, 9));
    } catch (const playlist::FileError&) {
        built = false;
    }
    faults::SetSyncFails(false);
    QVERIFY(!saved);
    QVERIFY(!built);
    QCOMPARE(ReadBytes(file), QByteArray("[APP]\r\nEDATE=2005/01\r\n"));
    QCOMPARE(ReadBytes(path(u"今週のこころ.asx"_s)), QByteArray("earlier"));
    QCOMPARE(testsupport::Entries(folder()),
             (QStringList{u"CONF.INI"_s, u"asx.tpl"_s, u"entry.tpl"_s, u"今週のこころ.asx"_s}));
#endif
}

void TestFileIo::save_leftoverTemporaryFile_goesOnlyOnceItsWriterIsGone_data()
{
    QTest::addColumn<bool>("writerRuns");
    QTest::newRow("left by a program that is gone") << false;
    QTest::newRow("still written by a running program") << true;
}

void TestFileIo::save_leftoverTemporaryFile_goesOnlyOnceItsWriterIsGone()
{
    // What a killed program leaves on a file system without unnamed temporary files, and what
    // a running one is writing there.
    QFETCH(bool, writerRuns);
    const QString file = path(u"CONF.INI"_s);
    const QString leftover = path(u".CONF.INI.yomibako-0123456789abcdef.tmp"_s);
    const QString other = path(u".OTHER.INI.yomibako-0123456789abcdef.tmp"_s);
    QVERIFY(WriteBytes(leftover, "half"));
    QVERIFY(WriteBytes(other, "another file's"));
    HeldFile writer;
    if (writerRuns)
        QVERIFY(writer.hold(leftover));
    QVERIFY(settings::WriteProfileString(file, u"APP", u"EDATE", u"2005/01"));
    QVERIFY(settings::WriteProfileString(file, u"APP", u"EDATE", u"2006/02"));
    QCOMPARE(settings::ReadProfileString(file, u"APP", u"EDATE"), u"2006/02"_s);
    QStringList expected{u".OTHER.INI.yomibako-0123456789abcdef.tmp"_s, u"CONF.INI"_s};
    if (writerRuns)
        expected.prepend(u".CONF.INI.yomibako-0123456789abcdef.tmp"_s);
    QCOMPARE(testsupport::Entries(folder()), expected);
}

void TestFileIo::save_failureOrCancelMidway_keepsEarlierFileWhole_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<QString>("fault");
    QTest::newRow("replaced, a write error halfway") << false << u"write error"_s;
    QTest::newRow("replaced, cancelled halfway") << false << u"cancel"_s;
    QTest::newRow("in place, a write error halfway") << true << u"write error"_s;
    QTest::newRow("in place, cancelled halfway") << true << u"cancel"_s;
    QTest::newRow("in place, the disk fails for good halfway") << true << u"failed disk"_s;
}

void TestFileIo::save_failureOrCancelMidway_keepsEarlierFileWhole()
{
    // In place, the file's first half already holds new bytes when the write fails: the copy
    // of the old content beside it puts them back before the failure is told, or, where the
    // disk writes nothing any more, at the next start.
    QFETCH(bool, hardLinked);
    QFETCH(QString, fault);
    if (fault != u"cancel"_s && !faults::Available())
        QSKIP("write errors are made by interposing write(), on Unix only");
    const QString file = path(u"200503.asx"_s);
    const QByteArray before = testsupport::Pattern(300 * 1024, 'o');
    const QByteArray after = testsupport::Pattern(3 * 1024 * 1024, 'n');
    QVERIFY(WriteBytes(file, before));
    if (hardLinked)
        QVERIFY(MakeHardLink(file, path(u"library copy.asx"_s)));
    const quint64 id = IdentityOf(file).id;
    platform::FileJob job;
    platform::FileFailure error;
    // Half of the new content, then the fault.
    const qint64 half = after.size() / 2;
    // In place, the journal first takes the old and the new content whole.
    const qint64 journal =
        hardLinked ? 2 * testsupport::kJournalHeaderSize + before.size() + after.size() : 0;
    if (fault != u"cancel"_s)
        faults::FailWritesAfter(journal + half, fault == u"write error"_s);
    const platform::SaveOutcome outcome = platform::SaveFile(
        file, after.size(),
        [&](platform::ByteSink& sink) {
            if (!sink(QByteArrayView(after).first(half)) || !sink.flush())
                return false;
            if (fault == u"cancel"_s)
                job.cancel();
            return sink(QByteArrayView(after).sliced(half));
        },
        &error, &job);
    faults::FailWritesAfter(-1);
    QCOMPARE(outcome, fault == u"cancel"_s ? platform::SaveOutcome::Cancelled
                                           : platform::SaveOutcome::Failed);
    if (fault == u"failed disk"_s) {
        QVERIFY2(error.step.contains(u"put back at the next read or start"_s),
                 qPrintable(error.describe()));
        QVERIFY(ReadBytes(file) != before);
        QCOMPARE(platform::FinishInterruptedSaves(folder()), QStringList{u"200503.asx"_s});
    }
    QCOMPARE(ReadBytes(file), before);
    QCOMPARE(IdentityOf(file).id, id);
    QStringList expected{u"200503.asx"_s};
    if (hardLinked) {
        QCOMPARE(ReadBytes(path(u"library copy.asx"_s)), before);
        expected.append(u"library copy.asx"_s);
    }
    QCOMPARE(testsupport::Entries(folder()), expected);
    // And the next save goes through.
    QVERIFY(Save(file, after));
    QCOMPARE(ReadBytes(file), after);
}

void TestFileIo::save_killedAtAnyPoint_startUpFindsOldContentWhole_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<qint64>("stopAfterBytes"); // written into files before the crash
    QTest::addColumn<int>("stopAtSync");        // or the file sync at which it comes
    QTest::addColumn<bool>("newContent");       // what the file then holds: the new content
    // In place, the journal of the old and the new content is written and synced first, then
    // the file.
    const qint64 journal = 2 * testsupport::kJournalHeaderSize + kOldSize + kNewSize;
    // clang-format off
    QTest::newRow("replaced: while the temporary file is written") << false << kNewSize / 2 << 0 << false;
    QTest::newRow("replaced: once the temporary file is written") << false << qint64(-1) << 1 << false;
    QTest::newRow("in place: while the journal is written") << true << kOldSize / 2 << 0 << false;
    QTest::newRow("in place: while the new content goes into the journal") << true << kOldSize + kNewSize / 2 << 0 << false;
    QTest::newRow("in place: while the file is rewritten") << true << journal + kNewSize / 2 << 0 << false;
    QTest::newRow("in place: once the file is rewritten") << true << qint64(-1) << 2 << true;
    // clang-format on
}

void TestFileIo::save_killedAtAnyPoint_startUpFindsOldContentWhole()
{
    // The save runs in a child that is killed at the point (a crash, or a power cut that the
    // disk survived); then the program starts again.
#ifndef Q_OS_UNIX
    QSKIP("a crash at a chosen point is made by interposing write() and fdatasync(), on Unix");
#else
    QFETCH(bool, hardLinked);
    QFETCH(qint64, stopAfterBytes);
    QFETCH(int, stopAtSync);
    QFETCH(bool, newContent);
    const QString file = path(u"CONF.INI"_s);
    const QByteArray before = testsupport::Pattern(kOldSize, 'o');
    QVERIFY(WriteBytes(file, before));
    if (hardLinked)
        QVERIFY(MakeHardLink(file, path(u"CONF.INI.library"_s)));
    const quint64 id = IdentityOf(file).id;
    QVERIFY(testsupport::CrashSave(file, stopAfterBytes, stopAtSync));

    const QStringList restored = platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s});
    // Only a torn file is put back: a journal that was not whole has no name yet, and a file
    // that holds the new content whole has its save over.
    const bool torn = hardLinked && stopAfterBytes > kOldSize + kNewSize;
    QCOMPARE(restored, torn ? QStringList{u"CONF.INI"_s} : QStringList());
    const QByteArray expectedContent = newContent ? testsupport::Pattern(kNewSize, 'n') : before;
    QCOMPARE(ReadBytes(file), expectedContent);
    QCOMPARE(IdentityOf(file).id, id);
    QStringList expected{u"CONF.INI"_s};
    if (hardLinked) {
        QCOMPARE(ReadBytes(path(u"CONF.INI.library"_s)), expectedContent);
        expected.append(u"CONF.INI.library"_s);
    }
    QCOMPARE(testsupport::Entries(folder()), expected);
#endif
}

void TestFileIo::save_killedWhileWriting_startUpFindsOldContentWhole_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("replaced") << false;
    QTest::newRow("in place") << true;
}

void TestFileIo::save_killedWhileWriting_startUpFindsOldContentWhole()
{
    // The same crash on every system: killed while half the new content is written. Windows
    // deletes an unfinished temporary file with the handle of the program that dies.
    QFETCH(bool, hardLinked);
    const QString file = path(u"200503.asx"_s);
    const QByteArray before = testsupport::Pattern(kOldSize, 'o');
    QVERIFY(WriteBytes(file, before));
    QStringList expected{u"200503.asx"_s};
    if (hardLinked) {
        QVERIFY(MakeHardLink(file, path(u"library.asx"_s)));
        expected.append(u"library.asx"_s);
    }
    QVERIFY(testsupport::CrashWhileWriting(file));
    if (hardLinked && faults::Available())
        QVERIFY(ReadBytes(file) != before); // half new: the journal beside it holds the old content
    platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s});
    QCOMPARE(ReadBytes(file), before);
    if (hardLinked)
        QCOMPARE(ReadBytes(path(u"library.asx"_s)), before);
    QCOMPARE(testsupport::Entries(folder()), expected);
}

void TestFileIo::save_interruptedSaveIsFinishedFirst()
{
    // Files rewritten in place whose saves a crash cut short: half new, each with its journal.
    // Start-up puts CONF.INI back first, then the others; a read or a save of such a file does
    // the same before anything else.
    if (!faults::Available())
        QSKIP("a rewrite in place is stopped halfway by interposing write(), on Unix only");
    const QStringList files{u"CONF.INI"_s, u"200501.asx"_s, u"200502.asx"_s};
    for (const QString& name : files) {
        QVERIFY(WriteBytes(path(name), "old " + name.toLatin1()));
        QVERIFY(MakeHardLink(path(name), path(name + u".library"_s)));
        QVERIFY(testsupport::CrashWhileWriting(path(name)));
        QVERIFY(ReadBytes(path(name)) != "old " + name.toLatin1());
    }
    QCOMPARE(platform::FinishInterruptedSaves(folder(), {u"CONF.INI"_s}), files);
    for (const QString& name : files)
        QCOMPARE(ReadBytes(path(name)), "old " + name.toLatin1());
    QCOMPARE(testsupport::Entries(folder()).size(), 6);

    // A read, and a save.
    QVERIFY(testsupport::CrashWhileWriting(path(u"200501.asx"_s)));
    QByteArray read;
    QCOMPARE(platform::ReadRegularFile(path(u"200501.asx"_s), read), platform::ReadStatus::Ok);
    QCOMPARE(read, QByteArray("old 200501.asx"));
    QVERIFY(testsupport::CrashWhileWriting(path(u"200502.asx"_s)));
    platform::FileFailure error;
    QCOMPARE(platform::SaveFile(path(u"200502.asx"_s), QByteArray("new"), &error),
             platform::SaveOutcome::Saved);
    QCOMPARE(ReadBytes(path(u"200502.asx.library"_s)), QByteArray("new"));
    QCOMPARE(testsupport::Entries(folder()).size(), 6);
}

void TestFileIo::save_folderThatCannotBeSynced_saysSoWithTheNewFileInPlace()
{
    if (!faults::Available())
        QSKIP("a failing folder sync is made by interposing fsync(), on Unix only");
    const QString file = path(u"CONF.INI"_s);
    QVERIFY(WriteBytes(file, "old"));
    platform::FileFailure error;
    faults::SetFolderSyncFails(true);
    const platform::SaveOutcome outcome = platform::SaveFile(file, QByteArray("new"), &error);
    faults::SetFolderSyncFails(false);
    QCOMPARE(outcome, platform::SaveOutcome::SavedUnsynced);
    QVERIFY(error.step.contains(u"sync the folder"_s));
    QCOMPARE(error.kind, platform::FileFailure::Kind::Unsynced);
    QCOMPARE(ReadBytes(file), QByteArray("new"));
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Started again as nobody by save_ownerThatCannotBeCopied_writesInPlace: one save, 0 when
    // it succeeded.
    if (argc == 4 && qstrcmp(argv[1], "--save") == 0)
        return Save(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3])) ? 0 : 1;
    // Started again by save_killedAtAnyPoint_startUpFindsOldContentWhole.
    if (const int crashed = testsupport::CrashSaveMain(argc, argv, kNewSize); crashed >= 0)
        return crashed;
    TestFileIo test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_file_io.moc"
