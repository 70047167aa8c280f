// Payments whose outcome is not known when the order's reply arrives (the customer has not
// confirmed yet, or no reply came at all): the payment panel queries the order before it shows
// a result. Driven through the real widgets against a sandbox.
#include "AuthApi.h"
#include "Clock.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "OrderJournal.h"
#include "PaymentPanel.h"
#include "PdfTools.h"
#include "PrtFrm.h"
#include "SandboxProcess.h"
#include "TradeThread.h"
#include "UserInfo.h"
#include "Voice.h"

#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

namespace {

const QString Waiting = QStringLiteral("等待用户确认支付");
const QString QueryPath = QStringLiteral("/gateway/pay/query");

// How the gateway treats the order (and, for StallAll, every request after it).
enum OrderFault {
    NoFault,
    DropAfterTaking, // takes the order, then closes the connection without an answer
    SlowOrder, // takes the order only after the terminal has given up waiting for it
    StallAll, // never answers and never takes anything
    ReplaceReply, // answers the order at once with the row's body (the gateway takes it all the same)
    DropQueries, // answers the order, then drops every query unanswered
    FailReply, // takes the order, then answers with the gateway failure the body names ("data:CODE" or "result:CODE")
    FailWithoutTrade, // answers with that failure and takes nothing
};

} // namespace

class TestPending : public GuiTestBase
{
    Q_OBJECT
protected slots:
    void initTestCase() override;
    void init() override;
    void cleanup() override;

private slots:

    void settles_data();
    void settles();
    void queriedTradeMustBeThisSale_data();
    void queriedTradeMustBeThisSale();
    void paidSaleTakenOnce_data();
    void paidSaleTakenOnce();
    void guardsAndSecondsWhileSettling();
    void journalUnusableShownOnce();
    void closeRefusedWhileOutstanding_data();
    void closeRefusedWhileOutstanding();
    void secondsStopAtResult_data();
    void secondsStopAtResult();

private:
    void login(int payQueryTimeout, int timeOut);
    void payAndScan(const QString& code);
    QString tradeLog() const;
    void terminalStarted() override;

    QString m_pdf;
};

void TestPending::initTestCase()
{
    GuiTestBase::initTestCase();
    m_pdf = m_dir.filePath(QStringLiteral("sale.pdf"));
}

void TestPending::init()
{
    GuiTestBase::init();
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Ok);
    QFile::remove(m_pdf);
}

// Receipts go to a PDF file.
void TestPending::terminalStarted()
{
    m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_pdf));
}

void TestPending::cleanup()
{
    GuiTestBase::cleanup();
    m_sandbox.clearFaults();
}

// Logs the plain cashier in (no instalments: confirm arms the scanner) with receipts to PDF, the
// trade log on, queries every second and the given settling time and transfer time-out.
void TestPending::login(int payQueryTimeout, int timeOut)
{
    GuiTestBase::login(SandboxProcess::plainCashierId(),
                       {{QStringLiteral("Set/IsPrint"), QStringLiteral("1")},
                        {QStringLiteral("General/LogPrint"), QStringLiteral("1")},
                        {QStringLiteral("General/TimeOut"), QString::number(timeOut)},
                        {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
                        {QStringLiteral("General/PayQueryTimeout"), QString::number(payQueryTimeout)}});
    if (QTest::currentTestFailed())
        return;
    showForm();
}

// 2.50 typed at a person's pace (keys 60 ms apart on the monotonic clock), confirmed, then the
// code scanned.
void TestPending::payAndScan(const QString& code)
{
    typeAmount(QStringLiteral("250"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QCOMPARE(m_form->SubState, 1);
    scan(code);
}

// The trade log as Latin-1: its addresses and bodies are ASCII, which is all the checks read.
QString TestPending::tradeLog() const
{
    QFile f(m_dir.filePath(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

void TestPending::settles_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("pendingSeconds"); // until a pending trade takes its final state
    QTest::addColumn<int>("fault"); // OrderFault
    QTest::addColumn<int>("payQueryTimeout");
    QTest::addColumn<int>("timeOut"); // seconds of each transfer
    QTest::addColumn<QString>("message"); // empty: 交易成功
    QTest::addColumn<bool>("queried");
    QTest::addColumn<QByteArray>("body"); // the order's reply, for ReplaceReply

    // An order reply whose envelope says SUCCESS, with the data members given.
    const auto answer = [](const char* members) {
        return QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS",)"
                          R"("return_msg":"OK","channel_type":1,"trade_no":"T9","channel_trade_no":"C9",)")
            + members + "}}";
    };
    const QByteArray none;

    QTest::newRow("pending, paid a little later")
        << SandboxProcess::pendingCode() << 3 << int(NoFault) << 15 << 3 << QString() << true << none;
    QTest::newRow("pending, never paid") << SandboxProcess::neverPaidCode() << 3 << int(NoFault) << 3 << 3
                                         << PaymentOutcome::UnknownMessage << true << none;
    QTest::newRow("pending, then closed")
        << SandboxProcess::closedCode() << 2 << int(NoFault) << 15 << 3 << QStringLiteral("交易关闭") << true << none;
    QTest::newRow("order taken, its answer lost")
        << SandboxProcess::alipayCode() << 3 << int(DropAfterTaking) << 15 << 3 << QString() << true << none;
    QTest::newRow("order taken after the transfer gave up")
        << SandboxProcess::alipayCode() << 3 << int(SlowOrder) << 15 << 1 << QString() << true << none;
    QTest::newRow("gateway silent throughout") << SandboxProcess::alipayCode() << 3 << int(StallAll) << 3 << 1
                                               << PaymentOutcome::UnknownMessage << true << none;
    QTest::newRow("queries dropped, trade paid meanwhile") << SandboxProcess::pendingCode() << 1 << int(DropQueries)
                                                           << 3 << 1 << PaymentOutcome::UnknownMessage << true << none;
    QTest::newRow("order answered closed")
        << SandboxProcess::alipayCode() << 3 << int(ReplaceReply) << 15 << 3 << QStringLiteral("交易关闭") << false
        << answer(R"("begin_time":"20261213101010","end_time":"20261213101011","state":6)");
    // Answers about a trade that exists but cannot be read whole are settled by query; a paid
    // trade is shown and printed as the query gives it.
    QTest::newRow("no end_time, customer confirming")
        << SandboxProcess::pendingCode() << 2 << int(ReplaceReply) << 15 << 3 << QString() << true
        << answer(R"("begin_time":"20261213101010","state":0)");
    QTest::newRow("paid, no end_time") << SandboxProcess::alipayCode() << 3 << int(ReplaceReply) << 15 << 3 << QString()
                                       << true << answer(R"("begin_time":"20261213101010","state":1)");
    QTest::newRow("state of the wrong type")
        << SandboxProcess::alipayCode() << 3 << int(ReplaceReply) << 15 << 3 << QString() << true
        << answer(R"("begin_time":"20261213101010","end_time":"20261213101011","state":"1")");
    QTest::newRow("closed, a member missing")
        << SandboxProcess::closedCode() << 30 << int(ReplaceReply) << 15 << 3 << QStringLiteral("交易关闭") << false
        << answer(R"("begin_time":"20261213101010","state":6)");
    QTest::newRow("reply not JSON") << SandboxProcess::alipayCode() << 3 << int(ReplaceReply) << 15 << 3 << QString()
                                    << true << QByteArray("{oops");
    // A failure code that says the gateway broke proves nothing about the money: the order is
    // settled by query (here the gateway took it). The sandbox's fault port answers with the
    // failure after taking the order.
    const char* const faults[]
        = {"result:DATABASE_ERROR", "data:EXCEPTION",      "result:SERVICE_UNAVAILABLE",
           "data:HTTP_EXCEPTION",   "result:IO_EXCEPTION", "data:CREATE_SECURITY_CONNECTION_ERROR"};
    for (const char* f : faults)
        QTest::newRow(qPrintable(QStringLiteral("gateway broke: %1").arg(QLatin1String(f))))
            << SandboxProcess::alipayCode() << 3 << int(FailReply) << 15 << 3 << QString() << true << QByteArray(f);
    // Nor does any failure but a refusal: a code of the gateway's faults, one this terminal does
    // not know, free text. One query of the order's number tells: the trade paid is the payment;
    // found failed, closed or absent, the failure is final with the order's own message; found
    // pending, the order is settled as any pending order.
    const struct
    {
        const char* code;
        const char16_t* shown;
    } unproved[] = {{"SYSTEM_ERROR", u"SYSTEM_ERROR"},
                    {"DATABASE_ERROR", u"数据库连接异常"},
                    {"CHARGE_NONEXISTENT", u"交易记录不存在"},
                    {"用户余额不足，支付失败", u"用户余额不足，支付失败"}};
    for (const auto& u : unproved) {
        const QString code = QString::fromUtf8(u.code);
        for (const char* where : {"result", "data"}) {
            const QByteArray reply = QByteArray(where) + ':' + u.code;
            QTest::newRow(qPrintable(QStringLiteral("unproved: %1 in %2, trade paid").arg(code, QLatin1String(where))))
                << SandboxProcess::alipayCode() << 3 << int(FailReply) << 15 << 3 << QString() << true << reply;
            QTest::newRow(qPrintable(QStringLiteral("unproved: %1 in %2, no trade").arg(code, QLatin1String(where))))
                << SandboxProcess::alipayCode() << 3 << int(FailWithoutTrade) << 15 << 3 << QString::fromUtf16(u.shown)
                << true << reply;
        }
    }
    // The channel refuses the payment: the trade the gateway keeps is closed.
    QTest::newRow("unproved: free text in data, trade closed")
        << SandboxProcess::refusedCode() << 3 << int(FailReply) << 15 << 3 << QStringLiteral("用户余额不足，支付失败")
        << true << QByteArray("data:用户余额不足，支付失败");
    QTest::newRow("unproved: free text in data, trade pending, paid a little later")
        << SandboxProcess::pendingCode() << 2 << int(FailReply) << 15 << 3 << QString() << true
        << QByteArray("data:用户余额不足，支付失败");
    // A refusal before any trade existed is final at once, whatever the gateway holds.
    const struct
    {
        const char* reply;
        const char16_t* shown;
    } refusals[] = {{"result:ILLEGAL_PARAMETER", u"参数错误"},
                    {"data:INVALID_SIGN", u"签名错误"},
                    {"result:AMT_ERROR", u"金额错误"},
                    {"data:INVALID_CONTRACT", u"无效的签约状态"},
                    {"result:UNREGISTERED_BUSI", u"未注册的商户"}};
    for (const auto& r : refusals)
        QTest::newRow(qPrintable(QStringLiteral("refusal: %1").arg(QLatin1String(r.reply))))
            << SandboxProcess::alipayCode() << 3 << int(FailWithoutTrade) << 15 << 3 << QString::fromUtf16(r.shown)
            << false << QByteArray(r.reply);
    QTest::newRow("refusal: AMT_ERROR in result, a trade taken all the same")
        << SandboxProcess::alipayCode() << 3 << int(FailReply) << 15 << 3 << QStringLiteral("金额错误") << false
        << QByteArray("result:AMT_ERROR");
    // The order's number is held already: this till never sends one twice, so the trade under it
    // is not this order's, which was not taken. Never asked about.
    for (const char* where : {"result", "data"})
        QTest::newRow(qPrintable(QStringLiteral("number taken: SERIAL_REPEAT in %1").arg(QLatin1String(where))))
            << SandboxProcess::alipayCode() << 3 << int(FailReply) << 15 << 3 << PaymentOutcome::NumberTakenMessage
            << false << QByteArray(where) + ":SERIAL_REPEAT";
}

void TestPending::settles()
{
    QFETCH(QString, code);
    QFETCH(int, pendingSeconds);
    QFETCH(int, fault);
    QFETCH(int, payQueryTimeout);
    QFETCH(int, timeOut);
    QFETCH(QString, message);
    QFETCH(bool, queried);
    QFETCH(QByteArray, body);
    QVERIFY(m_sandbox.setPendingSeconds(pendingSeconds));
    login(payQueryTimeout, timeOut);

    SandboxProcess::Fault f;
    switch (OrderFault(fault)) {
    case NoFault:
        break;
    case DropAfterTaking:
        f.drop = true;
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, f));
        break;
    case SlowOrder:
        f.delayMs = 3000;
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, f));
        break;
    case StallAll:
        f.delayMs = 2500;
        f.skip = true;
        f.drop = true;
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/"), 100, f));
        break;
    case ReplaceReply:
        f.body = body;
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, f));
        break;
    case DropQueries:
        f.drop = true;
        QVERIFY(m_sandbox.setFault(QueryPath, 100, f));
        break;
    case FailWithoutTrade:
        f.skip = true;
        Q_FALLTHROUGH();
    case FailReply:
        f.failInData = body.startsWith("data:");
        f.failMsg = QString::fromUtf8(body.mid(body.indexOf(':') + 1));
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, f));
        break;
    }

    QElapsedTimer clock;
    clock.start();
    payAndScan(code);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), (payQueryTimeout + timeOut + 8) * 1000);
    const qint64 took = clock.elapsed();
    QCOMPARE(m_result->parentWidget(), m_pay);
    // The panel behind the result still tells whether the outcome had to be waited for.
    QCOMPARE(m_pay->CnAALabel3->text(), queried ? Waiting : PaymentPrompt::Scanner);
    QVERIFY(!m_pay->Busy());
    const QString outTradeNo = m_form->TradeData.OutTradeNo;
    QVERIFY(!outTradeNo.isEmpty());

    // Every query asks for this order by its number alone, signed like every gateway request.
    const auto queries = m_sandbox.journal(QueryPath);
    QCOMPARE(!queries.isEmpty(), queried);
    for (const auto& q : queries) {
        QVERIFY2(q.target.contains(QStringLiteral("sign=")), qPrintable(q.target));
        const ordered_json body = ordered_json::parse(q.body.toStdString(), nullptr, false);
        QVERIFY2(body.is_object() && body.size() == 2, q.body.constData());
        QCOMPARE(QString::fromStdString(body.value("out_trade_no", "")), outTradeNo);
        QCOMPARE(QString::fromStdString(body.value("busi_id", "")),
                 m_sandbox.merchantOf(SandboxProcess::plainCashierId()));
    }
    if (queried) {
        const QString log = tradeLog();
        QVERIFY2(log.contains(QStringLiteral("/gateway/pay/query?sign=")), qPrintable(log.right(2000)));
        QVERIFY(log.contains(outTradeNo));
    }

    if (message.isEmpty()) {
        QVERIFY(m_result->PT1->isVisible());
        QCOMPARE(m_result->cnTotalAmt->text(), QStringLiteral("2.50(元)"));
        // The trade as the query gave it, on screen and on the receipts.
        QCOMPARE(m_form->TradeData.State, QStringLiteral("1"));
        QVERIFY(!m_form->TradeData.TradeNo.isEmpty());
        QVERIFY(!m_form->TradeData.EndTime.isEmpty());
        QCOMPARE(m_result->TradeData.TradeNo, m_form->TradeData.TradeNo);
        // The receipt is printed by the print queue's thread: the file may exist before its page
        // is written, so the test reads it until the page is there.
        QTRY_VERIFY_WITH_TIMEOUT(PdfTools::LayoutText(m_pdf).contains(m_form->TradeData.TradeNo), 15000);
    } else if (message == PaymentOutcome::UnknownMessage) {
        // An outcome the queries could not learn is never made to look like a failure: its own
        // panel with the amount, the order number and the warning.
        QVERIFY(m_result->PT3->isVisible());
        QVERIFY(!m_result->PT2->isVisible());
        QCOMPARE(m_result->UnknownCaption->text(), PaymentOutcome::UnknownTitle);
        QCOMPARE(m_result->UnknownAmt->text(), QStringLiteral("2.50(元)"));
        QCOMPARE(m_result->UnknownOrderNo->text(), outTradeNo);
        QCOMPARE(m_result->UnknownHint->text(), QStringLiteral("请勿重复收款，请在流水中对帐"));
        QVERIFY(!QFile::exists(m_pdf));
    } else {
        QVERIFY(m_result->PT2->isVisible());
        QVERIFY(!m_result->PT3->isVisible());
        QCOMPARE(m_result->Memo1->toPlainText(), message);
        QCOMPARE(m_result->FailCaption->text(), QStringLiteral("交易失败"));
        QCOMPARE(m_result->FailAmt->text(), QStringLiteral("2.50(元)"));
        QCOMPARE(m_result->TradeData.OutTradeNo, outTradeNo);
        QCOMPARE(m_result->TradeData.TotalFee, QStringLiteral("250"));
        QVERIFY(!QFile::exists(m_pdf));
    }
    if (message == PaymentOutcome::UnknownMessage) {
        // The configured time was given in full, with a query at least every second of it.
        QVERIFY2(took >= payQueryTimeout * 1000 - 200, qPrintable(QString::number(took)));
        // Each silent query holds the next one back for the transfer's time-out.
        const int atLeast = fault == StallAll || fault == DropQueries ? 1 : payQueryTimeout;
        QVERIFY2(queries.size() >= atLeast, qPrintable(QString::number(queries.size())));
    }
    if (code == SandboxProcess::neverPaidCode()) {
        // The trade stays open at the gateway, where the list's 待付款 tab finds it.
        const QString user = SandboxProcess::plainCashierId();
        const QString merchant = m_sandbox.merchantOf(user);
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000");
        const auto listed = m_sandbox.gateway(QStringLiteral("queryTrades"),
                                              {{"pageNum", "1"},
                                               {"pageSize", "100"},
                                               {"busi_id", merchant},
                                               {"operator_id", user},
                                               {"beginDate", today},
                                               {"endDate", today},
                                               {"state", "0"},
                                               {"channel_type", "0"}},
                                              m_sandbox.busiKey(merchant));
        QCOMPARE(listed.status, 200);
        QVERIFY2(listed.body.contains(outTradeNo.toUtf8()), listed.body.constData());
    }

    // The order was journalled before it left, its code masked, and its outcome recorded.
    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    const JournalEntry row = journal.entry(outTradeNo);
    QCOMPARE(row.Kind, QStringLiteral("order"));
    QCOMPARE(row.AmountFen, qint64(250));
    QCOMPARE(row.Operator, SandboxProcess::plainCashierId());
    QCOMPARE(row.MaskedCode, OrderJournal::MaskCode(code));
    QVERIFY(row.MaskedCode != code);
    // The channel's refused code leaves a closed trade at the gateway.
    const bool closed = message == QStringLiteral("交易关闭") || code == SandboxProcess::refusedCode();
    const QString journalled = message.isEmpty()    ? QStringLiteral("paid")
        : message == PaymentOutcome::UnknownMessage ? QStringLiteral("unknown")
        : closed                                    ? QStringLiteral("closed")
                                                    : QStringLiteral("failed");
    QCOMPARE(row.State, journalled);

    // Leaving the result gives the amount entry back, as after any payment.
    QTest::keyClick(message.isEmpty()                               ? m_result->CnButton2
                        : message == PaymentOutcome::UnknownMessage ? m_result->CnButton3
                                                                    : m_result->CnButton1,
                    Qt::Key_Return);
    QTRY_COMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->CnAALabel3->text(), PaymentPrompt::Amount);
    QVERIFY(m_pay->Edit4->isEnabled());
}

void TestPending::queriedTradeMustBeThisSale_data()
{
    QTest::addColumn<QByteArray>("reply"); // every query's answer; %1 stands for the order's number
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("journalled");
    const auto trade = [](const char* members) {
        return QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS",)"
                          R"("return_msg":"OK","channel_type":1,)")
            + members + R"(,"begin_time":"20261213101010","end_time":"20261213101011"}})";
    };
    const QString another = QStringLiteral("网关查到的交易与本笔不符，请勿重复收款，请在流水中对帐");
    // Another till's trade, or another amount, under this order's number is never this sale.
    QTest::newRow("paid, another amount") << trade(R"("total_fee":999,"state":1,"trade_no":"T1","out_trade_no":"%1")")
                                          << PaymentOutcome::UnknownTitle << another << "unknown";
    QTest::newRow("paid, another order number")
        << trade(R"("total_fee":250,"state":1,"trade_no":"T1","out_trade_no":"2099010100000000099999")")
        << PaymentOutcome::UnknownTitle << another << "unknown";
    QTest::newRow("closed, another amount") << trade(R"("total_fee":999,"state":6,"trade_no":"T1","out_trade_no":"%1")")
                                            << PaymentOutcome::UnknownTitle << another << "unknown";
    // A state without the members that say whose trade it is counts as no answer.
    QTest::newRow("paid, whose trade not said")
        << trade(R"("total_fee":250,"state":1,"trade_no":"T1")") << PaymentOutcome::UnknownTitle
        << PaymentOutcome::UnknownMessage << "unknown";
    // This sale's trade, paid and refunded since: the money moved, and the cashier checks it.
    QTest::newRow("paid, partly refunded since")
        << trade(R"("total_fee":250,"state":4,"trade_no":"T1","out_trade_no":"%1")")
        << QStringLiteral("交易成功（已部分退款）") << PaymentOutcome::UnknownMessage << "paid";
    QTest::newRow("paid, refund under way")
        << trade(R"("total_fee":250,"state":8,"trade_no":"T1","out_trade_no":"%1")")
        << QStringLiteral("交易成功（退款中）") << PaymentOutcome::UnknownMessage << "paid";
    QTest::newRow("paid, wholly refunded since")
        << trade(R"("total_fee":250,"state":11,"trade_no":"T1","out_trade_no":"%1")")
        << QStringLiteral("交易成功（已退款）") << PaymentOutcome::UnknownMessage << "paid";
}

// The order is taken but its answer lost; every query is answered with the row's trade. A trade
// counts as this sale's outcome only when it carries the sale's number and amount.
void TestPending::queriedTradeMustBeThisSale()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(QString, journalled);
    login(3, 3);
    SandboxProcess::Fault lost;
    lost.delayMs = 1500; // time to answer the queries under the order's own number
    lost.drop = true;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, lost));
    payAndScan(SandboxProcess::alipayCode());
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox.journal(QStringLiteral("/gateway/pay/order")).isEmpty(), 3000);
    const auto order = ordered_json::parse(
        m_sandbox.journal(QStringLiteral("/gateway/pay/order")).first().body.toStdString(), nullptr, false);
    const QString outTradeNo = QString::fromStdString(order.value("out_trade_no", ""));
    QVERIFY(!outTradeNo.isEmpty());
    SandboxProcess::Fault answer;
    answer.body = QByteArray(reply).replace("%1", outTradeNo.toUtf8());
    QVERIFY(m_sandbox.setFault(QueryPath, 100, answer));

    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QVERIFY(!m_sandbox.journal(QueryPath).isEmpty());
    // Never the paid panel, never a receipt: the amber panel with the sale's amount and number.
    QVERIFY(m_result->PT3->isVisible());
    QVERIFY(!m_result->PT1->isVisible() && !m_result->PT2->isVisible());
    QCOMPARE(m_result->UnknownCaption->text(), caption);
    QCOMPARE(m_result->UnknownHint->text(), hint);
    QCOMPARE(m_result->UnknownAmt->text(), QStringLiteral("2.50(元)"));
    QCOMPARE(m_result->UnknownOrderNo->text(), outTradeNo);
    QTest::qWait(300);
    QVERIFY(!QFile::exists(m_pdf));
    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    QCOMPARE(journal.entry(outTradeNo).State, journalled);
}

void TestPending::paidSaleTakenOnce_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("failure"); // the order's answer, "where:CODE"; empty: the gateway's own
    QTest::newRow("paid at once") << SandboxProcess::alipayCode() << QByteArray();
    QTest::newRow("paid after settling") << SandboxProcess::pendingCode() << QByteArray();
    QTest::newRow("paid, found after a failure") << SandboxProcess::alipayCode() << QByteArray("result:SYSTEM_ERROR");
}

// However a payment is found paid, it is shown once: one sale receipt queued, one announcement,
// and no query after the outcome.
void TestPending::paidSaleTakenOnce()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, failure);
    QVERIFY(m_sandbox.setPendingSeconds(1));
    login(15, 3);
    if (!failure.isEmpty()) {
        SandboxProcess::Fault f;
        f.failInData = failure.startsWith("data:");
        f.failMsg = QString::fromUtf8(failure.mid(failure.indexOf(':') + 1));
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, f));
    }
    QSignalSpy printed(m_prt, &TPrtForm::PrintFinished);
    const int said = m_form->Speaker()->SaidCount();
    payAndScan(code);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QVERIFY(m_result->PT1->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, 15000);
    const auto queries = m_sandbox.journal(QueryPath).size();
    // Longer than a query's interval and its answer: a second outcome would be in by now.
    QTest::qWait(2500);
    QCOMPARE(printed.count(), 1);
    QCOMPARE(m_form->Speaker()->SaidCount(), said + 1);
    QCOMPARE(m_sandbox.journal(QueryPath).size(), queries);
    QVERIFY(!m_pay->Busy());
}

void TestPending::guardsAndSecondsWhileSettling()
{
    QVERIFY(m_sandbox.setPendingSeconds(4));
    login(15, 3);
    payAndScan(SandboxProcess::pendingCode());
    QTRY_COMPARE_WITH_TIMEOUT(m_pay->CnAALabel3->text(), Waiting, 10000);
    QVERIFY(m_pay->Busy());

    // No mode switch, no confirm, clear or Esc; the scan and amount fields stay closed.
    QWidget* anywhere = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_Escape})
        QTest::keyClick(anywhere, key);
    QTest::mouseClick(m_form->CnButton2, Qt::LeftButton);
    m_form->CnSpeedButton1->click();
    m_form->SpeedButton[13]->click();
    // A return notice with no result on screen does not reopen the amount entry either.
    QCoreApplication::postEvent(m_form, new QEvent(MsgTradeFinished));
    QCoreApplication::processEvents();
    QCOMPARE(m_form->Mode, 1);
    QCOMPARE(m_form->SubState, 1);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("2.50"));
    QCOMPARE(m_pay->CnAALabel3->text(), Waiting);
    QVERIFY(!m_pay->Edit4->isEnabled());
    QVERIFY(!m_pay->Edit1->isEnabled());

    // The seconds run on from the order across the queries.
    QTRY_COMPARE_WITH_TIMEOUT(m_pay->CnAALabel4->text(), QStringLiteral("正在交易中...3秒"), 5000);
    QVERIFY(!m_result->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 10000);
    QVERIFY(m_result->PT1->isVisible());
    QVERIFY(!m_pay->Busy());
    QTest::keyClick(m_result->CnButton2, Qt::Key_Return);
    QTRY_COMPARE(m_form->SubState, 0);
    QTest::keyClick(m_pay->Edit1, Qt::Key_F2);
    QCOMPARE(m_form->Mode, 2);
}

// A journal that cannot be opened is said once; both payments go through.
void TestPending::journalUnusableShownOnce()
{
    login(15, 3);
    const QString path = OrderJournal::DefaultPath();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QVERIFY(QDir().mkpath(path)); // a folder where the file belongs
    for (int i = 0; i < 2; ++i) {
        payAndScan(SandboxProcess::alipayCode());
        QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 10000);
        QVERIFY(m_result->PT1->isVisible());
        QTest::keyClick(m_result->CnButton2, Qt::Key_Return);
        QTRY_COMPARE(m_form->SubState, 0);
    }
    const QStringList shown = shownTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(QStringLiteral("无法打开订单日志")), qPrintable(shown.first()));
    QVERIFY(QDir().rmdir(path));
}

void TestPending::closeRefusedWhileOutstanding_data()
{
    QTest::addColumn<bool>("settling"); // false: the order itself is with the gateway
    QTest::newRow("order outstanding") << false;
    QTest::newRow("settling query") << true;
}

// While the payment's outcome is still to come, no way of closing the main window closes it:
// the title bar's close, a close event from the window system (its close button, Alt+F4) and
// a close without the exit question are all refused with the same message.
void TestPending::closeRefusedWhileOutstanding()
{
    QFETCH(bool, settling);
    QVERIFY(m_sandbox.setPendingSeconds(4));
    login(15, 5);
    if (!settling) {
        SandboxProcess::Fault slow;
        slow.delayMs = 3000;
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, slow));
    }
    payAndScan(settling ? SandboxProcess::pendingCode() : SandboxProcess::alipayCode());
    if (settling)
        QTRY_COMPARE_WITH_TIMEOUT(m_pay->CnAALabel3->text(), Waiting, 10000);
    QVERIFY(m_pay->Busy());
    QVERIFY(m_form->PaymentOutstanding());

    const int before = int(shownTexts().size());
    const bool lastAnswer = m_form->LastCloseAnswer;
    QTest::mouseClick(m_form->Label6, Qt::LeftButton);
    QCloseEvent fromWindowSystem;
    QCoreApplication::sendEvent(m_form, &fromWindowSystem);
    QVERIFY(!fromWindowSystem.isAccepted());
    m_form->SkipExitPrompt = true;
    QVERIFY(!m_form->close());
    m_form->SkipExitPrompt = false;
    QVERIFY(m_form->isVisible());
    QCOMPARE(shownTexts().mid(before), QStringList(3, TMainForm::BusyCloseText));
    QCOMPARE(m_form->LastCloseAnswer, lastAnswer);
    QVERIFY(m_pay->Busy());

    // The payment goes on to its outcome as if nothing had been tried.
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QVERIFY(m_result->PT1->isVisible());
    QVERIFY(!m_form->PaymentOutstanding());
}

void TestPending::secondsStopAtResult_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("paid at once") << SandboxProcess::alipayCode();
    QTest::newRow("paid after settling") << SandboxProcess::pendingCode();
    QTest::newRow("refused at once") << SandboxProcess::refusedCode();
}

// Once the result is shown nothing is in flight: back at amount entry the seconds line stays
// empty, and the next trade's channel panel opens without a count.
void TestPending::secondsStopAtResult()
{
    QFETCH(QString, code);
    QVERIFY(m_sandbox.setPendingSeconds(2));
    GuiTestBase::login(SandboxProcess::demoCashierId(),
                       {{QStringLiteral("General/TimeOut"), QStringLiteral("5")},
                        {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
                        {QStringLiteral("General/PayQueryTimeout"), QStringLiteral("15")}});
    QVERIFY(!QTest::currentTestFailed());
    showForm();
    // The order is held long enough for its seconds to show.
    SandboxProcess::Fault slow;
    slow.delayMs = 1600;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, slow));

    typeAmount(QStringLiteral("250"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QVERIFY(m_pay->PS->isVisible());
    QTest::keyClick(m_pay->PS, Qt::Key_2);
    scan(code);
    QTRY_COMPARE_WITH_TIMEOUT(m_pay->CnAALabel4->text(), QStringLiteral("正在交易中...1秒"), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QTest::keyClick(m_result->PT1->isVisible() ? m_result->CnButton2 : m_result->CnButton1, Qt::Key_Return);
    QTRY_COMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->CnAALabel4->text(), QString());
    QVERIFY(!m_form->Timer2->isActive());
    QTest::qWait(2500);
    QCOMPARE(m_pay->CnAALabel4->text(), QString());

    // The next trade starts from nothing.
    typeAmount(QStringLiteral("100"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QVERIFY(m_pay->PS->isVisible());
    QTest::qWait(1500);
    QCOMPARE(m_pay->CnAALabel4->text(), QString());
}

QTEST_MAIN(TestPending)
#include "tst_pending.moc"
