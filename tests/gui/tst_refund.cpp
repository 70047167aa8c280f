// The refund mode and the refund dialog, driven through the real widgets against a sandbox over
// HTTPS: lookup by either number, the status line for every outcome, the detail window in the
// refund panel, the supervisor's authorisation, the refund with its seconds, the outcome panels
// and the refund receipt.
#include "AuthApi.h"
#include "Clock.h"
#include "Codes.h"
#include "DetailFrm.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "JournalWriter.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "OrderJournal.h"
#include "PdfTools.h"
#include "PrtFrm.h"
#include "ReceiptPrinter.h"
#include "RefundPanel.h"
#include "RefundTrade.h"
#include "SandboxProcess.h"
#include "TerminationSignals.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <memory>
#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

namespace {

QStringList memberNames(const ordered_json& j)
{
    QStringList names;
    for (const auto& item : j.items())
        names << QString::fromStdString(item.key());
    return names;
}

QString member(const ordered_json& j, const char* name)
{
    return j.contains(name) && j[name].is_string() ? QString::fromStdString(j[name].get<std::string>()) : QString();
}

} // namespace

class TestRefund : public GuiTestBase
{
    Q_OBJECT
protected slots:
    void initTestCase() override;
    void init() override;
    void cleanup() override;

private slots:

    void lookupOpensDetail_data();
    void lookupOpensDetail();
    void lookupStatusLine_data();
    void lookupStatusLine();
    void lookupHoldsFieldAndMode();
    void refundCodeShowsWhole();
    void keypadEditsCode();
    void escClosesDetail();
    void refundPartThenRest();
    void authorisationRefused_data();
    void authorisationRefused();
    void localChecks_data();
    void localChecks();
    void authorisationTimeout();
    void authorisationThenQuitting();
    void refundFailure_data();
    void refundFailure();
    void escCancels_data();
    void strayReleaseIgnored_data();
    void strayReleaseIgnored();
    void escCancels();
    void printFailureIsShown();
    void partlyRefundedElsewhere();
    void heldRefundNumberNotSent();

private:
    struct Trade
    {
        QString outTradeNo;
        QString tradeNo;
    };
    // A paid trade of `fen` placed at the sandbox gateway for the demo cashier.
    Trade order(const QString& fen);
    // A refund made straight at the gateway, as another terminal would.
    void refundAtGateway(const Trade& t, const QString& fen);
    // Scans `code` into the refund field and waits for the lookup's outcome.
    void lookup(const QString& code);
    // Looks `code` up and applies for its refund from the detail window.
    void openRefund(const QString& code);
    // Fills the confirm panel and presses Enter in the password field.
    // Types the supervisor's account and password and confirms; then waits until the
    // authorisation, which runs on a worker, has its answer (unless wait is false).
    void confirm(const QString& account, const QString& password, const QString& amount = {}, bool wait = true);
    ordered_json lastBody(const QString& path);
    // The next answer on path becomes reply, or no answer at all with drop; neither: unchanged.
    bool replaceNextReply(const QString& path, const QByteArray& reply, bool drop);

    void terminalStarted() override;

    QString m_pdf;
    RefundPanel* m_panel = nullptr;
    int m_serial = 0;
};

void TestRefund::initTestCase()
{
    GuiTestBase::initTestCase();
    m_pdf = m_dir.filePath(QStringLiteral("refund.pdf"));
}

void TestRefund::init()
{
    GuiTestBase::init();
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Ok);
    QFile::remove(m_pdf);
    login(m_sandbox.demoCashierId(),
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("1")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("5")}});
    if (QTest::currentTestFailed())
        return;
    showForm();
    m_form->CnButton4->click();
    QCOMPARE(m_form->Mode, 4);
    m_panel = qobject_cast<RefundPanel*>(m_form->PT4);
    QVERIFY(m_panel);
    QVERIFY(m_panel->isVisible());
    QVERIFY(m_sandbox.clearJournal());
}

// Receipts go to a PDF file.
void TestRefund::terminalStarted()
{
    m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_pdf));
}

void TestRefund::cleanup()
{
    GuiTestBase::cleanup();
    m_panel = nullptr;
}

TestRefund::Trade TestRefund::order(const QString& fen)
{
    Trade t;
    t.outTradeNo = QStringLiteral("20240301120000%1").arg(++m_serial, 3, 10, QLatin1Char('0'))
        + m_sandbox.demoMerchantId().right(5);
    t.tradeNo = m_sandbox.payOrder(t.outTradeNo, fen);
    return t;
}

void TestRefund::refundAtGateway(const Trade& t, const QString& fen)
{
    const auto reply = m_sandbox.refundTrade(t.tradeNo, t.outTradeNo + QStringLiteral("R"), fen);
    QVERIFY2(reply.body.contains("退款成功"), reply.body.constData());
}

void TestRefund::lookup(const QString& code)
{
    QTest::keyClicks(m_panel->Edit3, code);
    QTest::keyClick(m_panel->Edit3, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->Busy(), 10000);
}

void TestRefund::openRefund(const QString& code)
{
    lookup(code);
    QVERIFY(m_detail->ShownIn(m_panel));
    QVERIFY(m_detail->CnButton2->isVisible());
    QTest::mouseClick(m_detail->CnButton2, Qt::LeftButton);
    QVERIFY(m_refund->isVisible());
    QCOMPARE(m_refund->parentWidget(), m_detail);
}

void TestRefund::confirm(const QString& account, const QString& password, const QString& amount, bool wait)
{
    if (!amount.isEmpty())
        m_refund->Edit1->setText(amount);
    m_refund->Edit2->setText(account);
    m_refund->Edit3->setFocus();
    QTest::keyClicks(m_refund->Edit3, password);
    QTest::keyClick(m_refund->Edit3, Qt::Key_Return);
    // The confirm panel rests while the account service is asked.
    if (wait)
        QTRY_VERIFY_WITH_TIMEOUT(m_refund->Edit3->isEnabled(), 30000);
}

ordered_json TestRefund::lastBody(const QString& path)
{
    const auto sent = m_sandbox.journal(path);
    if (sent.isEmpty())
        return ordered_json();
    return ordered_json::parse(sent.last().body.toStdString(), nullptr, false);
}

bool TestRefund::replaceNextReply(const QString& path, const QByteArray& reply, bool drop)
{
    if (reply.isEmpty() && !drop)
        return true;
    SandboxProcess::Fault fault;
    fault.drop = drop;
    if (!drop)
        fault.body = reply;
    return m_sandbox.setFault(path, 1, fault);
}

void TestRefund::lookupOpensDetail_data()
{
    QTest::addColumn<bool>("byTradeNo");
    QTest::addColumn<QString>("refundedBefore"); // fen refunded at the gateway first, empty: none
    QTest::addColumn<QString>("stateName");
    QTest::newRow("gateway trade number") << true << QString() << QStringLiteral("已付款");
    QTest::newRow("terminal order number") << false << QString() << QStringLiteral("已付款");
    QTest::newRow("partly refunded") << true << QStringLiteral("300") << QStringLiteral("部分退款");
}

void TestRefund::lookupOpensDetail()
{
    QFETCH(bool, byTradeNo);
    QFETCH(QString, refundedBefore);
    QFETCH(QString, stateName);
    const Trade t = order(QStringLiteral("1234"));
    QVERIFY(!t.tradeNo.isEmpty());
    if (!refundedBefore.isEmpty())
        refundAtGateway(t, refundedBefore);
    QVERIFY(m_sandbox.clearJournal());
    const QString code = byTradeNo ? t.tradeNo : t.outTradeNo;

    lookup(code);

    // The code goes out as both numbers, so either one finds the trade.
    const ordered_json sent = lastBody(QStringLiteral("/gateway/pay/query"));
    QCOMPARE(memberNames(sent), QStringList({"busi_id", "trade_no", "out_trade_no"}));
    QCOMPARE(member(sent, "busi_id"), m_sandbox.demoMerchantId());
    QCOMPARE(member(sent, "trade_no"), code);
    QCOMPARE(member(sent, "out_trade_no"), code);

    QVERIFY(m_detail->ShownIn(m_panel));
    QCOMPARE(m_detail->pos(), QPoint(7, 11));
    QCOMPARE(m_detail->Label19->text().trimmed(), stateName);
    QCOMPARE(m_detail->orderNo->text().trimmed(), t.outTradeNo);
    QVERIFY(m_detail->CnButton2->isVisible());
    QCOMPARE(m_form->TradeData.RefundTradeNo, code);
    QVERIFY(!m_panel->Edit3->isEnabled());
    QVERIFY(m_panel->CnAALabel5->text().isEmpty() || m_panel->CnAALabel5->text().startsWith("正在交易中..."));

    // Closing the detail window re-arms the field with an empty status line.
    QTest::mouseClick(m_detail->RzShapeButton1, Qt::LeftButton);
    QTRY_VERIFY(m_panel->Edit3->isEnabled());
    QVERIFY(!m_detail->isVisible());
    QVERIFY(m_panel->CnAALabel5->text().isEmpty());
    QTRY_VERIFY(m_panel->Edit3->hasFocus());
    QVERIFY(shownTexts().isEmpty());
}

void TestRefund::lookupStatusLine_data()
{
    QTest::addColumn<int>("state"); // the paid trade is set to this state first; -1: keep it
    QTest::addColumn<QString>("code"); // empty: the trade's gateway number
    QTest::addColumn<QByteArray>("reply"); // replaces the gateway's answer when not empty
    QTest::addColumn<bool>("drop"); // the gateway closes the connection without an answer
    QTest::addColumn<QString>("status");

    const QByteArray none;
    QTest::newRow("awaiting payment") << 0 << QString() << none << false << QStringLiteral("待付款");
    QTest::newRow("cancellation asked") << 3 << QString() << none << false << QStringLiteral("申请撤单");
    QTest::newRow("refunded") << 5 << QString() << none << false << QStringLiteral("已退款");
    QTest::newRow("closed") << 6 << QString() << none << false << QStringLiteral("交易关闭");
    QTest::newRow("no such trade") << -1 << QStringLiteral("999999999999") << none << false
                                   << QStringLiteral("交易记录不存在");
    QTest::newRow("unknown failure in data is shown as received")
        << -1 << QString()
        << QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},)"
                      R"("data":{"return_code":"FAIL","return_msg":"BRAND_NEW_CODE"}})")
        << false << QStringLiteral("BRAND_NEW_CODE");
    QTest::newRow("known failure in data") << -1 << QString()
                                           << QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},)"
                                                         R"("data":{"return_code":"FAIL",)"
                                                         R"("return_msg":"CHARGE_NONEXISTENT"}})")
                                           << false << QStringLiteral("交易记录不存在");
    QTest::newRow("no answer") << -1 << QString() << none << true << QStringLiteral("未知异常");
    QTest::newRow("no brace") << -1 << QString() << QByteArray("Service Unavailable") << false
                              << QStringLiteral("未知异常");
    QTest::newRow("member missing") << -1 << QString()
                                    << QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},)"
                                                  R"("data":{"return_code":"SUCCESS","channel_type":1}})")
                                    << false << QStringLiteral("未知异常");
    QTest::newRow("not JSON") << -1 << QString() << QByteArray("{oops") << false << QStringLiteral("未知异常");
}

void TestRefund::lookupStatusLine()
{
    QFETCH(int, state);
    QFETCH(QString, code);
    QFETCH(QByteArray, reply);
    QFETCH(bool, drop);
    QFETCH(QString, status);
    const Trade t = order(QStringLiteral("500"));
    if (state >= 0)
        QVERIFY(m_sandbox.setTradeState(t.tradeNo, state));
    QVERIFY(replaceNextReply(QStringLiteral("/gateway/pay/query"), reply, drop));

    lookup(code.isEmpty() ? t.tradeNo : code);

    QCOMPARE(m_panel->CnAALabel5->text(), status);
    QVERIFY(!m_detail->isVisible());
    QVERIFY(m_panel->Edit3->isEnabled());
    QVERIFY(m_panel->Edit3->text().isEmpty());
    QTRY_VERIFY(m_panel->Edit3->hasFocus());
    QVERIFY(shownTexts().isEmpty());
}

void TestRefund::lookupHoldsFieldAndMode()
{
    // Enter in an empty field sends nothing.
    QTest::keyClick(m_panel->Edit3, Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).isEmpty());
    QVERIFY(!m_panel->Busy());

    const Trade t = order(QStringLiteral("800"));
    SandboxProcess::Fault slow;
    slow.delayMs = 2300;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/query"), 1, slow));
    QTest::keyClicks(m_panel->Edit3, t.tradeNo);
    QTest::keyClick(m_panel->Edit3, Qt::Key_Return);

    QVERIFY(m_panel->Busy());
    QVERIFY(!m_panel->Edit3->isEnabled());
    QVERIFY(m_panel->Edit3->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->CnAALabel5->text(), QStringLiteral("正在交易中...1秒"), 3000);
    // A second scan cannot start while the first is out, and the mode stays.
    m_panel->Edit3KeyUp(Qt::Key_Return);
    m_form->CnButton1->click();
    QCOMPARE(m_form->Mode, 4);
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->CnAALabel5->text(), QStringLiteral("正在交易中...2秒"), 3000);

    QTRY_VERIFY_WITH_TIMEOUT(m_detail->ShownIn(m_panel), 5000);
    QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).size(), 1);
}

// A 24-digit trade number fits the field as designed: no digit scrolls out of view.
void TestRefund::refundCodeShowsWhole()
{
    QLineEdit* edit = m_panel->Edit3;
    QCOMPARE(edit->size(), QSize(370, 56));
    QTest::keyClicks(edit, QStringLiteral("420000123456789012345678"));
    QCOMPARE(edit->cursorPosition(), 24);
    // Laid out from the left edge, the caret after the last digit is still inside the field.
    QVERIFY(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().right() < edit->width());
}

// The keypad of the right-hand column edits the refund code: digits append, back removes the
// last character, clear empties the field; a code keyed in that way is looked up like a scan.
void TestRefund::keypadEditsCode()
{
    auto key = [this](const char* name) {
        QToolButton* b = m_form->findChild<QToolButton*>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        QTest::mouseClick(b, Qt::LeftButton);
    };
    QLineEdit* edit = m_panel->Edit3;
    key("SpeedButton1");
    key("SpeedButton2");
    key("SpeedButton10");
    QCOMPARE(edit->text(), QStringLiteral("120"));
    key("SpeedButton11"); // "." has no action
    QCOMPARE(edit->text(), QStringLiteral("120"));
    key("SpeedButton12");
    QCOMPARE(edit->text(), QStringLiteral("12"));
    key("SpeedButton13");
    QCOMPARE(edit->text(), QString());
    key("SpeedButton12"); // back on an empty field does nothing
    QCOMPARE(edit->text(), QString());

    const Trade t = order(QStringLiteral("500"));
    QVERIFY(!t.outTradeNo.isEmpty());
    QVERIFY(m_sandbox.clearJournal());
    for (const QChar c : t.outTradeNo) {
        QVERIFY(c.isDigit());
        const int d = c.digitValue();
        key(QStringLiteral("SpeedButton%1").arg(d == 0 ? 10 : d).toLatin1().constData());
    }
    QCOMPARE(edit->text(), t.outTradeNo);
    QVERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->Busy(), 10000);
    QCOMPARE(member(lastBody(QStringLiteral("/gateway/pay/query")), "out_trade_no"), t.outTradeNo);
    QVERIFY(m_detail->ShownIn(m_panel));

    // While the detail window holds the panel, the keypad leaves the disabled field alone.
    key("SpeedButton5");
    QCOMPARE(edit->text(), QString());
}

// Esc closes the detail window when no refund was opened over it, and the code field is armed
// again; while a refund is with the gateway, Esc leaves the window up.
void TestRefund::escClosesDetail()
{
    const Trade t = order(QStringLiteral("700"));
    lookup(t.tradeNo);
    QVERIFY(m_detail->ShownIn(m_panel));
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused && m_detail->isAncestorOf(focused));

    m_detail->RefundWaiting = true;
    QTest::keyClick(focused, Qt::Key_Escape);
    QVERIFY(m_detail->ShownIn(m_panel));
    m_detail->RefundWaiting = false;

    QTest::keyClick(focused, Qt::Key_Escape);
    QVERIFY(!m_detail->isVisible());
    QTRY_VERIFY(m_panel->Edit3->isEnabled());
    QTRY_VERIFY(m_panel->Edit3->hasFocus());
    QVERIFY(m_panel->CnAALabel5->text().isEmpty());
    QCOMPARE(m_form->Mode, 4);
    QVERIFY(shownTexts().isEmpty());
}

void TestRefund::refundPartThenRest()
{
    const Trade t = order(QStringLiteral("1000"));
    openRefund(t.tradeNo);

    QCOMPARE(m_refund->pos(), QPoint(50, 60));
    QVERIFY(m_refund->Pt1->isVisible());
    QVERIFY(!m_refund->pt2->isVisible() && !m_refund->Pt3->isVisible() && !m_refund->PT4->isVisible());
    QCOMPARE(m_refund->Edit1->text(), QStringLiteral("10.00"));
    QCOMPARE(m_refund->Edit2->text(), m_sandbox.demoCashierId());
    QVERIFY(m_refund->Edit3->text().isEmpty());
    QCOMPARE(m_refund->Edit3->echoMode(), QLineEdit::Password);
    QTRY_VERIFY(m_refund->Edit3->hasFocus());

    // Part of the amount, with a slow gateway: the seconds count and the windows hold.
    SandboxProcess::Fault slow;
    slow.delayMs = 2300;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/refund"), 1, slow));
    confirm(m_sandbox.supervisorId(), m_sandbox.supervisorPassword(), QStringLiteral("4.00"));
    QVERIFY(m_refund->pt2->isVisible());
    QVERIFY(m_refund->Busy());
    QTRY_COMPARE_WITH_TIMEOUT(m_refund->CnAALabel3->text(), QStringLiteral("正在交易中...1秒"), 3000);
    // Closing the main window would abandon the refund: the title bar's close and a close event
    // from the window system are both refused.
    const int boxes = int(shownTexts().size());
    QTest::mouseClick(m_form->Label6, Qt::LeftButton);
    QCloseEvent fromWindowSystem;
    QCoreApplication::sendEvent(m_form, &fromWindowSystem);
    QVERIFY(!fromWindowSystem.isAccepted());
    QVERIFY(m_form->isVisible());
    QCOMPARE(shownTexts().mid(boxes), QStringList(2, TMainForm::BusyCloseText));
    QVERIFY(m_refund->Busy());
    MsgBox::ClearShownBoxes();
    QTest::mouseClick(m_detail->RzShapeButton1, Qt::LeftButton);
    m_form->CnButton2->click();
    QCoreApplication::processEvents();
    QCOMPARE(m_form->Mode, 4);
    QVERIFY(m_detail->ShownIn(m_panel));
    QVERIFY(m_refund->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m_refund->Pt3->isVisible(), 10000);
    QVERIFY(!m_refund->Busy());
    QTRY_VERIFY(m_refund->CnButton3->hasFocus());

    const auto auth = m_sandbox.journal(QStringLiteral("/authapi/auth"));
    QCOMPARE(auth.size(), 1);
    const QUrlQuery query(QUrl(auth.first().target).query());
    QCOMPARE(query.queryItemValue(QStringLiteral("username")), m_sandbox.supervisorId());
    QCOMPARE(query.queryItemValue(QStringLiteral("code")), m_sandbox.demoMerchantId());

    const ordered_json sent = lastBody(QStringLiteral("/gateway/pay/refund"));
    QCOMPARE(memberNames(sent),
             QStringList({"busi_id", "operator_id", "out_refund_no", "refund_fee", "terminal_id", "trade_no",
                          "refund_subject", "fee_type"}));
    QCOMPARE(member(sent, "refund_fee"), QStringLiteral("400"));
    QCOMPARE(member(sent, "trade_no"), t.tradeNo);
    QCOMPARE(member(sent, "operator_id"), GetUserInfoAndParam().OperatorId);
    QCOMPARE(member(sent, "refund_subject"), QStringLiteral("退货"));
    QCOMPARE(member(sent, "fee_type"), QStringLiteral("CNY"));
    const QString refundNo = member(sent, "out_refund_no");
    QCOMPARE(refundNo, m_refund->TradeData.OutTradeNo);
    QVERIFY(refundNo != t.outTradeNo);
    {
        // Journalled before it left, and marked refunded on the answer.
        OrderJournal journal;
        QVERIFY(journal.open(OrderJournal::DefaultPath()));
        const JournalEntry row = journal.entry(refundNo);
        QCOMPARE(row.State, QStringLiteral("refunded"));
        QCOMPARE(row.AmountFen, 400);
        QCOMPARE(row.TradeState, QStringLiteral("1"));
        QVERIFY(!row.WholeRemainder);
    }

    // The refund receipt carries the refund's own number as order number and the refunded order
    // below it (long numbers wrap, so blanks and line breaks are left out).
    // Printed by the print queue's thread: the file may exist before its page is written, so the
    // test reads it until the page is there.
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT(
        (text = PdfTools::LayoutText(m_pdf).remove(QRegularExpression(QStringLiteral("\\s+"))))
            .contains(QStringLiteral("原订单号：") + t.outTradeNo),
        15000);
    const qsizetype own = text.indexOf(QStringLiteral("订单号：") + refundNo);
    const qsizetype refunded = text.indexOf(QStringLiteral("原订单号：") + t.outTradeNo);
    QVERIFY2(own >= 0 && refunded > own, qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("退款金额：4.00元")));
    QVERIFY2(text.contains(QStringLiteral("交易类型：退款")), qPrintable(text));
    QCOMPARE(m_refund->RefundAmt->text(), QStringLiteral("退款金额：4.00元"));

    QTest::keyClick(m_refund->CnButton3, Qt::Key_Return);
    QTRY_VERIFY(m_panel->Edit3->isEnabled());
    QVERIFY(!m_refund->isVisible());
    QVERIFY(!m_detail->isVisible());
    QTRY_VERIFY(m_panel->Edit3->hasFocus());

    // The rest, with printing off: success, and nothing printed.
    GetUserInfoAndParam().SetIsPrint(QStringLiteral("0"));
    QFile::remove(m_pdf);
    openRefund(t.tradeNo);
    QCOMPARE(m_detail->Label19->text().trimmed(), QStringLiteral("部分退款"));
    // The journal knows the 4.00 this till refunded: the rest is offered, and the detail says both.
    QCOMPARE(m_detail->RefundNote->text(), QStringLiteral("已退金额：4.00元  可退金额：6.00元"));
    QCOMPARE(m_refund->Edit1->text(), QStringLiteral("6.00"));
    QVERIFY(m_refund->CnAALabel3->text().isEmpty());
    confirm(m_sandbox.supervisorId(), m_sandbox.supervisorPassword(), QStringLiteral("6.00"));
    QTRY_VERIFY_WITH_TIMEOUT(m_refund->Pt3->isVisible(), 10000);
    QCOMPARE(member(lastBody(QStringLiteral("/gateway/pay/refund")), "refund_fee"), QStringLiteral("600"));
    {
        OrderJournal journal;
        QVERIFY(journal.open(OrderJournal::DefaultPath()));
        const JournalEntry row
            = journal.entry(member(lastBody(QStringLiteral("/gateway/pay/refund")), "out_refund_no"));
        QCOMPARE(row.State, QStringLiteral("refunded"));
        QCOMPARE(row.TradeState, QStringLiteral("4"));
    }
    QVERIFY(!QFile::exists(m_pdf));
    QTest::mouseClick(m_refund->CnButton3, Qt::LeftButton);
    QTRY_VERIFY(m_panel->Edit3->isEnabled());

    lookup(t.tradeNo);
    QCOMPARE(m_panel->CnAALabel5->text(), QStringLiteral("已退款"));
    QVERIFY(shownTexts().isEmpty());
}

// A partly refunded trade of which this till's journal knows no refund: what is left is not
// known, so no amount is offered; more than is left is refused by the gateway, not pre-filled.
void TestRefund::partlyRefundedElsewhere()
{
    const Trade t = order(QStringLiteral("1234"));
    refundAtGateway(t, QStringLiteral("200"));
    QVERIFY(m_sandbox.clearJournal());
    openRefund(t.tradeNo);
    QCOMPARE(m_detail->Label19->text().trimmed(), QStringLiteral("部分退款"));
    QVERIFY(m_detail->RefundNote->text().isEmpty());
    QVERIFY(m_refund->Edit1->text().isEmpty());
    QCOMPARE(m_refund->Edit1->placeholderText(), QStringLiteral("请输入退款金额"));
    QTRY_VERIFY(m_refund->Edit1->hasFocus());
    // The password alone does not send an empty amount.
    m_refund->Edit2->setText(m_sandbox.supervisorId());
    m_refund->Edit3->setText(m_sandbox.supervisorPassword());
    QTest::mouseClick(m_refund->CnButton2, Qt::LeftButton);
    QCOMPARE(shownTexts(), QStringList {QStringLiteral("退货金额错误")});
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/refund")).isEmpty());
}

// A refund under a number the journal already holds (the clock gone back to a moment this till
// numbered before) never leaves: the dialog says so, nothing reaches the gateway, and the row that
// holds the number keeps what it said.
void TestRefund::heldRefundNumberNotSent()
{
    const Trade t = order(QStringLiteral("1500"));
    openRefund(t.tradeNo);
    Clock::SetFixedNow(QDateTime::currentDateTime());
    const auto unpin = qScopeGuard([] { Clock::SetFixedNow(QDateTime()); });
    JournalEntry held;
    held.Kind = QLatin1String(OrderJournal::KindOrder);
    held.OutNo = NewOrderNo(); // the number the refund is about to take
    held.AmountFen = 300;
    held.SentAtMs = 1;
    {
        OrderJournal journal;
        QVERIFY(journal.open(OrderJournal::DefaultPath()));
        QVERIFY(journal.recordSent(held));
        QVERIFY(journal.updateState(held.OutNo, QLatin1String(OrderJournal::StatePaid)));
    }
    confirm(m_sandbox.supervisorId(), m_sandbox.supervisorPassword());

    QTRY_VERIFY_WITH_TIMEOUT(m_refund->PT4->isVisible() || m_refund->Pt3->isVisible(), 10000);
    QVERIFY2(m_sandbox.journal(QStringLiteral("/gateway/pay/refund")).isEmpty(),
             "a refund left under a number the journal already held");
    QVERIFY(m_refund->PT4->isVisible());
    QCOMPARE(m_refund->CnAALabel7->text(), QStringLiteral("退款失败"));
    QCOMPARE(m_refund->CnAALabel11->text(), JournalWriter::RepeatedRefundText);
    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    const JournalEntry kept = journal.entry(held.OutNo);
    QCOMPARE(kept.Kind, QStringLiteral("order"));
    QCOMPARE(kept.State, QStringLiteral("paid"));
    QCOMPARE(kept.AmountFen, 300);
}

void TestRefund::authorisationRefused_data()
{
    QTest::addColumn<bool>("cashier"); // the logged-in cashier's own account and password
    QTest::addColumn<QString>("message");
    QTest::newRow("cashier has no right") << true << QStringLiteral("该用户没有退款授权权限");
    QTest::newRow("wrong password") << false << QStringLiteral("用户名或密码错误");
}

void TestRefund::authorisationRefused()
{
    QFETCH(bool, cashier);
    QFETCH(QString, message);
    const Trade t = order(QStringLiteral("700"));
    openRefund(t.tradeNo);
    const QString account = cashier ? m_sandbox.demoCashierId() : m_sandbox.supervisorId();
    confirm(account, cashier ? m_sandbox.demoPassword() : QStringLiteral("not-the-password"));

    QCOMPARE(shownTexts(), QStringList {message});
    QVERIFY(m_refund->Pt1->isVisible());
    QCOMPARE(m_refund->Edit2->text(), account);
    QVERIFY(m_refund->Edit3->text().isEmpty());
    QTRY_VERIFY(m_refund->Edit3->hasFocus());
    QCOMPARE(m_sandbox.journal(QStringLiteral("/authapi/auth")).size(), 1);
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/refund")).isEmpty());

    // The supervisor can try again at once.
    QTest::keyClicks(m_refund->Edit3, m_sandbox.password(m_sandbox.supervisorId()));
    m_refund->Edit2->setText(m_sandbox.supervisorId());
    QTest::keyClick(m_refund->Edit3, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_refund->Pt3->isVisible(), 10000);
}

void TestRefund::localChecks_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // empty: no box at all
    QTest::addColumn<QString>("focus");
    QTest::newRow("empty password") << QStringLiteral("12.34") << QString() << QString() << QStringLiteral("Edit3");
    QTest::newRow("above the amount") << QStringLiteral("12.35") << QStringLiteral("x")
                                      << QStringLiteral("退货金额不能大于原金额") << QStringLiteral("Edit1");
    QTest::newRow("not a number") << QStringLiteral("12,3a") << QStringLiteral("x") << QStringLiteral("退货金额错误")
                                  << QStringLiteral("Edit1");
    QTest::newRow("zero") << QStringLiteral("0.00") << QStringLiteral("x") << QStringLiteral("退货金额错误")
                          << QStringLiteral("Edit1");
    QTest::newRow("negative") << QStringLiteral("-1") << QStringLiteral("x") << QStringLiteral("退货金额错误")
                              << QStringLiteral("Edit1");
}

void TestRefund::localChecks()
{
    QFETCH(QString, amount);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const Trade t = order(QStringLiteral("1234"));
    openRefund(t.tradeNo);
    QCOMPARE(m_refund->Edit1->text(), QStringLiteral("12.34"));
    m_refund->Edit1->setText(amount);
    m_refund->Edit2->setText(m_sandbox.supervisorId());
    m_refund->Edit3->setText(password);
    QTest::mouseClick(m_refund->CnButton2, Qt::LeftButton);

    QCOMPARE(shownTexts(), message.isEmpty() ? QStringList() : QStringList {message});
    QVERIFY(m_refund->Pt1->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), m_refund->findChild<QLineEdit*>(focus));
    QCOMPARE(m_refund->Edit3->text(), password);
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/auth")).isEmpty());
}

// The program starts closing (the window's close, SIGTERM) while the supervisor is being
// authorised: the authorisation's answer starts no refund, and nothing is said.
void TestRefund::authorisationThenQuitting()
{
    const Trade t = order(QStringLiteral("950"));
    openRefund(t.tradeNo);
    SandboxProcess::Fault slow;
    slow.delayMs = 1500;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/authapi/auth"), 1, slow));
    confirm(m_sandbox.supervisorId(), m_sandbox.supervisorPassword(), {}, false);
    QVERIFY(m_refund->Busy());
    SetQuitting();
    QTRY_VERIFY_WITH_TIMEOUT(m_refund->Edit3->isEnabled(), 30000);
    QTest::qWait(300);
    QVERIFY(m_refund->Pt1->isVisible());
    QVERIFY(!m_refund->pt2->isVisible());
    QCOMPARE(shownTexts(), QStringList());
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/refund")).isEmpty());
    // Nor does a new confirm ask anything.
    m_refund->CnButton2Click();
    QVERIFY(m_refund->Edit3->isEnabled());
    QCOMPARE(TTradeProcess::Outstanding(), 0);
}

void TestRefund::authorisationTimeout()
{
    const Trade t = order(QStringLiteral("900"));
    openRefund(t.tradeNo);
    SandboxProcess::Fault stall;
    stall.delayMs = 12000;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/authapi/auth"), 1, stall));
    confirm(m_sandbox.supervisorId(), m_sandbox.supervisorPassword(), {}, false);
    // Meanwhile the window turns: the confirm panel rests, busy, and a second Enter adds nothing.
    QVERIFY(m_refund->Busy());
    QVERIFY(!m_refund->Edit3->isEnabled() && !m_refund->CnButton2->isEnabled());
    QTest::qWait(300);
    m_refund->CnButton2Click();
    QTRY_VERIFY_WITH_TIMEOUT(m_refund->Edit3->isEnabled(), 30000);
    QVERIFY(!m_refund->Busy());

    QCOMPARE(shownTexts(), QStringList {QStringLiteral("超时")});
    QVERIFY(m_refund->Pt1->isVisible());
    QCOMPARE(m_refund->Edit2->text(), m_sandbox.supervisorId());
    QCOMPARE(m_refund->Edit3->text(), m_sandbox.supervisorPassword());
    QTRY_VERIFY(m_refund->Edit3->hasFocus());
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/refund")).isEmpty());
}

void TestRefund::refundFailure_data()
{
    QTest::addColumn<QByteArray>("reply"); // replaces the gateway's answer when not empty
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("refundedBefore"); // fen refunded at the gateway first
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("journalState");
    const QByteArray none;
    const QString failed = QStringLiteral("退款失败");
    const QString unknown = QStringLiteral("退款结果未知");
    const QString unknownText; // the unknown panel: the amount and the trade's number instead
    QTest::newRow("gateway refuses more than is left")
        << none << false << QStringLiteral("1") << failed << QStringLiteral("FAIL")
        << QStringLiteral("金额错误（AMT_ERROR）") << QStringLiteral("failed");
    QTest::newRow("failure in result") << QByteArray(R"({"result":{"return_code":"ERROR","return_msg":"SYSTEMERROR"}})")
                                       << false << QString() << failed << QStringLiteral("ERROR")
                                       << QStringLiteral("SYSTEMERROR") << QStringLiteral("failed");
    QTest::newRow("failure in data") << QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},)"
                                                   R"("data":{"return_code":"REFUND_FAIL","return_msg":"x"}})")
                                     << false << QString() << failed << QStringLiteral("REFUND_FAIL")
                                     << QStringLiteral("未知错误") << QStringLiteral("failed");
    // The money may have moved: the outcome is unknown, the journal keeps the refund open for
    // the next login, and no receipt is printed.
    QTest::newRow("reply dropped") << none << true << QString() << unknown << QStringLiteral("unknown") << unknownText
                                   << QStringLiteral("unknown");
    QTest::newRow("no brace") << QByteArray("Bad Gateway") << false << QString() << unknown << QStringLiteral("unknown")
                              << unknownText << QStringLiteral("unknown");
    QTest::newRow("member missing") << QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},)"
                                                  R"("data":{"return_code":"SUCCESS","refund_no":"R1"}})")
                                    << false << QString() << unknown << QStringLiteral("unknown") << unknownText
                                    << QStringLiteral("unknown");
    // A gateway that broke may have made the refund: unknown, left for the query. A refusal
    // stays a failure.
    const char* const faults[] = {"DATABASE_ERROR", "EXCEPTION",    "SERVICE_UNAVAILABLE",
                                  "HTTP_EXCEPTION", "IO_EXCEPTION", "CREATE_SECURITY_CONNECTION_ERROR",
                                  "SERIAL_REPEAT"};
    bool inResult = true;
    for (const char* code : faults) {
        const QByteArray c(code);
        const QByteArray body = inResult
            ? R"({"result":{"return_code":"FAIL","return_msg":")" + c + R"("}})"
            : R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"FAIL","return_msg":")" + c
                + R"("}})";
        QTest::newRow(qPrintable(QStringLiteral("gateway broke: %1 in %2").arg(code, inResult ? "result" : "data")))
            << body << false << QString() << unknown << QStringLiteral("unknown") << unknownText
            << QStringLiteral("unknown");
        inResult = !inResult;
    }
    QTest::newRow("refusal: INVALID_SIGN in result")
        << QByteArray(R"({"result":{"return_code":"FAIL","return_msg":"INVALID_SIGN"}})") << false << QString()
        << failed << QStringLiteral("FAIL") << QStringLiteral("签名错误（INVALID_SIGN）") << QStringLiteral("failed");
}

void TestRefund::refundFailure()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, drop);
    QFETCH(QString, refundedBefore);
    QFETCH(QString, title);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, journalState);
    const Trade t = order(QStringLiteral("1500"));
    if (!refundedBefore.isEmpty())
        refundAtGateway(t, refundedBefore);
    openRefund(t.tradeNo);
    QVERIFY(replaceNextReply(QStringLiteral("/gateway/pay/refund"), reply, drop));
    // Of a trade refunded elsewhere the rest is not known: the whole total is typed, and refused.
    confirm(m_sandbox.supervisorId(), m_sandbox.supervisorPassword(),
            refundedBefore.isEmpty() ? QString() : QStringLiteral("15.00"));

    QTRY_VERIFY_WITH_TIMEOUT(m_refund->PT4->isVisible(), 10000);
    QVERIFY(!m_refund->Pt3->isVisible());
    QCOMPARE(m_refund->CnAALabel7->text(), title);
    if (title == RefundOutcome::UnknownTitle) {
        // Its own look: the amount and the trade to check, and the warning not to refund again.
        QCOMPARE(m_refund->CnAALabel10->text(), QStringLiteral("15.00元"));
        QCOMPARE(m_refund->CnAALabel11->text(), t.outTradeNo + QLatin1Char('\n') + RefundOutcome::UnknownMessage);
        QCOMPARE(m_refund->FailSign->text(), QStringLiteral("?"));
    } else {
        QCOMPARE(m_refund->CnAALabel10->text(), code);
        QCOMPARE(m_refund->CnAALabel11->text(), message);
        QCOMPARE(m_refund->FailSign->text(), QStringLiteral("✘"));
    }
    QTRY_VERIFY(m_refund->CnButton4->hasFocus());
    QVERIFY(!QFile::exists(m_pdf));
    QVERIFY(shownTexts().isEmpty());

    // The journal row: the refund's own number, the trade it refunds, what recovery needs.
    const auto sent = lastBody(QStringLiteral("/gateway/pay/refund"));
    QVERIFY(sent.is_object());
    const QString outRefundNo = QString::fromStdString(sent["out_refund_no"].get<std::string>());
    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    const JournalEntry row = journal.entry(outRefundNo);
    QCOMPARE(row.Kind, QStringLiteral("refund"));
    QCOMPARE(row.State, journalState);
    QCOMPARE(row.TradeNo, t.tradeNo);
    QCOMPARE(row.TradeOutNo, t.outTradeNo);
    QCOMPARE(row.TradeState, refundedBefore.isEmpty() ? QStringLiteral("1") : QStringLiteral("4"));
    QCOMPARE(row.WholeRemainder, refundedBefore.isEmpty());
    QCOMPARE(row.AmountFen, 1500);
    QCOMPARE(row.Operator, m_sandbox.demoCashierId());

    QTest::keyClick(m_refund->CnButton4, Qt::Key_Return);
    QTRY_VERIFY(m_panel->Edit3->isEnabled());
    QVERIFY(!m_detail->isVisible());
    QVERIFY(m_panel->CnAALabel5->text().isEmpty());
}

void TestRefund::escCancels_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("password field") << QStringLiteral("Edit3");
    QTest::newRow("account field") << QStringLiteral("Edit2");
}

void TestRefund::escCancels()
{
    QFETCH(QString, field);
    const Trade t = order(QStringLiteral("600"));
    openRefund(t.tradeNo);
    auto* edit = m_refund->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Escape);

    QVERIFY(!m_refund->isVisible());
    QTRY_VERIFY(!m_detail->isVisible());
    QTRY_VERIFY(m_panel->Edit3->isEnabled());
    QTRY_VERIFY(m_panel->Edit3->hasFocus());
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/auth")).isEmpty());

    // The next opening starts again on the confirm panel with an empty password.
    openRefund(t.tradeNo);
    QVERIFY(m_refund->Pt1->isVisible());
    QVERIFY(m_refund->Edit3->text().isEmpty());
    QCOMPARE(m_refund->Edit2->text(), m_sandbox.demoCashierId());
}

void TestRefund::strayReleaseIgnored_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

// The release of a key whose press closed a message box (the press never reached the dialog)
// acts on nothing: Enter does not confirm again and bring the box back, Esc does not cancel.
void TestRefund::strayReleaseIgnored()
{
    QFETCH(int, key);
    const Trade t = order(QStringLiteral("700"));
    openRefund(t.tradeNo);
    m_refund->Edit1->setText(QStringLiteral("0.00"));
    m_refund->Edit2->setText(m_sandbox.supervisorId());
    m_refund->Edit3->setText(QStringLiteral("x"));
    m_refund->Edit3->setFocus();

    QTest::keyRelease(m_refund->Edit3, Qt::Key(key));
    QVERIFY(shownTexts().isEmpty());
    QVERIFY(m_refund->isVisible());
    QVERIFY(m_refund->Pt1->isVisible());

    // A whole key stroke still acts once.
    m_refund->Edit3->setFocus();
    QTest::keyClick(m_refund->Edit3, Qt::Key(key));
    if (key == Qt::Key_Escape) {
        QVERIFY(!m_refund->isVisible());
    } else {
        QCOMPARE(shownTexts(), QStringList {QStringLiteral("退货金额错误")});
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(shownTexts(), QStringList {QStringLiteral("退货金额错误")});
    }
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/auth")).isEmpty());
}

void TestRefund::printFailureIsShown()
{
    m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_dir.filePath(QStringLiteral("missing/dir/r.pdf"))));
    const Trade t = order(QStringLiteral("250"));
    openRefund(t.tradeNo);
    confirm(m_sandbox.supervisorId(), m_sandbox.supervisorPassword());

    // The refund stands; the printer's failure is reported once, naming the refund's order.
    QTRY_VERIFY_WITH_TIMEOUT(m_refund->Pt3->isVisible(), 10000);
    QTRY_COMPARE(shownTexts().size(), 1);
    const QString shown = shownTexts().first();
    QVERIFY2(shown.startsWith(QStringLiteral("订单 %1 的退款小票未打印：").arg(m_refund->TradeData.OutTradeNo)),
             qPrintable(shown));
    QTest::qWait(200);
    QCOMPARE(shownTexts().size(), 1);
}

QTEST_MAIN(TestRefund)
#include "tst_refund.moc"
