// Every request the terminal makes, against every fault a peer or the network can produce,
// through the real windows and a sandbox whose admin port scripts the fault. Each row checks the
// outcome the cashier sees, that it came within the time-out, that nothing stays busy (SubState,
// waiting cursor) and that the trade log only grew.
#include "AuthApi.h"
#include "Clock.h"
#include "ClosedPort.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "ListPanel.h"
#include "LogOutFrm.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "OrderJournal.h"
#include "PaymentPanel.h"
#include "PwdModify.h"
#include "RefundPanel.h"
#include "RefundTrade.h"
#include "SandboxProcess.h"
#include "StatsPanel.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <nlohmann/json.hpp>

using Json = nlohmann::json;

namespace {

enum Fault {
    Refused, // nothing listens on the port
    Stall, // the peer answers long after the time-out
    Redirect, // 302 to another host name of the sandbox (with a body that would otherwise be a good reply)
    NotFound, // 404
    ServerError, // 500 with a JSON body that would otherwise be a good reply
    NotJson, // 200 with an HTML page
    Bom, // 200 with a good reply behind a UTF-8 byte-order mark
    WrongType, // a member holds a string where a number belongs, or the other way round
    MissingMember, // a member the reader needs is absent
    Truncated, // the reply cut in half
    Dropped, // the connection closed without an answer
    Untrusted // the peer's certificate is not one the terminal trusts
};

const char* const FaultNames[] = {"refused connection",  "stall past the time-out",
                                  "302 to another host", "404",
                                  "500 with JSON",       "200 not JSON",
                                  "200 with BOM",        "wrong member type",
                                  "missing member",      "truncated body",
                                  "dropped connection",  "untrusted certificate"};

// What a request's good reply looks like and where to break it.
struct Target
{
    QString path;
    QByteArray goodReply;
    std::string wrongTypeAt; // JSON pointer of a member to give the other type
    std::string missingAt; // JSON pointer of a member to remove
    bool skip = false; // the service does not act on the faulted request
};

QByteArray Altered(const QByteArray& reply, const std::string& pointer, bool remove)
{
    Json j = Json::parse(reply.toStdString());
    const Json::json_pointer p(pointer);
    if (remove) {
        j[p.parent_pointer()].erase(p.back());
    } else {
        Json& v = j[p];
        v = v.is_string() ? Json(12) : Json(v.dump());
    }
    return QByteArray::fromStdString(j.dump());
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList ShownTexts()
{
    QStringList texts;
    for (const MsgBox::Shown& box : MsgBox::ShownBoxes())
        texts << box.text;
    return texts;
}

void AddFaultRows(std::initializer_list<Fault> leaveOut = {})
{
    QTest::addColumn<int>("fault");
    for (int f = Refused; f <= Untrusted; ++f)
        if (std::find(leaveOut.begin(), leaveOut.end(), Fault(f)) == leaveOut.end())
            QTest::newRow(FaultNames[f]) << f;
}

} // namespace

class TestFaultMatrix : public GuiTestBase
{
    Q_OBJECT
protected slots:
    void initTestCase() override;
    void init() override;
    void cleanup() override;

private slots:

    void login_data() { AddFaultRows(); }
    void login();
    // The update check shares the login's host and transport, so refused and untrusted peers
    // are the login's rows.
    void updateCheck_data() { AddFaultRows({Refused, Untrusted}); }
    void updateCheck();
    void logoutAtExit_data() { AddFaultRows(); }
    void logoutAtExit();
    void order_data() { AddFaultRows(); }
    void order();
    void list_data() { AddFaultRows(); }
    void list();
    void statistics_data() { AddFaultRows(); }
    void statistics();
    void refundLookup_data() { AddFaultRows(); }
    void refundLookup();
    void passwordChange_data() { AddFaultRows(); }
    void passwordChange();
    void logoutDialog_data() { AddFaultRows(); }
    void logoutDialog();
    void refundAuthorisation_data() { AddFaultRows(); }
    void refundAuthorisation();
    // The authorisation before the refund uses the same trust store, so an untrusted peer is the
    // authorisation's row.
    void refundRequest_data() { AddFaultRows({Untrusted}); }
    void refundRequest();
    void detailReconcile_data() { AddFaultRows(); }
    void detailReconcile();
    void listDetail_data() { AddFaultRows(); }
    void listDetail();

private:
    // Scripts fault f for the next request to t.path (or points the terminal at a dead or
    // untrusted peer); returns the stall in ms that a Stall row uses.
    void arm(Fault f, const Target& t, int stallMs);
    void loginThroughWindow(QString* shown);
    void startSession();
    void showInDetail(const QString& state);
    TRefundTradeForm* openRefundDialog();
    QString logText() const;

    QString m_ini;
    Target m_login;
    Target m_update;
    Target m_logout;
    Target m_order;
    Target m_list;
    Target m_stats;
    Target m_lookup;
    Target m_reset;
    Target m_auth;
    Target m_refund;
    Target m_reconcile;
};

void TestFaultMatrix::initTestCase()
{
    GuiTestBase::initTestCase();
    m_ini = iniPath();
    QVERIFY(m_sandbox.setAppVer(QStringLiteral("1.50")));

    const QString user = SandboxProcess::plainCashierId();
    const auto login = m_sandbox.post(QStringLiteral("/authapi/login?username=%1&password=%2&imei=&appVer=1.0&teType=1")
                                          .arg(user, m_sandbox.password(user)),
                                      {});
    QCOMPARE(login.status, 200);
    m_login = {QStringLiteral("/authapi/login"), login.body, "/remote/isVaild", "/user"};
    const auto update = m_sandbox.post(QStringLiteral("/authapi/getUpdateInfo?type=11"), {});
    QCOMPARE(update.status, 200);
    m_update = {QStringLiteral("/authapi/getUpdateInfo"), update.body, "/appVer", "/appVer"};
    const auto logout = m_sandbox.post(QStringLiteral("/authapi/logout?username=%1").arg(user), {});
    QCOMPARE(logout.status, 200);
    m_logout = {QStringLiteral("/authapi/logout"), logout.body, "/success", "/success"};
    m_order = {QStringLiteral("/gateway/pay/order"),
               R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS",)"
               R"("return_msg":"OK","channel_type":1,"trade_no":"T1","channel_trade_no":"C1","out_trade_no":"X",)"
               R"("total_fee":250,"begin_time":"20261213101010","end_time":"20261213101011","state":1}})",
               "/data/channel_type", "/data/trade_no"};
    // Two rows each, so a fault in the second shows whether the first was kept.
    m_list = {
        QStringLiteral("/gateway/pay/queryTrades"),
        R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"count":2,"pageNum":1,"pageSize":100,)"
        R"("list":[{"out_trade_no":"A1","trade_no":"T1","begin_time":"20261213101010","end_time":)"
        R"("20261213101011","channel_type":1,"total_fee":1234,"state":1},{"out_trade_no":"A2","trade_no":"T2",)"
        R"("begin_time":"20261213111010","end_time":"20261213111011","channel_type":2,"total_fee":500,"state":1}]}})",
        "/data/list/1/total_fee", "/data/list/1/out_trade_no"};
    m_stats = {QStringLiteral("/gateway/pay/tradeStatistics"),
               R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":[{"date":"2026-12-13","channel_type":1,)"
               R"("num":1,"amount":1234},{"date":"2026-12-13","channel_type":2,"num":2,"amount":500}]})",
               "/data/1/amount", "/data/1/num"};
    m_lookup = {QStringLiteral("/gateway/pay/query"),
                R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS",)"
                R"("return_msg":"OK","channel_type":1,"trade_no":"T1","out_trade_no":"A1","total_fee":1234,)"
                R"("state":1,"begin_time":"20261213101010","end_time":"20261213101011"}})",
                "/data/total_fee", "/data/state"};
    // The service never acts on a faulted change, so the seed password stays valid for every row.
    m_reset = {QStringLiteral("/authapi/reset"), R"({"success":"true","message":""})", "/success", "/success", true};
    const QString boss = SandboxProcess::plainSupervisorId();
    const auto auth = m_sandbox.post(QStringLiteral("/authapi/auth?username=%1&password=%2&code=%3")
                                         .arg(boss, m_sandbox.password(boss), m_sandbox.merchantOf(user)),
                                     {});
    QCOMPARE(auth.status, 200);
    QVERIFY2(auth.body.contains(R"("success":"true")"), auth.body.constData());
    m_auth = {QStringLiteral("/authapi/auth"), auth.body, "/success", "/success"};
    // The gateway never acts on a faulted refund: every row refunds the same made-up trade.
    m_refund = {QStringLiteral("/gateway/pay/refund"),
                R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS",)"
                R"("return_msg":"OK","refund_no":"R1","out_trade_no":"A1","begin_time":"20261213101010",)"
                R"("end_time":"20261213101011"}})",
                "/data/refund_no", "/data/out_trade_no", true};
    // The reconciliation reads the state alone.
    m_reconcile = m_lookup;
    m_reconcile.wrongTypeAt = "/data/state";
    m_reconcile.missingAt = "/data/state";
}

void TestFaultMatrix::init()
{
    GuiTestBase::init();
    writeSettings({{QStringLiteral("General/LogPrint"), QStringLiteral("1")},
                   {QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
                   {QStringLiteral("General/TimeOut"), QStringLiteral("2")},
                   {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
                   {QStringLiteral("General/PayQueryTimeout"), QStringLiteral("4")}});
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Ok);
}

void TestFaultMatrix::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 40000);
    GuiTestBase::cleanup();
    m_sandbox.clearFaults();
    // A redirect is never followed: its target never sees a request.
    for (const SandboxProcess::JournalEntry& e : m_sandbox.journal())
        QVERIFY2(!e.target.contains(QLatin1String("redirected=1")), qPrintable(e.target));
    // Nothing may stay busy after any row.
    QVERIFY(!QApplication::overrideCursor());
}

void TestFaultMatrix::arm(Fault f, const Target& t, int stallMs)
{
    TUserInfoAndParam& settings = GetUserInfoAndParam();
    const bool gateway = t.path.startsWith(QStringLiteral("/gateway/"));
    if (f == Refused) {
        const QString dead = QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort());
        (gateway ? settings.GatewayHost : settings.AuthHost)
            = dead + (gateway ? QStringLiteral("gateway/pay/") : QStringLiteral("authapi/"));
        return;
    }
    if (f == Untrusted) {
        // A trust store that holds public authorities only, not the sandbox's own certificate.
        settings.CaFile = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
        return;
    }
    SandboxProcess::Fault fault;
    fault.skip = t.skip;
    switch (f) {
    case Stall:
        fault.delayMs = stallMs;
        break;
    case Redirect: {
        // The same sandbox under another host name, which its certificate also covers: a
        // transport that followed the redirect would get a good reply there.
        QString elsewhere = m_sandbox.baseUrl();
        elsewhere.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"));
        fault.status = 302;
        fault.body = t.goodReply;
        fault.location = elsewhere + t.path.mid(1) + QStringLiteral("?redirected=1");
        break;
    }
    case NotFound:
        fault.status = 404;
        break;
    case ServerError:
        fault.status = 500;
        fault.body = t.goodReply;
        break;
    case NotJson:
        fault.body = QByteArray("<html><body>Bad Gateway</body></html>");
        fault.contentType = QStringLiteral("text/html");
        break;
    case Bom:
        fault.body = QByteArray("\xEF\xBB\xBF") + t.goodReply;
        break;
    case WrongType:
        fault.body = Altered(t.goodReply, t.wrongTypeAt, false);
        break;
    case MissingMember:
        fault.body = Altered(t.goodReply, t.missingAt, true);
        break;
    case Truncated:
        fault.body = t.goodReply.left(t.goodReply.size() / 2);
        break;
    case Dropped:
        fault.drop = true;
        break;
    default:
        break;
    }
    QVERIFY(m_sandbox.setFault(t.path, 1, fault));
}

QString TestFaultMatrix::logText() const
{
    QString all;
    for (const QString& name : QDir(m_dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        all += QString::fromLatin1(ReadAll(m_dir.filePath(name)));
    return all;
}

// Logs in through the logon window; *shown gets the message boxes' texts joined.
void TestFaultMatrix::loginThroughWindow(QString* shown)
{
    startTerminal();
    m_logon->show();
    m_logon->ID->setText(SandboxProcess::plainCashierId());
    m_logon->Password->setText(m_sandbox.password(SandboxProcess::plainCashierId()));
    QTest::keyClick(m_logon->Password, Qt::Key_Return);
    *shown = ShownTexts().join(u'|');
}

void TestFaultMatrix::login()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    arm(f, m_login, 12000);
    const QString logBefore = logText();

    QElapsedTimer clock;
    clock.start();
    QString shown;
    loginThroughWindow(&shown);
    const qint64 took = clock.elapsed();

    const bool ok = f == Bom;
    const bool unreadable = f == NotJson || f == WrongType || f == MissingMember || f == Truncated;
    if (ok) {
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        QTRY_VERIFY(m_form->isVisible());
        QCOMPARE(GetUserInfoAndParam().OperatorId, SandboxProcess::plainCashierId());
    } else {
        QCOMPARE(shown, unreadable ? QStringLiteral("账户服务的应答无法识别，请稍后重试") : QStringLiteral("超时"));
        QCOMPARE(m_logon->FailCount, 1);
        QVERIFY(m_logon->isVisible());
        QVERIFY(!m_form->isVisible());
        // A failed login leaves the session store as it was.
        QVERIFY(GetUserInfoAndParam().BusiKey.isEmpty());
    }
    // The service's 10-second time-out, with the transfer's hard limit as the bound.
    QVERIFY2(took < (3 * AuthTimeoutSeconds + 5) * 1000, qPrintable(QString::number(took)));
    if (f == Stall)
        QVERIFY2(took >= (AuthTimeoutSeconds - 1) * 1000, qPrintable(QString::number(took)));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(logText(), logBefore); // logins are never logged
}

void TestFaultMatrix::updateCheck()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    const QString before = GetUserInfoAndParam().LatestVersion;
    QVERIFY(before != QLatin1String("1.50"));
    arm(f, m_update, 12000);
    QString shown;
    loginThroughWindow(&shown);
    // Whatever the update check meets, the login goes on.
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    QTRY_VERIFY(m_form->isVisible());
    QCOMPARE(GetUserInfoAndParam().LatestVersion, f == Bom ? QStringLiteral("1.50") : before);
    QVERIFY(!QApplication::overrideCursor());
}

void TestFaultMatrix::logoutAtExit()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    const QString user = SandboxProcess::plainCashierId();
    const TAuthResult r = Login(user, m_sandbox.password(user));
    QVERIFY2(r.Ok(), qPrintable(r.Message));
    startTerminal();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    arm(f, m_logout, 12000);
    MsgBox::ClearShownBoxes();
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Yes);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_form->close());
    const qint64 took = clock.elapsed();
    // The exit goes ahead whatever the logout meets, with nothing but the exit question shown.
    QCOMPARE(ShownTexts(), QStringList {QStringLiteral("确定要退出吗?")});
    QVERIFY(!m_form->isVisible());
    QVERIFY(m_form->LastCloseAnswer);
    QVERIFY2(took < (3 * AuthTimeoutSeconds + 5) * 1000, qPrintable(QString::number(took)));
    QVERIFY(!QApplication::overrideCursor());
    if (f != Refused && f != Untrusted)
        QCOMPARE(m_sandbox.journal(m_logout.path).size(), 1);
    stopTerminal();
}

void TestFaultMatrix::startSession()
{
    const QString user = SandboxProcess::plainCashierId();
    const TAuthResult r = Login(user, m_sandbox.password(user));
    QVERIFY2(r.Ok(), qPrintable(r.Message));
    startTerminal();
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QCoreApplication::processEvents();
}

void TestFaultMatrix::order()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    PaymentPanel* pay = m_form->Payment();
    const QString logBefore = logText();
    const int timeOut = GetUserInfoAndParam().TimeOut.toInt();
    arm(f, m_order, (timeOut + 4) * 1000);

    typeAmount(QStringLiteral("250"));
    QTest::keyClick(pay->Edit1, Qt::Key_Return);
    QCOMPARE(m_form->SubState, 1);
    QElapsedTimer clock;
    clock.start();
    scan(SandboxProcess::alipayCode());
    // An order without a usable answer is settled by querying it until PayQueryTimeout; the
    // last query may itself take the transfer's whole limit.
    const int settle = GetUserInfoAndParam().PayQueryTimeout;
    const int limitMs = (settle + 3 * timeOut + 5) * 1000;
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), limitMs + 5000);
    const qint64 took = clock.elapsed();
    QVERIFY2(took < limitMs, qPrintable(QString::number(took)));

    // The gateway took the order but its answer was lost or cannot be read whole: the query
    // finds it paid. No answer at all, or one that comes after the settling time (the stalled
    // gateway takes the order only then), ends as an unknown outcome.
    const bool lostAnswer = f == Redirect || f == NotFound || f == ServerError || f == NotJson || f == Dropped
        || f == WrongType || f == MissingMember || f == Truncated;
    const bool ok = f == Bom || lostAnswer;
    // A refused connection never reached the gateway: said at once, nothing asked about.
    const bool notSent = f == Refused;
    const auto queries = m_sandbox.journal(QStringLiteral("/gateway/pay/query"));
    if (ok) {
        QVERIFY(m_result->PT1->isVisible());
        QCOMPARE(m_result->Failed, 0);
        QVERIFY(!m_form->TradeData.TradeNo.isEmpty());
        QCOMPARE(queries.isEmpty(), f == Bom);
    } else if (notSent) {
        QVERIFY(m_result->PT2->isVisible());
        QCOMPARE(m_result->Memo1->toPlainText(), PaymentOutcome::NotSentMessage);
        QVERIFY(queries.isEmpty());
    } else {
        QVERIFY2(m_result->PT3->isVisible(),
                 qPrintable(QStringLiteral("took %1 ms, %2 queries, trade %3")
                                .arg(took)
                                .arg(queries.size())
                                .arg(m_form->TradeData.TradeNo)));
        QCOMPARE(m_result->UnknownHint->text(), PaymentOutcome::UnknownMessage);
        QCOMPARE(m_result->UnknownCaption->text(), PaymentOutcome::UnknownTitle);
        QCOMPARE(m_result->TradeData.TotalFee, QStringLiteral("250"));
    }
    QVERIFY(!QApplication::overrideCursor());

    // The trade log kept every earlier line and holds this order and its answer.
    const QString log = logText();
    QVERIFY(log.startsWith(logBefore));
    const QString added = log.mid(logBefore.size());
    QVERIFY2(added.contains(m_form->TradeData.OutTradeNo) && added.contains(QStringLiteral("/gateway/pay/order")),
             qPrintable(added));
    // Address, request and reply of the order and of every settling query.
    const int lines = int(added.count(QStringLiteral("\r\n")));
    QVERIFY2(lines >= 3 && lines % 3 == 0, qPrintable(added));
    if (f != Refused && f != Untrusted)
        QCOMPARE(lines, 3 * (1 + int(queries.size())));

    // Leaving the result window gives the amount entry back.
    (ok ? m_result->CnButton2 : notSent ? m_result->CnButton1 : m_result->CnButton3)->click();
    QTRY_COMPARE(m_form->SubState, 0);
    QTRY_VERIFY(pay->Edit1->isEnabled());
    QCOMPARE(pay->Edit1->text(), QStringLiteral("0.00"));
    QVERIFY(!m_result->isVisible());
    QVERIFY(!QApplication::overrideCursor());
}

// The list asks for today's paid trades on entry; nothing is ever shown in a box.
void TestFaultMatrix::list()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    const QString logBefore = logText();
    const int timeOut = GetUserInfoAndParam().TimeOut.toInt();
    arm(f, m_list, (timeOut + 4) * 1000);
    MsgBox::ClearShownBoxes();
    QElapsedTimer clock;
    clock.start();
    m_form->CnButton2->click();
    QCOMPARE(m_form->Mode, 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->SubState, 0, (3 * timeOut + 10) * 1000);
    QVERIFY2(clock.elapsed() < (3 * timeOut + 5) * 1000, qPrintable(QString::number(clock.elapsed())));
    auto* list = qobject_cast<ListPanel*>(m_form->PT2);
    QVERIFY(list);
    // A good reply fills both rows; a fault in the second row keeps the first; anything else none.
    const int rows = f == Bom ? 2 : (f == WrongType || f == MissingMember) ? 1 : 0;
    QCOMPARE(list->DataListJy->count(), rows);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(logText().startsWith(logBefore));
}

// Statistics ask for today on entry: rows and a totals row for a good reply, the rows read before
// a fault without totals, nothing for no reply; never a box.
void TestFaultMatrix::statistics()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    const QString logBefore = logText();
    const int timeOut = GetUserInfoAndParam().TimeOut.toInt();
    arm(f, m_stats, (timeOut + 4) * 1000);
    MsgBox::ClearShownBoxes();
    QElapsedTimer clock;
    clock.start();
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
    QTest::keyClick(focus, Qt::Key_F3);
    QCOMPARE(m_form->Mode, 3);
    auto* stats = m_form->findChild<StatsPanel*>(QStringLiteral("PT3"));
    QVERIFY(stats);
    QTRY_VERIFY_WITH_TIMEOUT(!stats->Waiting(), (3 * timeOut + 10) * 1000);
    QVERIFY2(clock.elapsed() < (3 * timeOut + 5) * 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_form->SubState, 0);
    const int rows = f == Bom ? 3 : (f == WrongType || f == MissingMember) ? 1 : 0;
    QCOMPARE(stats->DataList->count(), rows);
    if (f == Bom)
        QCOMPARE(stats->DataList->item(2)->text(), QStringLiteral("总计:\t \t3\t17.34"));
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(logText().startsWith(logBefore));
}

// The refund code looked up in mode 4: a paid trade opens the detail window; every failure ends
// in the status line with the field armed again, never in a box.
void TestFaultMatrix::refundLookup()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    m_form->CnButton4->click();
    QCOMPARE(m_form->Mode, 4);
    auto* panel = qobject_cast<RefundPanel*>(m_form->PT4);
    QVERIFY(panel);
    const QString logBefore = logText();
    const int timeOut = GetUserInfoAndParam().TimeOut.toInt();
    arm(f, m_lookup, (timeOut + 4) * 1000);
    MsgBox::ClearShownBoxes();

    QElapsedTimer clock;
    clock.start();
    QTest::keyClicks(panel->Edit3, QStringLiteral("T1"));
    QTest::keyClick(panel->Edit3, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->Busy(), (3 * timeOut + 10) * 1000);
    QVERIFY2(clock.elapsed() < (3 * timeOut + 5) * 1000, qPrintable(QString::number(clock.elapsed())));
    if (f == Bom) {
        QVERIFY(m_detail->ShownIn(panel));
    } else {
        QCOMPARE(panel->CnAALabel5->text(), QStringLiteral("未知异常"));
        QVERIFY(!m_detail->isVisible());
        QVERIFY(panel->Edit3->isEnabled());
        QTRY_VERIFY(panel->Edit3->hasFocus());
    }
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(logText().startsWith(logBefore));
}

// The password change dialog (F5, then 1): one box with the outcome, the dialog stays usable,
// config.ini untouched on failure.
void TestFaultMatrix::passwordChange()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    TPwdModfyForm* pwd = m_pwd;
    QTest::keyClick(m_form, Qt::Key_F5);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_1);
    QVERIFY(pwd->isVisible());
    arm(f, m_reset, 12000);
    MsgBox::ClearShownBoxes();
    const QByteArray iniBefore = ReadAll(m_ini);
    const QString logBefore = logText();
    const QString current = m_sandbox.password(SandboxProcess::plainCashierId());
    const std::pair<QLineEdit*, QString> fields[]
        = {{pwd->Edit1, current}, {pwd->Edit2, QStringLiteral("next1")}, {pwd->Edit3, QStringLiteral("next1")}};
    for (const auto& [edit, text] : fields) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(pwd->Edit2, Qt::Key_Enter);
    const qint64 took = clock.elapsed();

    const bool ok = f == Bom;
    const bool unreadable = f == NotJson || f == WrongType || f == MissingMember || f == Truncated;
    const QString expected = ok ? QStringLiteral("修改成功")
        : unreadable            ? QStringLiteral("账户服务的应答无法识别，请稍后重试")
                                : QStringLiteral("超时");
    QCOMPARE(ShownTexts(), QStringList {expected});
    QVERIFY2(took < (3 * AuthTimeoutSeconds + 5) * 1000, qPrintable(QString::number(took)));
    if (!ok)
        QCOMPARE(ReadAll(m_ini), iniBefore);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(logText().startsWith(logBefore));
}

// The logout dialog (F5, then 4): logged out, the program ends; otherwise one box, the cashier
// stays logged in with the dialog open to try again.
void TestFaultMatrix::logoutDialog()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    TLogoutForm* logout = GuiTestBase::m_logout;
    QTest::keyClick(m_form, Qt::Key_F5);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_4);
    QVERIFY(logout->isVisible());
    QCOMPARE(m_form->SubState, 2);
    Target t = m_logout;
    t.skip = true; // the session stays open at the service for the next rows
    arm(f, t, 12000);
    MsgBox::ClearShownBoxes();
    const QString busiKey = GetUserInfoAndParam().BusiKey;

    QElapsedTimer clock;
    clock.start();
    logout->CnButton2->click();
    const qint64 took = clock.elapsed();
    QVERIFY2(took < (3 * AuthTimeoutSeconds + 5) * 1000, qPrintable(QString::number(took)));
    QVERIFY(!QApplication::overrideCursor());
    if (f == Bom) {
        QVERIFY(ShownTexts().isEmpty());
        QVERIFY(!m_form->isVisible());
    } else {
        const bool unreadable = f == NotJson || f == WrongType || f == MissingMember || f == Truncated;
        QCOMPARE(
            ShownTexts(),
            QStringList {unreadable ? QStringLiteral("账户服务的应答无法识别，请稍后重试") : QStringLiteral("超时")});
        QVERIFY(m_form->isVisible());
        QVERIFY(logout->isVisible());
        QCOMPARE(m_form->SubState, 2);
        QCOMPARE(GetUserInfoAndParam().BusiKey, busiKey);
    }
}

// Shows a made-up trade in State in the detail window of mode 4, as the refund-code lookup does;
// the faulted requests never reach a real trade.
void TestFaultMatrix::showInDetail(const QString& state)
{
    m_form->CnButton4->click();
    TTradeData trade;
    trade.OutTradeNo = QStringLiteral("A1");
    trade.TradeNo = QStringLiteral("T1");
    trade.TotalFee = QStringLiteral("1234");
    trade.State = state;
    trade.ChannelType = QStringLiteral("1");
    m_detail->ShowTrade(m_form->PT4, trade);
}

// Opens the refund dialog the way the cashier does: a paid trade in the detail window, then
// "申请退款", the supervisor's account and password typed.
TRefundTradeForm* TestFaultMatrix::openRefundDialog()
{
    showInDetail(QStringLiteral("1"));
    // A trade of its own per row: the order journal remembers what earlier rows refunded of a
    // trade, and the dialog offers only what is left.
    static int serial = 0;
    ++serial;
    m_detail->TradeData.OutTradeNo = QStringLiteral("A1-%1").arg(serial);
    m_detail->TradeData.TradeNo = QStringLiteral("T1-%1").arg(serial);
    m_detail->CnButton2->click();
    TRefundTradeForm* refund = GuiTestBase::m_refund;
    if (!refund->isVisible())
        return nullptr;
    refund->Edit2->setText(SandboxProcess::plainSupervisorId());
    refund->Edit3->setFocus();
    QTest::keyClicks(refund->Edit3, m_sandbox.password(SandboxProcess::plainSupervisorId()));
    return refund;
}

// The supervisor's authorisation (on a worker): authorised, the refund goes to the gateway;
// otherwise one box, and the dialog keeps what was typed so the supervisor can confirm again.
void TestFaultMatrix::refundAuthorisation()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    TRefundTradeForm* refund = openRefundDialog();
    QVERIFY(refund);
    arm(f, m_auth, 12000);
    // Whatever the gateway would do with the refund, this row is about the authorisation.
    SandboxProcess::Fault canned;
    canned.skip = true;
    canned.body = m_refund.goodReply;
    QVERIFY(m_sandbox.setFault(m_refund.path, 1, canned));
    MsgBox::ClearShownBoxes();
    const QString logBefore = logText();

    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(refund->Edit3, Qt::Key_Return);
    // The authorisation is with a worker: the confirm panel rests, busy, until its answer.
    QVERIFY(refund->Busy());
    QVERIFY(QApplication::overrideCursor());
    QTRY_VERIFY_WITH_TIMEOUT(refund->Edit3->isEnabled(), (3 * AuthTimeoutSeconds + 5) * 1000);
    const qint64 took = clock.elapsed();
    QVERIFY2(took < (3 * AuthTimeoutSeconds + 5) * 1000, qPrintable(QString::number(took)));
    if (f == Stall)
        QVERIFY2(took >= (AuthTimeoutSeconds - 1) * 1000, qPrintable(QString::number(took)));
    QVERIFY(!QApplication::overrideCursor());

    if (f == Bom) {
        QVERIFY(ShownTexts().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(refund->Pt3->isVisible(), 10000);
        QCOMPARE(m_sandbox.journal(m_refund.path).size(), 1);
        refund->CnButton3->click();
    } else {
        const bool unreadable = f == NotJson || f == WrongType || f == MissingMember || f == Truncated;
        QCOMPARE(
            ShownTexts(),
            QStringList {unreadable ? QStringLiteral("账户服务的应答无法识别，请稍后重试") : QStringLiteral("超时")});
        QVERIFY(refund->Pt1->isVisible());
        QCOMPARE(refund->Edit3->text(), m_sandbox.password(SandboxProcess::plainSupervisorId()));
        QCOMPARE(refund->Edit1->text(), QStringLiteral("12.34"));
        QVERIFY(!refund->Busy());
        QVERIFY(m_sandbox.journal(m_refund.path).isEmpty());
        QCOMPARE(logText(), logBefore);
        QTRY_VERIFY(refund->Edit3->hasFocus());
        refund->CnButton1->click();
    }
    QVERIFY(!refund->isVisible());
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(!QApplication::overrideCursor());
}

// The refund itself, on a worker: the failure panel names the code and message the gateway's
// answer allows, the seconds stop, and the detail window can be closed again.
void TestFaultMatrix::refundRequest()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    TRefundTradeForm* refund = openRefundDialog();
    QVERIFY(refund);
    const int timeOut = GetUserInfoAndParam().TimeOut.toInt();
    arm(f, m_refund, (timeOut + 4) * 1000);
    MsgBox::ClearShownBoxes();
    const QString logBefore = logText();

    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(refund->Edit3, Qt::Key_Return);
    QVERIFY(refund->Busy());
    QVERIFY(m_detail->RefundWaiting);
    QTRY_VERIFY_WITH_TIMEOUT(!refund->Busy(), (3 * timeOut + 10) * 1000);
    const qint64 took = clock.elapsed();
    QVERIFY2(took < (3 * timeOut + 5) * 1000, qPrintable(QString::number(took)));
    QVERIFY(!m_detail->RefundWaiting);
    QVERIFY(!refund->Timer2->isActive());

    if (f == Bom) {
        QVERIFY(refund->Pt3->isVisible());
    } else if (f == Refused) {
        // Nothing listened: the refund never left, which is a failure the cashier may retry.
        QVERIFY(refund->PT4->isVisible());
        QCOMPARE(refund->CnAALabel7->text(), QStringLiteral("退款失败"));
        QCOMPARE(refund->CnAALabel11->text(), RefundOutcome::NotSentMessage);
        // Its journal row is closed, so the next login reports nothing of it.
        OrderJournal journal;
        QVERIFY(journal.open(OrderJournal::DefaultPath()));
        QCOMPARE(journal.entry(refund->TradeData.OutTradeNo).State, QString::fromLatin1(OrderJournal::StateNotSent));
    } else {
        QVERIFY(refund->PT4->isVisible());
        // No answer, a page without a brace, or an answer that cannot be read: the refund may
        // have been made, so its outcome is unknown, not a failure.
        QCOMPARE(refund->CnAALabel7->text(), QStringLiteral("退款结果未知"));
        QCOMPARE(refund->FailSign->text(), QStringLiteral("?"));
        QVERIFY(refund->CnAALabel11->text().endsWith(QStringLiteral("请勿重复退款，请在流水中对帐")));
    }
    QVERIFY(ShownTexts().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    // Address, request and reply of the refund.
    const QString log = logText();
    QVERIFY(log.startsWith(logBefore));
    const QString added = log.mid(logBefore.size());
    QCOMPARE(added.count(QStringLiteral("\r\n")), 3);
    QVERIFY(added.contains(QStringLiteral("/gateway/pay/refund")));

    (f == Bom ? refund->CnButton3 : refund->CnButton4)->click();
    QVERIFY(!refund->isVisible());
    m_detail->RzShapeButton1->click();
    QVERIFY(!m_detail->isVisible());
    QCOMPARE(m_form->SubState, 0);
}

// The detail window's reconciliation of a trade awaiting payment (on a worker, 15 seconds): one
// box with the state the gateway reports or why there is none.
void TestFaultMatrix::detailReconcile()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    showInDetail(QStringLiteral("0"));
    QVERIFY(m_detail->CnButton7->isVisible());
    arm(f, m_reconcile, (ReconcileTimeoutSeconds + 4) * 1000);
    MsgBox::ClearShownBoxes();
    const QString logBefore = logText();

    QElapsedTimer clock;
    clock.start();
    m_detail->CnButton7->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_detail->Reconciling(), (3 * ReconcileTimeoutSeconds + 10) * 1000);
    const qint64 took = clock.elapsed();
    QVERIFY2(took < (3 * ReconcileTimeoutSeconds + 5) * 1000, qPrintable(QString::number(took)));
    if (f == Stall)
        QVERIFY2(took >= (ReconcileTimeoutSeconds - 1) * 1000, qPrintable(QString::number(took)));

    QString expected = QStringLiteral("接收超时");
    if (f == Bom)
        expected = QStringLiteral("交易成功");
    else if (f == NotJson || f == Truncated)
        expected = QStringLiteral("对帐失败：网关应答无法识别");
    else if (f == WrongType || f == MissingMember)
        expected = QStringLiteral("对帐失败：网关应答缺少 data.state");
    QCOMPARE(ShownTexts(), QStringList {expected});
    // The window's own trade is left as it was, unless the gateway said it is paid.
    QCOMPARE(m_detail->TradeData.State, f == Bom ? QStringLiteral("1") : QStringLiteral("0"));
    QVERIFY(m_detail->isVisible());
    QVERIFY(!QApplication::overrideCursor());
    const QString log = logText();
    QVERIFY(log.startsWith(logBefore));
    QCOMPARE(log.mid(logBefore.size()).count(QStringLiteral("\r\n")), 3);
    QCOMPARE(m_form->SubState, 0);
}

// A double-click on a row of today's paid trades asks for the trade; a usable answer opens the
// detail window over the list, anything else leaves the list as it was, without a box.
void TestFaultMatrix::listDetail()
{
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    startSession();
    // The list itself comes back well: the row belongs to no real trade.
    SandboxProcess::Fault canned;
    canned.skip = true;
    canned.body = m_list.goodReply;
    QVERIFY(m_sandbox.setFault(m_list.path, 1, canned));
    m_form->CnButton2->click();
    auto* list = qobject_cast<ListPanel*>(m_form->PT2);
    QVERIFY(list);
    QTRY_COMPARE(list->DataListJy->count(), 2);
    QTRY_COMPARE(m_form->SubState, 0);
    const int timeOut = GetUserInfoAndParam().TimeOut.toInt();
    arm(f, m_lookup, (timeOut + 4) * 1000);
    MsgBox::ClearShownBoxes();
    const QString logBefore = logText();

    QElapsedTimer clock;
    clock.start();
    QWidget* rows = list->DataListJy->viewport();
    const QPoint first = list->DataListJy->visualItemRect(list->DataListJy->item(0)).center();
    QTest::mouseClick(rows, Qt::LeftButton, {}, first);
    QTest::mouseDClick(rows, Qt::LeftButton, {}, first);
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, (3 * timeOut + 10) * 1000);
    QCoreApplication::processEvents();
    QVERIFY2(clock.elapsed() < (3 * timeOut + 5) * 1000, qPrintable(QString::number(clock.elapsed())));
    const auto asked = m_sandbox.journal(m_lookup.path);
    if (f != Refused && f != Untrusted) {
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].body.contains(R"("out_trade_no":"A1")"));
    }

    if (f == Bom) {
        QTRY_VERIFY(m_detail->ShownIn(list));
        QCOMPARE(m_detail->TradeData.TradeNo, QStringLiteral("T1"));
    } else {
        QVERIFY(!m_detail->isVisible());
    }
    QCOMPARE(list->DataListJy->count(), 2);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(!QApplication::overrideCursor());
    const QString log = logText();
    QVERIFY(log.startsWith(logBefore));
    QCOMPARE(log.mid(logBefore.size()).count(QStringLiteral("\r\n")), 3);
}

QTEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
