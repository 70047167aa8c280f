// The one table of trade states that the payment's settling and the recovery after a login both
// read, whose trade a query found, and which failures of an order are final at once.
#include "Codes.h"
#include "Settling.h"
#include "TradeData.h"

#include <QTest>

Q_DECLARE_METATYPE(TSaleState)
Q_DECLARE_METATYPE(TSettleStep)
Q_DECLARE_METATYPE(TOrderFailure)
Q_DECLARE_METATYPE(TQueriedTrade)

class TestSettling : public QObject
{
    Q_OBJECT
private slots:
    void tradeStates_data();
    void tradeStates();
    void everyNamedStateIsRead();
    void queriedTrade_data();
    void queriedTrade();
    void orderFailures_data();
    void orderFailures();
};

void TestSettling::tradeStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<TSaleState>("sale");
    QTest::addColumn<TSettleStep>("step"); // with time left to ask again
    QTest::addColumn<QString>("words"); // of a sale paid and refunded since
    using S = TSaleState;
    using P = TSettleStep;
    const QString none;
    QTest::newRow("0 待付款: ask again") << "0" << S::Pending << P::AskAgain << none;
    QTest::newRow("1 已付款") << "1" << S::Paid << P::Paid << none;
    QTest::newRow("2 已撤单") << "2" << S::Failed << P::Failed << none;
    QTest::newRow("3 申请撤单") << "3" << S::Failed << P::Failed << none;
    // Paid, with money given back since: never a failed sale.
    QTest::newRow("4 部分退款") << "4" << S::PartlyRefunded << P::RefundedSince
                                << QStringLiteral("交易成功（已部分退款）");
    QTest::newRow("5 已退款") << "5" << S::Refunded << P::RefundedSince << QStringLiteral("交易成功（已退款）");
    QTest::newRow("6 交易关闭") << "6" << S::Closed << P::Failed << none;
    // Reserved: it says nothing, so the sale is asked about until the time is up.
    QTest::newRow("7 系统保留状态: ask again") << "7" << S::Unknown << P::AskAgain << none;
    QTest::newRow("8 退款中") << "8" << S::Refunding << P::RefundedSince << QStringLiteral("交易成功（退款中）");
    // A refund that did not take, or was withdrawn, leaves the sale paid.
    QTest::newRow("9 退款失败") << "9" << S::Paid << P::Paid << none;
    QTest::newRow("10 待退款") << "10" << S::Refunding << P::RefundedSince << QStringLiteral("交易成功（退款中）");
    QTest::newRow("11 退款成功") << "11" << S::Refunded << P::RefundedSince << QStringLiteral("交易成功（已退款）");
    QTest::newRow("12 退款失败") << "12" << S::Paid << P::Paid << none;
    QTest::newRow("13 退款取消") << "13" << S::Paid << P::Paid << none;
    QTest::newRow("14 撤单成功") << "14" << S::Failed << P::Failed << none;
    QTest::newRow("a code without a name") << "15" << S::Unknown << P::AskAgain << none;
    QTest::newRow("no state read") << "" << S::Unknown << P::AskAgain << none;
    QTest::newRow("not a decimal code") << "01" << S::Unknown << P::AskAgain << none;
    QTest::newRow("negative") << "-1" << S::Unknown << P::AskAgain << none;
}

void TestSettling::tradeStates()
{
    QFETCH(QString, state);
    QFETCH(TSaleState, sale);
    QFETCH(TSettleStep, step);
    QFETCH(QString, words);
    QCOMPARE(SaleStateOf(state), sale);
    QCOMPARE(DecideSettling(state, 1000, 0, 2, 30).Step, step);
    QCOMPARE(RefundedSinceText(sale), words);
}

// A state the terminal has a name for is given a meaning too; only the reserved state 7 says
// nothing.
void TestSettling::everyNamedStateIsRead()
{
    for (int code = -1; code <= 40; ++code) {
        const QString state = QString::number(code);
        const bool named = !StateName(state).isEmpty();
        const bool read = SaleStateOf(state) != TSaleState::Unknown;
        QVERIFY2(read == (named && code != 7), qPrintable(state));
    }
}

void TestSettling::queriedTrade_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("outTradeNo");
    QTest::addColumn<QString>("totalFee");
    QTest::addColumn<TQueriedTrade>("found");
    // Every row asks about the sale 2026121310101012300001 of 250 fen.
    const QString sale = QStringLiteral("2026121310101012300001");
    using T = TQueriedTrade;
    QTest::newRow("this sale, paid") << "1" << sale << "250" << T::ThisSale;
    QTest::newRow("this sale, closed") << "6" << sale << "250" << T::ThisSale;
    QTest::newRow("another amount") << "1" << sale << "999" << T::Another;
    QTest::newRow("another order number") << "1" << QStringLiteral("2026121310101012300002") << "250" << T::Another;
    QTest::newRow("another till's number, one digit short") << "1" << sale.left(21) << "250" << T::Another;
    QTest::newRow("no state read") << "" << sale << "250" << T::NoAnswer;
    QTest::newRow("read up to the state only") << "1"
                                               << ""
                                               << "" << T::NoAnswer;
    QTest::newRow("amount not read") << "1" << sale << "" << T::NoAnswer;
}

void TestSettling::queriedTrade()
{
    QFETCH(QString, state);
    QFETCH(QString, outTradeNo);
    QFETCH(QString, totalFee);
    QFETCH(TQueriedTrade, found);
    TTradeData q;
    q.State = state;
    q.OutTradeNo = outTradeNo;
    q.TotalFee = totalFee;
    QCOMPARE(QueriedTradeOf(q, QStringLiteral("2026121310101012300001"), 250), found);
}

void TestSettling::orderFailures_data()
{
    QTest::addColumn<QString>("returnMsg");
    QTest::addColumn<TOrderFailure>("failure");
    using F = TOrderFailure;
    QTest::newRow("ILLEGAL_PARAMETER") << "ILLEGAL_PARAMETER" << F::Refused;
    QTest::newRow("INVALID_SIGN") << "INVALID_SIGN" << F::Refused;
    QTest::newRow("AMT_ERROR") << "AMT_ERROR" << F::Refused;
    QTest::newRow("INVALID_CONTRACT") << "INVALID_CONTRACT" << F::Refused;
    QTest::newRow("UNREGISTERED_BUSI") << "UNREGISTERED_BUSI" << F::Refused;
    QTest::newRow("SERIAL_REPEAT") << "SERIAL_REPEAT" << F::NotTaken;
    // Codes compare exactly, as the gateway sends them.
    QTest::newRow("a refusal's code in lower case") << "amt_error" << F::Unproved;
    QTest::newRow("a refusal's code with a space") << "AMT_ERROR " << F::Unproved;
    QTest::newRow("DATABASE_ERROR") << "DATABASE_ERROR" << F::Unproved;
    QTest::newRow("EXCEPTION") << "EXCEPTION" << F::Unproved;
    QTest::newRow("CHARGE_NONEXISTENT") << "CHARGE_NONEXISTENT" << F::Unproved;
    QTest::newRow("AREADY_REVOKED") << "AREADY_REVOKED" << F::Unproved;
    QTest::newRow("a code not known here") << "SYSTEM_ERROR" << F::Unproved;
    QTest::newRow("free text") << QStringLiteral("用户余额不足，支付失败") << F::Unproved;
    QTest::newRow("empty") << "" << F::Unproved;
}

void TestSettling::orderFailures()
{
    QFETCH(QString, returnMsg);
    QFETCH(TOrderFailure, failure);
    QCOMPARE(ClassifyOrderFailure(returnMsg), failure);
}

QTEST_GUILESS_MAIN(TestSettling)
#include "tst_settling.moc"
