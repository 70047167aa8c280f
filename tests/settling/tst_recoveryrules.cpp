// How the recovery after a login and the refund settling read a journal row: whose row it is, what
// a refunded trade's state tells of a refund as the row ages, and the lines the cashier is told.
#include "OrderJournal.h"
#include "RecoveryRules.h"

#include <QTest>

Q_DECLARE_METATYPE(TRefundCheck)

namespace {

// A sale's number: 17 digits of time, then the last five characters of the merchant's number.
const QString OwnNumber = QStringLiteral("2026121310101012300001");
const QString Merchant = QStringLiteral("M1230000000100001");

} // namespace

class TestRecoveryRules : public QObject
{
    Q_OBJECT
private slots:
    void ownRow_data();
    void ownRow();
    void refundVerdict_data();
    void refundVerdict();
    void lines_data();
    void lines();
};

void TestRecoveryRules::ownRow_data()
{
    QTest::addColumn<QString>("rowMerchant");
    QTest::addColumn<QString>("outNo");
    QTest::addColumn<QString>("merchant");
    QTest::addColumn<bool>("own");
    const QString other = QStringLiteral("M1230000000199999");
    QTest::newRow("its merchant named") << Merchant << OwnNumber << Merchant << true;
    // The name decides, whatever the number says.
    QTest::newRow("another merchant named") << other << OwnNumber << Merchant << false;
    QTest::newRow("none named, the number's merchant") << "" << OwnNumber << Merchant << true;
    QTest::newRow("none named, another's number") << "" << OwnNumber << other << false;
    QTest::newRow("none named, a number too short") << "" << OwnNumber.left(21) << Merchant << false;
    QTest::newRow("none named, a merchant number too short") << "" << OwnNumber << QStringLiteral("0001") << false;
}

void TestRecoveryRules::ownRow()
{
    QFETCH(QString, rowMerchant);
    QFETCH(QString, outNo);
    QFETCH(QString, merchant);
    QFETCH(bool, own);
    JournalEntry row;
    row.MerchantId = rowMerchant;
    row.OutNo = outNo;
    QCOMPARE(RecoveryRules::OwnRow(row, merchant), own);
}

void TestRecoveryRules::refundVerdict_data()
{
    QTest::addColumn<QString>("priorState");
    QTest::addColumn<bool>("wholeRemainder");
    QTest::addColumn<QString>("stateNow");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<TRefundCheck>("verdict");
    using V = TRefundCheck;
    const qint64 edge = RecoveryRules::NeverArrivedAfterMs;
    QTest::newRow("all refunded: taken") << "1" << true << "5" << qint64(1000) << V::Refunded;
    QTest::newRow("partly refunded since: taken") << "1" << false << "4" << qint64(1000) << V::Refunded;
    // A trade still as it was may only be late to apply the refund.
    QTest::newRow("as it was, young") << "1" << true << "1" << qint64(1000) << V::AskAgain;
    QTest::newRow("as it was, at the edge") << "1" << true << "1" << edge << V::AskAgain;
    QTest::newRow("as it was, past the edge") << "1" << true << "1" << edge + 1 << V::NotRefunded;
    QTest::newRow("no state read, old") << "1" << true << "" << edge * 10 << V::AskAgain;
    QTest::newRow("part of a part refunded: cannot tell") << "4" << false << "4" << edge + 1 << V::CannotTell;
}

void TestRecoveryRules::refundVerdict()
{
    QFETCH(QString, priorState);
    QFETCH(bool, wholeRemainder);
    QFETCH(QString, stateNow);
    QFETCH(qint64, ageMs);
    QFETCH(TRefundCheck, verdict);
    JournalEntry row;
    row.Kind = QString::fromLatin1(OrderJournal::KindRefund);
    row.TradeState = priorState;
    row.WholeRemainder = wholeRemainder;
    QCOMPARE(RecoveryRules::RefundVerdict(row, stateNow, ageMs), verdict);
}

void TestRecoveryRules::lines_data()
{
    QTest::addColumn<bool>("refund");
    QTest::addColumn<qint64>("amountFen");
    QTest::addColumn<QString>("line");
    QTest::newRow("an order") << false << qint64(1234)
                              << QStringLiteral("上次未完成的交易 2026121310101012300001: 12.34元 交易成功");
    QTest::newRow("fen only") << false << qint64(5)
                              << QStringLiteral("上次未完成的交易 2026121310101012300001: 0.05元 交易成功");
    QTest::newRow("a refund") << true << qint64(120000)
                              << QStringLiteral("上次未完成的退款 2026121310101012300001: 1200.00元 交易成功");
}

void TestRecoveryRules::lines()
{
    QFETCH(bool, refund);
    QFETCH(qint64, amountFen);
    QFETCH(QString, line);
    JournalEntry row;
    row.OutNo = OwnNumber;
    row.AmountFen = amountFen;
    const QString outcome = QStringLiteral("交易成功");
    QCOMPARE(refund ? RecoveryRules::RefundLine(row, outcome) : RecoveryRules::OrderLine(row, outcome), line);
}

QTEST_GUILESS_MAIN(TestRecoveryRules)
#include "tst_recoveryrules.moc"
