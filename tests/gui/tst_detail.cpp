// The transaction detail window: what it shows and offers per trade, the reprint, and the
// reconciliation (on a worker) against a sandbox gateway.
#include "AuthApi.h"
#include "Codes.h"
#include "DetailFrm.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "MsgBox.h"
#include "OrderJournal.h"
#include "PdfTools.h"
#include "PrtFrm.h"
#include "ReceiptPrinter.h"
#include "SandboxProcess.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <nlohmann/json.hpp>

using json = nlohmann::json;

// Each test starts from the fresh login made in init, hands a trade to the detail window with
// ShowTrade and then checks what can be observed from outside: labels and buttons, the message
// boxes recorded by MsgBox, the queries the sandbox gateway received, the row in the order journal
// and the PDF that stands in for paper. The trade shown is always built locally by trade(); only
// the reconcile tests also place a matching order at the gateway.
class TestDetail : public GuiTestBase
{
    Q_OBJECT
protected slots:
    void initTestCase() override;
    void cleanupTestCase() override;
    void init() override;
    void cleanup() override;

private slots:

    void showsTrade_data();
    void showsTrade();
    void greyUntilShownAgain();
    void reconcile_data();
    void reconcile();
    void reconcileFindsPaid_data();
    void reconcileFindsPaid();
    void reprint_data();
    void reprint();

private:
    // Hides the base class's login, which is why the definition calls that one by its qualified
    // name. init calls it with "0", and tests that depend on printing call it again with their
    // row's value.
    void login(const QString& isPrint);
    // Places a trade through the sandbox gateway for the logged-in cashier; returns its order number.
    QString order(const QString& code, const QString& fen);
    // The amount is passed in rather than read from the gateway, so a test can journal a sum that
    // differs from what the gateway holds.
    void recordOrder(const QString& outTradeNo, qint64 fen, const QString& state);
    TTradeData trade(const QString& outTradeNo, const QString& state) const;

    void terminalStarted() override;

    // One path serves the whole run. init deletes the file before each test, so finding it later
    // means that this very test printed.
    QString m_pdf;
    std::unique_ptr<QWidget> m_panel; // stands in for the list or refund panel
    // Not reset between tests, so no two orders placed in one run share a number.
    int m_serial = 0;
};

void TestDetail::initTestCase()
{
    GuiTestBase::initTestCase();
    m_pdf = m_dir.filePath(QStringLiteral("receipt.pdf"));
    m_panel = std::make_unique<QWidget>();
    m_panel->resize(430, 420);
    // The panel has to be on screen: QWidget::isVisible is true only when the ancestors are
    // visible too, and the tests ask it of the detail window and its buttons once they sit inside
    // this panel.
    m_panel->show();
}

void TestDetail::cleanupTestCase()
{
    GuiTestBase::cleanupTestCase();
    // Dropped only after the base class has finished its own teardown, so the panel outlives
    // whatever that still touches.
    m_panel.reset();
}

void TestDetail::init()
{
    GuiTestBase::init();
    // Nobody is there to press a button, so boxes are answered automatically and the tests read
    // them afterwards from ShownBoxes.
    MsgBox::SetAutoAnswer(true);
    QFile::remove(m_pdf);
    // Printing is off unless a test logs in again with "1".
    login(QStringLiteral("0"));
}

// Receipts go to a PDF file.
void TestDetail::terminalStarted()
{
    // The printer object is handed over to m_prt for good. The path it gets is set in
    // initTestCase, before the first login made by init.
    m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_pdf));
}

void TestDetail::cleanup()
{
    // ShowTrade makes the window a child of m_panel, and a Qt parent deletes its children, so the
    // window is taken off the panel before the base class cleans up. The check covers a test that
    // ended before there was a window.
    if (m_detail)
        m_detail->Detach();
    MsgBox::SetAutoAnswer(false);
    QVERIFY(!QApplication::overrideCursor());
    GuiTestBase::cleanup();
}

void TestDetail::login(const QString& isPrint)
{
    GuiTestBase::login(SandboxProcess::demoCashierId(), {{QStringLiteral("Set/IsPrint"), isPrint}});
}

QString TestDetail::order(const QString& code, const QString& fen)
{
    // Fourteen fixed digits, the serial padded to three, then 00001: the first order of a run is
    // 2024030112000000100001. The three-digit field keeps the length constant up to serial 999.
    const QString outTradeNo
        = QStringLiteral("20240301120000%1").arg(++m_serial, 3, 10, QLatin1Char('0')) + QStringLiteral("00001");
    const auto reply = m_sandbox.gateway(QStringLiteral("order"),
                                         {{"busi_id", m_sandbox.demoMerchantId()},
                                          {"operator_id", SandboxProcess::demoCashierId()},
                                          {"terminal_id", "dev01"},
                                          {"store_id", "02016"},
                                          {"total_fee", fen},
                                          {"channel_type", "0"},
                                          {"auth_code", code},
                                          {"out_trade_no", outTradeNo},
                                          {"pay_subject", QStringLiteral("扫码支付")},
                                          {"fee_type", "CNY"}});
    // Parsing does not throw: a body that is not JSON gives a discarded value, which is no object,
    // and a missing key reads as null, which is not "SUCCESS". Both end in the empty string that
    // callers must check for.
    const json j = json::parse(reply.body.toStdString(), nullptr, false);
    // Only the outer result is examined, not whether the customer paid. The reconcile tests need
    // exactly that, since they place orders that stay unpaid and are still accepted.
    if (!j.is_object() || j["result"]["return_code"] != "SUCCESS")
        return {};
    return outTradeNo;
}

// An open row of the order journal for the order, as the payment that sent it left it.
void TestDetail::recordOrder(const QString& outTradeNo, qint64 fen, const QString& state)
{
    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    JournalEntry row;
    row.Kind = QString::fromLatin1(OrderJournal::KindOrder);
    row.OutNo = outTradeNo;
    row.AmountFen = fen;
    row.Operator = SandboxProcess::demoCashierId();
    row.MerchantId = m_sandbox.demoMerchantId();
    row.SentAtMs = QDateTime::currentMSecsSinceEpoch();
    row.State = state;
    QVERIFY(journal.recordSent(row));
}

// Builds the trade from fixed values without asking the gateway. The fee is in fen, so 1234 is
// shown as 12.34; tests overwrite the fields they care about.
TTradeData TestDetail::trade(const QString& outTradeNo, const QString& state) const
{
    TTradeData d;
    d.OutTradeNo = outTradeNo;
    d.TradeNo = QStringLiteral("T") + outTradeNo;
    d.RefundTradeNo = d.TradeNo;
    d.TotalFee = QStringLiteral("1234");
    d.ChannelType = QStringLiteral("1");
    d.State = state;
    d.BeginTime = QStringLiteral("2024-03-01 12:00:00");
    d.EndTime = QStringLiteral("2024-03-01 12:00:05");
    return d;
}

void TestDetail::showsTrade_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("amount");
    // Reprint and refund share one column because CnButton1 and CnButton2 are expected to come and
    // go together: present for states 1 and 4, absent for 0, 5 and 6. The reconcile button is
    // expected for state 0 alone.
    QTest::addColumn<bool>("reprintAndRefund");
    QTest::addColumn<bool>("reconcile");
    QTest::addColumn<bool>("instalment");
    QTest::newRow("paid 支付宝") << "1"
                                 << "1"
                                 << "1234"
                                 << "12.34" << true << false << false;
    QTest::newRow("partly refunded 微信") << "4"
                                          << "2"
                                          << "100"
                                          << "1.00" << true << false << false;
    // The smallest amount checks the zero padding: 1 fen must read 0.01, not 0.1 or .01. It is
    // also the row where the paid amount, Label16, has to stay empty.
    QTest::newRow("awaiting payment, one fen") << "0"
                                               << "1"
                                               << "1"
                                               << "0.01" << false << true << false;
    QTest::newRow("closed: close button only") << "6"
                                               << "2"
                                               << "500"
                                               << "5.00" << false << false << false;
    QTest::newRow("refunded: close button only") << "5"
                                                 << "1"
                                                 << "500"
                                                 << "5.00" << false << false << false;
    // The only row with channel 3, and so the only one expected to show the instalment labels, the
    // count and the fee.
    QTest::newRow("paid 花呗分期") << "1"
                                   << "3"
                                   << "30000"
                                   << "300.00" << true << false << true;
}

void TestDetail::showsTrade()
{
    QFETCH(QString, state);
    QFETCH(QString, channel);
    QFETCH(QString, fee);
    QFETCH(QString, amount);
    QFETCH(bool, reprintAndRefund);
    QFETCH(bool, reconcile);
    QFETCH(bool, instalment);

    // An instalment trade first, so a later trade shows no leftover count or fee.
    TTradeData previous = trade(QStringLiteral("1"), QStringLiteral("1"));
    previous.ChannelType = QStringLiteral("3");
    previous.CheckLaterNm = QStringLiteral("6");
    previous.ServiceCharges = QStringLiteral("9.9");
    // The earlier trade carries 6 instalments and a fee of 9.9, values that differ from the 3 and
    // 27 below, so anything left over would show up in the comparisons on Label32 and Label35.
    m_detail->ShowTrade(m_panel.get(), previous);

    TTradeData d = trade(QStringLiteral("2024030112000000100001"), state);
    d.ChannelType = channel;
    d.TotalFee = fee;
    // Set for every row, whatever its channel. A 支付宝 or 微信 trade must still leave these labels
    // empty, which shows that the channel decides and not the mere presence of the data.
    d.CheckLaterNm = QStringLiteral("3");
    d.ServiceCharges = QStringLiteral("27");
    m_detail->ShowTrade(m_panel.get(), d);

    QVERIFY(m_detail->isVisible());
    QCOMPARE(m_detail->parentWidget(), m_panel.get());
    QCOMPARE(m_detail->pos(), QPoint(7, 11));
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    // The window is expected to append these five spaces to the values compared with pad; the
    // instalment count and fee carry none.
    const QString pad = QStringLiteral("     ");
    QCOMPARE(m_detail->findChild<QLabel*>(QStringLiteral("orderNo"))->text(), d.OutTradeNo + pad);
    QCOMPARE(m_detail->Label10->text(), d.TradeNo + pad);
    QCOMPARE(m_detail->Label12->text(), info.MerchantId + pad);
    // With an empty company name the next comparison would hold for a label containing nothing but
    // the padding, so the login must have delivered one.
    QVERIFY(!info.CompanyName.isEmpty());
    QCOMPARE(m_detail->Label6->text(), info.CompanyName + pad);
    QCOMPARE(m_detail->Label13->text(), amount + pad);
    // Nothing is paid of a trade still awaiting payment.
    QCOMPARE(m_detail->Label16->text(), state == QLatin1String("0") ? QString() : amount + pad);
    QCOMPARE(m_detail->Label19->text(), StateName(state) + pad);
    QCOMPARE(m_detail->Label21->text(), d.BeginTime + pad);
    QCOMPARE(m_detail->Label23->text(), d.EndTime + pad);
    QCOMPARE(m_detail->Label26->text(), ChannelName(channel) + pad);

    QCOMPARE(m_detail->findChild<QPushButton*>(QStringLiteral("CnButton1"))->isVisible(), reprintAndRefund);
    QCOMPARE(m_detail->findChild<QPushButton*>(QStringLiteral("CnButton2"))->isVisible(), reprintAndRefund);
    QCOMPARE(m_detail->findChild<QPushButton*>(QStringLiteral("CnButton7"))->isVisible(), reconcile);
    // Expected in every state, including the two rows where none of the three action buttons is
    // offered.
    QVERIFY(m_detail->findChild<QToolButton*>(QStringLiteral("RzShapeButton1"))->isVisible());

    for (const char* name : {"Label27", "Label33", "Label34"})
        QCOMPARE(m_detail->findChild<QLabel*>(QLatin1String(name))->isVisible(), instalment);
    QCOMPARE(m_detail->Label32->text(), instalment ? QStringLiteral("3") : QString());
    // The fee is money, in the terminal's two-decimal form.
    QCOMPARE(m_detail->Label35->text(), instalment ? QStringLiteral("27.00") : QString());
}

void TestDetail::greyUntilShownAgain()
{
    const TTradeData d = trade(QStringLiteral("2024030112000000200001"), QStringLiteral("1"));
    m_detail->ShowTrade(m_panel.get(), d);
    QCOMPARE(m_detail->palette().color(QPalette::Window), QColor(Qt::white));
    int requested = 0;
    // The lambda refers to a local variable while the window outlives this function, so the
    // connection is cut before the first check that could return early. The click delivers the
    // signal synchronously, so the count is already final by then.
    const auto c = connect(m_detail, &TRefundInfoForm::RefundRequested, this, [&] { ++requested; });
    m_detail->CnButton2->click();
    disconnect(c);
    QCOMPARE(requested, 1);
    QVERIFY(m_detail->palette().color(QPalette::Window) != QColor(Qt::white));
    // The very same trade is shown again: it is the call to ShowTrade that restores the white
    // background, not a change of trade.
    m_detail->ShowTrade(m_panel.get(), d);
    QCOMPARE(m_detail->palette().color(QPalette::Window), QColor(Qt::white));
}

void TestDetail::reconcile_data()
{
    QTest::addColumn<QString>("code"); // payment code of the pending trade
    // With -1 the gateway keeps the state it gave the order itself, which for this code is
    // awaiting payment.
    QTest::addColumn<int>("newState"); // state the gateway takes on before the reconcile, -1 none
    QTest::addColumn<QByteArray>("rawReply"); // replaces the gateway's reply when not empty
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("fen"); // the amount of the gateway's trade; the window shows 12.34
    QTest::addColumn<QString>("message");
    const QString pending = SandboxProcess::neverPaidCode();
    const QString same = QStringLiteral("1234");
    const QString mismatch = QStringLiteral("网关查到的交易与本笔不符（订单号或金额不同），无法确认本笔结果");
    QTest::newRow("paid since") << pending << 1 << QByteArray() << 0 << same << QStringLiteral("交易成功");
    QTest::newRow("still pending") << pending << -1 << QByteArray() << 0 << same << QStringLiteral("待付款");
    QTest::newRow("closed since") << pending << 6 << QByteArray() << 0 << same << QStringLiteral("交易关闭");
    // A trade under the order's number that is not the one shown is never taken for it.
    QTest::newRow("paid, another amount") << pending << 1 << QByteArray() << 0 << QStringLiteral("700") << mismatch;
    // State and amount fit the trade shown and only the number differs. It has the shape order()
    // gives to serial 999, far beyond what this run reaches, so it cannot equal a real one by
    // accident.
    QTest::newRow("paid, another number")
        << pending << -1
        << QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS",)"
                      R"("return_msg":"OK","state":1,"out_trade_no":"2024030112000099900001","total_fee":1234}})")
        << 0 << same << mismatch;
    QTest::newRow("failure in result") << pending << -1
                                       << QByteArray(R"({"result":{"return_code":"FAIL","return_msg":"签名错误"}})")
                                       << 0 << same << QStringLiteral("签名错误");
    // The outer result reports success and the failure sits one level down, so the message shown
    // has to come from data.
    QTest::newRow("failure in data")
        << pending << -1
        << QByteArray(
               R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"FAIL","return_msg":"订单不存在"}})")
        << 0 << same << QStringLiteral("订单不存在");
    QTest::newRow("not the gateway's envelope") << pending << -1 << QByteArray("<html>502 Bad Gateway</html>") << 0
                                                << same << QStringLiteral("对帐失败：网关应答无法识别");
    QTest::newRow("state missing")
        << pending << -1
        << QByteArray(
               R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS","return_msg":"OK"}})")
        << 0 << same << QStringLiteral("对帐失败：网关应答缺少 data.state");
    // A reply that says paid without naming its trade must not count as paid, even though state is
    // 1; the window names the missing field instead.
    QTest::newRow("paid, whose trade not said")
        << pending << -1
        << QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS",)"
                      R"("return_msg":"OK","state":1}})")
        << 0 << same << QStringLiteral("对帐失败：网关应答缺少 data.out_trade_no");
    // The gateway holds its answer for 17 seconds, longer than the terminal is expected to wait
    // before reporting a receive timeout. The 25 second limit in reconcile() leaves room for that.
    QTest::newRow("stalled gateway") << pending << -1 << QByteArray() << 17000 << same << QStringLiteral("接收超时");
}

void TestDetail::reconcile()
{
    QFETCH(QString, code);
    QFETCH(int, newState);
    QFETCH(QByteArray, rawReply);
    QFETCH(int, delayMs);
    QFETCH(QString, fen);
    QFETCH(QString, message);

    const QString outTradeNo = order(code, fen);
    QVERIFY(!outTradeNo.isEmpty());
    // Journalled at 1234 in every row, like the trade shown. In the row with another amount only
    // the gateway differs, holding 700.
    recordOrder(outTradeNo, 1234, QString::fromLatin1(OrderJournal::StateUnknown));
    const TTradeData d = trade(outTradeNo, QStringLiteral("0"));
    m_detail->ShowTrade(m_panel.get(), d);
    QVERIFY(m_detail->CnButton7->isVisible());
    if (newState >= 0)
        QVERIFY(m_sandbox.setTradeState(outTradeNo, newState));
    if (!rawReply.isEmpty() || delayMs > 0) {
        SandboxProcess::Fault fault;
        fault.delayMs = delayMs;
        // The body is replaced only when the row supplies one, so the stalled row delays the
        // gateway's own answer instead of sending an empty one.
        if (!rawReply.isEmpty())
            fault.body = rawReply;
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/query"), 1, fault));
    }
    // Cleared after the order and the set-up calls and just before the key press, so what the
    // gateway journal holds later stems from this reconcile.
    m_sandbox.clearJournal();

    // Enter in the window reconciles a trade that awaits payment. The query runs on a worker: the
    // button rests, named busy, until the answer is in.
    QTest::keyClick(m_detail, Qt::Key_Return);
    QVERIFY(m_detail->Reconciling());
    QVERIFY(!m_detail->CnButton7->isEnabled());
    QCOMPARE(m_detail->CnButton7->text(), TRefundInfoForm::ReconcilingCaption);
    QTest::keyClick(m_detail, Qt::Key_Return); // a second Enter meanwhile asks nothing more
    QTRY_VERIFY_WITH_TIMEOUT(!m_detail->Reconciling(), 25000);
    QCOMPARE(m_detail->CnButton7->text(), TRefundInfoForm::ReconcileCaption);

    const auto boxes = MsgBox::ShownBoxes();
    // Exactly one box for every outcome, success and failure alike.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, message);
    QVERIFY(!QApplication::overrideCursor());

    const auto sent = m_sandbox.journal(QStringLiteral("/gateway/pay/query"));
    // This is what proves the second Enter harmless: had it started another query, two requests
    // would be here.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(QString::fromUtf8(sent.first().body),
             QStringLiteral(R"({"busi_id":"%1","out_trade_no":"%2"})").arg(m_sandbox.demoMerchantId(), outTradeNo));

    // A trade found paid is shown so; any other answer leaves the trade as it was handed over.
    const bool paid = message == QStringLiteral("交易成功");
    // The expected state follows from the expected message. So a mismatch row, where the gateway
    // does say paid, must still end with state 0, the reconcile button visible and the journal row
    // unknown.
    const QString state = paid ? QStringLiteral("1") : QStringLiteral("0");
    QCOMPARE(m_detail->Label19->text(), StateName(state) + QStringLiteral("     "));
    QCOMPARE(m_detail->CnButton7->isVisible(), !paid);
    QCOMPARE(m_detail->CnButton1->isVisible(), paid);
    QCOMPARE(m_detail->TradeData.State, state);
    QVERIFY(m_detail->TradeData.OrigOutTradeNo.isEmpty());
    // Only the sale's own trade found paid closes its open row in the journal.
    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    QCOMPARE(journal.entry(outTradeNo).State,
             QString::fromLatin1(paid ? OrderJournal::StatePaid : OrderJournal::StateUnknown));
}

void TestDetail::reconcileFindsPaid_data()
{
    QTest::addColumn<QString>("isPrint");
    QTest::addColumn<QString>("journalState"); // the order's row before the reconcile
    // Rows left as unknown and as sent must both end up paid, and the closing of the row must not
    // depend on printing being on.
    QTest::newRow("printing on, row unknown") << "1" << QString::fromLatin1(OrderJournal::StateUnknown);
    QTest::newRow("printing on, row sent") << "1" << QString::fromLatin1(OrderJournal::StateSent);
    QTest::newRow("printing off, row unknown") << "0" << QString::fromLatin1(OrderJournal::StateUnknown);
}

// A trade awaiting payment that the reconcile finds paid: the window shows it paid and offers the
// reprint, the sale receipt the customer never got is printed (without the reprint mark) when
// printing is on, and the order's open row in the journal is closed, so the next login does not
// report it again.
void TestDetail::reconcileFindsPaid()
{
    QFETCH(QString, isPrint);
    QFETCH(QString, journalState);
    // Replaces the login from init, which had printing off.
    login(isPrint);
    const QString outTradeNo = order(SandboxProcess::neverPaidCode(), QStringLiteral("2700"));
    QVERIFY(!outTradeNo.isEmpty());
    recordOrder(outTradeNo, 2700, journalState);
    TTradeData d = trade(outTradeNo, QStringLiteral("0"));
    // Has to equal the amount ordered above. With the default of 1234 the gateway's trade would be
    // refused as a different one, as in the mismatch rows of reconcile.
    d.TotalFee = QStringLiteral("2700");
    m_detail->ShowTrade(m_panel.get(), d);
    // Changed only after the window has its copy, so the window still believes the trade unpaid
    // and offers the button clicked next.
    QVERIFY(m_sandbox.setTradeState(outTradeNo, 1));

    m_detail->CnButton7->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_detail->Reconciling(), 20000);
    QCOMPARE(MsgBox::ShownBoxes().size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().first().text, QStringLiteral("交易成功"));

    QCOMPARE(m_detail->Label19->text(), StateName(QStringLiteral("1")) + QStringLiteral("     "));
    QCOMPARE(m_detail->Label16->text(), QStringLiteral("27.00     "));
    QVERIFY(m_detail->CnButton1->isVisible());
    QVERIFY(m_detail->CnButton2->isVisible());
    QVERIFY(!m_detail->CnButton7->isVisible());
    QCOMPARE(m_detail->TradeData.State, QStringLiteral("1"));
    QVERIFY(!m_detail->TradeData.TradeNo.isEmpty());
    QCOMPARE(m_detail->TradeData.RefundTradeNo, m_detail->TradeData.TradeNo);

    if (isPrint == QLatin1String("1")) {
        // The receipt may break the long order number over two lines.
        const auto printed
            = [this] { return PdfTools::LayoutText(m_pdf).remove(QRegularExpression(QStringLiteral("\\s"))); };
        // Polled, because the receipt may reach the file only after the reconcile has ended.
        // Whitespace is stripped before searching, so a number split over two lines is still
        // found; the failure message shows the unstripped text.
        QTRY_VERIFY2_WITH_TIMEOUT(printed().contains(outTradeNo), qPrintable(PdfTools::LayoutText(m_pdf)), 15000);
        QVERIFY(!PdfTools::LayoutText(m_pdf).contains(QStringLiteral("[重打印]")));
    } else {
        QVERIFY(!QFile::exists(m_pdf));
    }

    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    QCOMPARE(journal.entry(outTradeNo).State, QString::fromLatin1(OrderJournal::StatePaid));
    // Checked besides the state itself, since the list of open entries is what must no longer
    // contain the order.
    for (const JournalEntry& e : journal.openEntries())
        QVERIFY(e.OutNo != outTradeNo);
}

void TestDetail::reprint_data()
{
    QTest::addColumn<QString>("isPrint");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("printed");
    QTest::newRow("paid") << "1"
                          << "1" << true;
    // State 4 must produce the same marked copy with the order number as state 1 does.
    QTest::newRow("partly refunded: still the sale receipt") << "1"
                                                             << "4" << true;
    QTest::newRow("printing off") << "0"
                                  << "1" << false;
}

void TestDetail::reprint()
{
    QFETCH(QString, isPrint);
    QFETCH(QString, state);
    QFETCH(bool, printed);
    login(isPrint);
    // No order is placed for this number, so the text checked on the receipt comes from the trade
    // handed to the window.
    TTradeData d = trade(QStringLiteral("2024030112000000300001"), state);
    // Set explicitly so that the last check can tell whether the reprint altered the window's own
    // trade instead of a copy.
    d.Reprint = QStringLiteral("0");
    m_detail->ShowTrade(m_panel.get(), d);
    m_detail->CnButton1->click();
    if (printed) {
        // The button rests while its receipt is in the print queue, so a second press adds nothing.
        QVERIFY(!m_detail->CnButton1->isEnabled());
        // The button coming back is the sign that the receipt has left the queue, which is why the
        // file can be examined below without polling.
        QTRY_VERIFY(m_detail->CnButton1->isEnabled());
    }

    // Neither case may raise a box: with printing off the press passes silently and leaves no
    // file.
    QCOMPARE(MsgBox::ShownBoxes().size(), 0);
    QCOMPARE(QFile::exists(m_pdf), printed);
    if (printed) {
        const QString text = PdfTools::LayoutText(m_pdf);
        QVERIFY2(text.contains(QStringLiteral("[重打印]")), qPrintable(text));
        QVERIFY2(text.contains(d.OutTradeNo), qPrintable(text));
    }
    // Only the printed copy carries the mark.
    QCOMPARE(m_detail->TradeData.Reprint, QStringLiteral("0"));
}

// Supplies main with a QApplication and runs the test slots through the meta-object. Since the
// class is declared in this source file, the moc output has to be included below it.
QTEST_MAIN(TestDetail)
#include "tst_detail.moc"
