// What an earlier session left open in the order journal is settled after the next login: orders
// by their number, refunds by the state of the trade they refund, one message box listing them;
// a row becomes final only once the box was shown.
// Driven through the program's own start-up wiring against a sandbox.
#include "GuiTestBase.h"
#include "JournalRecovery.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "OrderJournal.h"
#include "PaymentPanel.h"
#include "PrtFrm.h"
#include "ReceiptPrinter.h"
#include "SandboxProcess.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

namespace {

const QString Unconfirmed = QStringLiteral("仍未确认，请在流水中对帐");
constexpr qint64 Minute = 60 * 1000;

} // namespace

class TestRecovery : public GuiTestBase
{
    Q_OBJECT
private slots:
    void init() override;
    void settlesAfterLogin_data();
    void settlesAfterLogin();
    void oneBoxForEveryRow();
    void nothingOpenNoBox();
    void boxWaitsForOwnPayment();
    void settledRowToldAtNextLogin();
    void closeBetweenSettledRows();
    void slowRefundStaysOpen();
    void notKnownYetSaidOncePerMinute();
    void otherMerchantsRowWaits();
    void paidOrderReprinted();

protected:
    QStringList sandboxArgs() const override { return {QStringLiteral("--pending-seconds"), QStringLiteral("1")}; }
    void terminalStarted() override;

private:
    struct Trade
    {
        QString outTradeNo;
        QString tradeNo;
    };
    // An order of fen placed straight at the gateway with the payment code.
    Trade order(const QString& code, const QString& fen);
    void refundAtGateway(const Trade& t, const QString& outRefundNo, const QString& fen);
    // The last step of a login: the main window comes up and the recovery starts.
    void finishLogin();
    // finishLogin, then the wait until that recovery has finished: its box, if any, is up by then.
    void finishLoginAndRecovery();
    void record(const JournalEntry& e);
    JournalEntry orderRow(const QString& outTradeNo) const;
    JournalEntry refundRow(const Trade& t, const QString& outRefundNo, const QString& fen, const QString& priorState,
                           bool whole, int sentMinutesAgo = 1) const;
    QString journalState(const QString& outNo) const;

    QString m_pdf;
    int m_serial = 0;
};

void TestRecovery::init()
{
    GuiTestBase::init();
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Ok);
    m_pdf = m_dir.filePath(QStringLiteral("recovery.pdf"));
    QFile::remove(m_pdf);
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(m_dir.filePath(QStringLiteral("orders.db") + QLatin1String(suffix)));
    login(m_sandbox.demoCashierId(),
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("1")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("5")},
           {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
           {QStringLiteral("General/PayQueryTimeout"), QStringLiteral("3")}});
}

// Receipts go to a PDF file, so a reprint would show.
void TestRecovery::terminalStarted()
{
    m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_pdf));
}

TestRecovery::Trade TestRecovery::order(const QString& code, const QString& fen)
{
    Trade t;
    t.outTradeNo = QStringLiteral("20261213090000%1").arg(++m_serial, 3, 10, QLatin1Char('0'))
        + m_sandbox.demoMerchantId().right(5);
    t.tradeNo = m_sandbox.payOrder(t.outTradeNo, fen, code);
    return t;
}

void TestRecovery::refundAtGateway(const Trade& t, const QString& outRefundNo, const QString& fen)
{
    const auto reply = m_sandbox.refundTrade(t.tradeNo, outRefundNo, fen);
    QVERIFY2(reply.body.contains("退款成功"), reply.body.constData());
}

void TestRecovery::finishLogin()
{
    m_logon->Timer2Timer();
    QVERIFY(m_form->isVisible());
}

void TestRecovery::finishLoginAndRecovery()
{
    finishLogin();
    auto* recovery = m_form->findChild<JournalRecovery*>();
    QVERIFY(recovery);
    QVERIFY(recovery->Running());
    QSignalSpy finished(recovery, &JournalRecovery::Finished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
}

void TestRecovery::record(const JournalEntry& e)
{
    OrderJournal journal;
    QString error;
    QVERIFY2(journal.open(OrderJournal::DefaultPath(), &error), qPrintable(error));
    QVERIFY2(journal.recordSent(e, &error), qPrintable(error));
}

JournalEntry TestRecovery::orderRow(const QString& outTradeNo) const
{
    JournalEntry e;
    e.Kind = QLatin1String(OrderJournal::KindOrder);
    e.OutNo = outTradeNo;
    e.AmountFen = 250;
    e.Operator = m_sandbox.plainCashierId(); // another cashier's: the till's money all the same
    e.MaskedCode = SandboxProcess::alipayCode();
    e.SentAtMs = QDateTime::currentMSecsSinceEpoch() - 60000;
    e.State = QLatin1String(OrderJournal::StateSent);
    return e;
}

QString TestRecovery::journalState(const QString& outNo) const
{
    OrderJournal journal;
    if (!journal.open(OrderJournal::DefaultPath()))
        return QStringLiteral("(no journal)");
    return journal.entry(outNo).State;
}

JournalEntry TestRecovery::refundRow(const Trade& t, const QString& outRefundNo, const QString& fen,
                                     const QString& priorState, bool whole, int sentMinutesAgo) const
{
    JournalEntry e;
    e.Kind = QLatin1String(OrderJournal::KindRefund);
    e.OutNo = outRefundNo;
    e.TradeNo = t.tradeNo;
    e.TradeOutNo = t.outTradeNo;
    e.TradeState = priorState;
    e.WholeRemainder = whole;
    e.AmountFen = fen.toLongLong();
    e.Operator = m_sandbox.demoCashierId();
    e.SentAtMs = QDateTime::currentMSecsSinceEpoch() - sentMinutesAgo * Minute;
    e.State = QLatin1String(OrderJournal::StateUnknown);
    return e;
}

void TestRecovery::settlesAfterLogin_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code"); // order: the payment code the gateway got, empty: none reached it
    QTest::addColumn<QString>("refundedBefore"); // refund: fen refunded at the gateway before this one
    QTest::addColumn<QString>("refunded"); // refund: fen this refund moved at the gateway, empty: none
    QTest::addColumn<QString>(
        "fen"); // refund: the amount it asked for; order: the amount of the gateway's trade, empty: the row's
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("journalState");
    QTest::addColumn<int>("sentMinutesAgo");
    const QString order = QStringLiteral("order");
    const QString refund = QStringLiteral("refund");
    const QString none;
    QTest::newRow("order paid at the gateway") << order << SandboxProcess::alipayCode() << none << none << none << false
                                               << QStringLiteral("交易成功") << QStringLiteral("paid") << 15;
    // Paid, and refunded since: the money was taken.
    QTest::newRow("order partly refunded since")
        << order << SandboxProcess::alipayCode() << none << QStringLiteral("100") << none << false
        << QStringLiteral("交易成功（已部分退款）") << QStringLiteral("paid") << 15;
    QTest::newRow("order wholly refunded since")
        << order << SandboxProcess::alipayCode() << none << QStringLiteral("250") << none << false
        << QStringLiteral("交易成功（已退款）") << QStringLiteral("paid") << 15;
    // Another trade under the row's number (another amount) tells nothing of the row's order.
    QTest::newRow("another trade under the order's number")
        << order << SandboxProcess::alipayCode() << none << none << QStringLiteral("999") << false
        << QStringLiteral("网关查到的交易与本笔不符，请在流水中对帐") << QStringLiteral("referred") << 15;
    QTest::newRow("order closed meanwhile") << order << SandboxProcess::closedCode() << none << none << none << false
                                            << QStringLiteral("交易失败") << QStringLiteral("closed") << 15;
    QTest::newRow("order still pending") << order << SandboxProcess::neverPaidCode() << none << none << none << false
                                         << Unconfirmed << QStringLiteral("unknown") << 15;
    // A week on, a row that never settles is referred to the list once and closed.
    QTest::newRow("order pending for a week")
        << order << SandboxProcess::neverPaidCode() << none << none << none << false << QStringLiteral("请在流水中对帐")
        << QStringLiteral("referred") << 8 * 24 * 60;
    QTest::newRow("order never reached the gateway")
        << order << none << none << none << none << false << QStringLiteral("网关无此交易，未扣款")
        << QStringLiteral("failed") << 15;
    QTest::newRow("refund of the whole took (5)")
        << refund << none << none << QStringLiteral("1500") << QStringLiteral("1500") << true
        << QStringLiteral("退款成功") << QStringLiteral("refunded") << 15;
    QTest::newRow("partial refund took (1 -> 4)")
        << refund << none << none << QStringLiteral("500") << QStringLiteral("500") << false
        << QStringLiteral("退款成功") << QStringLiteral("refunded") << 15;
    QTest::newRow("refund did not take") << refund << none << none << none << QStringLiteral("1500") << true
                                         << QStringLiteral("退款失败") << QStringLiteral("failed") << 15;
    // A minute after it was sent, a refund may still be held at the gateway before it is
    // applied: it is asked about until the time is up and stays open.
    QTest::newRow("refund not applied yet") << refund << none << none << none << QStringLiteral("1500") << true
                                            << Unconfirmed << QStringLiteral("unknown") << 1;
    QTest::newRow("partial of a partly refunded trade")
        << refund << none << QStringLiteral("300") << QStringLiteral("300") << QStringLiteral("300") << false
        << Unconfirmed << QStringLiteral("referred") << 15;
    // Not known yet, a minute after it was sent: it may still reach the gateway, so it is asked
    // about until the time is up and stays open.
    QTest::newRow("order not known yet") << order << none << none << none << none << false << QStringLiteral("正在确认")
                                         << QStringLiteral("unknown") << 1;
}

void TestRecovery::settlesAfterLogin()
{
    QFETCH(QString, kind);
    QFETCH(QString, code);
    QFETCH(QString, refundedBefore);
    QFETCH(QString, refunded);
    QFETCH(QString, fen);
    QFETCH(bool, whole);
    QFETCH(QString, outcome);
    QFETCH(QString, journalState);
    QFETCH(int, sentMinutesAgo);

    QString outNo;
    QString line;
    if (kind == QLatin1String("order")) {
        if (code.isEmpty()) {
            outNo = QStringLiteral("20261213085959000%1").arg(++m_serial);
        } else {
            const Trade t = order(code, fen.isEmpty() ? QStringLiteral("250") : fen);
            outNo = t.outTradeNo;
            if (!refunded.isEmpty())
                refundAtGateway(t, outNo + QStringLiteral("R"), refunded);
        }
        JournalEntry row = orderRow(outNo);
        // Fifteen minutes: an order the gateway does not know cannot be on its way still.
        row.SentAtMs = QDateTime::currentMSecsSinceEpoch() - sentMinutesAgo * Minute;
        record(row);
        line = QStringLiteral("上次未完成的交易 %1: 2.50元 %2").arg(outNo, outcome);
    } else {
        const Trade t = order(SandboxProcess::alipayCode(), QStringLiteral("1500"));
        QVERIFY(!t.tradeNo.isEmpty());
        if (!refundedBefore.isEmpty())
            refundAtGateway(t, t.outTradeNo + QStringLiteral("A"), refundedBefore);
        outNo = t.outTradeNo + QStringLiteral("R");
        if (!refunded.isEmpty())
            refundAtGateway(t, outNo, refunded);
        record(refundRow(t, outNo, fen, refundedBefore.isEmpty() ? QStringLiteral("1") : QStringLiteral("4"), whole,
                         sentMinutesAgo));
        line
            = QStringLiteral("上次未完成的退款 %1: %2.00元 %3").arg(outNo, QString::number(fen.toInt() / 100), outcome);
    }
    QVERIFY(m_sandbox.clearJournal());

    finishLogin();
    QTRY_VERIFY_WITH_TIMEOUT(!shownTexts().isEmpty(), 15000);
    QCOMPARE(shownTexts(), QStringList {line});
    QCOMPARE(this->journalState(outNo), journalState);
    // An order is asked about by its own number, a refund by the trade it refunds.
    const auto queries = m_sandbox.journal(QStringLiteral("/gateway/pay/query"));
    QVERIFY(!queries.isEmpty());
    const auto asked = ordered_json::parse(queries.first().body.toStdString(), nullptr, false);
    QVERIFY(asked.is_object());
    if (kind == QLatin1String("order"))
        QCOMPARE(QString::fromStdString(asked.value("out_trade_no", "")), outNo);
    else
        QVERIFY(asked.value("trade_no", "") != "");
    // Nothing was printed again, and the terminal stayed free for the cashier throughout.
    QVERIFY(!QFile::exists(m_pdf));
    QVERIFY(!m_form->PaymentOutstanding());
}

// Several open rows: one box, one line each, in the order they were sent.
void TestRecovery::oneBoxForEveryRow()
{
    const Trade paid = order(SandboxProcess::alipayCode(), QStringLiteral("1234"));
    JournalEntry first = orderRow(paid.outTradeNo);
    first.AmountFen = 1234;
    record(first);
    const Trade refunded = order(SandboxProcess::alipayCode(), QStringLiteral("100"));
    refundAtGateway(refunded, refunded.outTradeNo + QStringLiteral("R"), QStringLiteral("100"));
    JournalEntry second = refundRow(refunded, refunded.outTradeNo + QStringLiteral("R"), QStringLiteral("100"),
                                    QStringLiteral("1"), true);
    second.SentAtMs = first.SentAtMs + 1000;
    record(second);

    finishLoginAndRecovery();
    QCOMPARE(shownTexts(),
             QStringList {QStringLiteral("上次未完成的交易 %1: 12.34元 交易成功\n上次未完成的退款 %2: 1.00元 退款成功")
                              .arg(paid.outTradeNo, second.OutNo)});
    // Settled rows are not asked about again at the next login.
    MsgBox::ClearShownBoxes();
    QVERIFY(m_sandbox.clearJournal());
    m_form->hide();
    finishLoginAndRecovery();
    QVERIFY(shownTexts().isEmpty());
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).isEmpty());
}

// Only final rows: no box and no query; final rows older than 30 days are pruned.
void TestRecovery::nothingOpenNoBox()
{
    JournalEntry recent = orderRow(QStringLiteral("20261213080000000001"));
    recent.State = QLatin1String(OrderJournal::StatePaid);
    record(recent);
    JournalEntry old = orderRow(QStringLiteral("20261013080000000001"));
    old.State = QLatin1String(OrderJournal::StateRefunded);
    old.SentAtMs = QDateTime::currentMSecsSinceEpoch() - 31LL * 24 * 3600 * 1000;
    record(old);

    finishLoginAndRecovery();
    QVERIFY(shownTexts().isEmpty());
    QVERIFY(!m_form->RecoveryRunning());
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).isEmpty());
    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    QCOMPARE(journal.entry(recent.OutNo).State, QStringLiteral("paid"));
    QVERIFY(journal.entry(old.OutNo).State.isEmpty());
}

// The cashier starts a payment while the recovery still asks: the payment goes out at once, and
// the box comes only after its outcome.
void TestRecovery::boxWaitsForOwnPayment()
{
    const Trade paid = order(SandboxProcess::alipayCode(), QStringLiteral("250"));
    record(orderRow(paid.outTradeNo));
    SandboxProcess::Fault slowQuery;
    slowQuery.delayMs = 800;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/query"), 1, slowQuery));
    SandboxProcess::Fault slowOrder;
    slowOrder.delayMs = 2500;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, slowOrder));

    finishLogin();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    typeAmount(QStringLiteral("250"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QTest::keyClick(m_pay->PS, Qt::Key_2);
    scan(SandboxProcess::alipayCode());
    QTRY_VERIFY_WITH_TIMEOUT(m_form->PaymentOutstanding(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->RecoveryRunning(), 5000);
    QVERIFY(m_form->PaymentOutstanding());
    QVERIFY(shownTexts().isEmpty());
    // Known but not told yet: a close now would leave it for the next login, not lose it.
    QCOMPARE(journalState(paid.outTradeNo), QStringLiteral("settled"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->PaymentOutstanding(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        shownTexts(), QStringList {QStringLiteral("上次未完成的交易 %1: 2.50元 交易成功").arg(paid.outTradeNo)}, 5000);
}

// An outcome learnt before the till closed, the box not shown yet: the next login says it without
// asking again, and only then is the row final.
void TestRecovery::settledRowToldAtNextLogin()
{
    const QString line = QStringLiteral("上次未完成的交易 20261213090000999: 2.50元 交易成功");
    record(orderRow(QStringLiteral("20261213090000999")));
    {
        OrderJournal journal;
        QVERIFY(journal.open(OrderJournal::DefaultPath()));
        QVERIFY(journal.settle(QStringLiteral("20261213090000999"), QLatin1String(OrderJournal::StatePaid), line));
    }
    finishLogin();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList {line}, 5000);
    QCOMPARE(journalState(QStringLiteral("20261213090000999")), QStringLiteral("paid"));
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).isEmpty());
}

// The till closes (its windows and the recovery destroyed) when one row has settled and the other
// is still being asked about: the settled one is told at the next login, with the other.
void TestRecovery::closeBetweenSettledRows()
{
    const Trade first = order(SandboxProcess::alipayCode(), QStringLiteral("300"));
    JournalEntry a = orderRow(first.outTradeNo);
    a.AmountFen = 300;
    record(a);
    const Trade second = order(SandboxProcess::alipayCode(), QStringLiteral("250"));
    JournalEntry b = orderRow(second.outTradeNo);
    b.SentAtMs = a.SentAtMs + 1000;
    record(b);
    // Whichever query reaches the gateway first is held.
    SandboxProcess::Fault slow;
    slow.delayMs = 4000;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/query"), 1, slow));

    finishLogin();
    const auto settled = [&] {
        return int(journalState(a.OutNo) == QLatin1String("settled"))
            + int(journalState(b.OutNo) == QLatin1String("settled"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(settled(), 1, 5000);
    QVERIFY(shownTexts().isEmpty());
    const QString open = journalState(a.OutNo) == QLatin1String("settled") ? b.OutNo : a.OutNo;
    startTerminal(); // the till closed and started again
    QVERIFY(m_sandbox.clearFaults());
    QVERIFY(m_sandbox.clearJournal());

    finishLogin();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(),
                              QStringList {QStringLiteral("上次未完成的交易 %1: 3.00元 交易成功\n"
                                                          "上次未完成的交易 %2: 2.50元 交易成功")
                                               .arg(a.OutNo, b.OutNo)},
                              15000);
    QCOMPARE(journalState(a.OutNo), QStringLiteral("paid"));
    QCOMPARE(journalState(b.OutNo), QStringLiteral("paid"));
    // Only the row still open was asked about again; the settled one was told without a query.
    for (const auto& q : m_sandbox.journal(QStringLiteral("/gateway/pay/query")))
        QVERIFY2(q.body.contains(open.toUtf8()), q.body.constData());
}

// A refund held at the gateway before it is applied, the till gone meanwhile: the trade still
// reads as paid, which says nothing yet. The row stays open, and once the gateway has applied
// the refund the next login says 退款成功.
void TestRecovery::slowRefundStaysOpen()
{
    const Trade t = order(SandboxProcess::alipayCode(), QStringLiteral("1500"));
    const QString outNo = t.outTradeNo + QStringLiteral("R");
    record(refundRow(t, outNo, QStringLiteral("1500"), QStringLiteral("1"), true, 0));
    finishLogin();
    QTRY_COMPARE_WITH_TIMEOUT(
        shownTexts(), QStringList {QStringLiteral("上次未完成的退款 %1: 15.00元 %2").arg(outNo, Unconfirmed)}, 15000);
    QCOMPARE(journalState(outNo), QStringLiteral("unknown"));

    refundAtGateway(t, outNo, QStringLiteral("1500"));
    MsgBox::ClearShownBoxes();
    m_form->hide();
    finishLogin();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(),
                              QStringList {QStringLiteral("上次未完成的退款 %1: 15.00元 退款成功").arg(outNo)}, 15000);
    QCOMPARE(journalState(outNo), QStringLiteral("refunded"));
}

// An order the gateway does not know yet is "正在确认" once; a login within the same minute asks
// again but does not say it again.
void TestRecovery::notKnownYetSaidOncePerMinute()
{
    const QString outNo = QStringLiteral("20261213085959000%1").arg(++m_serial);
    JournalEntry row = orderRow(outNo);
    row.SentAtMs = QDateTime::currentMSecsSinceEpoch() - Minute;
    record(row);
    finishLogin();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(),
                              QStringList {QStringLiteral("上次未完成的交易 %1: 2.50元 正在确认").arg(outNo)}, 15000);

    MsgBox::ClearShownBoxes();
    QVERIFY(m_sandbox.clearJournal());
    m_form->hide();
    finishLogin();
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox.journal(QStringLiteral("/gateway/pay/query")).isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->RecoveryRunning(), 15000);
    QTest::qWait(300);
    QVERIFY(shownTexts().isEmpty());
    QCOMPARE(journalState(outNo), QStringLiteral("unknown"));
}

// A row sent for another merchant is neither asked about with this merchant's key nor said: it
// waits for that merchant's login.
void TestRecovery::otherMerchantsRowWaits()
{
    JournalEntry row = orderRow(QStringLiteral("20261213085959000777"));
    row.MerchantId = QStringLiteral("990000000000001");
    record(row);
    finishLogin();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->RecoveryRunning(), 5000);
    QTest::qWait(300);
    QVERIFY(shownTexts().isEmpty());
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).isEmpty());
    QCOMPARE(journalState(row.OutNo), QStringLiteral("sent"));
}

// A recovered paid order's receipt never printed: the box offers 补打小票, which prints it.
void TestRecovery::paidOrderReprinted()
{
    const Trade paid = order(SandboxProcess::alipayCode(), QStringLiteral("250"));
    record(orderRow(paid.outTradeNo));
    MsgBox::SetNextAnswer(MsgBox::Answer::Action);
    finishLogin();
    QTRY_VERIFY_WITH_TIMEOUT(!shownTexts().isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_pdf), 10000);
    QCOMPARE(journalState(paid.outTradeNo), QStringLiteral("paid"));
}

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
