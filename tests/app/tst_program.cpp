/*
 * Runs the built program end to end as a user would. init copies the executable into a fresh
 * AppFolder, and each test writes templates and CONF.INI into it. The program is then started
 * under Qt's offscreen platform with the driver loaded into it, and the test checks the driver's
 * log, the exit status and the files left behind. run passes the pick, the answer and the hang to
 * the driver through environment variables. Expected playlists are computed from the template
 * bytes, not stored. The last test forks and starts the program through a folder descriptor,
 * because that folder has no usable path.
 */
#include "../support/app_folder.h"
#include "../support/files.h"
#include "../support/processes.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using testsupport::AppFolder;
using testsupport::ReadBytes;

namespace {

// The playlist as it must come out of the example templates for the days, built on the raw
// bytes of the templates: every line there already ends in CR LF.
QByteArray ExpectedPlaylist(const QList<QDate>& days)
{
    const QByteArray document = ReadBytes(testsupport::DataPath(u"worked/asx.tpl"_s));
    const QByteArray entry = ReadBytes(testsupport::DataPath(u"worked/entry.tpl"_s));
    QByteArray entries;
    // Each day adds one copy of the entry template, with {$DATE$} replaced by the eight digits
    // yyyyMMdd, so the entries follow the order of the list.
    for (const QDate& d : days)
        entries += QByteArray(entry).replace("{$DATE$}", d.toString(u"yyyyMMdd").toLatin1());
    // The expected file ends with one more CR LF than the document template has.
    return QByteArray(document).replace("{$ENTRY$}", entries) + "\r\n";
}

QList<QDate> Weekdays(QDate from, QDate to)
{
    QList<QDate> days;
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so values below 6 keep Monday to Friday.
    // Both bounds are included, and from later than to gives an empty list.
    for (QDate d = from; d <= to; d = d.addDays(1))
        if (d.dayOfWeek() < 6)
            days.append(d);
    return days;
}

#ifdef Q_OS_UNIX
// Writes a file into the folder open as dirFd, by name: the folder's own path may be one that
// cannot be spelled as text or is too long to name.
bool WriteAt(int dirFd, const char* name, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // A short write counts as a failure, as does a failed open.
    const bool ok = fd >= 0 && write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // When open failed, close(-1) fails too, so the function returns false without a separate
    // check.
    return close(fd) == 0 && ok;
}

QByteArray ReadAt(int dirFd, const char* name)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    QByteArray bytes(4096, Qt::Uninitialized);
    // A single read of at most 4096 bytes, which is enough for the small files this test writes.
    const ssize_t n = fd >= 0 ? read(fd, bytes.data(), size_t(bytes.size())) : -1;
    close(fd);
    // A missing file gives the marker "<missing>", which is not the same as an empty file.
    return n < 0 ? QByteArray("<missing>") : bytes.left(n);
}
#endif

#ifdef Q_OS_WIN
const QString kProgramName = u"yomibako.exe"_s;
#else
const QString kProgramName = u"yomibako"_s;
#endif

} // namespace

// The built program, copied into a folder of its own, run and driven through its window.
class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFolder>();
        QVERIFY(m_app->dir.isValid());
        // Each test gets its own copy in a new folder, so no test sees files that another test
        // left.
        QVERIFY(QFile::copy(QStringLiteral(YOMIBAKO_EXECUTABLE), m_app->path(kProgramName)));
#ifdef Q_OS_WIN
        // Where Qt looks for the plugin that "-plugin yomibako_driver" names.
        QVERIFY(QDir().mkdir(m_app->path(u"generic"_s)));
        QVERIFY(QFile::copy(QStringLiteral(YOMIBAKO_DRIVER),
                            m_app->path(u"generic/yomibako_driver.dll"_s)));
#endif
    }
    void monthlyPlaylist_isWrittenAndPlayed();
    void readHangingOnADeadShare_closeEndsTheProgram();
    void missingSettings_endWithErrorStatus();
    void exampleMonth_playsInVlc();
    void folderThatCannotBeNamed_readsAndWritesNothing_data();
    void folderThatCannotBeNamed_readsAndWritesNothing();

private:
    int run(const QByteArray& pick, const QByteArray& answer, const QByteArray& hang = {});
    QStringList log() const
    {
        // SkipEmptyParts drops the empty piece after the final newline, so a log of two lines
        // gives a list of two.
        return QString::fromUtf8(ReadBytes(m_app->path(u"driver.log"_s)))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    std::unique_ptr<AppFolder> m_app;
};

int TestProgram::run(const QByteArray& pick, const QByteArray& answer, const QByteArray& hang)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a display the windows still open, and the driver still finds and clicks them.
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(YOMIBAKO_DRIVER));
    env.insert(u"ASAN_OPTIONS"_s, u"verify_asan_link_order=0:detect_leaks=0"_s);
    env.insert(u"YOMIBAKO_DRIVER_LOG"_s, m_app->path(u"driver.log"_s));
    env.insert(u"YOMIBAKO_DRIVER_PICK"_s, QString::fromUtf8(pick));
    env.insert(u"YOMIBAKO_DRIVER_ANSWER"_s, QString::fromUtf8(answer));
    // Empty values stand for "not set": the driver ignores an empty hang, and with an empty pick
    // it only answers message boxes.
    env.insert(u"YOMIBAKO_DRIVER_HANG"_s, QString::fromUtf8(hang));
    program.setProcessEnvironment(env);
    // The program's files are not in this working folder, so the program has to find them through
    // its own folder.
    program.setWorkingDirectory(QDir::tempPath()); // not the program's folder
#ifdef Q_OS_WIN
    // A Windows program gets no QT_ variables under Wine: the platform goes as an argument.
    const QStringList arguments{u"-platform"_s, u"offscreen"_s, u"-plugin"_s, u"yomibako_driver"_s};
#else
    const QStringList arguments;
#endif
    program.start(m_app->path(kProgramName), arguments);
    // After 60 seconds the program is killed, and -1000 marks the timeout.
    if (!program.waitForFinished(60000)) {
        program.kill();
        return -1000;
    }
    // A crash gives -2000. Because both markers are negative, neither can be taken for a real exit
    // code.
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2000;
}

void TestProgram::monthlyPlaylist_isWrittenAndPlayed()
{
    const QDate today = QDate::currentDate();
    // The first day of the previous month. Its whole month lies in the past, so every day of it
    // can be listed.
    const QDate lastMonth = QDate(today.year(), today.month(), 1).addMonths(-1);
    const QString player = m_app->path(testsupport::ProgramName(u"player"_s));
    QVERIFY(testsupport::WriteRecorder(player));
    QVERIFY(m_app->addTemplates());
    // EDATE is two months before lastMonth. The test relies on the list then offering lastMonth,
    // since otherwise the driver would log "no item".
    QVERIFY(m_app->writeConf(
        "[APP]\r\nEDATE=" + lastMonth.addMonths(-2).toString(u"yyyy/MM").toLatin1() +
        "\r\nPLAYERPATH=" + player.toLocal8Bit() + "\r\n"));
    const QString label = lastMonth.toString(u"yyyy年MM月のこころ");
    const QString asx = m_app->path(lastMonth.toString(u"yyyyMM") + u".asx"_s);

    QCOMPARE(run(label.toUtf8(), "yes"), 0);
    // The first entry is the list's prompt text, shown while nothing is chosen. In the play
    // prompt, the driver logs CR LF as the escaped "\r\n".
    QCOMPARE(log(), (QStringList{u"shown: こころの選択"_s,
                                 u"box: "_s + QDir::toNativeSeparators(asx) +
                                     u"が生成されました。\\r\\n再生しますか？"_s,
                                 u"closing"_s}));
    QCOMPARE(ReadBytes(asx),
             ExpectedPlaylist(Weekdays(lastMonth, lastMonth.addMonths(1).addDays(-1))));
    // This retries until the player's recording matches, because the recording can appear after
    // run returns.
    QTRY_COMPARE(testsupport::RecordedArguments(player),
                 u"1\n"_s + QDir::toNativeSeparators(asx) + u'\n');
}

void TestProgram::readHangingOnADeadShare_closeEndsTheProgram()
{
    // The templates lie on a network share that stopped answering while Get!! reads them: 終了
    // still ends the program, with nothing written and nothing said.
#ifndef Q_OS_LINUX
    QSKIP("a read that hangs is made by interposing read(), on Linux");
#else
    QVERIFY(m_app->addTemplates());
    QVERIFY(m_app->writeConf("[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=/bin/true\r\n"));
    // A read of any file whose path ends in "/entry.tpl" never returns. The driver then presses 終了
    // and the program has to exit with 0.
    QCOMPARE(run("今週のこころ", "yes", "/entry.tpl"), 0);
    QCOMPARE(log(), (QStringList{u"shown: こころの選択"_s, u"read hangs: closing"_s}));
    QVERIFY(!QFile::exists(m_app->path(u"今週のこころ.asx"_s)));
#endif
}

void TestProgram::missingSettings_endWithErrorStatus()
{
    QVERIFY(m_app->addTemplates());
    // No CONF.INI is written. The empty pick means the driver only answers boxes, and the exit
    // status must not be 0.
    QVERIFY(run("", "") != 0);
    QCOMPARE(log(),
             QStringList{u"box: 設定ファイルエラーが発生しました。\\r\\nYomibakoを終了します。"_s});
}

void TestProgram::exampleMonth_playsInVlc()
{
    // The example folder's templates, their entries pointed at short WAV files written here,
    // a monthly playlist built by the program, and a real VLC that plays it without a sound
    // device, a display or the network.
#ifdef Q_OS_WIN
    QSKIP("VLC is played here as Debian installs it");
#else
    if (qEnvironmentVariable("YOMIBAKO_REAL_PLAYER_TEST") == u"skip")
        QSKIP("the real player plays once, in the plain run of the tests");
    const QString vlc = QStandardPaths::findExecutable(u"cvlc"_s);
    if (vlc.isEmpty())
        QSKIP("VLC (Debian vlc-bin, vlc-plugin-base) is not installed");
    const QDate today = QDate::currentDate();
    const QDate month = QDate(today.year(), today.month(), 1).addMonths(-1);
    const QList<QDate> days = Weekdays(month, month.addMonths(1).addDays(-1));
    const QString media = m_app->path(u"media"_s);
    QVERIFY(QDir().mkdir(media));
    // One silent WAV per weekday, named like the entry's date, so every entry of the playlist
    // points at a file that exists.
    for (const QDate& day : days)
        QVERIFY(testsupport::WriteBytes(media + u'/' + day.toString(u"yyyyMMdd") + u".wav"_s,
                                        testsupport::SilentWav()));
    const QByteArray examples = QByteArrayLiteral(YOMIBAKO_EXAMPLES "/");
    QVERIFY(QFile::copy(QString::fromUtf8(examples + "asx.tpl"), m_app->path(u"asx.tpl"_s)));
    // The example entries point at an address on the network. They are rewritten to file URLs in
    // the media folder and to the .wav extension.
    const QByteArray entry = ReadBytes(QString::fromUtf8(examples + "entry.tpl"))
                                 .replace("https://media.example.com/kokoro/",
                                          "file://" + QFile::encodeName(media) + '/')
                                 .replace(".mp3", ".wav");
    QVERIFY(testsupport::WriteBytes(m_app->path(u"entry.tpl"_s), entry));
    QVERIFY(m_app->writeConf("[APP]\r\nEDATE=" + month.toString(u"yyyy/MM").toLatin1() +
                             "\r\nPLAYERPATH=/bin/true\r\n"));
    // The answer "no" keeps the program from starting its player; VLC is started by the test
    // below.
    QCOMPARE(run(month.toString(u"yyyy年MM月のこころ").toUtf8(), "no"), 0);
    const QString asx = m_app->path(month.toString(u"yyyyMM") + u".asx"_s);
    QVERIFY(QFile::exists(asx));

    // VLC will not run as root: it plays as nobody, who may read the folder.
    QTemporaryDir home;
    // Owner and others get read, write and search rights, so that uid 65534 can reach the playlist
    // and the media.
    for (const QString& folder : {m_app->dir.path(), media, home.path()})
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther | QFile::WriteOther));
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    // With no display and no session bus, VLC has no desktop to reach.
    env.remove(u"DISPLAY"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::MergedChannels);
    // Dummy interface and audio, no video, and an exit once the list ends. -vv makes VLC log each
    // "successfully opened" line that the check reads.
    const QStringList vlcArguments{u"-I"_s,         u"dummy"_s,           u"-A"_s,  u"dummy"_s,
                                   u"--no-video"_s, u"--play-and-exit"_s, u"-vv"_s, asx};
    if (geteuid() == 0)
        player.start(u"setpriv"_s,
                     QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, vlc} +
                         vlcArguments);
    else
        player.start(vlc, vlcArguments);
    QVERIFY(player.waitForStarted());
    QVERIFY(player.waitForFinished(120000));
    const QString output = QString::fromUtf8(player.readAll());

    // Every entry opened, in the order of the days.
    QStringList opened;
    const QRegularExpression openedFile(u"`file://[^`']*/(\\d{8})\\.wav' successfully opened"_s);
    // Each match captures the eight-digit name of an opened WAV, in the order VLC opened them.
    for (auto match = openedFile.globalMatch(output); match.hasNext();)
        opened.append(match.next().captured(1));
    QStringList expected;
    for (const QDate& day : days)
        expected.append(day.toString(u"yyyyMMdd"));
    // On failure, the last 3000 characters of VLC's output are printed.
    QVERIFY2(opened == expected, qPrintable(output.right(3000)));
#endif
}

void TestProgram::folderThatCannotBeNamed_readsAndWritesNothing_data()
{
    QTest::addColumn<bool>("tooLong");
    QTest::newRow("a Shift-JIS name, not valid UTF-8") << false;
    QTest::newRow("a path longer than 4,096 bytes") << true;
}

void TestProgram::folderThatCannotBeNamed_readsAndWritesNothing()
{
    // The program and everything it needs stand in a folder that cannot be named as text: it
    // must end with the start-up error, not work in "/" or the current folder instead.
#ifdef Q_OS_WIN
    QSKIP("a Windows folder always has a name as text, and a program cannot start from one "
          "that is longer than Windows can name");
#else
    QFETCH(bool, tooLong);
    const QByteArray base = QFile::encodeName(m_app->dir.path());
    std::vector<int> levels{open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // The short name is bytes that are not valid UTF-8. The long name is 200 bytes.
    const QByteArray name = tooLong ? QByteArray(200, 'd') : QByteArray("\x83\x76\x83\x8d");
    // For the long name, 22 levels of 201 bytes each (the name and its slash) make 4422 bytes
    // below the base. That is more than the 4096 that Linux accepts as a path.
    for (int depth = 0; depth < (tooLong ? 22 : 1); ++depth) {
        QVERIFY(levels.back() >= 0);
        // Each folder is made relative to the descriptor of its parent, so no full path is ever
        // spelled out.
        QCOMPARE(mkdirat(levels.back(), name.constData(), 0755), 0);
        levels.push_back(
            openat(levels.back(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const int folder = levels.back();
    QVERIFY(folder >= 0);
    // Cleared from the inside out: a path that long cannot be removed by its name.
    const auto clear = qScopeGuard([&] {
        for (const char* file :
             {"yomibako", "CONF.INI", "asx.tpl", "entry.tpl", "今週のこころ.asx"})
            unlinkat(folder, file, 0);
        // The innermost folder goes first, and each descriptor is closed before the folder is
        // removed from its parent. The base, levels[0], is only closed.
        for (size_t i = levels.size() - 1; i > 0; --i) {
            close(levels[i]);
            unlinkat(levels[i - 1], name.constData(), AT_REMOVEDIR);
        }
        close(levels[0]);
    });
    // The settings are valid. The start-up error that the test expects can only come from the
    // folder that cannot be named.
    const QByteArray conf = "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=/bin/true\r\n";
    QVERIFY(WriteAt(folder, "yomibako", ReadBytes(QStringLiteral(YOMIBAKO_EXECUTABLE)), 0755));
    QVERIFY(WriteAt(folder, "CONF.INI", conf));
    QVERIFY(WriteAt(folder, "asx.tpl", "{$ENTRY$}"));
    QVERIFY(WriteAt(folder, "entry.tpl", "{$DATE$}"));
    QTemporaryDir current;
    // A snapshot of "/", compared after the run to show that nothing was written there.
    const QStringList rootBefore = testsupport::Entries(u"/"_s);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(YOMIBAKO_DRIVER));
    env.insert(u"ASAN_OPTIONS"_s, u"verify_asan_link_order=0:detect_leaks=0"_s);
    env.insert(u"YOMIBAKO_DRIVER_LOG"_s, m_app->path(u"driver.log"_s));
    env.insert(u"YOMIBAKO_DRIVER_PICK"_s, u"今週のこころ"_s);
    env.insert(u"YOMIBAKO_DRIVER_ANSWER"_s, u"yes"_s);
    // The environment is kept as local-encoding bytes that outlive the fork, because envp points
    // into them.
    QList<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes.append(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray cwd = QFile::encodeName(current.path());
    // A writable array, because execveat takes char* arguments.
    char program[] = "yomibako";
    char* argv[] = {program, nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Started from its folder's descriptor, as a file manager may start it.
        if (chdir(cwd.constData()) == 0)
            syscall(SYS_execveat, folder, program, argv, envp.data(), 0);
        // Only reached if chdir or execveat failed. The 127 lets the parent tell "never started"
        // from the program's own error exit.
        _exit(127);
    }
    QVERIFY(pid > 0);
    int status = 0;
    // Polls with WNOHANG, so the test's event loop keeps running for up to 60 seconds.
    const bool ended =
        QTest::qWaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
    if (!ended)
        kill(pid, SIGKILL);
    QVERIFY(ended);
    QVERIFY(WIFEXITED(status));
    // The program has to have started (not 127) and ended with an error status.
    QVERIFY(WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 127);
    QCOMPARE(log(),
             QStringList{u"box: 設定ファイルエラーが発生しました。\\r\\nYomibakoを終了します。"_s});
    QCOMPARE(ReadAt(folder, "CONF.INI"), conf);
    QCOMPARE(ReadAt(folder, "今週のこころ.asx"), QByteArray("<missing>"));
    // The empty working folder proves that the program did not fall back on the current folder.
    QVERIFY(testsupport::Entries(current.path()).isEmpty());
    QCOMPARE(testsupport::Entries(u"/"_s), rootBefore);
#endif
}

// The test process itself needs no GUI; the program under test runs as a separate process.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
