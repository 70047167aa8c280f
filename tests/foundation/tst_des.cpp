// DES and triple DES against published known-answer vectors, plus the key-length, padding and
// hex rules the remembered password depends on.
#include "DesUnit.h"

#include <QtTest>

namespace {
// Checks encryption and decryption with DesCrypt, and the helpers for hex text and whole numbers.
// In the calls the third argument is 1 to encrypt and 0 to decrypt, and the fourth is 0 for ECB
// and 1 for CBC. Fixed vectors pin the cipher itself; the other slots compare calls with each
// other to pin the rules for key length, filling and chaining. The functions are used without any
// setup, so the slots do not depend on their order. This helper turns the hex digits of the tables
// into bytes.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}
} // namespace

class TestDes : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void tripleWithEqualKeysIsSingle();
    void keyLengthSelectsAlgorithm_data();
    void keyLengthSelectsAlgorithm();
    void shortKeyIsZeroFilled();
    void paddingAndRoundTrip_data();
    void paddingAndRoundTrip();
    void cbcChainsBlocks();
    void strToHex_data();
    void strToHex();
    void hexToStr_data();
    void hexToStr();
    void isInteger_data();
    void isInteger();
};

void TestDes::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("cipher");

    // Single DES, ECB: the textbook worked example and entries of the NBS validation tables.
    QTest::newRow("worked example") << Hex("133457799BBCDFF1") << Hex("0123456789ABCDEF") << 0 << QByteArray()
                                    << Hex("85E813540F0AB405");
    QTest::newRow("validation: weak key, first plaintext bit")
        << Hex("0101010101010101") << Hex("8000000000000000") << 0 << QByteArray() << Hex("95F8A5E5DD31D900");
    QTest::newRow("validation: key 10316E028C8F3B4A")
        << Hex("10316E028C8F3B4A") << Hex("0000000000000000") << 0 << QByteArray() << Hex("82DCBAFBDEAB6602");
    QTest::newRow("now is the time") << Hex("0123456789ABCDEF") << QByteArray("Now is t") << 0 << QByteArray()
                                     << Hex("3FA40E8A984D4815");
    // Single DES, CBC: the three-block sample of the modes-of-operation standard.
    QTest::newRow("cbc now is the time for all")
        << Hex("0123456789ABCDEF") << QByteArray("Now is the time for all ") << 1 << Hex("1234567890ABCDEF")
        << Hex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
    // Triple DES (EDE, three keys), ECB: the sample of the TDEA recommendation.
    QTest::newRow("tdea three keys") << Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123")
                                     << QByteArray("The qufck brown fox jump") << 0 << QByteArray()
                                     << Hex("A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
    // Triple DES, CBC (computed with a standard DES implementation).
    QTest::newRow("tdea cbc") << Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123")
                              << QByteArray("The quick brown fox jump") << 1 << Hex("0011223344556677")
                              << Hex("7B74783DC4B50BA8995E774C54DFC90055212E52AE92BA6B");
}

void TestDes::knownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(int, mode);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, cipher);

    // Both sides are turned into hex text, so a mismatch can be read in the test output.
    QCOMPARE(DesCrypt(key, plain, 1, mode, iv).toHex().toUpper(), cipher.toHex().toUpper());
    // The result can be compared without trimming because each plaintext in the table is a whole
    // number of 8-byte blocks.
    QCOMPARE(DesCrypt(key, cipher, 0, mode, iv), plain);
}

void TestDes::tripleWithEqualKeysIsSingle()
{
    const QByteArray k = Hex("133457799BBCDFF1");
    const QByteArray message("eleven bytes of text!");
    // Triple DES encrypts, decrypts and encrypts again. With three equal keys the first two steps
    // cancel out, which leaves one plain encryption.
    QCOMPARE(DesCrypt(k + k + k, message, 1, 0, {}), DesCrypt(k, message, 1, 0, {}));
    QCOMPARE(DesCrypt(k + k + k, message, 1, 1, Hex("0102030405060708")),
             DesCrypt(k, message, 1, 1, Hex("0102030405060708")));
}

void TestDes::keyLengthSelectsAlgorithm_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("triple");
    QTest::newRow("8 bytes") << 8 << false;
    QTest::newRow("23 bytes") << 23 << false;
    // Exactly 24 bytes select triple DES. At 23 or 25 bytes the first 8 are used as a single key
    // and the rest is ignored.
    QTest::newRow("24 bytes") << 24 << true;
    QTest::newRow("25 bytes") << 25 << false;
}

void TestDes::keyLengthSelectsAlgorithm()
{
    QFETCH(int, length);
    QFETCH(bool, triple);

    QByteArray key;
    // The bytes run 0x11, 0x22, 0x33 and so on, so the three 8-byte parts differ. With equal parts
    // triple and single DES would agree and the choice would not show.
    for (int i = 0; i < length; ++i)
        key.append(static_cast<char>(0x11 * (i + 1)));
    const QByteArray message("12345678");
    const QByteArray single = DesCrypt(key.left(8), message, 1, 0, {});
    const QByteArray result = DesCrypt(key, message, 1, 0, {});
    QCOMPARE(result == single, !triple);
}

void TestDes::shortKeyIsZeroFilled()
{
    const QByteArray message("password");
    // The length is given because the array would otherwise end at the first zero byte.
    QCOMPARE(DesCrypt("test", message, 1, 0, {}), DesCrypt(QByteArray("test\0\0\0\0", 8), message, 1, 0, {}));
    QCOMPARE(DesCrypt({}, message, 1, 0, {}), DesCrypt(QByteArray(8, '\0'), message, 1, 0, {}));
}

void TestDes::paddingAndRoundTrip_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("encryptedSize");
    // An empty message gives no block at all, and a message of exactly 8 bytes gets no extra one:
    // zeros are added just to complete a block that has been started.
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one byte") << QByteArray("x") << 8;
    QTest::newRow("one block") << QByteArray("12345678") << 8;
    QTest::newRow("nine bytes") << QByteArray("123456789") << 16;
    // The zero bytes inside the message must survive, so data is measured by its length and not up
    // to the first zero.
    QTest::newRow("with zero bytes") << QByteArray("a\0b\0c", 5) << 8;
}

void TestDes::paddingAndRoundTrip()
{
    QFETCH(QByteArray, message);
    QFETCH(int, encryptedSize);

    // The first key has 7 bytes and is filled up for single DES; the second has 24 and selects
    // triple DES. Each message thus passes through both algorithms in both modes.
    for (const QByteArray& key : {QByteArray("cashier"), Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123")}) {
        for (int mode : {0, 1}) {
            const QByteArray iv = Hex("A1B2C3D4E5F60718");
            const QByteArray encrypted = DesCrypt(key, message, 1, mode, iv);
            QCOMPARE(encrypted.size(), encryptedSize);
            QByteArray expected = message;
            // Decryption gives the filling back as well: "x" returns as one letter and seven zero
            // bytes. The caller cannot tell such zeros from ones that belonged to the message.
            expected.append(encryptedSize - message.size(), '\0');
            QCOMPARE(DesCrypt(key, encrypted, 0, mode, iv), expected);
        }
    }
}

void TestDes::cbcChainsBlocks()
{
    // Two equal plaintext blocks give equal ECB blocks but different CBC blocks.
    const QByteArray key = Hex("133457799BBCDFF1");
    const QByteArray message("samesamesamesame");
    // An IV other than zero is passed although ECB has no use for it. The later match with the
    // first CBC block holds only if it was ignored.
    const QByteArray ecb = DesCrypt(key, message, 1, 0, Hex("0000000000000001"));
    QCOMPARE(ecb.left(8), ecb.mid(8));
    const QByteArray cbc = DesCrypt(key, message, 1, 1, QByteArray(8, '\0'));
    // The second block is mixed with the first encrypted block before it is encrypted, so equal
    // input no longer gives equal output.
    QVERIFY(cbc.left(8) != cbc.mid(8));
    QCOMPARE(cbc.left(8), ecb.left(8)); // a zero IV leaves the first block as in ECB
    // An IV shorter than 8 bytes is zero-filled.
    QCOMPARE(DesCrypt(key, message, 1, 1, QByteArray()), cbc);
}

void TestDes::strToHex_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << QByteArray() << QString();
    // Each byte becomes two upper-case digits, with a leading zero where needed, so 0x0F is
    // written 0F and not F.
    QTest::newRow("00 0F FF") << QByteArray("\x00\x0F\xFF", 3) << QStringLiteral("000FFF");
    QTest::newRow("text") << QByteArray("Az") << QStringLiteral("417A");
}

void TestDes::strToHex()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, hex);
    QCOMPARE(StrToHex(data), hex);
}

void TestDes::hexToStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("mixed case") << QStringLiteral("4a6B") << QByteArray("\x4A\x6B");
    // The text is taken two characters at a time, and a bad pair is dropped whole. "4G" goes and
    // "6B" is still read as a pair, so the good digit 4 does not shift what follows.
    QTest::newRow("bad pair skipped") << QStringLiteral("4G6B") << QByteArray("\x6B");
    QTest::newRow("odd last ignored") << QStringLiteral("ABC") << QByteArray("\xAB");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("blank in pair") << QStringLiteral("1 2B") << QByteArray("\x2B");
    // A general number parser would accept "-1" as a value; here both characters must be hex
    // digits.
    QTest::newRow("sign in pair") << QStringLiteral("-1FF") << QByteArray("\xFF");
    // The two Chinese characters make up one pair, which is dropped, and the digits after them
    // stay in step.
    QTest::newRow("non-ascii") << QStringLiteral("中文0A") << QByteArray("\x0A");
    QTest::newRow("zero byte") << QStringLiteral("00") << QByteArray(1, '\0');
}

void TestDes::hexToStr()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexToStr(text), bytes);
}

void TestDes::isInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("decimal") << QStringLiteral("30") << true;
    QTest::newRow("negative") << QStringLiteral("-7") << true;
    QTest::newRow("blanks around") << QStringLiteral(" 3 ") << true;
    // A dollar sign marks hex digits just as 0x does, but at least one digit has to follow it, as
    // the "dollar only" row shows.
    QTest::newRow("dollar hex") << QStringLiteral("$4a") << true;
    QTest::newRow("0x hex") << QStringLiteral("0xFF") << true;
    QTest::newRow("largest") << QStringLiteral("2147483647") << true;
    QTest::newRow("smallest") << QStringLiteral("-2147483648") << true;
    // The limit is that of a signed 32-bit number, so one above 2147483647 is refused even though
    // it is made of digits alone.
    QTest::newRow("too large") << QStringLiteral("2147483648") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("sign only") << QStringLiteral("-") << false;
    QTest::newRow("dollar only") << QStringLiteral("$") << false;
    QTest::newRow("not hex") << QStringLiteral("$4G") << false;
    QTest::newRow("fraction") << QStringLiteral("1.5") << false;
    QTest::newRow("letters") << QStringLiteral("abc") << false;
    // Blanks are accepted around the number, as in " 3 ", but not between its digits.
    QTest::newRow("inner blank") << QStringLiteral("1 2") << false;
}

void TestDes::isInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(::IsInteger(text), accepted);
}

QTEST_APPLESS_MAIN(TestDes)
#include "tst_des.moc"
