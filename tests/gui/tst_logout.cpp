// The logout window, embedded in the settings panel, against a sandbox over HTTPS: a logout
// ends the program with one request and no exit question; a silent or refusing service keeps the
// cashier logged in; cancel and the keys.
#include "AuthApi.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "LogOutFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "SandboxProcess.h"
#include "UserInfo.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestLogout : public GuiTestBase
{
    Q_OBJECT
protected slots:
    void cleanup() override;

private slots:

    void enterLogsOutAndEnds();
    void failuresKeepCashierLoggedIn_data();
    void failuresKeepCashierLoggedIn();
    void cancel_data();
    void cancel();

private:
    void open();
    QList<SandboxProcess::JournalEntry> logouts() { return m_sandbox.journal(QStringLiteral("/authapi/logout")); }

    std::unique_ptr<QSignalSpy> m_closed;
};

void TestLogout::cleanup()
{
    m_closed.reset();
    GuiTestBase::cleanup();
}

// Logs the demo cashier in, shows the main window and opens the logout window with key 4 of the
// settings mode.
void TestLogout::open()
{
    MsgBox::SetAutoAnswer(true);
    QVERIFY(m_sandbox.clearFaults());
    login(SandboxProcess::demoCashierId(), {{QStringLiteral("Set/PrnNum"), QStringLiteral("1")}});
    QVERIFY(m_form);
    m_closed = std::make_unique<QSignalSpy>(m_form, &TMainForm::Closed);
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QTest::keyClick(m_form, Qt::Key_F5);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_4);
    QCOMPARE(m_form->SubState, 2);
    QVERIFY(m_logout->isVisible());
    QCOMPARE(m_logout->pos(), QPoint(1, 1));
    QTRY_VERIFY(m_logout->CnButton2->hasFocus());
    QVERIFY(m_sandbox.clearJournal());
    MsgBox::ClearShownBoxes();
}

void TestLogout::enterLogsOutAndEnds()
{
    open();
    // Enter right after the window is shown confirms.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_closed->count(), 1);
    QVERIFY(m_form->SkipExitPrompt);
    QVERIFY(MsgBox::ShownBoxes().isEmpty()); // no exit question
    const auto sent = logouts();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().target, QStringLiteral("/authapi/logout?username=") + SandboxProcess::demoCashierId());
}

void TestLogout::failuresKeepCashierLoggedIn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("time-out") << "delay" << QStringLiteral("超时");
    QTest::newRow("refusal") << "refusal" << QStringLiteral("用户已在别处退出");
    QTest::newRow("reply not JSON") << "garbage" << QStringLiteral("账户服务的应答无法识别，请稍后重试");
}

void TestLogout::failuresKeepCashierLoggedIn()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    open();
    SandboxProcess::Fault fault;
    fault.skip = true;
    if (kind == QLatin1String("delay"))
        fault.delayMs = (AuthTimeoutSeconds + 3) * 1000; // longer than the request may take
    else if (kind == QLatin1String("refusal"))
        fault.body = QStringLiteral(R"({"success":"false","message":"用户已在别处退出"})").toUtf8();
    else
        fault.body = QByteArray("Service Unavailable");
    QVERIFY(m_sandbox.setFault(QStringLiteral("/authapi/logout"), 1, fault));
    const QString busiKey = GetUserInfoAndParam().BusiKey;

    m_logout->CnButton2->click();
    QCOMPARE(MsgBox::ShownBoxes().size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().first().text, message);
    // The program runs on with the cashier logged in and the window open to try again.
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_closed->count(), 0);
    QVERIFY(!m_form->SkipExitPrompt);
    QVERIFY(m_logout->isVisible());
    QCOMPARE(m_form->SubState, 2);
    QCOMPARE(GetUserInfoAndParam().BusiKey, busiKey);
    QTRY_COMPARE(logouts().size(), 1);

    // A second confirmation reaches the service and ends the program.
    MsgBox::ClearShownBoxes();
    m_logout->CnButton2->setFocus();
    QTest::keyClick(m_logout->CnButton2, Qt::Key_Return);
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_closed->count(), 1);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
}

void TestLogout::cancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button clicked") << "click";
    QTest::newRow("Esc on the confirm button") << "esc CnButton2";
    QTest::newRow("Esc on the cancel button") << "esc CnButton1";
    QTest::newRow("Enter on the cancel button") << "enter CnButton1";
}

void TestLogout::cancel()
{
    QFETCH(QString, how);
    open();
    if (how == QLatin1String("click")) {
        QTest::mouseClick(m_logout->CnButton1, Qt::LeftButton);
    } else {
        auto* button = m_logout->findChild<QPushButton*>(how.section(QLatin1Char(' '), 1));
        button->setFocus();
        const Qt::Key key = how.startsWith(QLatin1String("esc")) ? Qt::Key_Escape : Qt::Key_Return;
        QTest::keyPress(button, key);
        QVERIFY(m_logout->isVisible()); // keys act on their release
        QTest::keyRelease(button, key);
    }
    QVERIFY(!m_logout->isVisible());
    QCOMPARE(m_logout->parentWidget(), nullptr);
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(m_form->isVisible());
    QVERIFY(logouts().isEmpty());

    // The settings keys work again at once.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_3);
    QCOMPARE(GetUserInfoAndParam().PrnNum, 2);
    QCOMPARE(TUserInfoAndParam(iniPath()).PrnNum, 2);

    // An Esc release whose press went elsewhere (the one that closed a message box) does nothing.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_4);
    QCOMPARE(m_form->SubState, 2);
    QTest::keyRelease(m_logout->CnButton2, Qt::Key_Escape);
    QTest::keyRelease(m_logout->CnButton2, Qt::Key_Return);
    QVERIFY(m_logout->isVisible());
    QVERIFY(logouts().isEmpty());
}

QTEST_MAIN(TestLogout)
#include "tst_logout.moc"
