// The sentences the terminal speaks: each outcome, and amounts read as money is read aloud.
#include "Announcement.h"

#include <QtTest>

// Checks the sentence built from an outcome and an amount, and the Chinese reading of the amount
// alone. Each _data slot fills a table and the slot of the same name runs once per row, fetching
// its columns by name. sentence() covers the wording around the amount and amount() the reading of
// numbers. Amounts are whole fen, so 1234 stands for 12.34. The metatype declared here lets the
// enum travel through a table column, which stores its values as QVariant.
Q_DECLARE_METATYPE(TAnnouncement)

class TestAnnouncement : public QObject
{
    Q_OBJECT

private slots:
    void sentence_data();
    void sentence();
    void amount_data();
    void amount();
};

void TestAnnouncement::sentence_data()
{
    QTest::addColumn<TAnnouncement>("kind");
    // The value streamed into a row must have exactly the column's type, so the amounts are
    // wrapped in qint64(); a bare int would stop the test.
    QTest::addColumn<qint64>("fen");
    QTest::addColumn<QString>("said");
    // The result window shows 12.34(元); the synthesiser is given the words.
    QTest::newRow("paid 12.34") << TAnnouncement::Paid << qint64(1234) << QStringLiteral("收款成功，十二点三四元");
    QTest::newRow("paid 0.01") << TAnnouncement::Paid << qint64(1) << QStringLiteral("收款成功，零点零一元");
    QTest::newRow("paid 10.00") << TAnnouncement::Paid << qint64(1000) << QStringLiteral("收款成功，十元");
    QTest::newRow("paid 100000.00") << TAnnouncement::Paid << qint64(10000000) << QStringLiteral("收款成功，十万元");
    // 花呗分期 is announced as any payment: the amount the trade took, fee included.
    QTest::newRow("instalment 3061.80") << TAnnouncement::Paid << qint64(306180)
                                        << QStringLiteral("收款成功，三千零六十一点八元");
    QTest::newRow("refund 5.00") << TAnnouncement::Refunded << qint64(500) << QStringLiteral("退款成功，五元");
    QTest::newRow("refund 0.50") << TAnnouncement::Refunded << qint64(50) << QStringLiteral("退款成功，零点五元");
    // The unknown and failed rows still pass 1234, which shows that these two sentences leave the
    // amount out.
    QTest::newRow("unknown") << TAnnouncement::Unknown << qint64(1234) << QStringLiteral("支付结果未知，请勿重复收款");
    QTest::newRow("failed") << TAnnouncement::Failed << qint64(1234) << QStringLiteral("支付失败");
}

void TestAnnouncement::sentence()
{
    QFETCH(TAnnouncement, kind);
    QFETCH(qint64, fen);
    QFETCH(QString, said);
    QCOMPARE(AnnouncementText(kind, fen), said);
}

void TestAnnouncement::amount_data()
{
    QTest::addColumn<qint64>("fen");
    QTest::addColumn<QString>("said");
    QTest::newRow("0.00") << qint64(0) << QStringLiteral("零元");
    QTest::newRow("0.10") << qint64(10) << QStringLiteral("零点一元");
    QTest::newRow("1.00") << qint64(100) << QStringLiteral("一元");
    // A number that starts with ten drops the leading 一, so 15 is 十五, while the ten inside 110
    // keeps it: 一百一十.
    QTest::newRow("15.00 leading ten") << qint64(1500) << QStringLiteral("十五元");
    QTest::newRow("20.05 zero tenths") << qint64(2005) << QStringLiteral("二十点零五元");
    QTest::newRow("110.00 inner ten") << qint64(11000) << QStringLiteral("一百一十元");
    QTest::newRow("101.00") << qint64(10100) << QStringLiteral("一百零一元");
    // The empty hundreds and tens of 1005 share one 零, and 50 fen is read as 点五 without its last
    // zero.
    QTest::newRow("1005.50 gap in group") << qint64(100550) << QStringLiteral("一千零五点五元");
    QTest::newRow("1200.00 trailing zeros") << qint64(120000) << QStringLiteral("一千二百元");
    QTest::newRow("10010.00 gap after 万") << qint64(1001000) << QStringLiteral("一万零一十元");
    QTest::newRow("10500.00 no thousands") << qint64(1050000) << QStringLiteral("一万零五百元");
    QTest::newRow("12345.67") << qint64(1234567) << QStringLiteral("一万二千三百四十五点六七元");
    QTest::newRow("200000.30") << qint64(20000030) << QStringLiteral("二十万点三元");
    QTest::newRow("10001000.00") << qint64(1000100000) << QStringLiteral("一千万一千元");
    // In groups of four digits this is 1, 0000 and 0001: the empty middle group is silent and one
    // 零 bridges the gap.
    QTest::newRow("100000001.00 empty 万 group") << qint64(10000000100) << QStringLiteral("一亿零一元");
    QTest::newRow("largest") << std::numeric_limits<qint64>::max()
                             << QStringLiteral(
                                    "九亿亿二千二百三十三万亿七千二百零三亿六千八百五十四万七千七百五十八点零七元");
    QTest::newRow("negative") << qint64(-1234) << QStringLiteral("负十二点三四元");
}

void TestAnnouncement::amount()
{
    QFETCH(qint64, fen);
    QFETCH(QString, said);
    QCOMPARE(SpokenAmount(fen), said);
}

QTEST_APPLESS_MAIN(TestAnnouncement)
#include "tst_announcement.moc"
