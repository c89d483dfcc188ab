/*
 * Checks the code page converter and the format guess against Windows' conversions. ASCII bytes,
 * double-byte pairs and single bytes must decode to what Windows gives, and encoding must give the
 * bytes back. Bytes or characters with no counterpart must be refused. Decode is the lenient path
 * that puts one U+FFFD where a byte or pair is no character, while DecodeExact and EncodeExact
 * return an empty optional instead. The table of pairs drives one test on its own; the other tests
 * use Qt's data rows, one run per row, with values fetched by column name.
 */
#include "text/codepage.h"
#include "text/encoding.h"

#include <QTest>

using namespace yomibako;
using namespace Qt::StringLiterals;

namespace {

// One double-byte code and the character Windows gives for it; the lead byte is the high byte of
// bytes and the trail byte the low one.
struct Pair
{
    quint16 bytes;
    char16_t windows; // what Windows' code page 932 gives; 0 where the pair is not assigned
};

// Four pairs of every lead byte's row (the first, the 0x9F and the last trail byte and one
// other), as Windows converts them.
// clang-format off
constexpr Pair kWindowsPairs[] = {
    {0x8140, 0x3000}, {0x8193, 0xFF05}, {0x819F, 0x25C6},
    {0x81FC, 0x25EF}, {0x8240, 0}, {0x8266, 0xFF27}, {0x829F, 0x3041},
    {0x82FC, 0}, {0x8340, 0x30A1}, {0x839F, 0x0391}, {0x83A6, 0x0398},
    {0x83FC, 0}, {0x8440, 0x0410}, {0x849F, 0x2500}, {0x84E7, 0},
    {0x84FC, 0}, {0x8540, 0}, {0x854C, 0}, {0x859F, 0}, {0x85FC, 0}, {0x8640, 0},
    {0x8652, 0}, {0x869F, 0}, {0x86FC, 0}, {0x8740, 0x2460}, {0x879F, 0},
    {0x87CA, 0}, {0x87FC, 0}, {0x8840, 0}, {0x8858, 0}, {0x889F, 0x4E9C},
    {0x88FC, 0x852D}, {0x8940, 0x9662}, {0x899E, 0x5FDC},
    {0x899F, 0x62BC}, {0x89FC, 0x6539}, {0x8A40, 0x9B41},
    {0x8A9F, 0x7CA5}, {0x8AD6, 0x95A2}, {0x8AFC, 0x68C4},
    {0x8B40, 0x6A5F}, {0x8B4E, 0x8D77}, {0x8B9F, 0x4F9B},
    {0x8BFC, 0x5C48}, {0x8C40, 0x6398}, {0x8C9F, 0x691C},
    {0x8CC2, 0x500B}, {0x8CFC, 0x5411}, {0x8D40, 0x540E},
    {0x8D76, 0x8CA2}, {0x8D9F, 0x6B64}, {0x8DFC, 0x5237},
    {0x8E40, 0x5BDF}, {0x8E49, 0x9BD6}, {0x8E9F, 0x6B21},
    {0x8EFC, 0x5468}, {0x8F40, 0x5B97}, {0x8F56, 0x916C},
    {0x8F9F, 0x52DD}, {0x8FFC, 0x98FE}, {0x9040, 0x62ED},
    {0x909F, 0x6F84}, {0x90B0, 0x6674}, {0x90FC, 0x7DDA},
    {0x9140, 0x7E4A}, {0x919F, 0x81D3}, {0x91AC, 0x901F},
    {0x91FC, 0x53EA}, {0x9240, 0x53E9}, {0x9251, 0x5606},
    {0x929F, 0x5E16}, {0x92FC, 0x9013}, {0x9340, 0x90B8},
    {0x937D, 0x515A}, {0x939F, 0x8463}, {0x93FC, 0x5165},
    {0x9440, 0x5982}, {0x9457, 0x57DC}, {0x949F, 0x51FD},
    {0x94FC, 0x7F8E}, {0x9540, 0x9F3B}, {0x959F, 0x798F},
    {0x95CE, 0x504F}, {0x95FC, 0x670B}, {0x9640, 0x6CD5},
    {0x969F, 0x6F2B}, {0x96AD, 0x5999}, {0x96FC, 0x7652},
    {0x9740, 0x8AED}, {0x974F, 0x6D8C}, {0x979F, 0x75E2},
    {0x97FC, 0x806F}, {0x9840, 0x84EE}, {0x989F, 0x5F0C},
    {0x98D1, 0x4F6F}, {0x98FC, 0x50B2}, {0x9940, 0x50C9},
    {0x995F, 0x5169}, {0x999F, 0x8FA7}, {0x99FC, 0x54A8},
    {0x9A40, 0x54AB}, {0x9A79, 0x5650}, {0x9A9F, 0x5708},
    {0x9AFC, 0x5969}, {0x9B40, 0x5978}, {0x9B9F, 0x5C50},
    {0x9BE2, 0x5E1A}, {0x9BFC, 0x5ECF}, {0x9C40, 0x5ED6},
    {0x9C9F, 0x6084}, {0x9CE1, 0x61AE}, {0x9CFC, 0x621B},
    {0x9D40, 0x621E}, {0x9D9F, 0x64DA}, {0x9DD6, 0x65D2},
    {0x9DFC, 0x66BC}, {0x9E40, 0x66C4}, {0x9E4F, 0x6727},
    {0x9E9F, 0x68D4}, {0x9EFC, 0x6AA3}, {0x9F40, 0x6A97},
    {0x9F9F, 0x6CBA}, {0x9FD4, 0x6E23}, {0x9FFC, 0x6ECC},
    {0xE040, 0x6F3E}, {0xE09F, 0x71F9}, {0xE0D6, 0x7370},
    {0xE0FC, 0x73F1}, {0xE140, 0x74E0}, {0xE19F, 0x7672},
    {0xE1A6, 0x768B}, {0xE1FC, 0x78EC}, {0xE240, 0x78E7},
    {0xE24C, 0x7957}, {0xE29F, 0x7B7A}, {0xE2FC, 0x7D06},
    {0xE340, 0x7D02}, {0xE378, 0x7E46}, {0xE39F, 0x7F45},
    {0xE3FC, 0x814B}, {0xE440, 0x968B}, {0xE44B, 0x8183},
    {0xE49F, 0x8335}, {0xE4FC, 0x8548}, {0xE540, 0x8541},
    {0xE59F, 0x8753}, {0xE5CF, 0x889E}, {0xE5FC, 0x895E},
    {0xE640, 0x8966}, {0xE662, 0x8A1D}, {0xE69F, 0x8B5F},
    {0xE6FC, 0x8E4A}, {0xE740, 0x8E47}, {0xE78B, 0x8FE2},
    {0xE79F, 0x904F}, {0xE7FC, 0x932E}, {0xE840, 0x9319},
    {0xE89F, 0x965D}, {0xE8AC, 0x96B0}, {0xE8FC, 0x9870},
    {0xE940, 0x9871}, {0xE964, 0x9998}, {0xE99F, 0x9AFB},
    {0xE9FC, 0x9D48}, {0xEA40, 0x9D5D}, {0xEA9F, 0x582F}, {0xEACB, 0},
    {0xEAFC, 0}, {0xEB40, 0}, {0xEB5E, 0}, {0xEB9F, 0}, {0xEBFC, 0}, {0xEC40, 0},
    {0xEC9F, 0}, {0xECD3, 0}, {0xECFC, 0}, {0xED40, 0x7E8A},
    {0xED8F, 0x5C1E}, {0xED9F, 0x5FDE}, {0xEDFC, 0x72B1},
    {0xEE40, 0x72BE}, {0xEE9F, 0x91D7}, {0xEED0, 0x96AF},
    {0xEEFC, 0xFF02}, {0xEF40, 0}, {0xEF9F, 0}, {0xEFEF, 0}, {0xEFFC, 0},
    {0xF040, 0xE000}, {0xF06E, 0xE02E}, {0xF09F, 0xE05E},
    {0xF0FC, 0xE0BB}, {0xF140, 0xE0BC}, {0xF15A, 0xE0D6},
    {0xF19F, 0xE11A}, {0xF1FC, 0xE177}, {0xF240, 0xE178},
    {0xF29F, 0xE1D6}, {0xF2D5, 0xE20C}, {0xF2FC, 0xE233},
    {0xF340, 0xE234}, {0xF39F, 0xE292}, {0xF3D3, 0xE2C6},
    {0xF3FC, 0xE2EF}, {0xF440, 0xE2F0}, {0xF49F, 0xE34E},
    {0xF4E4, 0xE393}, {0xF4FC, 0xE3AB}, {0xF540, 0xE3AC},
    {0xF570, 0xE3DC}, {0xF59F, 0xE40A}, {0xF5FC, 0xE467},
    {0xF640, 0xE468}, {0xF69F, 0xE4C6}, {0xF6A0, 0xE4C7},
    {0xF6FC, 0xE523}, {0xF740, 0xE524}, {0xF758, 0xE53C},
    {0xF79F, 0xE582}, {0xF7FC, 0xE5DF}, {0xF840, 0xE5E0},
    {0xF89F, 0xE63E}, {0xF8CD, 0xE66C}, {0xF8FC, 0xE69B},
    {0xF940, 0xE69C}, {0xF99F, 0xE6FA}, {0xF9F7, 0xE752},
    {0xF9FC, 0xE757}, {0xFA40, 0x2170}, {0xFA50, 0x2166},
    {0xFA9F, 0x590B}, {0xFAFC, 0x6D6F}, {0xFB40, 0x6D96},
    {0xFB9F, 0xFA20}, {0xFBD1, 0x92D9}, {0xFBFC, 0x9AD9},
    {0xFC40, 0x9ADC}, {0xFC4F, 0}, {0xFC9F, 0}, {0xFCFC, 0},
};
// clang-format on

} // namespace

// A Qt Test case: each private slot is one test function, and a slot ending in _data fills the
// rows that its namesake runs once per row.
class TestCodepage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ascii_standsForItself();
    void japanese_roundTrips();
    void pairs_agreeWithWindows();
    void singleBytes_agreeWithWindows_data();
    void singleBytes_agreeWithWindows();
    void bytesThatAreNoCharacter_decodeToReplacement_data();
    void bytesThatAreNoCharacter_decodeToReplacement();
    void charactersWithoutACode_areRefused_data();
    void charactersWithoutACode_areRefused();
    void guess_takesOnlyWellFormedUtf8ForUtf8_data();
    void guess_takesOnlyWellFormedUtf8ForUtf8();
};

void TestCodepage::ascii_standsForItself()
{
    // As on Windows: every ASCII byte is that character, alone and beside Japanese text (the
    // CP932 table of ICU trades 0x1A, 0x1C and 0x7F among themselves).
    const QByteArray a = "\x82\xa0"; // あ
    // All 128 values from 0x00 to 0x7F are checked alone and between two copies of a two-byte
    // character, so the decoder must start afresh after a pair's trail byte instead of taking the
    // ASCII byte into the pair.
    for (int b = 0; b < 0x80; ++b) {
        const QByteArray byte(1, char(b));
        // A QChar built from char16_t keeps the byte's value as the code point, e.g. 0x41 gives
        // 'A'.
        const QString c = QString(QChar(char16_t(b)));
        QCOMPARE(text::codepage::Decode(byte), c);
        QCOMPARE(text::codepage::Decode(a + byte + a), u"あ"_s + c + u"あ"_s);
        // Comparing the returned optional with a QByteArray fails when the optional is empty, so a
        // refused character fails the comparison just as a wrong byte does.
        QCOMPARE(text::codepage::EncodeExact(c), byte);
        QCOMPARE(text::codepage::EncodeExact(u"あ"_s + c + u"あ"_s), a + byte + a);
    }
}

void TestCodepage::japanese_roundTrips()
{
    // The text mixes a Windows path, kanji, full-width and half-width katakana and a tilde-like
    // sign, and every one of them must have a code.
    const QString text = u"C:\\表示\\プレーヤー ｶﾅ ～.exe"_s;
    const std::optional<QByteArray> bytes = text::codepage::EncodeExact(text);
    QVERIFY(bytes);
    // The first five bytes are 'C', ':', the backslash and the two bytes of 表. Its trail byte 0x5C
    // is the backslash byte, so the pair must stay whole even though a separator byte sits inside
    // it.
    QCOMPARE(bytes->left(5), QByteArray("C:\\\x95\x5c"));
    // The decoded bytes must give back the same string, with no character lost or replaced.
    QCOMPARE(text::codepage::DecodeExact(*bytes), text);
}

void TestCodepage::pairs_agreeWithWindows()
{
    // Each row is checked in one of two ways: an unassigned pair must fail DecodeExact and decode
    // leniently to one U+FFFD, and an assigned pair must decode to the listed character.
    for (const Pair& p : kWindowsPairs) {
        // Splits the 16-bit code into two bytes, high byte first: 0x889F gives 0x88 then 0x9F, and
        // the tag "889f" names the row in a failure.
        const QByteArray bytes = QByteArray(1, char(p.bytes >> 8)) + char(p.bytes & 0xFF);
        const QString tag = QString::number(p.bytes, 16);
        if (p.windows == 0) {
            QVERIFY2(!text::codepage::DecodeExact(bytes), qPrintable(tag));
            QCOMPARE(text::codepage::Decode(bytes), QString(QChar::ReplacementCharacter));
            continue;
        }
        const QString c(QChar(p.windows));
        QVERIFY2(text::codepage::Decode(bytes) == c, qPrintable(tag));
        // The round trip starts from the character, not from the bytes. A character that sits in
        // more than one row may be encoded to another pair, so only the decoded character is
        // compared.
        QVERIFY2(text::codepage::DecodeExact(*text::codepage::EncodeExact(c)) == c,
                 qPrintable(tag));
    }
    // The NEC and IBM rows repeat characters; Windows writes the JIS code first, then the
    // NEC row 13, then the IBM rows, never the NEC-selected IBM rows (0xED, 0xEE).
    QCOMPARE(text::codepage::Decode("\x87\x90"), u"≒"_s);
    // ≒ decodes from 0x8790 but encodes to 0x81E0, the order above putting the JIS code first;
    // decoding and encoding are not inverse for repeated characters.
    QCOMPARE(text::codepage::EncodeExact(u"≒"_s), QByteArray("\x81\xe0"));
    QCOMPARE(text::codepage::EncodeExact(u"\uFFE2∵"_s), QByteArray("\x81\xca\x81\xe6"));
    QCOMPARE(text::codepage::EncodeExact(u"Ⅰ№"_s), QByteArray("\x87\x54\x87\x82"));
    // Both characters are expected with lead byte 0xFA, one of the IBM rows, so the encoder passes
    // over the NEC-selected rows 0xED and 0xEE for them.
    QCOMPARE(text::codepage::EncodeExact(u"ⅰ纊"_s), QByteArray("\xfa\x40\xfa\x5c"));
}

void TestCodepage::singleBytes_agreeWithWindows_data()
{
    // Single bytes outside ASCII that still stand for one character each; every row must decode
    // and encode exactly.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("0x80") << QByteArray("\x80") << QString(QChar(0x80));
    // 0x80, 0xA0 and 0xFD to 0xFF are neither lead bytes nor half-width katakana, yet each must
    // still map to a character of its own and back.
    QTest::newRow("0xA0") << QByteArray("\xa0") << QString(QChar(0xF8F0));
    QTest::newRow("0xFD-0xFF") << QByteArray("\xfd\xfe\xff") << QString(QChar(0xF8F1)) + QChar(0xF8F2) + QChar(0xF8F3);
    // Half-width katakana are the single bytes 0xA1 to 0xDF; the row takes the first, the last and
    // one byte between them.
    QTest::newRow("half-width katakana") << QByteArray("\xa1\xb1\xdf") << u"｡ｱﾟ"_s;
    // clang-format on
}

void TestCodepage::singleBytes_agreeWithWindows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(text::codepage::DecodeExact(bytes), text);
    // The same row is checked in the other direction: the text must encode back to exactly these
    // bytes.
    QCOMPARE(text::codepage::EncodeExact(text), bytes);
}

void TestCodepage::bytesThatAreNoCharacter_decodeToReplacement_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QChar bad = QChar::ReplacementCharacter;
    // clang-format off
    QTest::newRow("lead byte at the end") << QByteArray("a\x81") << u"a"_s + bad;
    // CR is below the trail range, so 0x81 is not paired with it and the line end is kept whole.
    QTest::newRow("lead byte before a line end") << QByteArray("a\x81\r\n") << u"a"_s + bad + u"\r\n"_s;
    // 0xFF is no trail byte, so 0x83 is replaced on its own, and 0xFF still decodes to the
    // character that its single-byte row expects.
    QTest::newRow("lead byte before 0xFF") << QByteArray("\x83\xff") << QString(bad) + QChar(0xF8F3);
    // 0x8540 is listed as unassigned in the table; the two bytes together give one U+FFFD, not
    // two, and the x after them is kept.
    QTest::newRow("unassigned pair") << QByteArray("\x85\x40x") << bad + u"x"_s;
    // '=' (0x3D) is below the trail range 0x40 to 0xFC, so 0x81 stands alone and the '=' after it
    // stays a separate character.
    QTest::newRow("lead byte before '='") << QByteArray("E\x81=") << u"E"_s + bad + u"="_s;
    // clang-format on
}

void TestCodepage::bytesThatAreNoCharacter_decodeToReplacement()
{
    // Each such byte or pair is one U+FFFD: never a blank, never part of a name.
    QFETCH(QByteArray, bytes);
    // QTEST compares with the "text" column, fetched by name.
    QTEST(text::codepage::Decode(bytes), "text");
    // The strict decoder must refuse the same bytes outright.
    QVERIFY(!text::codepage::DecodeExact(bytes));
}

void TestCodepage::charactersWithoutACode_areRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("é") << u"/home/josé"_s;
    QTest::newRow("ü") << u"/home/müller/bin/mpv"_s;
    QTest::newRow("wave dash U+301C") << u"〜"_s;
    QTest::newRow("Hangul") << u"한국어"_s;
    QTest::newRow("emoji") << u"\U0001F600"_s;
    // A lone high surrogate is no Unicode scalar value, so no code page can hold it.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800));
    // Encoding ¥ as 0x5C would clash with the backslash, which the ASCII test maps to 0x5C and
    // back.
    QTest::newRow("yen sign") << u"¥"_s;
    // Refusing U+FFFD means that text decoded leniently, with replacements in it, cannot be
    // encoded again.
    QTest::newRow("replacement character") << QString(QChar::ReplacementCharacter);
}

void TestCodepage::charactersWithoutACode_areRefused()
{
    // Windows would write a look-alike or "?"; nothing is written instead.
    QFETCH(QString, text);
    QVERIFY(!text::codepage::EncodeExact(text));
    // One character without a code must make the whole string fail, even among characters that
    // have codes.
    QVERIFY(!text::codepage::EncodeExact(u"表"_s + text + u"a"_s));
}

void TestCodepage::guess_takesOnlyWellFormedUtf8ForUtf8_data()
{
    // A file is UTF-8 only where it is well-formed UTF-8 as the standard has it: no overlong
    // form, no surrogate, nothing past U+10FFFF, nothing cut short. Everything else (CP932 among
    // it) is the code page.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("é in two bytes") << QByteArray("caf\xC3\xA9") << true;
    QTest::newRow("あ in three bytes") << QByteArray("\xE3\x81\x82") << true;
    QTest::newRow("an emoji in four bytes") << QByteArray("\xF0\x9F\x98\x80") << true;
    QTest::newRow("U+FFFF, a noncharacter, well-formed") << QByteArray("\xEF\xBF\xBF") << true;
    // 0xC0 0xAF carries the bits of 0x2F, '/', in two bytes; the value has a one-byte form, so the
    // sequence is overlong.
    QTest::newRow("overlong /") << QByteArray("\xC0\xAF") << false;
    // After E0 the next byte must be A0 to BF; with 80 the three bytes again give 0x2F, which is
    // overlong.
    QTest::newRow("overlong in three bytes") << QByteArray("\xE0\x80\xAF") << false;
    // ED A0 80 gives 0xD800, the first high surrogate, which UTF-8 may not encode.
    QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80") << false;
    // F4 90 80 80 gives 0x110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("F5 never starts a character") << QByteArray("\xF5\x80\x80\x80") << false;
    // E3 81 starts a three-byte character, and the data ends before its last byte.
    QTest::newRow("cut short") << QByteArray("ok \xE3\x81") << false;
    // Well-formed CP932 that is not UTF-8, because 0x82 is a continuation byte and cannot start a
    // sequence.
    QTest::newRow("CP932 あいう") << QByteArray("\x82\xA0\x82\xA2\x82\xA4") << false;
}

void TestCodepage::guess_takesOnlyWellFormedUtf8ForUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    // Only the encoding field of the guess is checked.
    QCOMPARE(text::GuessFormat(bytes).encoding,
             utf8 ? text::Encoding::Utf8 : text::Encoding::CodePage);
}

QTEST_GUILESS_MAIN(TestCodepage)
#include "tst_codepage.moc"
