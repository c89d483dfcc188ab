/*
 * Qt Test cases for the playlist builder: loading a template from disk, expanding its
 * placeholders, choosing the playlist's encoding, and BuildMonthly and BuildWeekly writing a
 * playlist into a temporary AppFolder. The pure functions are fed bytes directly. The builder
 * tests write asx.tpl and entry.tpl first, run a build, then compare the written bytes with
 * expected rows or golden files. Failure tests check which exception type escapes, that an earlier
 * playlist keeps its bytes, and that the folder listing gains no stray file. Each test with a
 * _data partner runs once per row that partner adds.
 */
#include "calendar/calendar.h"
#include "playlist/expansion.h"
#include "playlist/playlist.h"
#include "playlist/template.h"
#include "text/codepage.h"

#include "../support/app_folder.h"
#include "../support/faults.h"
#include "../support/files.h"
#include "../support/processes.h"

#include <QTemporaryDir>
#include <QTest>

using namespace yomibako;
using namespace yomibako::playlist;
using namespace Qt::StringLiterals;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// A template as loaded from a file of these bytes.
Template Loaded(const QByteArray& bytes) { return Template{text::GuessFormat(bytes), bytes}; }

// Gives UTF-16 bytes for the text, with a byte order mark first. Each QChar's high and low bytes
// are written in the requested order, so 'A' (0x0041) becomes 41 00 little-endian and 00 41
// big-endian.
QByteArray Utf16(const QString& text, bool bigEndian)
{
    // FE FF marks big-endian and FF FE marks little-endian, so GuessFormat can tell the two apart.
    QByteArray bytes = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

} // namespace

// Every slot named X_data supplies the rows that the slot X runs with, and QTest pairs them by
// name.
class TestPlaylist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExample_writesGoldenFiles();
    void loadTemplate_endsEveryLineWithCrLf_data();
    void loadTemplate_endsEveryLineWithCrLf();
    void expandTemplate_replacesPlaceholders_data();
    void expandTemplate_replacesPlaceholders();
    void playlistEncoding_isTheDocumentsUnlessItIsPlainAscii_data();
    void playlistEncoding_isTheDocumentsUnlessItIsPlainAscii();
    void templates_keepEveryByte_data();
    void templates_keepEveryByte();
    void entryTheDocumentCannotHold_failsAndWritesNothing_data();
    void entryTheDocumentCannotHold_failsAndWritesNothing();
    void missingTemplate_writesNothing_data();
    void missingTemplate_writesNothing();
    void unwritablePlaylist_failsAndKeepsEarlierFile();
    void fullDisk_keepsEarlierFileWhole_data();
    void fullDisk_keepsEarlierFileWhole();
    void badLabel_failsBeforeAnyFile();
    void repeatedBuild_replacesTheFile();
};

// Builds both playlists for one date and compares them byte for byte with the checked-in golden
// files. The monthly file is named from the label's year and month, while the weekly file has a
// fixed name.
void TestPlaylist::workedExample_writesGoldenFiles()
{
    testsupport::AppFolder f;
    QVERIFY(f.addTemplates());
    const QDate wednesday(2005, 3, 9);
    QString asxPath = BuildMonthly(f.text(), wednesday, u"2005年03月のこころ");
    QCOMPARE(asxPath, f.text() + QDir::separator() + u"200503.asx"_s);
    QCOMPARE(ReadBytes(asxPath), ReadBytes(testsupport::DataPath(u"worked/200503.asx"_s)));

    asxPath = BuildWeekly(f.text(), wednesday);
    QCOMPARE(asxPath, f.text() + QDir::separator() + u"今週のこころ.asx"_s);
    QCOMPARE(ReadBytes(asxPath), ReadBytes(testsupport::DataPath(u"worked/今週のこころ.asx"_s)));

    // The monthly playlist is left alone by the weekly build, and nothing else is written.
    QCOMPARE(testsupport::Entries(f.dir.path()),
             (QStringList{u"200503.asx"_s, u"asx.tpl"_s, u"entry.tpl"_s, u"今週のこころ.asx"_s}));
}

// Only CR ends a line. An LF alone is ordinary text, so "a\nb\n" is one line and gains a CR LF at
// its end. In the UTF-16LE row, the units after the mark are 000D and 0D0A. The CR gains an LF,
// and 0D0A is one character that merely holds both byte values. It is not a line end, so a final
// CR LF follows it.
void TestPlaylist::loadTemplate_endsEveryLineWithCrLf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("loaded");
    // clang-format off
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n");
    QTest::newRow("LF alone stays in the line") << QByteArray("a\nb\n") << QByteArray("a\nb\n\r\n");
    QTest::newRow("no final line end") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    QTest::newRow("one empty line") << QByteArray("\r\n") << QByteArray("\r\n");
    QTest::newRow("empty lines") << QByteArray("\r\n\r\r\n") << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << QByteArray("a\n\r\nb\r\n");
    QTest::newRow("CP932") << QByteArray("\x82\xb1\x82\xb1\x82\xeb\x95\x5c\r") << QByteArray("\x82\xb1\x82\xb1\x82\xeb\x95\x5c\r\n");
    QTest::newRow("lead byte before CR") << QByteArray("\x81\r") << QByteArray("\x81\r\n");
    QTest::newRow("UTF-8 mark alone") << QByteArray("\xef\xbb\xbf") << QByteArray("\xef\xbb\xbf");
    QTest::newRow("UTF-16LE") << QByteArray("\xff\xfe\x0d\x00\x0a\x0d", 6) << QByteArray("\xff\xfe\x0d\x00\x0a\x00\x0a\x0d\x0d\x00\x0a\x00", 12);
    QTest::newRow("UTF-16BE") << QByteArray("\xfe\xff\x00\x0d\x0d\x0a", 6) << QByteArray("\xfe\xff\x00\x0d\x00\x0a\x0d\x0a\x00\x0d\x00\x0a", 12);
    // clang-format on
}

// The bytes go through a real file, because LoadTemplate, not Loaded, is what normalises line
// ends.
void TestPlaylist::loadTemplate_endsEveryLineWithCrLf()
{
    QFETCH(QByteArray, bytes);
    testsupport::AppFolder f;
    QVERIFY(WriteBytes(f.path(u"t.tpl"_s), bytes));
    QTEST(LoadTemplate(f.path(u"t.tpl"_s)).bytes, "loaded");
}

// Every row expands with the two days 7 and 8 March 2005, which appear as 20050307 and 20050308.
// The entry is repeated once per day. {$DATE$} is replaced only in the entry and {$ENTRY$} only in
// the document, and matching is case-sensitive. Replaced text is not scanned again, so in the last
// row the inner placeholder becomes "xx" and the leftover halves never form a new one.
void TestPlaylist::expandTemplate_replacesPlaceholders_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("expanded");
    // The shared entry ends in CR LF, so each day's copy sits on its own line.
    const QByteArray e = "<E>{$DATE$}</E>\r\n";
    // clang-format off
    QTest::newRow("entries in order") << QByteArray("<A>\r\n{$ENTRY$}</A>\r\n") << e << QByteArray("<A>\r\n<E>20050307</E>\r\n<E>20050308</E>\r\n</A>\r\n");
    QTest::newRow("date twice in the entry") << QByteArray("{$ENTRY$}") << QByteArray("{$DATE$}-{$DATE$}\r\n") << QByteArray("20050307-20050307\r\n20050308-20050308\r\n");
    QTest::newRow("entry placeholder twice") << QByteArray("{$ENTRY$}|{$ENTRY$}") << QByteArray("{$DATE$};") << QByteArray("20050307;20050308;|20050307;20050308;");
    QTest::newRow("other letter case is not a placeholder") << QByteArray("{$entry$}{$ENTRY$}") << QByteArray("{$Date$}{$DATE$};") << QByteArray("{$entry$}{$Date$}20050307;{$Date$}20050308;");
    QTest::newRow("in the middle of a line") << QByteArray("before{$ENTRY$}after\r\n") << e << QByteArray("before<E>20050307</E>\r\n<E>20050308</E>\r\nafter\r\n");
    QTest::newRow("no entry placeholder") << QByteArray("<A/>\r\n") << e << QByteArray("<A/>\r\n");
    QTest::newRow("placeholders in the wrong template stay") << QByteArray("{$DATE$}{$ENTRY$}") << QByteArray("{$ENTRY$}{$DATE$};") << QByteArray("{$DATE$}{$ENTRY$}20050307;{$ENTRY$}20050308;");
    QTest::newRow("empty document") << QByteArray() << e << QByteArray();
    QTest::newRow("empty entry") << QByteArray("<A>{$ENTRY$}</A>") << QByteArray() << QByteArray("<A></A>");
    QTest::newRow("a placeholder cut in half is none") << QByteArray("{$ENT{$ENTRY$}RY$}") << QByteArray("x") << QByteArray("{$ENTxxRY$}");
    // clang-format on
}

// Loaded skips the line-end normalisation of LoadTemplate, so the expected bytes gain no CR LF
// that the row did not write. That is why "empty entry" yields exactly "<A></A>".
void TestPlaylist::expandTemplate_replacesPlaceholders()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, entry);
    const QList<QDate> days{QDate(2005, 3, 7), QDate(2005, 3, 8)};
    QTEST(ExpandTemplate(Loaded(document), Loaded(entry), days), "expanded");
}

// The rows cover the rule that the document's encoding wins unless the document is plain ASCII. In
// that case it takes the entry's encoding, a UTF-16 entry gives UTF-8, and two ASCII templates
// give the code page. A UTF-8 mark counts as UTF-8 even over ASCII text.
void TestPlaylist::playlistEncoding_isTheDocumentsUnlessItIsPlainAscii_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<text::Encoding>("encoding");
    using E = text::Encoding;
    const QByteArray ascii = "<ASX>{$ENTRY$}</ASX>";
    const QByteArray utf8 = "<TITLE>\xE8\xA1\xA8</TITLE>{$ENTRY$}";
    const QByteArray cp932 = "<TITLE>\x95\x5c</TITLE>{$ENTRY$}";
    // The explicit length keeps the NUL bytes of the two UTF-16 units, which a C string would cut
    // off.
    const QByteArray utf16le = QByteArray("\xFF\xFE<\0>\0", 6);
    const QByteArray utf8Mark = "\xEF\xBB\xBF<ASX>{$ENTRY$}";
    // clang-format off
    QTest::newRow("both ASCII: the code page") << ascii << QByteArray("{$DATE$}") << E::CodePage;
    QTest::newRow("UTF-8 document") << utf8 << QByteArray("{$DATE$}") << E::Utf8;
    QTest::newRow("CP932 document, UTF-8 entry") << cp932 << utf8 << E::CodePage;
    QTest::newRow("UTF-8 document, CP932 entry") << utf8 << cp932 << E::Utf8;
    QTest::newRow("ASCII document takes a UTF-8 entry's") << ascii << utf8 << E::Utf8;
    QTest::newRow("ASCII document takes a CP932 entry's") << ascii << cp932 << E::CodePage;
    QTest::newRow("ASCII document, UTF-16 entry: UTF-8") << ascii << utf16le << E::Utf8;
    QTest::newRow("UTF-16 document keeps its own") << utf16le << ascii << E::Utf16LE;
    QTest::newRow("a mark makes the document UTF-8 though it is ASCII") << utf8Mark << cp932 << E::Utf8;
    // clang-format on
}

void TestPlaylist::playlistEncoding_isTheDocumentsUnlessItIsPlainAscii()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, entry);
    QTEST(playlist::PlaylistEncoding(text::GuessFormat(document), text::GuessFormat(entry)),
          "encoding");
}

// These rows run through the whole builder. Every expected playlist ends with one more CR LF than
// the loaded, expanded document, so an empty expansion still gives a file of one CR LF.
void TestPlaylist::templates_keepEveryByte_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("playlist");
    const QString title = u"<TITLE>NHKラジオ「こころをよむ」第1回 〜 心の時代</TITLE>\r\n"_s;
    const QString doc = title + u"{$ENTRY$}</ASX>\r\n"_s;
    const QString ent = u"こころ {$DATE$}\r\n"_s;
    const QString out = title + u"こころ 20050307\r\nこころ 20050308\r\n</ASX>\r\n\r\n"_s;
    const QByteArray utf8Bom = "\xef\xbb\xbf";
    // clang-format off
    QTest::newRow("UTF-8 without a mark") << doc.toUtf8() << ent.toUtf8() << out.toUtf8();
    // Only the document's mark reaches the output. The entry's mark is not copied in front of each
    // day.
    QTest::newRow("UTF-8 with marks: the entry's is not repeated") << utf8Bom + doc.toUtf8() << utf8Bom + ent.toUtf8() << utf8Bom + out.toUtf8();
    QTest::newRow("UTF-16LE") << Utf16(doc, false) << Utf16(ent, false) << Utf16(out, false);
    QTest::newRow("UTF-16BE") << Utf16(doc, true) << Utf16(ent, true) << Utf16(out, true);
    // Loading turns the entry's lone CR into CR LF and adds a CR LF to the entry's end. The
    // document "{$ENTRY$}" gains one when loaded, and the written file adds one more. That gives
    // the three line ends after the last date.
    QTest::newRow("UTF-16LE, lone CR in the entry") << Utf16(u"{$ENTRY$}"_s, false) << Utf16(u"a\r{$DATE$}"_s, false) << Utf16(u"a\r\n20050307\r\na\r\n20050308\r\n\r\n\r\n"_s, false);
    // Bytes Windows maps to private characters, an unassigned pair, a NEC symbol, a lead byte
    // before a "{" (one character: no placeholder) and a lead byte at the very end.
    QTest::newRow("CP932 bytes that are no JIS character") << QByteArray("\x80\xa0\xfd\xfe\xff\x85\x40\x87\x90{$ENTRY$}\x81") << QByteArray("\x83{$DATE$}|{$DATE$}\x82\xa0") << QByteArray("\x80\xa0\xfd\xfe\xff\x85\x40\x87\x90\x83{$DATE$}|20050307\x82\xa0\r\n" "\x83{$DATE$}|20050308\x82\xa0\r\n\x81\r\n\r\n");
    // CP932 has the full-width tilde where UTF-8 text has the wave dash.
    const QString cpDoc = QString(doc).replace(u'〜', u'～');
    const QString cpOut = QString(out).replace(u'〜', u'～');
    // EncodeExact is dereferenced directly because every character of these texts exists in the
    // code page once the tilde is swapped. The UTF-8 entry is converted into the document's code
    // page.
    QTest::newRow("CP932 document, UTF-8 entry: converted") << *text::codepage::EncodeExact(cpDoc) << ent.toUtf8() << *text::codepage::EncodeExact(cpOut);
    QTest::newRow("UTF-8 document, CP932 entry: converted") << doc.toUtf8() << *text::codepage::EncodeExact(ent) << out.toUtf8();
    // An ASCII entry under a UTF-16 document is widened to UTF-16, so each date becomes two-byte
    // units.
    QTest::newRow("UTF-16LE document, ASCII entry: converted") << Utf16(u"{$ENTRY$}"_s, false) << QByteArray("<{$DATE$}>") << Utf16(u"<20050307>\r\n<20050308>\r\n\r\n\r\n"_s, false);
    // The ASCII document takes the entry's encoding, so the UTF-8 entry's bytes pass through
    // unconverted.
    QTest::newRow("ASCII document, UTF-8 entry: kept") << QByteArray("{$ENTRY$}") << ent.toUtf8() << (u"こころ 20050307\r\nこころ 20050308\r\n\r\n\r\n"_s).toUtf8();
    // The literal is split after "\x40" because a hex escape would otherwise swallow the following
    // digit "2".
    QTest::newRow("ASCII document, CP932 entry: kept") << QByteArray("{$ENTRY$}") << QByteArray("\x85\x40{$DATE$}") << QByteArray("\x85\x40" "20050307\r\n\x85\x40" "20050308\r\n\r\n\r\n");
    // clang-format on
}

// The build runs on a Tuesday, so the weekly playlist holds two days.
void TestPlaylist::templates_keepEveryByte()
{
    // Through the builder, as the program reads and writes the files.
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, entry);
    testsupport::AppFolder f;
    QVERIFY(WriteBytes(f.path(u"asx.tpl"_s), document));
    QVERIFY(WriteBytes(f.path(u"entry.tpl"_s), entry));
    QString asxPath = BuildWeekly(f.text(), QDate(2005, 3, 8)); // Monday 7 and Tuesday 8 March
    QTEST(ReadBytes(asxPath), "playlist");
}

// Each row pairs a document with an entry holding a character that the document's encoding cannot
// represent. The builder must throw EncodingError instead of writing a lossy playlist.
void TestPlaylist::entryTheDocumentCannotHold_failsAndWritesNothing_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("entry");
    // clang-format off
    QTest::newRow("wave dash U+301C into CP932") << QByteArray("\x82\xa0{$ENTRY$}") << (u"〜{$DATE$}"_s).toUtf8();
    QTest::newRow("emoji into CP932") << QByteArray("\x82\xa0{$ENTRY$}") << (u"\U0001F600"_s).toUtf8();
    QTest::newRow("invalid CP932 byte into UTF-8") << (u"あ{$ENTRY$}"_s).toUtf8() << QByteArray("{$DATE$}\x81");
    QTest::newRow("unassigned CP932 pair into UTF-16") << Utf16(u"{$ENTRY$}"_s, false) << QByteArray("\x85\x40");
    // After the little-endian mark, the single unit D800 is a high surrogate with no low surrogate
    // after it.
    QTest::newRow("lone surrogate into UTF-8") << (u"あ{$ENTRY$}"_s).toUtf8() << QByteArray("\xff\xfe\x00\xd8", 4);
    // clang-format on
}

// An earlier weekly playlist is planted first. After the failure it must keep its bytes, and no
// temporary file may remain beside it.
void TestPlaylist::entryTheDocumentCannotHold_failsAndWritesNothing()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, entry);
    testsupport::AppFolder f;
    QVERIFY(WriteBytes(f.path(u"asx.tpl"_s), document));
    QVERIFY(WriteBytes(f.path(u"entry.tpl"_s), entry));
    QVERIFY(WriteBytes(f.path(u"今週のこころ.asx"_s), "earlier"));
    QVERIFY_THROWS_EXCEPTION(EncodingError, BuildWeekly(f.text(), QDate(2005, 3, 8)));
    QCOMPARE(ReadBytes(f.path(u"今週のこころ.asx"_s)), QByteArray("earlier"));
    QCOMPARE(testsupport::Entries(f.dir.path()),
             (QStringList{u"asx.tpl"_s, u"entry.tpl"_s, u"今週のこころ.asx"_s}));
}

void TestPlaylist::missingTemplate_writesNothing_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("asx.tpl") << u"asx.tpl"_s;
    QTest::newRow("entry.tpl") << u"entry.tpl"_s;
}

// Removes one template from a complete folder, then runs both builds. Each build must fail with a
// FileError that names the missing template's path, and neither may touch the playlists.
void TestPlaylist::missingTemplate_writesNothing()
{
    QFETCH(QString, missing);
    testsupport::AppFolder f;
    QVERIFY(f.addTemplates());
    QVERIFY(QFile::remove(f.path(missing)));
    // Only the weekly playlist is planted, so the monthly build is also checked for not creating
    // 200503.asx.
    QVERIFY(WriteBytes(f.path(u"今週のこころ.asx"_s), "earlier"));
    // The template is named in the failure, and it is no failure to write.
    for (bool weekly : {true, false}) {
        try {
            if (weekly)
                BuildWeekly(f.text(), QDate(2005, 3, 9));
            else
                BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ");
            // Reached only if the build returned, which it must not do without its template.
            QFAIL("no failure");
        } catch (const WriteError&) {
            // This handler comes before FileError, so a write failure is caught here even if
            // WriteError is also a FileError.
            QFAIL("taken for a failure to write the playlist");
        } catch (const FileError& e) {
            QCOMPARE(e.path(), f.text() + QDir::separator() + missing);
        }
    }
    QCOMPARE(ReadBytes(f.path(u"今週のこころ.asx"_s)), QByteArray("earlier"));
    QVERIFY(!QFile::exists(f.path(u"200503.asx"_s)));
}

// A folder stands where the monthly playlist would go. The build must throw WriteError naming that
// path, and the folder and its contents must survive.
void TestPlaylist::unwritablePlaylist_failsAndKeepsEarlierFile()
{
    testsupport::AppFolder f;
    QVERIFY(f.addTemplates());
    // A folder in the playlist's place cannot be replaced, not even by root.
    QVERIFY(QDir(f.dir.path()).mkpath(u"200503.asx/inside"_s));
    // The failure names the playlist it set out to write.
    try {
        BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ");
        QFAIL("no failure");
    } catch (const WriteError& e) {
        QCOMPARE(e.path(), f.text() + QDir::separator() + u"200503.asx"_s);
    }
    QVERIFY(QFileInfo(f.path(u"200503.asx/inside"_s)).isDir());
    QCOMPARE(testsupport::Entries(f.dir.path()),
             (QStringList{u"200503.asx"_s, u"asx.tpl"_s, u"entry.tpl"_s}));
}

// The 600-byte document exceeds a 512-byte limit only in total. The 64 KiB document crosses a
// 4096-byte limit partway through writing.
void TestPlaylist::fullDisk_keepsEarlierFileWhole_data()
{
    QTest::addColumn<int>("documentSize");
    QTest::addColumn<int>("limit");
    // A small file fails only when the buffer is flushed at the end; a large one while written.
    QTest::newRow("small playlist") << 600 << 512;
    QTest::newRow("large playlist") << 64 * 1024 << 4096;
}

// Pads the document template past the size limit so that writing the playlist must fail. The
// earlier 200503.asx must keep its bytes, and no partial file may be left beside it.
void TestPlaylist::fullDisk_keepsEarlierFileWhole()
{
#ifdef Q_OS_UNIX
    QFETCH(int, documentSize);
    QFETCH(int, limit);
    testsupport::AppFolder f;
    QVERIFY(f.addTemplates());
    QVERIFY(WriteBytes(f.path(u"asx.tpl"_s), QByteArray(documentSize, 'a') + "{$ENTRY$}"));
    QVERIFY(WriteBytes(f.path(u"200503.asx"_s), "earlier"));
    bool failed = false;
    {
        // The braces end fullDisk's lifetime before the checks that follow, so the reads after it
        // run without the limit.
        testsupport::faults::FileSizeLimit fullDisk(limit);
        QVERIFY(fullDisk.active());
        try {
            BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ");
        } catch (const FileError&) {
            failed = true;
        }
    }
    // The flag, not a QFAIL inside the try, records the failure. That keeps the assertion outside
    // the scope where the limit is active.
    QVERIFY(failed);
    QCOMPARE(ReadBytes(f.path(u"200503.asx"_s)), QByteArray("earlier"));
    QCOMPARE(testsupport::Entries(f.dir.path()),
             (QStringList{u"200503.asx"_s, u"asx.tpl"_s, u"entry.tpl"_s}));
#else
    QSKIP("file size limits are a Unix facility");
#endif
}

// Month 13 cannot be read from the label. The expected ConversionError, in a folder with no
// templates, shows that the label is checked before any template is opened.
void TestPlaylist::badLabel_failsBeforeAnyFile()
{
    testsupport::AppFolder f; // no templates at all: a label that does not read fails first
    QVERIFY_THROWS_EXCEPTION(calendar::ConversionError,
                             BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年13月のこころ"));
    QVERIFY(testsupport::Entries(f.dir.path()).isEmpty());
}

// The earlier 5000-byte file is longer than the new playlist, so any leftover tail after a second
// build would break the golden comparison.
void TestPlaylist::repeatedBuild_replacesTheFile()
{
    testsupport::AppFolder f;
    QVERIFY(f.addTemplates());
    QVERIFY(WriteBytes(f.path(u"200503.asx"_s), QByteArray(5000, 'x'))); // longer than the new one
    QString asxPath = BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ");
    asxPath = BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年03月のこころ");
    QCOMPARE(ReadBytes(asxPath), ReadBytes(testsupport::DataPath(u"worked/200503.asx"_s)));

    // An empty document template gives a file of one CR LF.
    QVERIFY(WriteBytes(f.path(u"asx.tpl"_s), QByteArray()));
    // The date is still March, but the file is named 200502.asx, which shows the name comes from
    // the label.
    asxPath = BuildMonthly(f.text(), QDate(2005, 3, 9), u"2005年02月のこころ");
    QCOMPARE(asxPath, f.text() + QDir::separator() + u"200502.asx"_s);
    QCOMPARE(ReadBytes(asxPath), QByteArray("\r\n"));
}

// Generates a main that runs the tests under a QCoreApplication. The .moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"
