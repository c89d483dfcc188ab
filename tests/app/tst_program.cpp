#include "../support/app_folder.h"
#include "../testutil.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::AppFolder;
using testutil::ReadBytes;

namespace {

// The playlist as it must come out of the example templates for the days, built on the raw
// bytes of the templates: every line there already ends in CR LF.
QByteArray ExpectedPlaylist(const QList<QDate>& days)
{
    const QByteArray document = ReadBytes(testutil::DataPath(u"worked/asx.tpl"_s));
    const QByteArray entry = ReadBytes(testutil::DataPath(u"worked/entry.tpl"_s));
    QByteArray entries;
    for (const QDate& d : days)
        entries += QByteArray(entry).replace("{$DATE$}", d.toString(u"yyyyMMdd").toLatin1());
    return QByteArray(document).replace("{$ENTRY$}", entries) + "\r\n";
}

QList<QDate> Weekdays(QDate from, QDate to)
{
    QList<QDate> days;
    for (QDate d = from; d <= to; d = d.addDays(1))
        if (d.dayOfWeek() < 6)
            days.append(d);
    return days;
}

// Writes a file into the folder open as dirFd, by name: the folder's own path may be one that
// cannot be spelled as text or is too long to name.
bool WriteAt(int dirFd, const char* name, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    const bool ok = fd >= 0 && write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return close(fd) == 0 && ok;
}

QByteArray ReadAt(int dirFd, const char* name)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    QByteArray bytes(4096, Qt::Uninitialized);
    const ssize_t n = fd >= 0 ? read(fd, bytes.data(), size_t(bytes.size())) : -1;
    close(fd);
    return n < 0 ? QByteArray("<missing>") : bytes.left(n);
}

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
        QVERIFY(QFile::copy(QStringLiteral(YOMIBAKO_EXECUTABLE), m_app->path(u"yomibako"_s)));
    }
    void makesMonthlyPlaylistAndStartsPlayer();
    void withoutSettingsEndsWithErrorStatus();
    void folderThatCannotBeNamed_readsAndWritesNothing_data();
    void folderThatCannotBeNamed_readsAndWritesNothing();

private:
    int run(const QByteArray& pick, const QByteArray& answer);
    QStringList log() const
    {
        return QString::fromUtf8(ReadBytes(m_app->path(u"driver.log"_s)))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    std::unique_ptr<AppFolder> m_app;
};

int TestProgram::run(const QByteArray& pick, const QByteArray& answer)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(YOMIBAKO_DRIVER));
    env.insert(u"ASAN_OPTIONS"_s, u"verify_asan_link_order=0:detect_leaks=0"_s);
    env.insert(u"YOMIBAKO_DRIVER_LOG"_s, m_app->path(u"driver.log"_s));
    env.insert(u"YOMIBAKO_DRIVER_PICK"_s, QString::fromUtf8(pick));
    env.insert(u"YOMIBAKO_DRIVER_ANSWER"_s, QString::fromUtf8(answer));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QDir::tempPath()); // not the program's folder
    program.start(m_app->path(u"yomibako"_s), {});
    if (!program.waitForFinished(60000)) {
        program.kill();
        return -1000;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2000;
}

void TestProgram::makesMonthlyPlaylistAndStartsPlayer()
{
    const QDate today = QDate::currentDate();
    const QDate lastMonth = QDate(today.year(), today.month(), 1).addMonths(-1);
    const QString player = m_app->path(u"player.sh"_s);
    QVERIFY(AppFolder::WriteRecorder(player));
    QVERIFY(m_app->addTemplates());
    QVERIFY(m_app->writeConf(
        "[APP]\r\nEDATE=" + lastMonth.addMonths(-2).toString(u"yyyy/MM").toLatin1() +
        "\r\nPLAYERPATH=" + player.toLocal8Bit() + "\r\n"));
    const QString label = lastMonth.toString(u"yyyy年MM月のこころ");
    const QString asx = m_app->path(lastMonth.toString(u"yyyyMM") + u".asx"_s);

    QCOMPARE(run(label.toUtf8(), "yes"), 0);
    QCOMPARE(log(), (QStringList{u"shown: こころの選択"_s,
                                 u"box: "_s + QDir::toNativeSeparators(asx) +
                                     u"が生成されました。\\r\\n再生しますか？"_s,
                                 u"closing"_s}));
    QCOMPARE(ReadBytes(asx),
             ExpectedPlaylist(Weekdays(lastMonth, lastMonth.addMonths(1).addDays(-1))));
    QTRY_COMPARE(QString::fromLocal8Bit(ReadBytes(player + u".args"_s)),
                 u"1\n"_s + QDir::toNativeSeparators(asx) + u'\n');
}

void TestProgram::withoutSettingsEndsWithErrorStatus()
{
    QVERIFY(m_app->addTemplates());
    QVERIFY(run("", "") != 0);
    QCOMPARE(log(),
             QStringList{u"box: 設定ファイルエラーが発生しました。\\r\\nYomibakoを終了します。"_s});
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
    QFETCH(bool, tooLong);
    const QByteArray base = QFile::encodeName(m_app->dir.path());
    std::vector<int> levels{open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const QByteArray name = tooLong ? QByteArray(200, 'd') : QByteArray("\x83\x76\x83\x8d");
    for (int depth = 0; depth < (tooLong ? 22 : 1); ++depth) {
        QVERIFY(levels.back() >= 0);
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
        for (size_t i = levels.size() - 1; i > 0; --i) {
            close(levels[i]);
            unlinkat(levels[i - 1], name.constData(), AT_REMOVEDIR);
        }
        close(levels[0]);
    });
    const QByteArray conf = "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=/bin/true\r\n";
    QVERIFY(WriteAt(folder, "yomibako", ReadBytes(QStringLiteral(YOMIBAKO_EXECUTABLE)), 0755));
    QVERIFY(WriteAt(folder, "CONF.INI", conf));
    QVERIFY(WriteAt(folder, "asx.tpl", "{$ENTRY$}"));
    QVERIFY(WriteAt(folder, "entry.tpl", "{$DATE$}"));
    QTemporaryDir current;
    const QStringList rootBefore = testutil::Entries(u"/"_s);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(YOMIBAKO_DRIVER));
    env.insert(u"ASAN_OPTIONS"_s, u"verify_asan_link_order=0:detect_leaks=0"_s);
    env.insert(u"YOMIBAKO_DRIVER_LOG"_s, m_app->path(u"driver.log"_s));
    env.insert(u"YOMIBAKO_DRIVER_PICK"_s, u"今週のこころ"_s);
    env.insert(u"YOMIBAKO_DRIVER_ANSWER"_s, u"yes"_s);
    QList<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes.append(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray cwd = QFile::encodeName(current.path());
    char program[] = "yomibako";
    char* argv[] = {program, nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Started from its folder's descriptor, as a file manager may start it.
        if (chdir(cwd.constData()) == 0)
            syscall(SYS_execveat, folder, program, argv, envp.data(), 0);
        _exit(127);
    }
    QVERIFY(pid > 0);
    int status = 0;
    const bool ended =
        QTest::qWaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
    if (!ended)
        kill(pid, SIGKILL);
    QVERIFY(ended);
    QVERIFY(WIFEXITED(status));
    QVERIFY(WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 127);
    QCOMPARE(log(),
             QStringList{u"box: 設定ファイルエラーが発生しました。\\r\\nYomibakoを終了します。"_s});
    QCOMPARE(ReadAt(folder, "CONF.INI"), conf);
    QCOMPARE(ReadAt(folder, "今週のこころ.asx"), QByteArray("<missing>"));
    QVERIFY(testutil::Entries(current.path()).isEmpty());
    QCOMPARE(testutil::Entries(u"/"_s), rootBefore);
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
