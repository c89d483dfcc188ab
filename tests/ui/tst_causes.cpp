// Every failure says why: the message stays as it is, and the cause stands under it, naming
// the file as the user knows it. Each cause is made for real and met through the windows.
#include "calendar/calendar.h"
#include "ui/frm_conf.h"
#include "ui/frm_main.h"
#include "ui/selection_combo.h"

#include "../support/app_folder.h"
#include "../support/faults.h"
#include "../support/files.h"
#include "../support/log_capture.h"
#include "../support/main_window.h"
#include "../support/modal_driver.h"
#include "../support/mounts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace yomibako;
using namespace yomibako::ui;
using namespace Qt::StringLiterals;
using testsupport::AppFolder;
using testsupport::ModalDriver;
using testsupport::SeenBox;
using testsupport::WriteBytes;
namespace faults = testsupport::faults;

namespace {

// The "today" every main window here is loaded with. With EDATE at 2005/01, the month list then
// holds kMarch, which get() selects; the March playlist the rows name is 200503.asx.
const QDate kWednesday(2005, 3, 9);
const QString kMarch = u"2005年03月のこころ"_s;

// The texts the rows expect as each box's main text. Each row's cause is checked on its own
// against the box's informative text.
const QString kStartupFailed = u"設定ファイルエラーが発生しました。\r\nYomibakoを終了します。"_s;
const QString kGenerationFailed = u"asxファイルの生成に失敗しました。"_s;
const QString kPlaybackFailed = u"asxファイルの再生に失敗しました。"_s;
const QString kSaveFailed = u"設定ファイルの保存に失敗しました。"_s;

// Builds a CONF.INI body with CRLF line ends. For example, Conf("2005/01") gives
// "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=/bin/true\r\n", and /bin/true is a player that exits at
// once without failing.
QByteArray Conf(const QByteArray& start, const QByteArray& player = "/bin/true")
{
    return "[APP]\r\nEDATE=" + start + "\r\nPLAYERPATH=" + player + "\r\n";
}

// A read-only view of a folder: a bind mount, remounted read-only (root only).
} // namespace

// Holds one data-driven test that makes each failure for real and reads its box, and one test that
// reads the log. init gives each test a fresh folder and driver.
class TestCauses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void failure_showsItsCauseUnderTheMessage_data();
    void failure_showsItsCauseUnderTheMessage();
    void failure_isLoggedWithItsFileAndTheSystemsError();

private:
    // Loads the window and, where the start-up succeeds, shows it.
    bool loadWindow();
    void get();
    void saveSettings();

    // m_app owns the temporary program folder, and m_driver presses the buttons queued with press
    // on the boxes as they come. m_window stays null when the start-up fails.
    std::unique_ptr<AppFolder> m_app;
    std::unique_ptr<ModalDriver> m_driver;
    std::unique_ptr<frmMain> m_window;
};

void TestCauses::init()
{
    m_app = std::make_unique<AppFolder>();
    QVERIFY(m_app->dir.isValid());
    m_driver = std::make_unique<ModalDriver>();
}

void TestCauses::cleanup()
{
    // Faults are reset here as well because a QSKIP or a failed QVERIFY returns from the test
    // before its own reset, and a fault left on would reach the next test.
    faults::FailWritesAfter(-1);
    faults::SetFolderSyncFails(false);
    // The objects are torn down in the reverse of their making: the window first, then the driver
    // that answers its boxes, then the folder it reads from.
    m_window.reset();
    m_driver.reset();
    m_app.reset();
}

bool TestCauses::loadWindow()
{
    // LoadedMainWindow gives null when the start-up fails, and the "start" rows rely on exactly
    // that.
    m_window = testsupport::LoadedMainWindow(m_app->text(), kWednesday);
    return m_window != nullptr;
}

void TestCauses::get()
{
    // A QVERIFY inside this helper only returns from the helper. The test records the failure, but
    // the caller goes on.
    SelectionCombo* combo = m_window->CmbDate();
    const int index = combo->findText(kMarch);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdGetStart"_s), Qt::LeftButton);
    // The generation runs away from the window's thread, so the helper waits up to 60 s for Busy()
    // to clear while the event loop lets the result come through.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Busy(), 60000);
}

void TestCauses::saveSettings()
{
    // The dialog is destroyed when this helper returns, because the unique_ptr goes out of scope.
    std::unique_ptr<frmConf> dialog = testsupport::ShownSettingsDialog(*m_window);
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"cmdConf"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Busy(), 60000);
}

void TestCauses::failure_showsItsCauseUnderTheMessage_data()
{
    // setUp names the fault made for the row, and scene names the action that meets it. message is
    // the box's text, and cause is its informative text.
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("scene"); // start, get, play, save
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    // clang-format off
    QTest::newRow("a missing template") << u"no entry.tpl"_s << u"get"_s << kGenerationFailed << u"entry.tpl が見つかりません。"_s;
    QTest::newRow("a FIFO in a template's place") << u"fifo asx.tpl"_s << u"get"_s << kGenerationFailed << u"asx.tpl はふつうのファイルではありません。"_s;
    QTest::newRow("a read-only playlist") << u"read-only playlist"_s << u"get"_s << kGenerationFailed << u"200503.asx は読み取り専用です。"_s;
    QTest::newRow("a playlist link another user planted in a shared folder") << u"planted link"_s << u"get"_s << kGenerationFailed << u"200503.asx はほかのユーザーが置いたリンクなので使いません。"_s;
    QTest::newRow("another user's playlist in a shared folder") << u"foreign playlist"_s << u"get"_s << kGenerationFailed << u"200503.asx はほかのユーザーのファイルなので書き換えません。"_s;
    QTest::newRow("a read-only drive") << u"read-only drive"_s << u"get"_s << kGenerationFailed << u"このフォルダーには書き込めません（読み取り専用のドライブです）。"_s;
    QTest::newRow("a full disk") << u"full disk"_s << u"get"_s << kGenerationFailed << u"ディスクの空きが足りません。"_s;
    QTest::newRow("a failing disk") << u"EIO"_s << u"get"_s << kGenerationFailed << u"ディスクの読み書きでエラーが起きました。"_s;
    QTest::newRow("a template that grows while it is read") << u"growing entry.tpl"_s << u"get"_s << kGenerationFailed << u"entry.tpl が大きすぎます。"_s;
    QTest::newRow("entries the document's encoding cannot hold") << u"encodings"_s << u"get"_s << kGenerationFailed << u"entry.tpl の文字を asx.tpl の文字コードで書けません。"_s;
    // This row expects a different message: the file was written but its folder was not confirmed,
    // so the box is a warning rather than an error.
    QTest::newRow("a folder that cannot be synced") << u"unsynced"_s << u"get"_s << u"asxファイルは生成されましたが、ディスクへの書き込みを確認できませんでした。"_s << u"ディスクの読み書きでエラーが起きました。"_s;
    QTest::newRow("a missing player") << u"player /nonexistent/vlc"_s << u"play"_s << kPlaybackFailed << u"/nonexistent/vlc が見つかりません。"_s;
    // The test fills %1 with the app folder's path, because that is where it writes this player.
    QTest::newRow("a player that cannot run") << u"player not executable"_s << u"play"_s << kPlaybackFailed << u"%1/vlc を実行できません。"_s;
    QTest::newRow("no player set") << u"player empty"_s << u"play"_s << kPlaybackFailed << u"プレーヤーのパスが設定されていません。"_s;
    QTest::newRow("CONF.INI's lock held") << u"held lock"_s << u"save"_s << kSaveFailed << u"ほかの Yomibako が CONF.INI を保存しています。"_s;
    QTest::newRow("a read-only CONF.INI") << u"read-only CONF.INI"_s << u"save"_s << kSaveFailed << u"CONF.INI は読み取り専用です。"_s;
    // The start rows are met while the window loads, before any window is shown.
    QTest::newRow("CONF.INI missing at start") << u"no CONF.INI"_s << u"start"_s << kStartupFailed << u"CONF.INI が見つかりません。"_s;
    QTest::newRow("EDATE not a date at start") << u"EDATE 2026/13"_s << u"start"_s << kStartupFailed << u"CONF.INI の EDATE「2026/13」は日付として読めません。"_s;
    QTest::newRow("EDATE missing at start") << u"no EDATE"_s << u"start"_s << kStartupFailed << u"EDATE がありません。"_s;
    // clang-format on
}

void TestCauses::failure_showsItsCauseUnderTheMessage()
{
    QFETCH(QString, setUp);
    QFETCH(QString, scene);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    QVERIFY(m_app->addTemplates());
    // Every row starts from this CONF.INI and only the rows below override it. For "player
    // /nonexistent/vlc", mid(7) strips the seven characters of "player " and leaves the path.
    // "player not executable" and "player empty" also pass through that branch, giving "not
    // executable" and "empty", and the branches below then replace those.
    QByteArray conf = Conf("2005/01");
    if (setUp == u"EDATE 2026/13"_s)
        conf = Conf("2026/13");
    else if (setUp == u"no EDATE"_s)
        conf = "[APP]\r\nPLAYERPATH=/bin/true\r\n";
    else if (setUp.startsWith(u"player "_s))
        conf = Conf("2005/01", setUp.mid(7).toUtf8());
    // A file now exists at the player's path, so the cause is that it cannot run rather than that
    // it is missing.
    if (setUp == u"player not executable"_s) {
        const QString player = m_app->path(u"vlc"_s);
        QVERIFY(WriteBytes(player, "#!/bin/sh\n"));
        conf = Conf("2005/01", player.toUtf8());
        cause = cause.arg(m_app->dir.path());
    } else if (setUp == u"player empty"_s) {
        conf = Conf("2005/01", "");
    }
    // For "no CONF.INI" no file is written, so the start-up finds none.
    if (setUp != u"no CONF.INI"_s)
        QVERIFY(m_app->writeConf(conf));

    // The box comes while the window is loading, so the button press has to be queued before
    // loadWindow. There is no window afterwards, so the test ends here.
    if (scene == u"start"_s) {
        SeenBox box;
        m_driver->press(box, QMessageBox::Ok);
        QVERIFY(!loadWindow());
        VERIFY_BOX(box, message, QMessageBox::Critical);
        QCOMPARE(box.informativeText, cause);
        return;
    }
    // Every other scene needs a working start. Its fault is made only after this point, so the
    // load is not touched by it.
    QVERIFY(loadWindow());

    // What makes the failure, just before it comes.
    std::unique_ptr<faults::FileSizeLimit> limit;
    // These holders last until the function returns, so the mount, the size limit and the held
    // lock stay in force through the action and the box check.
    std::unique_ptr<testsupport::ReadOnlyMount> readOnly;
    std::unique_ptr<QLockFile> heldLock;
    if (setUp == u"no entry.tpl"_s) {
        // The file is removed after the load, so only the generation misses it.
        QVERIFY(QFile::remove(m_app->path(u"entry.tpl"_s)));
    } else if (setUp == u"fifo asx.tpl"_s) {
#ifdef Q_OS_UNIX
        // A FIFO takes the template's place, so the generation meets a file that is not a regular
        // file.
        QVERIFY(QFile::remove(m_app->path(u"asx.tpl"_s)));
        QCOMPARE(mkfifo(QFile::encodeName(m_app->path(u"asx.tpl"_s)).constData(), 0666), 0);
#else
        QSKIP("FIFOs are a Unix matter");
#endif
    } else if (setUp == u"read-only playlist"_s) {
        // An earlier playlist exists and is made not writable, so the generation has to replace a
        // read-only file.
        QVERIFY(WriteBytes(m_app->path(u"200503.asx"_s), "earlier"));
        QVERIFY(testsupport::SetFileWritable(m_app->path(u"200503.asx"_s), false));
    } else if (setUp == u"planted link"_s || setUp == u"foreign playlist"_s) {
#ifdef Q_OS_UNIX
        // The program's folder is shared (sticky, writable by all), and nobody put the file.
        if (geteuid() != 0)
            QSKIP("a second user's file needs root");
        const QByteArray folder = QFile::encodeName(m_app->dir.path());
        const QByteArray asx = QFile::encodeName(m_app->path(u"200503.asx"_s));
        // The setup needs a folder that any user can write to, which is why root is required
        // above.
        QCOMPARE(chmod(folder.constData(), 01777), 0);
        // A link to a file of root's (one of the test's own, not one that matters).
        const QByteArray target = QFile::encodeName(m_app->path(u".root-only"_s));
        // The planted link points at .root-only, a file the test itself writes. The foreign row
        // puts a plain file there instead.
        if (setUp == u"planted link"_s)
            QVERIFY(WriteBytes(m_app->path(u".root-only"_s), "root's") &&
                    symlink(target.constData(), asx.constData()) == 0);
        else
            QVERIFY(WriteBytes(m_app->path(u"200503.asx"_s), "nobody's"));
        // lchown changes the owner of the link itself, not of its target. Both rows therefore
        // leave 200503.asx owned by user and group 65534 rather than by root, who runs the test.
        QCOMPARE(lchown(asx.constData(), 65534, 65534), 0);
#else
        QSKIP("sticky folders are a Unix matter");
#endif
    } else if (setUp == u"read-only CONF.INI"_s) {
        QVERIFY(testsupport::SetFileWritable(m_app->path(u"CONF.INI"_s), false));
    } else if (setUp == u"read-only drive"_s) {
        // active() is false when the read-only mount could not be made, and the row is then
        // skipped.
        readOnly = std::make_unique<testsupport::ReadOnlyMount>(m_app->dir.path());
        if (!readOnly->active())
            QSKIP("a read-only mount needs root and mount");
    } else if (setUp == u"full disk"_s) {
        if (!faults::Available())
            QSKIP("a file-size limit is a Unix matter");
        // The playlist's write runs into this file-size limit of 100, which is how this row makes
        // a full disk.
        limit = std::make_unique<faults::FileSizeLimit>(100);
        QVERIFY(limit->active());
    } else if (setUp == u"EIO"_s) {
        if (!faults::Available())
            QSKIP("write errors are made by interposing write(), on Unix only");
        // Writes fail from here on. The log test shows that the error they give is EIO.
        faults::FailWritesAfter(0);
    } else if (setUp == u"growing entry.tpl"_s) {
        if (!faults::Available())
            QSKIP("reads are interposed on Unix only");
        // Reads of entry.tpl are made endless, so the template never reaches its end while it is
        // read.
        faults::SetEndlessReadsOf("/entry.tpl");
    } else if (setUp == u"encodings"_s) {
        // A Shift_JIS document, and an entry in UTF-8 with a character that CP932 lacks.
        QVERIFY(WriteBytes(m_app->path(u"asx.tpl"_s), "<ASX>\x82\xb1\x82\xb1\r\n{$ENTRY$}</ASX>"));
        QVERIFY(WriteBytes(m_app->path(u"entry.tpl"_s), "<Entry>caf\xc3\xa9 {$DATE$}</Entry>"));
    } else if (setUp == u"unsynced"_s) {
        if (!faults::Available())
            QSKIP("a failing folder sync is made by interposing fsync(), on Unix only");
        // The playlist is written, but the sync of its folder fails.
        faults::SetFolderSyncFails(true);
    } else if (setUp == u"held lock"_s) {
        // The lock is held by this process under the name the program uses, so the save finds it
        // taken. tryLock(0) returns at once instead of waiting.
        heldLock = std::make_unique<QLockFile>(m_app->path(u"CONF.INI.yomibako-lock"_s));
        QVERIFY(heldLock->tryLock(0));
    }

    // box is the failure's box. prompt is the question that comes either before it (the play
    // scene) or after it (the unsynced row).
    SeenBox box;
    SeenBox prompt;
    // Presses are queued in the order the boxes are to come. In the play scene the prompt is
    // answered Yes first, so the player is started and its failure box follows.
    if (scene == u"play"_s)
        m_driver->press(prompt, QMessageBox::Yes);
    m_driver->press(box, QMessageBox::Ok);
    // Written, though not confirmed on the disk: the play prompt follows the warning.
    if (setUp == u"unsynced"_s)
        m_driver->press(prompt, QMessageBox::No);
    // The save scene goes through the settings dialog, and every other scene goes through Get!!.
    if (scene == u"save"_s)
        saveSettings();
    else
        get();
    // The faults are lifted as soon as the action has ended, before the box is checked.
    faults::SetEndlessReadsOf({});
    faults::FailWritesAfter(-1);
    faults::SetFolderSyncFails(false);
    // The box can come after Busy() has cleared, so the test waits up to 60 s for it.
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, 60000);
    // Only the unsynced row gives a Warning, because its file was written; every other row gives a
    // Critical box.
    VERIFY_BOX(box, message, setUp == u"unsynced"_s ? QMessageBox::Warning : QMessageBox::Critical);
    QCOMPARE(box.informativeText, cause);
    if (setUp == u"unsynced"_s)
        QTRY_VERIFY_WITH_TIMEOUT(prompt.seen, 60000);
    // The driver's list of windows it was not told about must be empty.
    QCOMPARE(m_driver->unexpected(), QStringList());
}

void TestCauses::failure_isLoggedWithItsFileAndTheSystemsError()
{
    // Whoever helps the user finds the file and the system's error in the log (standard error,
    // and so the desktop's journal).
    if (!faults::Available())
        QSKIP("write errors are made by interposing write(), on Unix only");
    QVERIFY(m_app->addTemplates());
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(loadWindow());
    // This is the playlist's path as the log names it, with native separators.
    const QString playlist = QDir::toNativeSeparators(m_app->path(u"200503.asx"_s));
    // The capture starts before the failure, so the lines read below include it.
    testsupport::LogCapture log;
    SeenBox box;
    m_driver->press(box, QMessageBox::Ok);
    faults::FailWritesAfter(0);
    get();
    faults::FailWritesAfter(-1);
    QTRY_VERIFY(box.seen);
    // The expected text is "error ", then EIO's value as a number, then ", ".
    const QString code = u"error "_s + QString::number(EIO) + u", "_s;
    bool files = false;
    bool ui = false;
    // Two lines are needed: one in the files category naming the playlist and the error code, and
    // one in the ui category with the message.
    for (const QString& line : testsupport::LogCapture::lines()) {
        files = files || (line.startsWith(u"yomibako.files: "_s) && line.contains(playlist) &&
                          line.contains(code));
        ui = ui || (line.startsWith(u"yomibako.ui: "_s) && line.contains(kGenerationFailed));
    }
    // On a failure, the message shows every captured line.
    QVERIFY2(files && ui, qPrintable(testsupport::LogCapture::lines().join(u'\n')));
}

int main(int argc, char* argv[])
{
    // The QApplication is made before the test object, because the tests create widgets.
    QApplication app(argc, argv);
    TestCauses test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_causes.moc"
