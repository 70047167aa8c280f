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
    // settled by query (here the gateway took it). A refusal is final at once. The sandbox's fault
    // port answers with the failure after taking the order.
    const char* const faults[]
        = {"result:DATABASE_ERROR", "data:EXCEPTION",      "result:SERVICE_UNAVAILABLE",
           "data:HTTP_EXCEPTION",   "result:IO_EXCEPTION", "data:CREATE_SECURITY_CONNECTION_ERROR",
           "data:SERIAL_REPEAT"};
    for (const char* f : faults)
        QTest::newRow(qPrintable(QStringLiteral("gateway broke: %1").arg(QLatin1String(f))))
            << SandboxProcess::alipayCode() << 3 << int(FailReply) << 15 << 3 << QString() << true << QByteArray(f);
    QTest::newRow("refusal: AMT_ERROR in result")
        << SandboxProcess::alipayCode() << 3 << int(FailReply) << 15 << 3 << QStringLiteral("金额错误") << false
        << QByteArray("result:AMT_ERROR");
    QTest::newRow("refusal: CHARGE_NONEXISTENT in data")
        << SandboxProcess::alipayCode() << 3 << int(FailReply) << 15 << 3 << QStringLiteral("交易记录不存在") << false
        << QByteArray("data:CHARGE_NONEXISTENT");
    QTest::newRow("refusal: free text in data") << SandboxProcess::alipayCode() << 3 << int(FailReply) << 15 << 3
                                                << QStringLiteral("余额不足") << false << QByteArray("data:余额不足");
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
    const QString journalled = message.isEmpty()    ? QStringLiteral("paid")
        : message == PaymentOutcome::UnknownMessage ? QStringLiteral("unknown")
        : message == QStringLiteral("交易关闭")     ? QStringLiteral("closed")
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
