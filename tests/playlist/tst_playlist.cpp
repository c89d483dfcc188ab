#include "calendar/calendar.h"
#include "platform/codepage.h"
#include "playlist/playlist.h"

#include "../testutil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace yomibako;
using namespace yomibako::playlist;
using namespace Qt::StringLiterals;
using testutil::ReadBytes;
using testutil::WriteBytes;

namespace {

QStringList Stamps(const QList<QDate>& days)
{
    QStringList stamps;
    for (const QDate& d : days)
        stamps.append(calendar::DayStamp(d));
    return stamps;
}

// A folder with the worked example's CP932 templates.
struct Folder
{
    QTemporaryDir dir;
    QString text() const { return QDir::toNativeSeparators(dir.path()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    void copyTemplates()
    {
        for (const QString& name : {u"asx.tpl"_s, u"entry.tpl"_s})
            QVERIFY(QFile::copy(testutil::DataPath(u"worked/"_s + name), path(name)));
    }
};

} // namespace

class TestPlaylist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExample_writesGoldenFiles();
    void loadTemplate_endsEveryLineWithCrLf_data();
    void loadTemplate_endsEveryLineWithCrLf();
    void loadTemplate_readsPastInvalidBytes();
    void expandTemplate_replacesPlaceholders_data();
    void expandTemplate_replacesPlaceholders();
    void weeklyDays_data();
    void weeklyDays();
    void monthlyDays_data();
    void monthlyDays();
    void missingTemplate_writesNothing_data();
    void missingTemplate_writesNothing();
    void unwritablePlaylist_failsAndKeepsEarlierFile();
    void fullDisk_keepsEarlierFileWhole_data();
    void fullDisk_keepsEarlierFileWhole();
    void badLabel_failsBeforeAnyFile();
    void repeatedBuild_replacesTheFile();
};

void TestPlaylist::workedExample_writesGoldenFiles()
{
    Folder f;
    f.copyTemplates();
    const QDate wednesday(2005, 3, 9);
    QString asxPath;

    BuildMonthly(f.text(), wednesday, u"2005年03月のこころ", asxPath);
    QCOMPARE(asxPath, f.text() + QDir::separator() + u"200503.asx"_s);
    QCOMPARE(ReadBytes(asxPath), ReadBytes(testutil::DataPath(u"worked/200503.asx"_s)));

    BuildWeekly(f.text(), wednesday, asxPath);
    QCOMPARE(asxPath, f.text() + QDir::separator() + u"今週のこころ.asx"_s);
    QCOMPARE(ReadBytes(asxPath), ReadBytes(testutil::DataPath(u"worked/今週のこころ.asx"_s)));

    // The monthly playlist is left alone by the weekly build, and nothing else is written.
    QCOMPARE(testutil::Entries(f.dir.path()),
             (QStringList{u"200503.asx"_s, u"asx.tpl"_s, u"entry.tpl"_s, u"今週のこころ.asx"_s}));
}

void TestPlaylist::loadTemplate_endsEveryLineWithCrLf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << u"a\r\nb\r\n"_s;
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << u"a\r\nb\r\n"_s;
    QTest::newRow("LF alone stays in the line") << QByteArray("a\nb\n") << u"a\nb\n\r\n"_s;
    QTest::newRow("no final line end") << QByteArray("a\r\nb") << u"a\r\nb\r\n"_s;
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("one empty line") << QByteArray("\r\n") << u"\r\n"_s;
    QTest::newRow("empty lines") << QByteArray("\r\n\r\r\n") << u"\r\n\r\n\r\n"_s;
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << u"a\n\r\nb\r\n"_s;
    QTest::newRow("CP932") << QByteArray("\x82\xb1\x82\xb1\x82\xeb\x95\x5c\r\n")
                           << u"こころ表\r\n"_s;
}

void TestPlaylist::loadTemplate_endsEveryLineWithCrLf()
{
    QFETCH(QByteArray, bytes);
    Folder f;
    QVERIFY(WriteBytes(f.path(u"t.tpl"_s), bytes));
    QTEST(LoadTemplate(f.path(u"t.tpl"_s)), "text");
}

void TestPlaylist::loadTemplate_readsPastInvalidBytes()
{
    // A cut double-byte character and a byte CP932 does not have: each becomes one substitute
    // character and the lines stay as they were.
    Folder f;
    QVERIFY(WriteBytes(f.path(u"t.tpl"_s), "a\x81\r\n\xff"
                                           "b"));
    const QString text = LoadTemplate(f.path(u"t.tpl"_s));
    QCOMPARE(text.size(), 8);
    QCOMPARE(text.first(1), u"a"_s);
    QCOMPARE(text.sliced(2, 2), u"\r\n"_s);
    QCOMPARE(text.sliced(5), u"b\r\n"_s);
    QVERIFY(text[1] != u'\r' && text[4] != u'\r');
}

void TestPlaylist::expandTemplate_replacesPlaceholders_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expanded");
    const QString e = u"<E>{$DATE$}</E>\r\n"_s;
    QTest::newRow("entries in order") << u"<A>\r\n{$ENTRY$}</A>\r\n"_s << e
                                      << u"<A>\r\n<E>20050307</E>\r\n<E>20050308</E>\r\n</A>\r\n"_s;
    QTest::newRow("date twice in the entry") << u"{$ENTRY$}"_s << u"{$DATE$}-{$DATE$}\r\n"_s
                                             << u"20050307-20050307\r\n20050308-20050308\r\n"_s;
    QTest::newRow("entry placeholder twice")
        << u"{$ENTRY$}|{$ENTRY$}"_s << u"{$DATE$};"_s << u"20050307;20050308;|20050307;20050308;"_s;
    QTest::newRow("other letter case is not a placeholder")
        << u"{$entry$}{$ENTRY$}"_s << u"{$Date$}{$DATE$};"_s
        << u"{$entry$}{$Date$}20050307;{$Date$}20050308;"_s;
    QTest::newRow("in the middle of a line")
        << u"before{$ENTRY$}after\r\n"_s << e
        << u"before<E>20050307</E>\r\n<E>20050308</E>\r\nafter\r\n"_s;
    QTest::newRow("no entry placeholder") << u"<A/>\r\n"_s << e << u"<A/>\r\n"_s;
    QTest::newRow("placeholders in the wrong template stay")
        << u"{$DATE$}{$ENTRY$}"_s << u"{$ENTRY$}{$DATE$};"_s
        << u"{$DATE$}{$ENTRY$}20050307;{$ENTRY$}20050308;"_s;
    QTest::newRow("empty document") << QString() << e << QString();
    QTest::newRow("empty entry") << u"<A>{$ENTRY$}</A>"_s << QString() << u"<A></A>"_s;
    QTest::newRow("a placeholder cut in half is none")
        << u"{$ENT{$ENTRY$}RY$}"_s << u"x"_s << u"{$ENTxxRY$}"_s;
}

void TestPlaylist::expandTemplate_replacesPlaceholders()
{
    QFETCH(QString, document);
    QFETCH(QString, entry);
    const QList<QDate> days{QDate(2005, 3, 7), QDate(2005, 3, 8)};
    QTEST(ExpandTemplate(document, entry, days), "expanded");
    QFETCH(QString, expanded);
    QCOMPARE(ExpandTemplateEncoded(document, entry, days), codepage::Encode(expanded));
}

void TestPlaylist::weeklyDays_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("stamps");
    QTest::newRow("Sunday: none") << QDate(2005, 3, 13) << QStringList();
    QTest::newRow("Monday") << QDate(2005, 3, 7) << QStringList{u"20050307"_s};
    QTest::newRow("Wednesday") << QDate(2005, 3, 9)
                               << QStringList{u"20050307"_s, u"20050308"_s, u"20050309"_s};
    QTest::newRow("Saturday: Monday to Friday")
        << QDate(2005, 3, 12)
        << QStringList{u"20050307"_s, u"20050308"_s, u"20050309"_s, u"20050310"_s, u"20050311"_s};
    QTest::newRow("across a month's end")
        << QDate(2005, 6, 1) << QStringList{u"20050530"_s, u"20050531"_s, u"20050601"_s};
    QTest::newRow("across the year's end")
        << QDate(2005, 1, 3 + 1) << QStringList{u"20050103"_s, u"20050104"_s};
}

void TestPlaylist::weeklyDays()
{
    QFETCH(QDate, today);
    QTEST(Stamps(WeeklyDays(today)), "stamps");
}

void TestPlaylist::monthlyDays_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstStamp");
    QTest::addColumn<QString>("lastStamp");
    QTest::newRow("past month to its 31st")
        << QDate(2005, 1, 1) << QDate(2005, 3, 9) << 21 << u"20050103"_s << u"20050131"_s;
    QTest::newRow("February of a leap year to the 29th")
        << QDate(2004, 2, 1) << QDate(2005, 3, 9) << 20 << u"20040202"_s << u"20040227"_s;
    QTest::newRow("a month ending on a Monday the 29th")
        << QDate(2016, 2, 1) << QDate(2017, 1, 1) << 21 << u"20160201"_s << u"20160229"_s;
    QTest::newRow("current month up to today")
        << QDate(2005, 3, 1) << QDate(2005, 3, 9) << 7 << u"20050301"_s << u"20050309"_s;
    QTest::newRow("current month on Saturday the 1st: none")
        << QDate(2005, 10, 1) << QDate(2005, 10, 1) << 0 << QString() << QString();
    QTest::newRow("current month on Sunday the 1st: none")
        << QDate(2006, 1, 1) << QDate(2006, 1, 1) << 0 << QString() << QString();
    QTest::newRow("current month on Monday the 3rd")
        << QDate(2005, 10, 1) << QDate(2005, 10, 3) << 1 << u"20051003"_s << u"20051003"_s;
}

void TestPlaylist::monthlyDays()
{
    QFETCH(QDate, first);
    QFETCH(QDate, today);
    const QStringList stamps = Stamps(EntryDaysBetween(first, MonthlyLastDay(first, today)));
    QTEST(int(stamps.size()), "count");
    QTEST(stamps.value(0), "firstStamp");
    QTEST(stamps.isEmpty() ? QString() : stamps.last(), "lastStamp");
}

void TestPlaylist::missingTemplate_writesNothing_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("asx.tpl") << u"asx.tpl"_s;
    QTest::newRow("entry.tpl") << u"entry.tpl"_s;
}

void TestPlaylist::missingTemplate_writesNothing()
{
    QFETCH(QString, missing);
    Folder f;
    f.copyTemplates();
    QVERIFY(QFile::remove(f.path(missing)));
    QVERIFY(WriteBytes(f.path(u"今週のこころ.asx"_s), "earlier"));
    QString asxPath = u"previous"_s;

    QVERIFY_THROWS_EXCEPTION(FileError, BuildWeekly(f.text(), QDate(2005, 3, 9), asxPath));
    QVERIFY_THROWS_EXCEPTION(
        FileError, BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ", asxPath));
    QCOMPARE(asxPath, u"previous"_s);
    QCOMPARE(ReadBytes(f.path(u"今週のこころ.asx"_s)), QByteArray("earlier"));
    QVERIFY(!QFile::exists(f.path(u"200503.asx"_s)));
}

void TestPlaylist::unwritablePlaylist_failsAndKeepsEarlierFile()
{
    Folder f;
    f.copyTemplates();
    // A folder in the playlist's place cannot be replaced, not even by root.
    QVERIFY(QDir(f.dir.path()).mkpath(u"200503.asx/inside"_s));
    QString asxPath;
    QVERIFY_THROWS_EXCEPTION(
        FileError, BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ", asxPath));
    // The path was set before the file was opened.
    QCOMPARE(asxPath, f.text() + QDir::separator() + u"200503.asx"_s);
    QVERIFY(QFileInfo(f.path(u"200503.asx/inside"_s)).isDir());
    QCOMPARE(testutil::Entries(f.dir.path()),
             (QStringList{u"200503.asx"_s, u"asx.tpl"_s, u"entry.tpl"_s}));

    // A folder that is gone: the write fails cleanly too.
    QVERIFY_THROWS_EXCEPTION(FileError, WritePlaylist(f.path(u"gone/x.asx"_s), "x"));
}

void TestPlaylist::fullDisk_keepsEarlierFileWhole_data()
{
    QTest::addColumn<int>("documentSize");
    QTest::addColumn<int>("limit");
    // A small file fails only when the buffer is flushed at the end; a large one while written.
    QTest::newRow("small playlist") << 600 << 512;
    QTest::newRow("large playlist") << 64 * 1024 << 4096;
}

void TestPlaylist::fullDisk_keepsEarlierFileWhole()
{
#ifdef Q_OS_UNIX
    QFETCH(int, documentSize);
    QFETCH(int, limit);
    Folder f;
    f.copyTemplates();
    QVERIFY(WriteBytes(f.path(u"asx.tpl"_s), QByteArray(documentSize, 'a') + "{$ENTRY$}"));
    QVERIFY(WriteBytes(f.path(u"200503.asx"_s), "earlier"));
    QString asxPath;
    bool failed = false;
    {
        testutil::FileSizeLimit fullDisk(limit);
        QVERIFY(fullDisk.active());
        try {
            BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ", asxPath);
        } catch (const FileError&) {
            failed = true;
        }
    }
    QVERIFY(failed);
    QCOMPARE(ReadBytes(f.path(u"200503.asx"_s)), QByteArray("earlier"));
    QCOMPARE(testutil::Entries(f.dir.path()),
             (QStringList{u"200503.asx"_s, u"asx.tpl"_s, u"entry.tpl"_s}));
#else
    QSKIP("file size limits are a Unix facility");
#endif
}

void TestPlaylist::badLabel_failsBeforeAnyFile()
{
    Folder f; // no templates at all: a label that does not read fails first
    QString asxPath = u"previous"_s;
    QVERIFY_THROWS_EXCEPTION(
        calendar::ConversionError,
        BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年13月のこころ", asxPath));
    QCOMPARE(asxPath, u"previous"_s);
    QVERIFY(testutil::Entries(f.dir.path()).isEmpty());
}

void TestPlaylist::repeatedBuild_replacesTheFile()
{
    Folder f;
    f.copyTemplates();
    QVERIFY(WriteBytes(f.path(u"200503.asx"_s), QByteArray(5000, 'x'))); // longer than the new one
    QString asxPath;
    BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ", asxPath);
    BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ", asxPath);
    QCOMPARE(ReadBytes(asxPath), ReadBytes(testutil::DataPath(u"worked/200503.asx"_s)));

    // An empty document template gives a file of one CR LF.
    QVERIFY(WriteBytes(f.path(u"asx.tpl"_s), QByteArray()));
    BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年02月のこころ", asxPath);
    QCOMPARE(asxPath, f.text() + QDir::separator() + u"200502.asx"_s);
    QCOMPARE(ReadBytes(asxPath), QByteArray("\r\n"));
}

QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"
