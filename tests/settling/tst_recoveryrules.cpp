// How the recovery after a login and the refund settling read a journal row: whose row it is, what
// a refunded trade's state tells of a refund as the row ages, the lines the cashier is told, and
// what the recovery does with a row after each reply about it.
#include "OrderJournal.h"
#include "RecoveryRules.h"

#include <QTest>

// Runs RecoveryRules through tables of journal rows and replies, with no gateway or journal store
// involved. Each test slot fetches one table row, builds a JournalEntry from it, calls one rule
// and compares the answer with the expected column. The first three tests cover the rules one at a
// time: ownership, the refund verdict and the wording. The last covers the whole decision: a row,
// a reply and the elapsed times go in, and a step, journal state, cashier line and receipt come
// out. The tests share only the constants for the sale's number and the merchant, so they can run
// in any order.
Q_DECLARE_METATYPE(TRefundCheck)
Q_DECLARE_METATYPE(TReplyResult::Status)
Q_DECLARE_METATYPE(TRecoveryStep::Kind)

namespace {

// A sale's number: 17 digits of time, then the last five characters of the merchant's number.
const QString OwnNumber = QStringLiteral("2026121310101012300001");
// Its last five characters, 00001, are the ones OwnNumber ends with. The ownership rows depend on
// that match, so change the two constants together.
const QString Merchant = QStringLiteral("M1230000000100001");

} // namespace

// Qt Test pairs slots by name: it calls ownRow_data() once to fill the table, then ownRow() for
// each row of it. A slot renamed without its partner loses its table.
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
    void decideRecovered_data();
    void decideRecovered();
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
    // With no merchant in the row, the number decides: it ends in 00001, as Merchant does.
    QTest::newRow("none named, the number's merchant") << "" << OwnNumber << Merchant << true;
    // The same number against a merchant ending in 99999 is refused.
    QTest::newRow("none named, another's number") << "" << OwnNumber << other << false;
    // Dropping the last digit leaves 21 characters where a full number has 22 (17 of time and 5 of
    // merchant).
    QTest::newRow("none named, a number too short") << "" << OwnNumber.left(21) << Merchant << false;
    // OwnNumber does end in 0001, so a bare suffix comparison would accept this row. Fewer than
    // five characters must not be enough to claim it.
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
    // Read from the rule itself, so the rows on either side of the limit move with it if the limit
    // changes.
    const qint64 edge = RecoveryRules::NeverArrivedAfterMs;
    QTest::newRow("all refunded: taken") << "1" << true << "5" << qint64(1000) << V::Refunded;
    QTest::newRow("partly refunded since: taken") << "1" << false << "4" << qint64(1000) << V::Refunded;
    // A trade still as it was may only be late to apply the refund.
    QTest::newRow("as it was, young") << "1" << true << "1" << qint64(1000) << V::AskAgain;
    // The limit is inclusive: at exactly this age the answer is still to ask again, and one
    // millisecond more turns it into not refunded.
    QTest::newRow("as it was, at the edge") << "1" << true << "1" << edge << V::AskAgain;
    QTest::newRow("as it was, past the edge") << "1" << true << "1" << edge + 1 << V::NotRefunded;
    // Age alone proves nothing. Without a state from the gateway, even ten times the limit does
    // not make the refund a failed one.
    QTest::newRow("no state read, old") << "1" << true << "" << edge * 10 << V::AskAgain;
    // The trade was partly refunded before this refund and would be partly refunded after it too,
    // so state 4 looks the same whether or not the refund was taken.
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

// Amounts are kept in fen and told in yuan with two decimals: 1234 becomes 12.34, 5 is padded to
// 0.05, and 120000 becomes 1200.00 with no thousands separator.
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
    // One table serves both functions; the flag picks which is called, and the expected lines
    // differ in the word for an order or a refund.
    QCOMPARE(refund ? RecoveryRules::RefundLine(row, outcome) : RecoveryRules::OrderLine(row, outcome), line);
}

void TestRecoveryRules::decideRecovered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("priorState"); // a refund row: the refunded trade's state when it was sent
    QTest::addColumn<TReplyResult::Status>("read");
    QTest::addColumn<QString>("returnMsg");
    QTest::addColumn<QString>("state"); // what the reply gave of the trade
    QTest::addColumn<QString>("outNo");
    QTest::addColumn<QString>("totalFee");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<qint64>("sinceFirstQueryMs"); // the last query went at 0; one is due every 5 s until 30 s
    QTest::addColumn<TRecoveryStep::Kind>("step");
    QTest::addColumn<QString>("journalState");
    QTest::addColumn<QString>("outcome"); // how the line ends
    QTest::addColumn<bool>("reprint");
    using R = TReplyResult;
    using K = TRecoveryStep;
    const QString order = QString::fromLatin1(OrderJournal::KindOrder);
    const QString refund = QString::fromLatin1(OrderJournal::KindRefund);
    const QString paid = QString::fromLatin1(OrderJournal::StatePaid);
    const QString failed = QString::fromLatin1(OrderJournal::StateFailed);
    const QString referred = QString::fromLatin1(OrderJournal::StateReferred);
    const QString none;
    const qint64 young = 1000;
    // Just past the inclusive limit, the youngest age at which a refund or order can be held never
    // to have arrived.
    const qint64 late = RecoveryRules::NeverArrivedAfterMs + 1;
    // Both times are measured against the 30 s of asking: 1000 ms leaves room for another query,
    // 31000 ms does not.
    const qint64 timeLeft = 1000;
    const qint64 timeUp = 31000;
    const QString unconfirmed = RecoveryRules::Unconfirmed;
    QTest::newRow("paid, read whole: its receipt is kept")
        << order << none << R::Success << none << "1" << OwnNumber << "250" << young << timeLeft << K::Settle << paid
        << QStringLiteral("交易成功") << true;
    // State, number and total are enough to settle the sale as paid, but a reply not read whole
    // gives no receipt to print.
    QTest::newRow("paid, read in part: no receipt")
        << order << none << R::Unreadable << none << "1" << OwnNumber << "250" << young << timeLeft << K::Settle << paid
        << QStringLiteral("交易成功") << false;
    // The journal still records the sale as paid, since the money was taken; only the cashier's
    // line mentions the refund, and no receipt is kept.
    QTest::newRow("refunded since") << order << none << R::Success << none << "5" << OwnNumber << "250" << young
                                    << timeLeft << K::Settle << paid << QStringLiteral("交易成功（已退款）") << false;
    // Closed and revoked read the same to the cashier but are journalled apart, the first as
    // closed and the second as failed.
    QTest::newRow("closed") << order << none << R::Success << none << "6" << OwnNumber << "250" << young << timeLeft
                            << K::Settle << QString::fromLatin1(OrderJournal::StateClosed) << QStringLiteral("交易失败")
                            << false;
    QTest::newRow("revoked") << order << none << R::Success << none << "2" << OwnNumber << "250" << young << timeLeft
                             << K::Settle << failed << QStringLiteral("交易失败") << false;
    // The number matches, but the total is 999 against the row's 250 fen, so a paid state is not
    // believed and the row is referred.
    QTest::newRow("another trade under its number")
        << order << none << R::Success << none << "1" << OwnNumber << "999" << young << timeLeft << K::Settle
        << referred << TradeMismatchText + QStringLiteral("，") + RecoveryRules::Referred << false;
    QTest::newRow("a state without whose trade it is: ask again")
        << order << none << R::Unreadable << none << "1" << none << none << young << timeLeft << K::AskAgain << none
        << none << false;
    QTest::newRow("not known yet: ask again") << order << none << R::DataFailed << "CHARGE_NONEXISTENT" << none << none
                                              << none << young << timeLeft << K::AskAgain << none << none << false;
    // The row stays open with no journal state, so running out of time does not turn a young sale
    // into a failed one.
    QTest::newRow("not known yet, time up: being confirmed")
        << order << none << R::ResultFailed << "CHARGE_NONEXISTENT" << none << none << none << young << timeUp
        << K::LeaveOpen << none << RecoveryRules::Confirming << false;
    // The same reply as for the young row, but past the age limit it settles at once, although
    // there is time left for queries.
    QTest::newRow("not known long after sending: never arrived")
        << order << none << R::DataFailed << "CHARGE_NONEXISTENT" << none << none << none << late << timeLeft
        << K::Settle << failed << QStringLiteral("网关无此交易，未扣款") << false;
    QTest::newRow("still pending, time up") << order << none << R::Success << none << "0" << OwnNumber << "250" << young
                                            << timeUp << K::LeaveOpen << none << unconfirmed << false;
    // An old row is not settled on silence: a timeout says nothing about the trade, so the age
    // limit is not applied.
    QTest::newRow("no reply: ask again") << order << none << R::Timeout << none << none << none << none << late
                                         << timeLeft << K::AskAgain << none << none << false;
    // The refund rows give no number or total in the reply, and the refund is settled from the
    // trade's state alone.
    QTest::newRow("refund taken: its receipt is kept")
        << refund << "1" << R::Success << none << "5" << none << none << young << timeLeft << K::Settle
        << QString::fromLatin1(OrderJournal::StateRefunded) << QStringLiteral("退款成功") << true;
    QTest::newRow("refund not applied yet: ask again") << refund << "1" << R::Success << none << "1" << none << none
                                                       << young << timeLeft << K::AskAgain << none << none << false;
    QTest::newRow("refund not applied yet, time up") << refund << "1" << R::Success << none << "1" << none << none
                                                     << young << timeUp << K::LeaveOpen << none << unconfirmed << false;
    QTest::newRow("refund not applied long after sending")
        << refund << "1" << R::Success << none << "1" << none << none << late << timeLeft << K::Settle << failed
        << QStringLiteral("退款失败") << false;
    // The verdict here is that nobody can tell, and asking again would not help, so the row is
    // referred although time is left.
    QTest::newRow("refund of a part of a part: referred")
        << refund << "4" << R::Success << none << "4" << none << none << late << timeLeft << K::Settle << referred
        << unconfirmed << false;
}

void TestRecoveryRules::decideRecovered()
{
    QFETCH(QString, kind);
    QFETCH(QString, priorState);
    QFETCH(TReplyResult::Status, read);
    QFETCH(QString, returnMsg);
    QFETCH(QString, state);
    QFETCH(QString, outNo);
    QFETCH(QString, totalFee);
    QFETCH(qint64, ageMs);
    QFETCH(qint64, sinceFirstQueryMs);
    QFETCH(TRecoveryStep::Kind, step);
    QFETCH(QString, journalState);
    QFETCH(QString, outcome);
    QFETCH(bool, reprint);
    JournalEntry row;
    row.Kind = kind;
    row.OutNo = OwnNumber;
    row.AmountFen = 250;
    row.TradeNo = QStringLiteral("4200000000000000000001");
    row.TradeState = priorState;
    // In this table a prior state of 1 stands for a refund of all that remained, and 4 for a part
    // of a part; order rows get false.
    row.WholeRemainder = priorState == QLatin1String("1");
    TReplyResult r;
    r.Code = read;
    r.ReturnMsg = returnMsg;
    TTradeData trade;
    trade.State = state;
    trade.OutTradeNo = outNo;
    trade.TotalFee = totalFee;
    // The closing arguments are the last query at 0 ms, the 5 s interval and the 30 s limit, fixed
    // for the whole table.
    const TRecoveryStep got = RecoveryRules::DecideRecovered(row, r, trade, ageMs, sinceFirstQueryMs, 0, 5, 30);
    QCOMPARE(got.Step, step);
    QCOMPARE(got.State, journalState);
    // Only the ending is compared, as the start of the line is covered by lines(). A row expecting
    // no outcome passes here with any text.
    QVERIFY2(got.Line.endsWith(outcome), qPrintable(got.Line));
    // The wait is counted from the last query, not from now: 1000 ms after it, 4000 ms of the 5 s
    // remain. The other steps have no next query to check.
    if (step == TRecoveryStep::AskAgain)
        QCOMPARE(got.NextQueryInMs, 5000 - sinceFirstQueryMs);
    QCOMPARE(got.Reprint, reprint);
    // A receipt is the row's own: the sale's number, or the refund's.
    if (reprint)
        QCOMPARE(got.Receipt.OutTradeNo, OwnNumber);
    // The refund mark is expected only together with a receipt, so a refund row that fails, waits
    // or is referred must leave it false.
    QCOMPARE(got.Refund, reprint && kind == QLatin1String(OrderJournal::KindRefund));
}

// The rules need no window, so a core application is enough and the test runs without a display.
// The moc output is included below because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(TestRecoveryRules)
#include "tst_recoveryrules.moc"
