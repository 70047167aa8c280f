// The customer's side following whole payments at the real windows: the counter price display is
// a pseudo-terminal, opened by the terminal as its serial line, and a display that is missing is
// said once while payments go on; the customer's window fills the second of two screens.
#include "CustomerScreen.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "MainForm2.h"
#include "PaymentPanel.h"
#include "PriceDisplay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

class TestCustomerDisplay : public GuiTestBase
{
    Q_OBJECT
private slots:
    void cleanup() override;
    void wholePayment();
    void refusedPayment();
    void missingDisplay();
    void secondScreen();

private:
    // Opens a pseudo-terminal and logs the plain cashier in with the display on its slave.
    void loginWithDisplay();
    // Everything the display received so far.
    QByteArray received();
    // One sale of `keys` paid with `code`, up to its result window.
    void leaveResult();

    int m_master = -1;
    QByteArray m_got;
};

namespace {

QByteArray Clear()
{
    return QByteArray("\x1b@");
}

QByteArray Lit(char lamp, const char* number)
{
    return QByteArray("\x1bs") + lamp + QByteArray("\x1bQA") + number + '\r';
}

} // namespace

void TestCustomerDisplay::cleanup()
{
    GuiTestBase::cleanup();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    m_got.clear();
}

void TestCustomerDisplay::loginWithDisplay()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(m_master >= 0);
    QVERIFY(::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0);
    const QString spec = QStringLiteral("serial:%1?baud=2400").arg(QString::fromLocal8Bit(::ptsname(m_master)));
    login(SandboxProcess::plainCashierId(), {{QStringLiteral("Set/CustomerDisplay"), spec}},
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    QVERIFY(m_form->CustomerDisplay());
}

QByteArray TestCustomerDisplay::received()
{
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        m_got.append(buf, n);
    }
    return m_got;
}

void TestCustomerDisplay::leaveResult()
{
    QPushButton* button = m_result->PT1->isVisible() ? m_result->CnButton2 : m_result->CnButton1;
    QTRY_VERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Return);
    QTRY_COMPARE(m_form->SubState, 0);
}

// Clear at rest, the amount under 总计 while the code is awaited, under 收款 once paid, and clear
// again when the cashier leaves the result: each in its turn, and nothing else.
void TestCustomerDisplay::wholePayment()
{
    loginWithDisplay();
    QByteArray expected = Clear();
    QTRY_COMPARE_WITH_TIMEOUT(received().toHex(' '), expected.toHex(' '), 10000);
    typeAmount(QStringLiteral("1234"));
    QCOMPARE(received().toHex(' '), expected.toHex(' ')); // typing shows nothing yet
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    expected += Lit('2', "12.34");
    QTRY_COMPARE_WITH_TIMEOUT(received().toHex(' '), expected.toHex(' '), 10000);
    scan(SandboxProcess::alipayCode());
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QVERIFY(m_result->PT1->isVisible());
    expected += Lit('3', "12.34");
    QTRY_COMPARE_WITH_TIMEOUT(received().toHex(' '), expected.toHex(' '), 10000);
    leaveResult();
    expected += Clear();
    QTRY_COMPARE_WITH_TIMEOUT(received().toHex(' '), expected.toHex(' '), 10000);
}

// A refused payment leaves the amount under 总计 (it is still owed) until the result is left.
void TestCustomerDisplay::refusedPayment()
{
    loginWithDisplay();
    sell(QStringLiteral("500"), SandboxProcess::refusedCode());
    QVERIFY(m_result->PT2->isVisible());
    QByteArray expected = Clear() + Lit('2', "5.00");
    QTRY_COMPARE_WITH_TIMEOUT(received().toHex(' '), expected.toHex(' '), 10000);
    leaveResult();
    expected += Clear();
    QTRY_COMPARE_WITH_TIMEOUT(received().toHex(' '), expected.toHex(' '), 10000);
}

// A display that is not there: the cashier reads which and why, once, and pays as ever.
void TestCustomerDisplay::missingDisplay()
{
    const QString path = m_dir.filePath(QStringLiteral("no-display"));
    login(SandboxProcess::plainCashierId(), {{QStringLiteral("Set/CustomerDisplay"), QStringLiteral("serial:") + path}},
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    QVERIFY(m_form->CustomerDisplay());
    const QString said = QStringLiteral("顾客显示屏 %1 无法打开：设备不存在或未连接").arg(path);
    QTRY_COMPARE_WITH_TIMEOUT(m_pay->CnAALabel3->text(), said, 10000);
    QSignalSpy again(m_form->CustomerDisplay(), &PriceDisplay::failed);
    sell(QStringLiteral("7"), SandboxProcess::alipayCode());
    QVERIFY(m_result->PT1->isVisible());
    leaveResult();
    sell(QStringLiteral("8"), SandboxProcess::alipayCode());
    leaveResult();
    QCOMPARE(again.count(), 0);
}

// The customer's window: on the other screen, frameless and full, following a paid sale, keeping
// its outcome for a while after the cashier left it, and giving way to the next sale at once;
// the cashier's window keeps the keys throughout.
void TestCustomerDisplay::secondScreen()
{
    QCOMPARE(QGuiApplication::screens().size(), 2);
    login(SandboxProcess::plainCashierId(),
          {{QStringLiteral("Set/CustomerScreen"), QStringLiteral("1")},
           {QStringLiteral("Set/PrintTitleName"), QStringLiteral("Corner Shop")}},
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    CustomerScreen* s = m_form->CustomerWindow();
    QVERIFY(s);
    QTRY_VERIFY(s->isVisible());
    QVERIFY(s->screen() != m_form->screen());
    QCOMPARE(s->screen(), QGuiApplication::screens().at(1));
    QVERIFY(s->isFullScreen());
    QVERIFY(s->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(s->CustomerTitle->text(), QStringLiteral("Corner Shop"));
    QCOMPARE(s->CustomerMain->text(), QStringLiteral("欢迎光临"));

    typeAmount(QStringLiteral("1234"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QCOMPARE(s->CustomerMain->text(), QStringLiteral("¥12.34"));
    QCOMPARE(s->CustomerLine->text(), QStringLiteral("请出示付款码"));
    QTRY_VERIFY(m_pay->Edit4->hasFocus());
    scan(SandboxProcess::alipayCode());
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QElapsedTimer shown;
    shown.start();
    QCOMPARE(s->CustomerMain->text(), QStringLiteral("支付成功"));
    QCOMPARE(s->CustomerLine->text(), QStringLiteral("¥12.34"));
    QVERIFY(s->CustomerPicture->isVisible());
    leaveResult();
    // The customer still reads it (unless a very slow machine took its whole time to get here).
    if (shown.elapsed() < CustomerScreen::OutcomeMs - 1000)
        QCOMPARE(s->CustomerMain->text(), QStringLiteral("支付成功"));
    QTRY_COMPARE_WITH_TIMEOUT(s->CustomerMain->text(), QStringLiteral("欢迎光临"), CustomerScreen::OutcomeMs + 10000);
    QVERIFY(!s->CustomerPicture->isVisible());

    sell(QStringLiteral("500"), SandboxProcess::refusedCode());
    QCOMPARE(s->CustomerMain->text(), QStringLiteral("支付失败"));
    leaveResult();
    typeAmount(QStringLiteral("600"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QCOMPARE(s->CustomerMain->text(), QStringLiteral("¥6.00")); // the next sale at once
    QVERIFY(m_form->isActiveWindow());
    QVERIFY(!s->isActiveWindow());
}

// Two screens side by side, the cashier's and the customer's, for every test here: the other
// tests do not mind the second one.
int main(int argc, char** argv)
{
    const QString config = QDir::temp().filePath(QStringLiteral("gui_customerdisplay-%1.json").arg(getpid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "cashier", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "customer", "x": 1280, "y": 0, "width": 800, "height": 480, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    file.close();
    // Under an X display that already has two monitors (see two-screens.sh) the tests run on it;
    // otherwise on the offscreen platform with the two screens above.
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    int rc = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestCustomerDisplay test;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&test, argc, argv);
    }
    QFile::remove(config);
    return rc;
}
#include "tst_customerdisplay.moc"
