#include "platform/codepage.h"

#include <QTest>

using namespace yomibako;
using namespace Qt::StringLiterals;

class TestCodepage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asciiStandsForItself();
    void japaneseRoundTrips();
    void invalidBytesNeverFail();
};

void TestCodepage::asciiStandsForItself()
{
    // As on Windows: every ASCII byte is that character, alone and beside Japanese text (the
    // CP932 table of ICU trades 0x1A, 0x1C and 0x7F among themselves).
    const QByteArray a = "\x82\xa0"; // あ
    for (int b = 0; b < 0x80; ++b) {
        const QByteArray byte(1, char(b));
        const QString c = QString(QChar(char16_t(b)));
        QCOMPARE(codepage::Decode(byte), c);
        QCOMPARE(codepage::Decode(a + byte + a), u"あ"_s + c + u"あ"_s);
        QCOMPARE(codepage::Encode(c), byte);
        QCOMPARE(codepage::Encode(u"あ"_s + c + u"あ"_s), a + byte + a);
    }
}

void TestCodepage::japaneseRoundTrips()
{
    const QString text = u"C:\\表示\\プレーヤー ｶﾅ ～.exe"_s;
    const QByteArray bytes = codepage::Encode(text);
    QCOMPARE(bytes.left(5), QByteArray("C:\\\x95\x5c"));
    QCOMPARE(codepage::Decode(bytes), text);
}

void TestCodepage::invalidBytesNeverFail()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = codepage::Decode(all + "\x81");
    QVERIFY(!text.isEmpty());
    QVERIFY(text.startsWith(QString(QChar(0)) + QChar(1)));
    QVERIFY(!codepage::Encode(u"\U0001F600 "_s + QChar(0xD800)).isEmpty()); // not in the code page
}

QTEST_GUILESS_MAIN(TestCodepage)
#include "tst_codepage.moc"
