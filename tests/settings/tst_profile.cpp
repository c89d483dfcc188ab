/*
 * Checks the INI-style profile reader and writer against a scratch folder supplied by
 * FolderTestCase. Most cases put raw bytes into CONF.INI with WriteBytes, then call
 * ReadProfileString, WriteProfileString, WriteProfileStrings or CanStoreProfileString. They then
 * compare the file's bytes and the folder listing with what is expected. The data slots fix the
 * parsing rules: case-blind names, blanks, quotes, comments, line ends and byte-order marks. The
 * write cases check that only the target value changes, that a refused write leaves every byte in
 * place, and that no helper file is left behind. The lock cases put things at CONF.INI plus
 * ".yomibako-lock", and main doubles as a child process that exits at once.
 */
#include "settings/profile_file.h"

#include "../support/files.h"
#include "../support/folder_test_case.h"
#include "../support/processes.h"

#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace yomibako::settings;
using namespace Qt::StringLiterals;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {
// The bytes of a literal that holds NULs, without the terminating one.
template <std::size_t N> QByteArray Raw(const char (&text)[N]) { return QByteArray(text, N - 1); }
} // namespace

// QTest runs each private slot as a test; a slot ending in _data fills the rows that the slot of
// the same name without it runs once per row.
class TestProfile : public testsupport::FolderTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void read_givesTheValue_data();
    void read_givesTheValue();
    void write_changesOnlyThatValue_data();
    void write_changesOnlyThatValue();
    void write_refusesWhatWouldSpoilTheFile_data();
    void write_refusesWhatWouldSpoilTheFile();
    void write_failsWhereNoFileCanBe();
    void write_unchangedValueKeepsEveryByte_data();
    void write_unchangedValueKeepsEveryByte();
    void write_refusesWhatTheEncodingCannotHold_data();
    void write_refusesWhatTheEncodingCannotHold();
    void writeValues_storesBothInOneChange_data();
    void writeValues_storesBothInOneChange();
    void writeValues_storesAllOrNothing();
    void write_lockPathThatIsNoLock_failsAtOnce_data();
    void write_lockPathThatIsNoLock_failsAtOnce();
    void write_lockOfARunningProgram_isWaitedForThenFails();
    void write_lockOfAProgramThatIsGone_isTakenOver();
    void readAfterWrite_givesTheValueBack_data();
    void readAfterWrite_givesTheValueBack();

private:
    // Every test uses this one name, so the Entries checks expect it to be the only entry in
    // folder() once a save is done.
    QString file() const { return path(u"CONF.INI"_s); }
};

void TestProfile::read_givesTheValue_data()
{
    // QTEST in the test slot compares against the "value" column by name, so the column names must
    // match.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Shared by several rows so that the first key, a later key and the missing cases all read the
    // same bytes.
    const QByteArray plain = "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=C:\\p.exe\r\n";
    // clang-format off
    QTest::newRow("plain") << plain << "APP" << "EDATE" << "2005/01";
    QTest::newRow("second key") << plain << "APP" << "PLAYERPATH" << "C:\\p.exe";
    // Section and key names match regardless of case.
    QTest::newRow("names in other case") << plain << "app" << "edate" << "2005/01";
    // A missing key reads as an empty string, so a caller cannot tell it from an empty value.
    QTest::newRow("missing key") << plain << "APP" << "OTHER" << "";
    QTest::newRow("missing section") << plain << "OTHER" << "EDATE" << "";
    QTest::newRow("empty file") << QByteArray() << "APP" << "EDATE" << "";
    // Spaces and tabs around the section name, the key and the value are dropped.
    QTest::newRow("blanks around names and value") << QByteArray("[ APP ]\r\n\t EDATE =  2005/01 \t\r\n") << "APP" << "EDATE" << "2005/01";
    QTest::newRow("blanks inside a value stay") << QByteArray("[APP]\r\nP=C:\\a b\\p.exe\r\n") << "APP" << "P" << "C:\\a b\\p.exe";
    // One pair of surrounding double quotes is removed, and the blanks inside them stay.
    QTest::newRow("double quotes removed") << QByteArray("[APP]\r\nP=\"C:\\a b\\p.exe\"\r\n") << "APP" << "P" << "C:\\a b\\p.exe";
    QTest::newRow("single quotes keep blanks") << QByteArray("[APP]\r\nP=' x '\r\n") << "APP" << "P" << " x ";
    // A quote with no partner at the other end is kept as part of the value.
    QTest::newRow("unmatched quote stays") << QByteArray("[APP]\r\nP=\"x\r\n") << "APP" << "P" << "\"x";
    QTest::newRow("semicolon inside a value") << QByteArray("[APP]\r\nP=x;y\r\n") << "APP" << "P" << "x;y";
    // A line starting with a semicolon is a comment, so the later EDATE line gives the value.
    QTest::newRow("comment line is no key") << QByteArray("[APP]\r\n;EDATE=1999/01\r\nEDATE=2005/01\r\n") << "APP" << "EDATE" << "2005/01";
    QTest::newRow("text after the closing bracket") << QByteArray("[APP] ; settings\r\nEDATE=2005/01\r\n") << "APP" << "EDATE" << "2005/01";
    // With two closing brackets, the section name runs up to the last one, so "[A]P]" names
    // section "A]P".
    QTest::newRow("name ends at the last bracket") << QByteArray("[A]P]\r\nK=v\r\n") << "A]P" << "K" << "v";
    // A key with no equals sign is found, but it has no value.
    QTest::newRow("line without equals") << QByteArray("[APP]\r\nEDATE\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("empty key name") << QByteArray("[APP]\r\n=v\r\n") << "APP" << "" << "v";
    QTest::newRow("empty value") << QByteArray("[APP]\r\nEDATE=\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("equals in a value") << QByteArray("[APP]\r\nP=a=b\r\n") << "APP" << "P" << "a=b";
    // A key that appears twice gives its first value.
    QTest::newRow("duplicate key: the first counts") << QByteArray("[APP]\r\nEDATE=2005/01\r\nEDATE=2010/10\r\n") << "APP" << "EDATE" << "2005/01";
    // Only the first section of a name is searched, so a key that appears only in a repeated
    // section is not found.
    QTest::newRow("duplicate section: the first counts") << QByteArray("[APP]\r\nX=1\r\n[APP]\r\nEDATE=2010/10\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("key in another section") << QByteArray("[OTHER]\r\nEDATE=1999/01\r\n[APP]\r\nEDATE=2005/01\r\n") << "APP" << "EDATE" << "2005/01";
    // Lines above the first section header belong to no section.
    QTest::newRow("key before any section") << QByteArray("EDATE=1999/01\r\n[APP]\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("LF line ends") << QByteArray("[APP]\nEDATE=2005/01\n") << "APP" << "EDATE" << "2005/01";
    QTest::newRow("CR line ends") << QByteArray("[APP]\rEDATE=2005/01\r") << "APP" << "EDATE" << "2005/01";
    QTest::newRow("no final line end") << QByteArray("[APP]\r\nEDATE=2005/01") << "APP" << "EDATE" << "2005/01";
    // A file with no mark whose bytes are not UTF-8 is read as CP932, as the expected string
    // shows.
    QTest::newRow("CP932 value") << QByteArray("[APP]\r\nP=C:\\\x95\x5c\x8e\xa6\\\x83\x76\x83\x8c\x81\x5b\x83\x84.exe\r\n") << "APP" << "P" << u"C:\\表示\\プレーヤ.exe"_s;
    // The expected name is a single character, so the closing bracket is looked for among decoded
    // characters and not raw bytes.
    QTest::newRow("CP932 section with a bracket trail byte") << QByteArray("[\x83\x5d] \x83\x5d\r\nK=v\r\n") << u"ゾ"_s << "K" << "v";
    // A NUL makes its own line unreadable, but reading goes on at the next line, as the following
    // row checks.
    QTest::newRow("NUL spoils only its line") << Raw("[APP]\r\nEDATE=1999\0/01\r\nPLAYERPATH=p\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("line after a NUL line") << Raw("[APP]\r\nEDATE=1999\0/01\r\nPLAYERPATH=p\r\n") << "APP" << "PLAYERPATH" << "p";
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF[APP]\r\nP=\xE8\xA1\xA8\r\n") << "APP" << "P" << u"表"_s;
    QTest::newRow("UTF-16LE with byte-order mark") << Raw("\xFF\xFE[\0A\0P\0P\0]\0\r\0\n\0P\0=\0\x68\x88\r\0\n\0") << "APP" << "P" << u"表"_s;
    // Bytes that make no sense give an empty value and no failure.
    QTest::newRow("random bytes") << Raw("\x9f\x00\xff[\x81]=\r\x1a\x81\n=\x00\x5d\xfe") << "APP" << "EDATE" << "";
    QTest::newRow("only NULs") << QByteArray(300, '\0') << "APP" << "EDATE" << "";
    // Bytes that are not a character are never blanks and never part of a matching name.
    QTest::newRow("section with 0xFF is another section") << QByteArray("[APP\xFF]\r\nEDATE=1999/01\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("section with 0xA0 is another section") << QByteArray("[\xA0" "APP]\r\nEDATE=1999/01\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("section with a cut pair is another section") << QByteArray("[APP\x83\xFF]\r\nEDATE=1999/01\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("key with a lone lead byte is another key") << QByteArray("[APP]\r\nEDATE\x81=1999/01\r\n") << "APP" << "EDATE" << "";
    // The key line without an equals sign counts as the first EDATE, so the later line with a
    // value is hidden.
    QTest::newRow("key line without equals hides a later one") << QByteArray("[APP]\r\nEDATE\r\nEDATE=2005/01\r\n") << "APP" << "EDATE" << "";
    QTest::newRow("UTF-16BE with byte-order mark") << Raw("\xFE\xFF\0[\0A\0P\0P\0]\0\r\0\n\0P\0=\x88\x68\0\r\0\n") << "APP" << "P" << u"表"_s;
    // A file with no mark whose bytes are valid UTF-8 is read as UTF-8.
    QTest::newRow("UTF-8 without a mark") << QByteArray("[APP]\r\nP=/home/m\xC3\xBCller/\xE8\xA1\xA8\r\n") << "APP" << "P" << u"/home/müller/表"_s;
    // A value of 300 characters comes back whole.
    QTest::newRow("long value whole") << QByteArray("[APP]\r\nP=" + QByteArray(300, 'x') + "\r\n") << "APP" << "P" << QString(300, u'x');
    // Only the mark at the very start of the file is the encoding's; U+FEFF elsewhere is a
    // character, as Windows reads it.
    QTest::newRow("U+FEFF before a key makes another key") << QByteArray("\xEF\xBB\xBF[APP]\r\n\xEF\xBB\xBF" "EDATE=1999/01\r\nEDATE=2005/01\r\n") << "APP" << "EDATE" << "2005/01";
    // The doubled mark puts a character into the first header, so the first section is not APP and
    // the second [APP] gives the value.
    QTest::newRow("U+FEFF before a section makes another section") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[APP]\r\nEDATE=1999/01\r\n[APP]\r\nEDATE=2005/01\r\n") << "APP" << "EDATE" << "2005/01";
    QTest::newRow("U+FEFF at the start of a value stays") << QByteArray("[APP]\r\nP=\xEF\xBB\xBF/x/\xE8\xA1\xA8\r\n") << "APP" << "P" << u"\uFEFF/x/表"_s;
    // clang-format on
}

void TestProfile::read_givesTheValue()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QVERIFY(WriteBytes(file(), bytes));
    // Reads back through the public reader and checks the result against the row's expected value.
    QTEST(ReadProfileString(file(), section, key), "value");
}

void TestProfile::write_changesOnlyThatValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // clang-format off
    QTest::newRow("new file") << QByteArray() << "EDATE" << "2005/01" << QByteArray("[APP]\r\nEDATE=2005/01\r\n");
    // A new key goes right after the section's last key line, ahead of the blank line and the
    // comment.
    QTest::newRow("new key after the last key line") << QByteArray("[APP]\r\nEDATE=2005/01\r\n\r\n; end\r\n") << "PLAYERPATH" << "p" << QByteArray("[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=p\r\n\r\n; end\r\n");
    // In a section with no keys, the new line goes right after the header, before the next section
    // starts.
    QTest::newRow("new key in an empty section") << QByteArray("[APP]\r\n[NEXT]\r\nX=1\r\n") << "EDATE" << "2005/01" << QByteArray("[APP]\r\nEDATE=2005/01\r\n[NEXT]\r\nX=1\r\n");
    // The missing line end is added before the new line, so the old value does not run into the
    // new key.
    QTest::newRow("new key when the last line has no line end") << QByteArray("[APP]\r\nEDATE=2005/01") << "PLAYERPATH" << "p" << QByteArray("[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=p\r\n");
    // A new section is written with CR LF even though the rest of the file uses LF.
    QTest::newRow("new section at the end") << QByteArray("[OTHER]\nX=1\n") << "EDATE" << "2005/01" << QByteArray("[OTHER]\nX=1\n[APP]\r\nEDATE=2005/01\r\n");
    QTest::newRow("new section after a file without line end") << QByteArray("[OTHER]\r\nX=1") << "EDATE" << "2005/01" << QByteArray("[OTHER]\r\nX=1\r\n[APP]\r\nEDATE=2005/01\r\n");
    // The replaced line keeps the key's spelling, the blanks around the equals sign and its own LF
    // ending, but the blanks after the old value are dropped.
    QTest::newRow("existing key keeps its spelling, blanks and line end") << QByteArray("[app]\nedate = 2005/01  \nX=1") << "EDATE" << "2006/02" << QByteArray("[app]\nedate = 2006/02\nX=1");
    QTest::newRow("only the first of a duplicate key") << QByteArray("[APP]\r\nEDATE=1\r\nEDATE=2\r\n") << "EDATE" << "3" << QByteArray("[APP]\r\nEDATE=3\r\nEDATE=2\r\n");
    // Quotes around the old value go away when the new value needs none.
    QTest::newRow("quoted value replaced") << QByteArray("[APP]\r\nP=\"C:\\a b\\p.exe\"\r\n") << "P" << "q" << QByteArray("[APP]\r\nP=q\r\n");
    QTest::newRow("empty value") << QByteArray("[APP]\r\nP=x\r\n") << "P" << "" << QByteArray("[APP]\r\nP=\r\n");
    // Values with blanks at either end, or already in quotes, get double quotes so that reading
    // them returns the exact text.
    QTest::newRow("value with blanks at its ends is quoted") << QByteArray() << "P" << " x " << QByteArray("[APP]\r\nP=\" x \"\r\n");
    QTest::newRow("value in quotes is quoted again") << QByteArray() << "P" << "'x'" << QByteArray("[APP]\r\nP=\"'x'\"\r\n");
    // With no file yet, text is written in CP932.
    QTest::newRow("CP932 value") << QByteArray() << "P" << u"C:\\表\\p.exe"_s << QByteArray("[APP]\r\nP=C:\\\x95\x5c\\p.exe\r\n");
    // A file's byte-order mark sets the encoding of the lines written into it.
    QTest::newRow("UTF-8 file stays UTF-8") << QByteArray("\xEF\xBB\xBF[APP]\r\nP=x\r\n") << "P" << u"表"_s << QByteArray("\xEF\xBB\xBF[APP]\r\nP=\xE8\xA1\xA8\r\n");
    QTest::newRow("UTF-16LE file stays UTF-16LE") << Raw("\xFF\xFE[\0A\0P\0P\0]\0\r\0\n\0") << "P" << u"表"_s << Raw("\xFF\xFE[\0A\0P\0P\0]\0\r\0\n\0P\0=\0\x68\x88\r\0\n\0");
    // The odd last byte of the UTF-16LE file stays at the very end, and the new key goes in ahead
    // of it.
    QTest::newRow("UTF-16LE file with a stray last byte") << Raw("\xFF\xFE[\0A\0P\0P\0]\0\r\0\n\0X") << "P" << "v" << Raw("\xFF\xFE[\0A\0P\0P\0]\0\r\0\n\0P\0=\0v\0\r\0\n\0X");
    // The comment line had no line end, so one is added before the new section, and all of it goes
    // before the stray byte.
    QTest::newRow("UTF-16LE file, new section before a stray last byte") << Raw("\xFF\xFE;\0X") << "P" << "v" << Raw("\xFF\xFE;\0\r\0\n\0[\0A\0P\0P\0]\0\r\0\n\0P\0=\0v\0\r\0\n\0X");
    // The replaced key line keeps its leading blank, loses its trailing one, and gains the equals
    // sign and the value.
    QTest::newRow("key line without equals is replaced") << QByteArray("[APP]\r\n EDATE \r\nEDATE=2005/01\r\n") << "EDATE" << "2006/02" << QByteArray("[APP]\r\n EDATE=2006/02\r\nEDATE=2005/01\r\n");
    // A header with an undecodable byte does not match APP, so a new [APP] section is added at the
    // end.
    QTest::newRow("section with 0xFF is not written into") << QByteArray("[APP\xFF]\r\nEDATE=1\r\n") << "EDATE" << "2" << QByteArray("[APP\xFF]\r\nEDATE=1\r\n[APP]\r\nEDATE=2\r\n");
    QTest::newRow("UTF-16BE file stays UTF-16BE") << Raw("\xFE\xFF\0[\0A\0P\0P\0]\0\r\0\n") << "P" << u"表"_s << Raw("\xFE\xFF\0[\0A\0P\0P\0]\0\r\0\n\0P\0=\x88\x68\0\r\0\n");
    QTest::newRow("UTF-8 file without a mark stays UTF-8") << QByteArray("[APP]\r\nP=\xE8\xA1\xA8\r\n") << "P" << u"/home/josé"_s << QByteArray("[APP]\r\nP=/home/jos\xC3\xA9\r\n");
    // Undecodable bytes in other lines are kept exactly as they were.
    QTest::newRow("odd bytes elsewhere are kept") << QByteArray("\x81[\xff]\r\n[APP]\r\nEDATE=1\r\n") << "EDATE" << "2" << QByteArray("\x81[\xff]\r\n[APP]\r\nEDATE=2\r\n");
    QTest::newRow("U+FEFF in a UTF-8 value is written") << QByteArray("[APP]\r\nP=\xE8\xA1\xA8\r\n") << "P" << u"\uFEFFx"_s << QByteArray("[APP]\r\nP=\xEF\xBB\xBFx\r\n");
    // clang-format on
}

void TestProfile::write_changesOnlyThatValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // An empty "before" leaves no file at all, so those rows check that the file is created.
    if (!before.isEmpty())
        QVERIFY(WriteBytes(file(), before));
    QVERIFY(WriteProfileString(file(), u"APP", key, value));
    QTEST(ReadBytes(file()), "after");
    // Reading the value back must give what was written, whatever quoting the writer added.
    QCOMPARE(ReadProfileString(file(), u"APP", key), value);
    // No temporary or lock file may be left next to CONF.INI.
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
}

void TestProfile::write_refusesWhatWouldSpoilTheFile_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // clang-format off
    QTest::newRow("LF in the value") << "APP" << "PLAYERPATH" << "C:\\p.exe\n[X]";
    QTest::newRow("CR in the value") << "APP" << "PLAYERPATH" << "C:\\p.exe\rEDATE=1999/01";
    QTest::newRow("CR LF pasted") << "APP" << "PLAYERPATH" << "C:\\p.exe\r\n";
    QTest::newRow("NUL in the value") << "APP" << "PLAYERPATH" << u"a\0b"_s;
    QTest::newRow("line break in the key") << "APP" << "A\nB" << "x";
    QTest::newRow("equals in the key") << "APP" << "A=B" << "x";
    QTest::newRow("bracket in the section") << "A]P" << "EDATE" << "x";
    QTest::newRow("line break in the section") << "A\r\nP" << "EDATE" << "x";
    // clang-format on
}

void TestProfile::write_refusesWhatWouldSpoilTheFile()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QByteArray before = "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=C:\\p.exe\r\n";
    QVERIFY(WriteBytes(file(), before));
    // The writer refuses the write and leaves the old bytes exactly as they were.
    QVERIFY(!WriteProfileString(file(), section, key, value));
    QCOMPARE(ReadBytes(file()), before);
}

void TestProfile::write_unchangedValueKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("before");
    // clang-format off
    QTest::newRow("UTF-8 without a mark") << QByteArray("[APP]\r\nP=/\xE8\xA1\xA8/\xE3\x80\x9C\r\n");
    // Bytes that are no character still read as some value, and writing that value back must not
    // change them.
    QTest::newRow("CP932 with bytes that are no character") << QByteArray("[APP]\r\nP=\x85\x40\x87\x90\xFF\x81\r\n");
    QTest::newRow("CP932 NEC symbol") << QByteArray("[APP]\r\nP=\x87\x90\r\n");
    // When the value is the same, its quotes and the blanks around it are kept.
    QTest::newRow("quoted, with blanks") << QByteArray("[APP]\r\nP =  \"x\"  \r\n");
    QTest::newRow("UTF-16LE with a lone surrogate") << Raw("\xFF\xFE[\0A\0P\0P\0]\0\n\0P\0=\0\x00\xD8");
    // clang-format on
}

void TestProfile::write_unchangedValueKeepsEveryByte()
{
    QFETCH(QByteArray, before);
    QVERIFY(WriteBytes(file(), before));
    // The value as read is fed back, through both write calls in turn.
    const QString value = ReadProfileString(file(), u"APP", u"P");
    QVERIFY(WriteProfileString(file(), u"APP", u"P", value));
    QCOMPARE(ReadBytes(file()), before);
    QCOMPARE(WriteProfileStrings(file(), u"APP", {{u"P"_s, value}}), SaveOutcome::Saved);
    QCOMPARE(ReadBytes(file()), before);
}

void TestProfile::write_refusesWhatTheEncodingCannotHold_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Storable>("why");
    // clang-format off
    QTest::newRow("é in a new file") << QByteArray() << u"/home/josé"_s << Storable::No;
    // A file of plain ASCII is not taken as UTF-8, so é cannot go into it.
    QTest::newRow("ü in an ASCII file") << QByteArray("[APP]\r\n") << u"/home/müller/bin/mpv"_s << Storable::No;
    QTest::newRow("wave dash in a CP932 file") << QByteArray("[APP]\r\nP=\x95\x5c\r\n") << u"〜"_s << Storable::No;
    QTest::newRow("Hangul in a CP932 file") << QByteArray("[APP]\r\nP=\x95\x5c\r\n") << u"한"_s << Storable::No;
    QTest::newRow("emoji in a CP932 file") << QByteArray() << u"\U0001F600"_s << Storable::No;
    // ﾃｩ in CP932 are the bytes of é in UTF-8: with the lone lead byte gone, the whole file
    // would read as UTF-8 and its other value would change.
    QTest::newRow("a change after which the file would read as UTF-8") << QByteArray("[APP]\r\nP=\x82\r\nQ=\xC3\xA9\r\n") << u"x"_s << Storable::WouldChangeEncoding;
    // Even a UTF-8 file cannot hold half a surrogate pair.
    QTest::newRow("lone surrogate in a UTF-8 file") << QByteArray("[APP]\r\nP=\xE8\xA1\xA8\r\n") << QString(QChar(0xD800)) << Storable::No;
    // clang-format on
}

// The check call must give the same answer as the refusal that follows, and the failure kind must
// match that answer.
void TestProfile::write_refusesWhatTheEncodingCannotHold()
{
    // Windows would write a look-alike or "?": no substitute is ever written.
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    QFETCH(Storable, why);
    if (!before.isEmpty())
        QVERIFY(WriteBytes(file(), before));
    QCOMPARE(CanStoreProfileString(file(), u"APP", u"P", value), why);
    // Filled in by WriteProfileStrings when it fails, so the test can check the failure kind.
    yomibako::platform::FileFailure failure;
    QCOMPARE(WriteProfileStrings(file(), u"APP", {{u"P"_s, value}}, &failure), SaveOutcome::Failed);
    // Said as what it is: a character the file cannot hold, or the whole file read anew.
    QCOMPARE(failure.kind, why == Storable::No
                               ? yomibako::platform::FileFailure::Kind::Unstorable
                               : yomibako::platform::FileFailure::Kind::EncodingWouldChange);
    // When there was no file, the test expects ReadBytes to return "<missing>", meaning the
    // refusal created nothing.
    QCOMPARE(ReadBytes(file()), before.isEmpty() ? QByteArray("<missing>") : before);
}

void TestProfile::writeValues_storesBothInOneChange_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // clang-format off
    QTest::newRow("new file") << QByteArray() << QByteArray("[APP]\r\nPLAYERPATH=/p\r\nEDATE=2006/02\r\n");
    // Keys that already exist are replaced in place and keep their order in the file.
    QTest::newRow("both replaced") << QByteArray("[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=/q\r\n") << QByteArray("[APP]\r\nEDATE=2006/02\r\nPLAYERPATH=/p\r\n");
    // The added key goes after the last key line, ahead of the comment.
    QTest::newRow("one replaced, one added") << QByteArray("[APP]\r\nEDATE=2005/01\r\n; end\r\n") << QByteArray("[APP]\r\nEDATE=2006/02\r\nPLAYERPATH=/p\r\n; end\r\n");
    // One line end is supplied before both new lines.
    QTest::newRow("both added after a line without line end") << QByteArray("[APP]\r\nX=1") << QByteArray("[APP]\r\nX=1\r\nPLAYERPATH=/p\r\nEDATE=2006/02\r\n");
    QTest::newRow("both in a new section") << QByteArray("[OTHER]\r\nX=1") << QByteArray("[OTHER]\r\nX=1\r\n[APP]\r\nPLAYERPATH=/p\r\nEDATE=2006/02\r\n");
    // clang-format on
}

void TestProfile::writeValues_storesBothInOneChange()
{
    QFETCH(QByteArray, before);
    if (!before.isEmpty())
        QVERIFY(WriteBytes(file(), before));
    // Both values go through one call, so the file reaches its new state in a single save.
    QCOMPARE(WriteProfileStrings(file(), u"APP",
                                 {{u"PLAYERPATH"_s, u"/p"_s}, {u"EDATE"_s, u"2006/02"_s}}),
             SaveOutcome::Saved);
    QTEST(ReadBytes(file()), "after");
}

void TestProfile::writeValues_storesAllOrNothing()
{
    const QByteArray before = "[APP]\r\nEDATE=2005/01\r\n";
    QVERIFY(WriteBytes(file(), before));
    // The second value cannot be stored: the first is not stored either.
    QCOMPARE(
        WriteProfileStrings(file(), u"APP", {{u"PLAYERPATH"_s, u"/p"_s}, {u"EDATE"_s, u"é"_s}}),
        SaveOutcome::Failed);
    QCOMPARE(ReadBytes(file()), before);
    // With both values storable, EDATE is replaced in place and PLAYERPATH is added after it.
    QCOMPARE(WriteProfileStrings(file(), u"APP",
                                 {{u"PLAYERPATH"_s, u"/p"_s}, {u"EDATE"_s, u"2006/02"_s}}),
             SaveOutcome::Saved);
    QCOMPARE(ReadBytes(file()), QByteArray("[APP]\r\nEDATE=2006/02\r\nPLAYERPATH=/p\r\n"));
}

void TestProfile::write_failsWhereNoFileCanBe()
{
    // A folder in the file's place: not even root can replace it.
    QVERIFY(QDir(folder()).mkpath(u"CONF.INI/inside"_s));
    // The write fails, and the folder stays where it is.
    QVERIFY(!WriteProfileString(file(), u"APP", u"EDATE", u"2005/01"));
    QVERIFY(QFileInfo(file()).isDir());
    // Reading a folder as a profile gives an empty value.
    QCOMPARE(ReadProfileString(file(), u"APP", u"EDATE"), QString());
    // A folder that does not exist.
    QVERIFY(!WriteProfileString(path(u"gone/CONF.INI"_s), u"APP", u"EDATE", u"x"));
    // Neither the missing folder nor any helper file appears; the only entry is the folder named
    // CONF.INI.
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
}

void TestProfile::readAfterWrite_givesTheValueBack_data()
{
    QTest::addColumn<QString>("value");
    // These values look like quoting, comments, headers or extra equals signs, so the writer must
    // protect them for them to come back the same.
    QTest::newRow("leading blank") << " x";
    QTest::newRow("trailing tab") << "x\t";
    QTest::newRow("double quotes around") << "\"x\"";
    QTest::newRow("a lone quote") << "\"";
    QTest::newRow("quote at one end") << "\"x";
    QTest::newRow("semicolon first") << ";x";
    QTest::newRow("brackets") << "[APP]";
    QTest::newRow("equals") << "=a=b=";
}

void TestProfile::readAfterWrite_givesTheValueBack()
{
    QFETCH(QString, value);
    // Writing "old" first means the later write replaces an existing line, not just creates a new
    // one.
    QVERIFY(WriteProfileString(file(), u"APP", u"K", u"old"));
    QVERIFY(WriteProfileString(file(), u"APP", u"K", value));
    QCOMPARE(ReadProfileString(file(), u"APP", u"K"), value);
    // Saving another key rewrites the file, and K's line must come through that unchanged.
    QVERIFY(WriteProfileString(file(), u"APP", u"L", u"next"));
    QCOMPARE(ReadProfileString(file(), u"APP", u"K"), value);
}

void TestProfile::write_lockPathThatIsNoLock_failsAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << u"folder"_s;
    QTest::newRow("a dangling link") << u"dangling link"_s;
    // Even a link that points to a file shaped like a lock is not taken as a lock.
    QTest::newRow("a link to a lock file") << u"link"_s;
}

void TestProfile::write_lockPathThatIsNoLock_failsAtOnce()
{
    // Nothing in the lock's place ever becomes a lock: the save fails at once instead of
    // waiting for it, and every later save too.
    QFETCH(QString, kind);
    // The lock lives beside the profile, named after it with this suffix.
    const QString lock = file() + u".yomibako-lock"_s;
    const QByteArray before = "[APP]\r\nEDATE=2005/01\r\n";
    QVERIFY(WriteBytes(file(), before));
    if (kind == u"folder"_s) {
        QVERIFY(QDir().mkdir(lock));
    } else {
        // Only the "link" kind creates the target, so for "dangling link" the link points to
        // nothing.
        if (kind == u"link"_s)
            QVERIFY(WriteBytes(path(u"real-lock"_s), "123\napp\nhost\n"));
        if (!testsupport::MakeLink(path(u"real-lock"_s), lock))
            QSKIP("this system makes no symbolic links here");
    }
    // A snapshot of the folder, so the test can check that nothing is added or removed.
    const QStringList entries = testsupport::Entries(folder());
    // Two attempts show that a failed save fails again at once and does not clear away what is in
    // the lock's place.
    for (int attempt = 0; attempt < 2; ++attempt)
        QCOMPARE(WriteProfileStrings(file(), u"APP", {{u"EDATE"_s, u"2006/02"_s}}),
                 SaveOutcome::Failed);
    QCOMPARE(ReadBytes(file()), before);
    QCOMPARE(testsupport::Entries(folder()), entries);
}

void TestProfile::write_lockOfARunningProgram_isWaitedForThenFails()
{
    // Held here, by a program that runs: a save waits for it (two seconds) and then fails
    // without touching the file; once it is released, saves go through.
    const QByteArray before = "[APP]\r\nEDATE=2005/01\r\n";
    QVERIFY(WriteBytes(file(), before));
    // QLockFile in this very process holds the lock, so it is held by a program that is running.
    QLockFile holder(file() + u".yomibako-lock"_s);
    // A timeout of 0 takes the lock without waiting.
    QVERIFY(holder.tryLock(0));
    // The save waits for the held lock, then fails without writing.
    QCOMPARE(WriteProfileStrings(file(), u"APP", {{u"EDATE"_s, u"2006/02"_s}}),
             SaveOutcome::Failed);
    QCOMPARE(ReadBytes(file()), before);
    // Unlocking removes the lock file, which the final Entries check depends on.
    holder.unlock();
    QCOMPARE(WriteProfileStrings(file(), u"APP", {{u"EDATE"_s, u"2006/02"_s}}), SaveOutcome::Saved);
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
}

void TestProfile::write_lockOfAProgramThatIsGone_isTakenOver()
{
    // The lock of a program that was killed: its process is gone.
    const QByteArray lock = testsupport::LockOfAProgramThatIsGone(u"--exit"_s);
    // Empty bytes mean the helper could not produce a lock.
    QVERIFY(!lock.isEmpty());
    QVERIFY(WriteBytes(file() + u".yomibako-lock"_s, lock));
    // The writer takes over the abandoned lock instead of waiting it out.
    QCOMPARE(WriteProfileStrings(file(), u"APP", {{u"EDATE"_s, u"2006/02"_s}}), SaveOutcome::Saved);
    QCOMPARE(ReadProfileString(file(), u"APP", u"EDATE"), u"2006/02"_s);
    // The lock taken over is removed after the save.
    QCOMPARE(testsupport::Entries(folder()), QStringList{u"CONF.INI"_s});
}

int main(int argc, char* argv[])
{
    // QTest and child processes need an application object before anything else runs.
    QCoreApplication app(argc, argv);
    // Started by write_lockOfAProgramThatIsGone_isTakenOver: a process that is gone at once.
    if (argc == 2 && qstrcmp(argv[1], "--exit") == 0)
        return 0;
    TestProfile test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_profile.moc"
