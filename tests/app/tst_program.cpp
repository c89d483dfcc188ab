#include "../support/app_folder.h"
#include "../testutil.h"

#include <QProcess>
#include <QTest>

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

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
