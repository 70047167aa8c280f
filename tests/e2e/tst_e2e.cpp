// The real terminal program under a virtual X server, against a sandbox, driven only through
// the keyboard as a cashier and a scanner would: Enter on the remembered logon, an amount, Enter,
// the channel key, a payment code at scanner speed, Enter. The sandbox must then hold the paid
// trade, and the result window must take Enter and hand back to amount entry for the next sale.

#include "CiSkip.h"
#include "OrderJournal.h"
#include "SandboxProcess.h"
#include "UserInfo.h"
#include "WavFile.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// 支付宝 codes outside the sandbox's pending and refused ranges: paid at once.
const QString FirstCode = SandboxProcess::alipayCode();
const QString SecondCode = QStringLiteral("280000000000000002");

const QStringList RequiredTools = {QStringLiteral("Xvfb"), QStringLiteral("xdotool")};

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void paymentByKeyboardAndScanner();
    void calendarOfTheList();
    void scannerInEveryMode();
    void recoveryAfterAbruptEnd_data();
    void recoveryAfterAbruptEnd();
    void recoveryOfSlowRefund();

private:
    // Ends a terminal still running and starts a new one (the copy in the test's folder) on the
    // test's display.
    bool startScanpay();
    // startScanpay, then the login with the remembered password; the main window, or empty text
    // when it did not come up.
    QString startLoggedIn();
    // The number of orders the sandbox has received.
    int orderCount();
    // Waits until the terminal's own order journal holds the order as paid: the terminal has its
    // outcome and shows the result.
    bool waitPaidInJournal(const QString& outTradeNo, int timeoutMs);
    QString waitWindow(const QString& titlePattern, int timeoutMs);
    QStringList visibleWindows();
    QString waitNewWindow(const QStringList& before, int timeoutMs);
    QRect windowGeometry(const QString& window);
    QJsonObject waitOrder(int index, int timeoutMs);
    void screenshot(const QString& name, const QString& window = QString());

    SandboxProcess m_sandbox;
    QTemporaryDir m_dir;
    XSession m_x;
    QProcess m_terminal;
    std::unique_ptr<TradeChecker> m_trades;
    bool m_failed = false;
};

void TestEndToEnd::initTestCase()
{
    const QString program = QStringLiteral(SCANPAY_BIN_DIR "/scanpay");
    QVERIFY2(QFile::exists(program), "build/bin/scanpay is missing: build the target scanpay first");
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));

    // The terminal reads config.ini beside its executable, so it runs from a copy in its own
    // folder: the developer's build/bin/config.ini is left alone.
    const QString terminal = m_dir.filePath(QStringLiteral("scanpay"));
    QVERIFY(QFile::copy(program, terminal));
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString ini = m_dir.filePath(QStringLiteral("config.ini"));
    m_sandbox.writeConfig(ini);
    {
        // Remember the cashier exactly as a ticked "记住密码" login does.
        TUserInfoAndParam& settings = ResetUserInfoAndParam(ini);
        settings.SetUserID(m_sandbox.demoCashierId());
        settings.SetKeepPwd(QStringLiteral("1"));
        settings.SetPassword(m_sandbox.demoPassword());
    }

    QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
    m_trades = std::make_unique<TradeChecker>(m_sandbox, m_dir.filePath(QStringLiteral("checker/config.ini")));
}

void TestEndToEnd::cleanup()
{
    m_failed = m_failed || QTest::currentTestFailed();
}

void TestEndToEnd::cleanupTestCase()
{
    // A failed run (or SCANPAY_E2E_KEEP=1) keeps the folder with the screenshots and trade log.
    if (m_failed || qEnvironmentVariableIsSet("SCANPAY_E2E_KEEP")) {
        m_dir.setAutoRemove(false);
        std::printf("end-to-end files kept in %s\n", qPrintable(m_dir.path()));
    }
    if (m_terminal.state() != QProcess::NotRunning) {
        m_terminal.kill();
        m_terminal.waitForFinished(5000);
    }
    m_x.stop();
    m_sandbox.stop();
}

bool TestEndToEnd::startScanpay()
{
    if (m_terminal.state() != QProcess::NotRunning) {
        m_terminal.terminate();
        m_terminal.waitForFinished(10000);
    }
    QProcessEnvironment env = m_x.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The voice speaks into a file, where the test hears it, instead of the machine's sound.
    env.insert(QStringLiteral("SCANPAY_VOICE_WAV"), m_dir.filePath(QStringLiteral("voice.wav")));
    m_terminal.setProcessEnvironment(env);
    m_terminal.setWorkingDirectory(m_dir.path());
    m_terminal.setProcessChannelMode(QProcess::ForwardedChannels);
    m_terminal.start(m_dir.filePath(QStringLiteral("scanpay")), {});
    return m_terminal.waitForStarted(5000);
}

QString TestEndToEnd::startLoggedIn()
{
    if (!startScanpay())
        return QString();
    const QString logon = waitWindow(QStringLiteral("^扫码支付终端"), 20000);
    if (logon.isEmpty())
        return QString();
    m_x.typeAsCashier(logon, {QStringLiteral("key:Return")});
    return waitWindow(QStringLiteral("^扫码支付v"), 20000);
}

int TestEndToEnd::orderCount()
{
    return int(m_sandbox.journal(QStringLiteral("/gateway/pay/order")).size());
}

bool TestEndToEnd::waitPaidInJournal(const QString& outTradeNo, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        OrderJournal journal;
        if (journal.open(m_dir.filePath(QStringLiteral("orders.db")))
            && journal.entry(outTradeNo).State == QLatin1String(OrderJournal::StatePaid))
            return true;
        QThread::msleep(200);
    }
    return false;
}

QString TestEndToEnd::waitWindow(const QString& titlePattern, int timeoutMs)
{
    return m_x.waitWindow(m_terminal, titlePattern, timeoutMs);
}

// Every visible window of the terminal: its main window and dialogs, and also its message boxes
// and popups, whose titles xdotool cannot always match by name.
QStringList TestEndToEnd::visibleWindows()
{
    const QString found = m_x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--classname"), QStringLiteral("scanpay")});
    return found.isEmpty() ? QStringList() : found.split(QLatin1Char('\n'));
}

// A visible window of the terminal that was not among `before` (a message box or a popup).
QString TestEndToEnd::waitNewWindow(const QStringList& before, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const QString& window : visibleWindows()) {
            if (!before.contains(window))
                return window;
        }
        QThread::msleep(100);
    }
    return QString();
}

QRect TestEndToEnd::windowGeometry(const QString& window)
{
    QRect r;
    const QString shell = m_x.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (line.startsWith(QLatin1String("X=")))
            r.moveLeft(value);
        else if (line.startsWith(QLatin1String("Y=")))
            r.moveTop(value);
        else if (line.startsWith(QLatin1String("WIDTH=")))
            r.setWidth(value);
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            r.setHeight(value);
    }
    return r;
}

// The body of the index-th order the sandbox received, waiting for it to arrive.
QJsonObject TestEndToEnd::waitOrder(int index, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        int seen = 0;
        for (const SandboxProcess::JournalEntry& request : m_sandbox.journal(QStringLiteral("/gateway/pay/order"))) {
            if (seen++ == index)
                return QJsonDocument::fromJson(request.body).object();
        }
        QThread::msleep(200);
    }
    return QJsonObject();
}

void TestEndToEnd::screenshot(const QString& name, const QString& window)
{
    m_x.screenshot(m_dir.filePath(name + QStringLiteral(".png")), window);
}

void TestEndToEnd::paymentByKeyboardAndScanner()
{
    const QString voice = m_dir.filePath(QStringLiteral("voice.wav"));
    QFile::remove(voice);
    QVERIFY2(startScanpay(), qPrintable(m_terminal.errorString()));
    const int ordersBefore = orderCount();

    // The splash comes first, then the logon with the remembered password: Enter logs in.
    const QString logon = waitWindow(QStringLiteral("^扫码支付终端"), 20000);
    QVERIFY2(!logon.isEmpty(), "the logon window did not appear");
    screenshot(QStringLiteral("logon"), logon);

    // "x" asks whether to quit, in a box over the middle of the logon window even though no
    // window manager places it; Esc answers No and the logon stays.
    const QStringList before = visibleWindows();
    m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), logon, QStringLiteral("368"),
                 QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")});
    const QString question = waitNewWindow(before, 10000);
    QVERIFY2(!question.isEmpty(), "the exit question did not appear");
    QThread::msleep(300);
    screenshot(QStringLiteral("exit-question"));
    const QPoint offCentre = windowGeometry(question).center() - windowGeometry(logon).center();
    QVERIFY2(offCentre.manhattanLength() <= 4,
             qPrintable(QStringLiteral("the exit question stands %1,%2 px off the logon window's centre")
                            .arg(offCentre.x())
                            .arg(offCentre.y())));
    m_x.typeAsCashier(question, {QStringLiteral("key:Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows().contains(question), 5000);
    QVERIFY(visibleWindows().contains(logon));

    m_x.typeAsCashier(logon, {QStringLiteral("key:Return")});
    const QString main = waitWindow(QStringLiteral("^扫码支付v"), 20000);
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the login");
    QThread::msleep(500);
    screenshot(QStringLiteral("main"), main);

    // 12.34 yuan, confirm, 支付宝&微信 (the demo merchant offers instalments), scan, Enter.
    m_x.typeAsCashier(main,
                      {QStringLiteral("type:1234"), QStringLiteral("key:Return"), QStringLiteral("key:2"),
                       QStringLiteral("scan:") + FirstCode, QStringLiteral("key:Return")});
    const QJsonObject first = waitOrder(ordersBefore, 20000);
    QVERIFY2(!first.isEmpty(), "no order reached the sandbox");
    QCOMPARE(first.value(QStringLiteral("total_fee")).toString(), QStringLiteral("1234"));
    QCOMPARE(first.value(QStringLiteral("auth_code")).toString(), FirstCode);
    QCOMPARE(first.value(QStringLiteral("channel_type")).toString(), QStringLiteral("0"));
    const QString firstNo = first.value(QStringLiteral("out_trade_no")).toString();
    QTRY_COMPARE_WITH_TIMEOUT(m_trades->state(firstNo), QStringLiteral("1"), 10000);
    // Once the terminal shows the result, one order went out for the sale, not two.
    QVERIFY2(waitPaidInJournal(firstNo, 20000), "the terminal did not record the sale as paid");
    QCOMPARE(orderCount(), ordersBefore + 1);
    // The result was said aloud ("收款成功，十二点三四元"), into the voice's file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(voice), 10000);
    const TWavFile spoken = TWavFile::Read(voice);
    QVERIFY2(spoken.SpeechProblem().isEmpty(), qPrintable(spoken.SpeechProblem()));
    QThread::msleep(800);
    screenshot(QStringLiteral("result"), main);

    // Enter leaves the result window; the next sale starts from amount entry at once.
    m_x.typeAsCashier(main,
                      {QStringLiteral("key:Return"), QStringLiteral("type:5"), QStringLiteral("key:Return"),
                       QStringLiteral("key:2"), QStringLiteral("scan:") + SecondCode, QStringLiteral("key:Return")});
    const QJsonObject second = waitOrder(ordersBefore + 1, 20000);
    QVERIFY2(!second.isEmpty(), "the result window did not hand back to amount entry on Enter");
    QCOMPARE(second.value(QStringLiteral("total_fee")).toString(), QStringLiteral("5"));
    QCOMPARE(second.value(QStringLiteral("auth_code")).toString(), SecondCode);
    const QString secondNo = second.value(QStringLiteral("out_trade_no")).toString();
    QTRY_COMPARE_WITH_TIMEOUT(m_trades->state(secondNo), QStringLiteral("1"), 10000);
    QVERIFY2(waitPaidInJournal(secondNo, 20000), "the terminal did not record the second sale as paid");
    QCOMPARE(orderCount(), ordersBefore + 2);
    QVERIFY(m_terminal.state() == QProcess::Running);

    // bench/scanpay_memory asks for more sales (SCANPAY_E2E_PAYMENTS in all) and reads the
    // terminal's peak resident memory afterwards; the ordinary test run stops at two.
    const int payments = qEnvironmentVariableIntValue("SCANPAY_E2E_PAYMENTS");
    for (int i = 2; i < payments; ++i) {
        m_x.typeAsCashier(main,
                          {QStringLiteral("key:Return"), QStringLiteral("type:7"), QStringLiteral("key:Return"),
                           QStringLiteral("key:2"), QStringLiteral("scan:") + SecondCode,
                           QStringLiteral("key:Return")});
        const QJsonObject order = waitOrder(ordersBefore + i, 20000);
        QVERIFY2(!order.isEmpty(), qPrintable(QStringLiteral("sale %1 did not reach the sandbox").arg(i + 1)));
        // The next Enter is the cashier's answer to this sale's result, so it waits for the result
        // as a cashier does: on a busy machine the reply may come well after the order arrived.
        QVERIFY2(waitPaidInJournal(order.value(QStringLiteral("out_trade_no")).toString(), 20000),
                 qPrintable(QStringLiteral("the terminal did not record sale %1 as paid").arg(i + 1)));
        QThread::msleep(300);
    }
    if (payments > 0) {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_terminal.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:") || line.startsWith("VmRSS:"))
                std::printf("scanpay after %d sales: %s\n", std::max(payments, 2), line.simplified().constData());
        }
    }
}

// The list's date calendar drops down whole and inside the screen, also when the cashier has
// dragged the window to the bottom edge, where it opens above the field.
void TestEndToEnd::calendarOfTheList()
{
    const QString main = startLoggedIn();
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the login");
    m_x.typeAsCashier(main, {QStringLiteral("key:F2")});
    const QRect screen(0, 0, 1024, 768);
    for (const int top : {-1, screen.height() - 100}) {
        if (top >= 0)
            m_x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), main, QStringLiteral("186"),
                         QString::number(top)});
        const QRect window = windowGeometry(main);
        const QStringList before = visibleWindows();
        // The drop-down button of the from-date field.
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("210"),
                     QStringLiteral("46"), QStringLiteral("click"), QStringLiteral("1")});
        const QString popup = waitNewWindow(before, 10000);
        QVERIFY2(!popup.isEmpty(), "the calendar did not drop down");
        QThread::msleep(300);
        screenshot(top < 0 ? QStringLiteral("calendar") : QStringLiteral("calendar-at-bottom"));
        const QRect calendar = windowGeometry(popup);
        QVERIFY2(screen.contains(calendar),
                 qPrintable(QStringLiteral("the calendar at %1,%2 %3x%4 leaves the screen")
                                .arg(calendar.x())
                                .arg(calendar.y())
                                .arg(calendar.width())
                                .arg(calendar.height())));
        // Below the field, or above it where below would leave the screen.
        const int field = window.top() + 34; // the top of the 24 px high date field
        QVERIFY(calendar.top() >= field + 20 || calendar.bottom() < field);
        m_x.typeAsCashier(popup, {QStringLiteral("key:Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows().contains(popup), 5000);
    }
}

void TestEndToEnd::recoveryAfterAbruptEnd_data()
{
    QTest::addColumn<bool>("kill");
    QTest::newRow("SIGKILL while the order is held") << true;
    QTest::newRow("SIGTERM while the order is held") << false;
}

// The terminal ends while the gateway holds its order; the gateway then takes the order and the
// customer pays. At the next login the terminal asks about that order by itself, marks it paid in
// its journal and names it in a message box. A SIGTERM (a till shut down) ends it at once and
// cleanly, with the same recovery after.
void TestEndToEnd::recoveryAfterAbruptEnd()
{
    QFETCH(bool, kill);
    const QString journalPath = m_dir.filePath(QStringLiteral("orders.db"));
    QString main = startLoggedIn();
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the login");
    QThread::msleep(500);
    const int ordersBefore = int(m_sandbox.journal(QStringLiteral("/gateway/pay/order")).size());
    SandboxProcess::Fault hold;
    hold.delayMs = 2500;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, hold));
    m_x.typeAsCashier(main,
                      {QStringLiteral("type:250"), QStringLiteral("key:Return"), QStringLiteral("key:2"),
                       QStringLiteral("scan:") + FirstCode, QStringLiteral("key:Return")});
    const QJsonObject held = waitOrder(ordersBefore, 20000);
    QVERIFY2(!held.isEmpty(), "no order reached the sandbox");
    const QString outTradeNo = held.value(QStringLiteral("out_trade_no")).toString();

    QElapsedTimer ending;
    ending.start();
    if (kill) {
        m_terminal.kill();
        QVERIFY(m_terminal.waitForFinished(5000));
    } else {
        m_terminal.terminate();
        QVERIFY2(m_terminal.waitForFinished(5000), "the terminal did not end on SIGTERM");
        QCOMPARE(m_terminal.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_terminal.exitCode(), 0);
        QVERIFY2(ending.elapsed() < 2000, qPrintable(QStringLiteral("SIGTERM took %1 ms").arg(ending.elapsed())));
    }
    {
        // The order was journalled before it left; its outcome never came.
        OrderJournal journal;
        QVERIFY(journal.open(journalPath));
        QCOMPARE(journal.entry(outTradeNo).State, QStringLiteral("sent"));
    }
    // The gateway takes the held order once its delay is over: the customer has paid.
    QTRY_COMPARE_WITH_TIMEOUT(m_trades->state(outTradeNo), QStringLiteral("1"), 10000);
    QVERIFY(m_sandbox.clearJournal());

    main = startLoggedIn();
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the second login");
    const QString box = waitNewWindow({main}, 15000);
    QVERIFY2(!box.isEmpty(), "no recovery message appeared");
    QThread::msleep(300);
    screenshot(kill ? QStringLiteral("recovery-after-kill") : QStringLiteral("recovery-after-term"));
    // The order was asked about by its own number, and the journal holds its outcome.
    bool asked = false;
    for (const SandboxProcess::JournalEntry& request : m_sandbox.journal(QStringLiteral("/gateway/pay/query")))
        asked = asked
            || QJsonDocument::fromJson(request.body).object().value(QStringLiteral("out_trade_no")).toString()
                == outTradeNo;
    QVERIFY2(asked, "the open order was not queried by its out_trade_no");
    {
        // Known, and final once the cashier has seen the box.
        OrderJournal journal;
        QVERIFY(journal.open(journalPath));
        const JournalEntry row = journal.entry(outTradeNo);
        QCOMPARE(row.State, QStringLiteral("settled"));
        QCOMPARE(row.Outcome, QStringLiteral("paid"));
    }
    m_x.typeAsCashier(box, {QStringLiteral("key:Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows().contains(box), 5000);
    {
        OrderJournal journal;
        QVERIFY(journal.open(journalPath));
        QTRY_COMPARE_WITH_TIMEOUT(journal.entry(outTradeNo).State, QStringLiteral("paid"), 5000);
    }
}

// A refund the gateway holds 25 s before it applies it; the till is killed 4 s after sending.
// The next login finds the trade still paid, which within the grace says nothing: the refund is
// asked about again, never called failed, and once the gateway has applied it the terminal says
// 退款成功.
void TestEndToEnd::recoveryOfSlowRefund()
{
    const QString journalPath = m_dir.filePath(QStringLiteral("orders.db"));
    const QString paidOutTradeNo = QStringLiteral("2026121309000077") + m_sandbox.demoMerchantId().right(5);
    const QString tradeNo = m_sandbox.payOrder(paidOutTradeNo, QStringLiteral("1500"), SecondCode);
    QVERIFY(!tradeNo.isEmpty());
    QString main = startLoggedIn();
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the login");
    QThread::msleep(500);
    SandboxProcess::Fault hold;
    hold.delayMs = 25000;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/refund"), 1, hold));
    QVERIFY(m_sandbox.clearJournal());

    // 退款 (F4), the trade's number, its detail, 申请退款, a supervisor's account and password.
    m_x.typeAsCashier(main,
                      {QStringLiteral("key:F4"), QStringLiteral("type:") + tradeNo, QStringLiteral("key:Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox.journal(QStringLiteral("/gateway/pay/query")).isEmpty(), 10000);
    QThread::msleep(1500);
    m_x.typeAsCashier(main, {QStringLiteral("key:Return")});
    QThread::msleep(800);
    m_x.typeAsCashier(main,
                      {QStringLiteral("key:shift+Tab"), QStringLiteral("key:ctrl+a"),
                       QStringLiteral("type:") + m_sandbox.supervisorId(), QStringLiteral("key:Tab"),
                       QStringLiteral("type:") + m_sandbox.supervisorPassword(), QStringLiteral("key:Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox.journal(QStringLiteral("/gateway/pay/refund")).isEmpty(), 10000);
    const QJsonObject sent
        = QJsonDocument::fromJson(m_sandbox.journal(QStringLiteral("/gateway/pay/refund")).first().body).object();
    const QString outRefundNo = sent.value(QStringLiteral("out_refund_no")).toString();
    QVERIFY(!outRefundNo.isEmpty());
    screenshot(QStringLiteral("slow-refund-waiting"), main);
    QThread::msleep(4000);
    m_terminal.kill();
    QVERIFY(m_terminal.waitForFinished(5000));
    {
        OrderJournal journal;
        QVERIFY(journal.open(journalPath));
        QCOMPARE(journal.entry(outRefundNo).State, QStringLiteral("sent"));
    }

    main = startLoggedIn();
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the second login");
    // The recovery asks until PayQueryTimeout; the gateway applies the refund meanwhile.
    const QString box = waitNewWindow({main}, 60000);
    QVERIFY2(!box.isEmpty(), "no recovery message appeared");
    QThread::msleep(300);
    screenshot(QStringLiteral("slow-refund-recovered"));
    {
        OrderJournal journal;
        QVERIFY(journal.open(journalPath));
        const JournalEntry row = journal.entry(outRefundNo);
        QVERIFY2(row.Outcome != QLatin1String("failed") && row.State != QLatin1String("failed"),
                 qPrintable(row.State + u' ' + row.Report));
        QCOMPARE(row.Outcome, QStringLiteral("refunded"));
        QVERIFY2(row.Report.endsWith(QStringLiteral("退款成功")), qPrintable(row.Report));
    }
    m_x.typeAsCashier(box, {QStringLiteral("key:Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows().contains(box), 5000);
}

// A scanner typing at full speed and at 8 ms a character, ending with Enter, where the cashier
// happens to be: at the idle amount field it becomes no amount; after the amount the code pays
// whole; in the settings nothing changes and the
// program runs on; in the refund entry the code is looked up whole.
void TestEndToEnd::scannerInEveryMode()
{
    const QString main = startLoggedIn();
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the login");
    const auto scanAt = [&](const QString& code, int delayMs) {
        m_x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
        m_x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), code + u'\n'});
    };
    const auto carrying = [&](const QString& code) {
        int n = 0;
        for (const SandboxProcess::JournalEntry& request : m_sandbox.journal())
            n += request.body.contains(code.toUtf8()) ? 1 : 0;
        return n;
    };
    // Mode 1: the amount, Enter, and the scan while the channel panel is shown.
    int orders = orderCount();
    const QStringList payCodes = {QStringLiteral("280000000000000011"), QStringLiteral("280000000000000012")};
    for (int i = 0; i < 2; ++i) {
        // First a scan into the idle amount field: it becomes no amount, its Enter confirms nothing.
        scanAt(QStringLiteral("280000000000000010"), i == 0 ? 0 : 8);
        QThread::msleep(300);
        if (i == 0)
            screenshot(QStringLiteral("scan-idle-amount"), main);
        m_x.typeAsCashier(main, {QStringLiteral("type:3"), QStringLiteral("key:Return")});
        scanAt(payCodes.at(i), i == 0 ? 0 : 8);
        const QJsonObject order = waitOrder(orders++, 20000);
        QVERIFY2(!order.isEmpty(), "the scan after the amount sent no order");
        QCOMPARE(order.value(QStringLiteral("auth_code")).toString(), payCodes.at(i));
        QCOMPARE(order.value(QStringLiteral("total_fee")).toString(), QStringLiteral("3"));
        const QString outTradeNo = order.value(QStringLiteral("out_trade_no")).toString();
        QTRY_COMPARE_WITH_TIMEOUT(m_trades->state(outTradeNo), QStringLiteral("1"), 10000);
        // The result shown, the idle scan and the paying one made this one order and no other.
        QVERIFY2(waitPaidInJournal(outTradeNo, 20000), "the terminal did not record the sale as paid");
        QCOMPARE(orderCount(), orders);
        QThread::msleep(500);
        if (i == 0)
            screenshot(QStringLiteral("scan-paid"), main);
        m_x.typeAsCashier(main, {QStringLiteral("key:Return")});
    }

    // Mode 5: the scan's digits are no menu keys and its Enter confirms no logout.
    m_x.typeAsCashier(main, {QStringLiteral("key:F5")});
    QFile ini(m_dir.filePath(QStringLiteral("config.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    for (const int delay : {0, 8}) {
        scanAt(QStringLiteral("423423423423"), delay);
        QThread::msleep(400);
        if (delay == 0)
            screenshot(QStringLiteral("scan-settings"), main);
    }
    QThread::msleep(600);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), before);
    QVERIFY(m_terminal.state() == QProcess::Running);
    QVERIFY(visibleWindows().contains(main));

    // Mode 4: the code is looked up whole, wherever the focus was.
    m_x.typeAsCashier(main, {QStringLiteral("key:F4")});
    const QStringList refundCodes
        = {QStringLiteral("4200000001202612130011"), QStringLiteral("4200000001202612130012")};
    for (int i = 0; i < 2; ++i) {
        scanAt(refundCodes.at(i), i == 0 ? 0 : 8);
        if (i == 0) {
            QThread::msleep(300);
            screenshot(QStringLiteral("scan-refund"), main);
        }
        QTRY_COMPARE_WITH_TIMEOUT(carrying(refundCodes.at(i)), 1, 10000);
        QThread::msleep(i == 0 ? 1500 : 300); // the lookup's answer re-arms the field
    }
    QVERIFY(m_terminal.state() == QProcess::Running);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList missing;
    for (const QString& tool : RequiredTools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    if (!missing.isEmpty())
        return CiSkip::WholeTestSkipped(
            QStringLiteral("the end-to-end test needs %1 (packages xvfb, xdotool; scripts/setup installs them)")
                .arg(missing.join(QStringLiteral(" and "))));
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e.moc"
