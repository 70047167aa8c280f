// A payment when the gateway cannot be reached. An order whose connection is refused or whose
// host is not found never left: the cashier is told at once that nothing was taken, its journal
// row is closed as not sent and the status line says "网络异常" until the gateway answers again.
// A connection that was made and then dropped says nothing of the money: its outcome is unknown.
#include "ClosedPort.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "OrderJournal.h"
#include "PaymentPanel.h"
#include "SandboxProcess.h"
#include "UserInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class TestUnreachable : public GuiTestBase
{
    Q_OBJECT
protected slots:
    void init() override;

private slots:
    void orderWithoutGateway_data();
    void orderWithoutGateway();

private:
    void pay();
    // Leaves the result window and waits for amount entry.
    void leaveResult(QPushButton* button);
    QString journalState(const QString& outTradeNo);
};

void TestUnreachable::init()
{
    GuiTestBase::init();
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Ok);
}

void TestUnreachable::pay()
{
    typeAmount(QStringLiteral("250"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QCOMPARE(m_pay->PayStep, 3);
    scan(SandboxProcess::alipayCode());
}

void TestUnreachable::leaveResult(QPushButton* button)
{
    QTRY_VERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(m_form->SubState, 0);
}

QString TestUnreachable::journalState(const QString& outTradeNo)
{
    OrderJournal journal;
    if (!journal.open(OrderJournal::DefaultPath()))
        return QStringLiteral("(no journal)");
    return journal.entry(outTradeNo).State;
}

void TestUnreachable::orderWithoutGateway_data()
{
    QTest::addColumn<QString>("gateway"); // "refused", "no such host", "dropped"
    QTest::addColumn<bool>("notSent");
    QTest::newRow("connection refused") << "refused" << true;
    QTest::newRow("host not found") << "no such host" << true;
    QTest::newRow("connected, then dropped") << "dropped" << false;
}

void TestUnreachable::orderWithoutGateway()
{
    QFETCH(QString, gateway);
    QFETCH(bool, notSent);
    QString host = m_sandbox.gatewayHost();
    if (gateway == QLatin1String("refused")) {
        QVERIFY(ClosedPort() != 0);
        host = QStringLiteral("https://127.0.0.1:%1/gateway/pay/").arg(ClosedPort());
    } else if (gateway == QLatin1String("no such host")) {
        host = QStringLiteral("https://gateway.invalid/gateway/pay/");
    } else {
        SandboxProcess::Fault fault;
        fault.drop = true;
        fault.skip = true; // the order is not taken: the queries find nothing
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, fault));
    }
    // A settling that would run to the time-out takes far longer than the waits below.
    login(SandboxProcess::plainCashierId(),
          {{QStringLiteral("Server/Host"), host},
           {QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("30")},
           {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
           {QStringLiteral("General/PayQueryTimeout"), notSent ? QStringLiteral("60") : QStringLiteral("2")}});
    showForm();
    QCOMPARE(m_form->StatusLine->text(), QString());

    pay();
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), notSent ? 8000 : 20000);
    const QString outTradeNo = m_result->TradeData.OutTradeNo;
    QVERIFY(!outTradeNo.isEmpty());
    if (notSent) {
        // Said at once, as a failure with nothing taken; no wait for the customer's confirmation.
        QVERIFY(m_result->PT2->isVisible());
        QVERIFY(!m_result->PT3->isVisible());
        QCOMPARE(m_result->Memo1->toPlainText(), QStringLiteral("无法连接支付服务器，未扣款，请重试"));
        QVERIFY(!m_pay->Settling());
        QCOMPARE(journalState(outTradeNo), QString::fromLatin1(OrderJournal::StateNotSent));
        QTRY_COMPARE(m_form->StatusLine->text(), QStringLiteral("网络异常"));
        QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/order")).isEmpty());
        // The next login has nothing of it to report.
        OrderJournal journal;
        QVERIFY(journal.open(OrderJournal::DefaultPath()));
        for (const JournalEntry& e : journal.openEntries())
            QVERIFY(e.OutNo != outTradeNo);
        leaveResult(m_result->CnButton1);

        // The gateway back: the next answer clears the status line, and the sale goes through.
        GetUserInfoAndParam().GatewayHost = m_sandbox.gatewayHost();
        pay();
        QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible() && m_result->PT1->isVisible(), 15000);
        QTRY_COMPARE(m_form->StatusLine->text(), QString());
        leaveResult(m_result->CnButton2);
    } else {
        // The order may have reached the gateway: unknown, never failed, and the gateway was there.
        QVERIFY(m_result->PT3->isVisible());
        QCOMPARE(m_result->UnknownHint->text(), PaymentOutcome::UnknownMessage);
        QCOMPARE(journalState(outTradeNo), QString::fromLatin1(OrderJournal::StateUnknown));
        QCOMPARE(m_form->StatusLine->text(), QString());
        QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/order")).size(), 1);
        leaveResult(m_result->CnButton3);
    }
}

QTEST_MAIN(TestUnreachable)
#include "tst_unreachable.moc"
