// The customer's side following whole payments at the real windows: the counter price display is
// a pseudo-terminal, opened by the terminal as its serial line, and a display that is missing is
// said once while payments go on; the customer's window fills the second of two screens, tells
// each outcome and a refund, never takes the cashier's keys, and follows a monitor that is
// unplugged and plugged in again (on a real X server, where monitors can go).
#include "Clock.h"
#include "CustomerScreen.h"
#include "CustomerSide.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "OrderJournal.h"
#include "PaymentPanel.h"
#include "PriceDisplay.h"
#include "UserInfo.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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
    void clearedBeforeLogin();
    void missingDisplay();
    void secondScreen();
    void outcomeWords_data();
    void outcomeWords();
    void refundTold();
    void keysStayWithCashier();
    void keysBackAfterBox_data();
    void keysBackAfterBox();
    void monitorUnplugged();
    void cashierTakesTheScreen();

private:
    // Opens a pseudo-terminal and logs the plain cashier in with the display on its slave, up to
    // the main window's show unless `show` is false.
    void loginWithDisplay(bool show = true);
    // Logs `userId` in with the customer's window on, and `extra`, up to the main window's show.
    CustomerScreen* loginWithScreen(const QString& userId, const Settings& extra = {});
    // The end of a login as the cashier has it: the logon window has the keys, hides itself and
    // shows the main window; no test activates anything.
    void finishLogin();
    // Everything the display received so far.
    QByteArray received();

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

void TestCustomerDisplay::loginWithDisplay(bool show)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(m_master >= 0);
    QVERIFY(::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0);
    const QString spec = QStringLiteral("serial:%1?baud=2400").arg(QString::fromLocal8Bit(::ptsname(m_master)));
    login(SandboxProcess::plainCashierId(), {{QStringLiteral("Set/CustomerDisplay"), spec}},
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    if (!show)
        return;
    showForm();
    QVERIFY(m_form->Customer()->Display());
}

CustomerScreen* TestCustomerDisplay::loginWithScreen(const QString& userId, const Settings& extra)
{
    Settings settings = extra;
    settings.append({QStringLiteral("Set/CustomerScreen"), QStringLiteral("1")});
    login(userId, settings,
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("3")},
           {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
           {QStringLiteral("General/PayQueryTimeout"), QStringLiteral("3")}});
    if (QTest::currentTestFailed())
        return nullptr;
    showForm();
    return m_form->Customer()->Window();
}

void TestCustomerDisplay::finishLogin()
{
    m_logon->show();
    m_logon->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_logon));
    m_logon->Timer2Timer();
    QVERIFY(m_form->isVisible());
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

// A till switched off in the middle of a sale left that sale's amount on the display: it is
// cleared as the program starts, before anyone logs in.
void TestCustomerDisplay::clearedBeforeLogin()
{
    loginWithDisplay(false);
    QVERIFY(!m_form->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(received().toHex(' '), Clear().toHex(' '), 10000);
    showForm();
    QCOMPARE(received().toHex(' '), Clear().toHex(' ')); // the login sends nothing more
}

// A display that is not there: the cashier reads which and why, once, and pays as ever.
void TestCustomerDisplay::missingDisplay()
{
    const QString path = m_dir.filePath(QStringLiteral("no-display"));
    login(SandboxProcess::plainCashierId(), {{QStringLiteral("Set/CustomerDisplay"), QStringLiteral("serial:") + path}},
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    QVERIFY(m_form->Customer()->Display());
    const QString said = QStringLiteral("顾客显示屏 %1 无法打开：设备不存在或未连接").arg(path);
    QTRY_COMPARE_WITH_TIMEOUT(m_pay->CnAALabel3->text(), said, 10000);
    QSignalSpy again(m_form->Customer()->Display(), &PriceDisplay::failed);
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
    CustomerScreen* s = m_form->Customer()->Window();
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
    QCOMPARE(s->CustomerMain->text(), CustomerScreen::FailedText);
    leaveResult();
    typeAmount(QStringLiteral("600"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QCOMPARE(s->CustomerMain->text(), QStringLiteral("¥6.00")); // the next sale at once
    QVERIFY(m_form->isActiveWindow());
    QVERIFY(!s->isActiveWindow());
}

void TestCustomerDisplay::outcomeWords_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("amount");
    QTest::newRow("refused: pay again") << QStringLiteral("500") << SandboxProcess::refusedCode()
                                        << QStringLiteral("支付失败，请重新付款") << QStringLiteral("¥5.00");
    QTest::newRow("not known: wait") << QStringLiteral("250") << SandboxProcess::neverPaidCode()
                                     << QStringLiteral("正在确认，请稍候") << QStringLiteral("¥2.50");
}

// A sale that did not go through tells the customer what to do, over the amount still owed.
void TestCustomerDisplay::outcomeWords()
{
    QFETCH(QString, keys);
    QFETCH(QString, code);
    QFETCH(QString, words);
    QFETCH(QString, amount);
    CustomerScreen* s = loginWithScreen(SandboxProcess::plainCashierId());
    QVERIFY(s);
    sell(keys, code);
    QCOMPARE(s->CustomerMain->text(), words);
    QCOMPARE(s->CustomerLine->text(), amount);
    QVERIFY(s->CustomerPicture->isVisible());
    // The whole sentence fits the customer's screen.
    QVERIFY(QFontMetrics(s->CustomerMain->font()).horizontalAdvance(words) <= s->width());
    leaveResult();
}

// A refund made at the till is told on the customer's window, then the window rests again.
void TestCustomerDisplay::refundTold()
{
    CustomerScreen* s = loginWithScreen(SandboxProcess::demoCashierId());
    QVERIFY(s);
    refundAtTill(QStringLiteral("20240301120000002") + m_sandbox.demoMerchantId().right(5), QStringLiteral("4.00"));
    QCOMPARE(s->CustomerMain->text(), QStringLiteral("退款成功 ¥4.00"));
    QVERIFY(s->CustomerPicture->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(s->CustomerMain->text(), QStringLiteral("欢迎光临"), CustomerScreen::OutcomeMs + 10000);
}

// The customer's window never has the keys: not when it opens with the login, not later. The
// cashier types the first amount straight after the login.
void TestCustomerDisplay::keysStayWithCashier()
{
    login(SandboxProcess::plainCashierId(), {{QStringLiteral("Set/CustomerScreen"), QStringLiteral("1")}},
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    finishLogin();
    CustomerScreen* s = m_form->Customer()->Window();
    QVERIFY(s);
    QTRY_VERIFY(s->isVisible());
    QTRY_VERIFY(m_form->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_pay->Edit1));
    QVERIFY(!s->isActiveWindow());
    // Nor does a window manager give it the keys later: it does not take them.
    QVERIFY(s->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    // The first sale's keys land where the focus is.
    for (const char key : {'1', '2', '3', '4'}) {
        m_tick += 60; // a person's pace, as typeAmount types
        Clock::SetFixedMonotonic(m_tick);
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    QTRY_COMPARE(m_pay->Edit1->text(), QStringLiteral("12.34"));
    QVERIFY(!s->isActiveWindow());
}

void TestCustomerDisplay::keysBackAfterBox_data()
{
    QTest::addColumn<bool>("recovery");
    QTest::newRow("what the last run left open") << true;
    QTest::newRow("an update declined") << false;
}

// A box that comes with the login (what the last run left open; an update on offer) has the keys
// while it is up and gives them back to the main window when it goes, with the customer's window
// open all the while.
void TestCustomerDisplay::keysBackAfterBox()
{
    QFETCH(bool, recovery);
    const Settings settings = {{QStringLiteral("Set/CustomerScreen"), QStringLiteral("1")}};
    const Settings defaults = {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
                               {QStringLiteral("General/TimeOut"), QStringLiteral("5")},
                               {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
                               {QStringLiteral("General/PayQueryTimeout"), QStringLiteral("3")}};
    writeSettings(settings, defaults); // the journal lies beside them
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(OrderJournal::DefaultPath() + QLatin1String(suffix));
    if (recovery) {
        // An order the last run sent and never heard of again; the gateway has it paid.
        const QString outTradeNo
            = QStringLiteral("20240301120000003") + m_sandbox.merchantOf(SandboxProcess::plainCashierId()).right(5);
        QVERIFY(!m_sandbox.payOrder(outTradeNo, QStringLiteral("770"), SandboxProcess::alipayCode()).isEmpty());
        JournalEntry e;
        e.Kind = QLatin1String(OrderJournal::KindOrder);
        e.OutNo = outTradeNo;
        e.AmountFen = 770;
        e.Operator = SandboxProcess::plainCashierId();
        e.MaskedCode = OrderJournal::MaskCode(SandboxProcess::alipayCode());
        e.SentAtMs = QDateTime::currentMSecsSinceEpoch() - 60000;
        e.State = QLatin1String(OrderJournal::StateSent);
        OrderJournal journal;
        QString error;
        QVERIFY2(journal.open(OrderJournal::DefaultPath(), &error), qPrintable(error));
        QVERIFY2(journal.recordSent(e, &error), qPrintable(error));
    } else {
        QVERIFY(m_sandbox.setAppVer(QStringLiteral("99.0")));
    }
    login(SandboxProcess::plainCashierId(), settings, defaults);
    QVERIFY(m_sandbox.setAppVer(GetUserInfoAndParam().AppVersion));
    // The box runs its own loop: it is answered from there, as the cashier presses Esc on it (确定
    // for the one, 否 for the other).
    bool boxHadKeys = false;
    QTimer answer;
    answer.setInterval(100);
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isActiveWindow())
            return;
        boxHadKeys = true;
        answer.stop();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    answer.start();
    finishLogin();
    QTRY_VERIFY_WITH_TIMEOUT(boxHadKeys, 20000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(m_form->isVisible());
    QTRY_VERIFY(m_form->isActiveWindow());
    QVERIFY(m_form->Customer()->Window() && !m_form->Customer()->Window()->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_pay->Edit1));
}

// The customer's monitor pulled out: its window goes with it rather than over the cashier's
// screen, the cashier keeps the keys, and once the monitor is back the window is there again,
// showing what the customer should see now.
void TestCustomerDisplay::monitorUnplugged()
{
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        QSKIP("monitors come and go on an X server: gui_customerdisplay_x11 runs this");
    CustomerScreen* s = loginWithScreen(SandboxProcess::plainCashierId());
    QVERIFY(s);
    QTRY_VERIFY(s->isVisible());
    const QString name = s->screen()->name();
    const QRect where = s->screen()->geometry();
    QPointer<CustomerScreen> gone = s;
    QCOMPARE(QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), name}), 0);
    QTRY_COMPARE(QGuiApplication::screens().size(), 1);
    QTRY_VERIFY(!gone || !gone->isVisible());
    QVERIFY(!m_form->Customer()->Window());
    QVERIFY(m_form->isActiveWindow());

    typeAmount(QStringLiteral("880"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    const QString geometry
        = QStringLiteral("%1/210x%2/130+%3+%4").arg(where.width()).arg(where.height()).arg(where.x()).arg(where.y());
    QCOMPARE(QProcess::execute(QStringLiteral("xrandr"),
                               {QStringLiteral("--setmonitor"), name, geometry, QStringLiteral("none")}),
             0);
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    QTRY_VERIFY(m_form->Customer()->Window() && m_form->Customer()->Window()->isVisible());
    s = m_form->Customer()->Window();
    QCOMPARE(s->screen()->name(), name);
    QTRY_COMPARE(s->geometry(), where);
    QCOMPARE(s->CustomerMain->text(), QStringLiteral("¥8.80"));
    QVERIFY(m_form->isActiveWindow());
    QVERIFY(!s->isActiveWindow());
}

// The cashier drags the main window onto the customer's screen: the customer's window makes way
// rather than cover it, to the screen the main window is not on, and goes back when the main
// window does.
void TestCustomerDisplay::cashierTakesTheScreen()
{
    CustomerScreen* s = loginWithScreen(SandboxProcess::plainCashierId());
    QVERIFY(s);
    QTRY_VERIFY(s->isVisible());
    QScreen* customer = s->screen();
    QScreen* cashier = m_form->screen();
    QPointer<CustomerScreen> first = s;
    m_form->move(customer->geometry().topLeft() + QPoint(20, 20));
    QTRY_COMPARE(m_form->screen(), customer);
    QTRY_VERIFY(m_form->Customer()->Window() && m_form->Customer()->Window()->isVisible());
    QCOMPARE(m_form->Customer()->Window()->screen(), cashier);
    QVERIFY(!first || !first->isVisible() || first->screen() != customer);
    m_form->move(cashier->geometry().topLeft() + QPoint(20, 20));
    QTRY_COMPARE(m_form->screen(), cashier);
    QTRY_VERIFY(m_form->Customer()->Window() && m_form->Customer()->Window()->screen() == customer);
    QVERIFY(m_form->Customer()->Window()->isVisible());
    QVERIFY(m_form->isActiveWindow());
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
