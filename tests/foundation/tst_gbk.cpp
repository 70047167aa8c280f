// The GBK edge of the program: text that GBK holds goes both ways unchanged, what it cannot hold
// becomes "?", and bytes that are not GBK decode to U+FFFD without harm.
#include "GbkCodec.h"

#include <QtTest>

// Checks ToGbk and FromGbk by table. Qt Test runs encode() and decode() once for each row that the
// matching _data slot adds, and QFETCH finds a column by name and type, so both slots of a pair
// must agree on these. The last test chains the two functions over a stream of raw bytes.
class TestGbk : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void arbitraryBytesNeverCrash();
};

void TestGbk::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("gbk");
    QTest::newRow("ascii") << QStringLiteral("Host=https://x/") << QByteArray("Host=https://x/");
    QTest::newRow("chinese") << QStringLiteral("中文") << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("euro sign of code page 936") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("emoji becomes ?") << QStringLiteral("a😀b") << QByteArray("a?b");
    QTest::newRow("korean becomes ?") << QStringLiteral("한x") << QByteArray("?x");
    // Never a look-alike that GBK holds (A for Ä, ss for ß): the text would read as another.
    QTest::newRow("letters GBK lacks, not their look-alikes") << QStringLiteral("Äßé") << QByteArray("??\xA8\xA6");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u'z' << QByteArray("?z");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("zero byte kept") << QString(QChar(0)) << QByteArray(1, '\0');
}

void TestGbk::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, gbk);
    QCOMPARE(ToGbk(text), gbk);
}

void TestGbk::decode_data()
{
    QTest::addColumn<QByteArray>("gbk");
    QTest::addColumn<QString>("text");
    QTest::newRow("chinese") << QByteArray("\xD7\xD4\xD0\xD0\xD0\xDE\xB8\xC4") << QStringLiteral("自行修改");
    // The literal is split after \xFF since a hex escape takes in all hex digits that follow, and
    // "b" is one.
    QTest::newRow("invalid lead byte") << QByteArray("a\xFF"
                                                     "b")
                                       << QStringLiteral("a\uFFFDb");
    QTest::newRow("cut multibyte at end") << QByteArray("a\xD6") << QStringLiteral("a\uFFFD");
    // Only the lead byte is replaced: 0x0A is no trail byte, so the newline survives and a broken
    // character cannot swallow a line end.
    QTest::newRow("bad trail byte") << QByteArray("\x81\x0A"
                                                  "c")
                                    << QStringLiteral("\uFFFD\nc");
}

void TestGbk::decode()
{
    QFETCH(QByteArray, gbk);
    QFETCH(QString, text);
    QCOMPARE(FromGbk(gbk), text);
}

void TestGbk::arbitraryBytesNeverCrash()
{
    QByteArray all;
    for (int round = 0; round < 4; ++round) {
        // 37 is odd, so each round yields all 256 byte values once; round 0 starts 0, 37, 74 and
        // round 1 starts 11, 48, 85.
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>((b * 37 + round * 11) & 0xFF));
    }
    const QString text = FromGbk(all);
    // Without this check an empty result would pass the size comparison below as 0 == 0.
    QVERIFY(!text.isEmpty());
    // Every decoded character, replacement marks included, encodes to something that decodes
    // to exactly one character again.
    QCOMPARE(FromGbk(ToGbk(text)).size(), text.size());
}

QTEST_APPLESS_MAIN(TestGbk)
#include "tst_gbk.moc"
