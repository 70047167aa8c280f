// The statistics mode and the settlement slip, driven through the real widgets against a sandbox
// that holds a few trades of the cashier made today.
#include "AuthApi.h"
#include "Clock.h"
#include "ClosedPort.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "PdfTools.h"
#include "PrtFrm.h"
#include "QueryStatus.h"
#include "SandboxProcess.h"
#include "StatsPanel.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;
// Lets a TStatSums travel in a QVariant, which the sums column of rowsAndSums_data and its QFETCH
// need. It has to stand at global scope, before the type is first used as a column.
Q_DECLARE_METATYPE(TStatSums)

namespace {

const QString StatPath = QStringLiteral("/gateway/pay/tradeStatistics");

// The sums of the trades initTestCase makes: two by 支付宝, one by 微信, one by 花呗分期.
TStatSums SeededSums()
{
    // Amounts are in fen: 1000 + 2345 = 3345 reads 33.45 on screen and slip, and the total of
    // 103444 reads 1034.44. Several tests compare with these sums, so a change to the orders in
    // initTestCase must be repeated here.
    TStatSums s;
    s.AlipayCount = 2;
    s.AlipayAmount = 1000 + 2345;
    s.WechatCount = 1;
    s.WechatAmount = 99;
    s.InstalmentCount = 1;
    s.InstalmentAmount = 100000;
    s.TotalCount = 4;
    s.TotalAmount = 1000 + 2345 + 99 + 100000;
    return s;
}

// What the statistics say where the figures would be; empty when they say nothing.
QString Message(const StatsPanel* stats)
{
    // isVisibleTo asks whether the label would show if the panel did, so the answer does not
    // depend on the window being visible. Text left in a hidden label counts as no message.
    return stats->StatMessage->isVisibleTo(stats) ? stats->StatMessage->text() : QString();
}

// One string per list item, top to bottom. The cells of a row are parted by tabs inside that
// string, so a whole table compares as a QStringList.
QStringList Rows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

} // namespace

// The orders are made once, in initTestCase, and all tests read them. Apart from rowsAndSums,
// which needs no window, each test runs login, enterStats and waitForReply in that order, because
// entering the mode already sends a request of its own. Faults set on the sandbox shape single
// replies, and cleanup drains whatever is still under way.
class TestStats : public GuiTestBase
{
    Q_OBJECT
protected slots:
    // Qt Test finds these three by name and runs them around the tests; the private slots further
    // down are the tests themselves and their data.
    void initTestCase() override;
    void init() override;
    void cleanup() override;

private slots:

    void rowsAndSums_data();
    void rowsAndSums();
    void periodRequests_data();
    void periodRequests();
    void todaysTradesAndSettlement();
    void emptyDay_data();
    void emptyDay();
    void failedRequestPrintsNothing_data();
    void failedRequestPrintsNothing();
    void noConnection();
    void slipWaitsForReply();
    void largeSumsPrint();
    void periodButtonsWaitForReply();
    void leavingDropsTheRequest();
    void enteringAfterConfirmedAmount();
    void settlementPrintSwitches_data();
    void settlementPrintSwitches();

private:
    void login(const Settings& extra = {});
    void enterStats();
    void waitForReply();

    void terminalStarted() override;

    // Set once in initTestCase and removed before each test, so the file's existence tells whether
    // the running test has printed.
    QString m_pdf;
    // Found by login inside the current window and not owned here; it is null between tests.
    StatsPanel* m_stats = nullptr;
};

// The base class goes first, since m_dir and m_sandbox are used right after it. The orders are
// sent straight to the sandbox, without the payment window.
void TestStats::initTestCase()
{
    GuiTestBase::initTestCase();
    m_pdf = m_dir.filePath(QStringLiteral("settlement.pdf"));

    // The cashier's trades of today; a pending one and another cashier's do not count.
    int serial = 0;
    auto order = [&](const QString& code, const QString& fen, const QString& op, bool instalment) {
        // A 17-digit time stamp down to the millisecond, then 10000, 10001 and so on. The serial
        // keeps the numbers apart when two orders fall within the same millisecond.
        const QString no = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"))
            + QString::number(10000 + serial++);
        QList<QPair<QString, QString>> m {{"busi_id", m_sandbox.demoMerchantId()},
                                          {"operator_id", op},
                                          {"terminal_id", "dev01"},
                                          {"store_id", "02016"},
                                          {"total_fee", fen},
                                          {"channel_type", instalment ? "3" : "0"},
                                          {"auth_code", code},
                                          {"out_trade_no", no},
                                          {"pay_subject", QStringLiteral("扫码支付")},
                                          {"fee_type", "CNY"}};
        if (instalment) {
            // Index 6 is just behind channel_type, so check_later_nm lands there and
            // interest_taker follows at 7, both ahead of auth_code. Swapping the two inserts would
            // leave interest_taker behind auth_code.
            m.insert(6, {"check_later_nm", "3"});
            m.insert(7, {"interest_taker", "CUSTOMER"});
        }
        const auto reply = m_sandbox.gateway(QStringLiteral("order"), m);
        // This tells that the gateway accepted the order, not that it was paid: the order with the
        // never-paid code has to pass it too.
        return reply.status == 200 && reply.body.contains("\"SUCCESS\"");
    };
    const QString cashier = SandboxProcess::demoCashierId();
    // A refused order ends initTestCase at its QVERIFY, and Qt Test then skips the tests, whose
    // expected sums would be off.
    QVERIFY(order(SandboxProcess::alipayCode(), QStringLiteral("1000"), cashier, false));
    QVERIFY(order(SandboxProcess::alipayCode(), QStringLiteral("2345"), cashier, false));
    QVERIFY(order(SandboxProcess::wechatCode(), QStringLiteral("99"), cashier, false));
    QVERIFY(order(SandboxProcess::alipayCode(), QStringLiteral("100000"), cashier, true));
    // The odd amounts show up if counted by mistake: with this trade the total would be 104221
    // instead of 103444, with the supervisor's it would be 103999.
    QVERIFY(order(SandboxProcess::neverPaidCode(), QStringLiteral("777"), cashier, false));
    QVERIFY(order(SandboxProcess::alipayCode(), QStringLiteral("555"), SandboxProcess::supervisorId(), false));
}

void TestStats::init()
{
    GuiTestBase::init();
    // Undoes a date fixed by an earlier test. The seeded trades carry the real date, and
    // todaysTradesAndSettlement compares the rows with QDate::currentDate().
    Clock::SetFixedNow(QDateTime());
    QFile::remove(m_pdf);
}

// Receipts go to a PDF file.
void TestStats::terminalStarted()
{
    // The receipt printer is handed over to m_prt. A test may replace it after login, as
    // settlementPrintSwitches does for its failing printer.
    m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_pdf));
}

void TestStats::cleanup()
{
    // Every test waits for its own replies; none may reach the next test's window.
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 15000);
    // Delivers what the finished requests have queued while this test's window still stands, and
    // before the cursor is checked.
    QCoreApplication::processEvents();
    // Every wait cursor was given back, whatever the request's outcome.
    QVERIFY(!QApplication::overrideCursor());
    GuiTestBase::cleanup();
    m_stats = nullptr;
    Clock::SetFixedNow(QDateTime());
}

void TestStats::login(const Settings& extra)
{
    // Values in extra win over the defaults given here: settlementPrintSwitches passes Set/IsPrint
    // as 0 and gets no slip. The time-out of 3 lies between the 1500 ms replies, which must still
    // arrive, and the 4500 ms one, which must not.
    GuiTestBase::login(SandboxProcess::demoCashierId(), extra,
                       {{QStringLiteral("Set/IsPrint"), QStringLiteral("1")},
                        {QStringLiteral("General/TimeOut"), QStringLiteral("3")}});
    // A failed check inside the base login returns only from that function, so the failure has to
    // be asked for here before m_form is used.
    if (QTest::currentTestFailed())
        return;
    m_stats = m_form->findChild<StatsPanel*>(QStringLiteral("PT3"));
    QVERIFY(m_stats);
    showForm();
}

// F3 from the payment mode: the panel shows and asks for today's figures at once.
void TestStats::enterStats()
{
    // With no focused widget, as can happen when the window is not active, the key goes to the
    // form itself instead of a null pointer.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
    QTest::keyClick(focus, Qt::Key_F3);
    QCOMPARE(m_form->Mode, 3);
    QVERIFY(m_stats->isVisible());
    QVERIFY(m_stats->RzBitBtn1->hasFocus());
}

void TestStats::waitForReply()
{
    // Polls with the event loop running, so the reply can be handled meanwhile. Failures and
    // time-outs end the waiting as well, so this says nothing about the outcome; it returns at
    // once when no request is under way.
    QTRY_VERIFY_WITH_TIMEOUT(!m_stats->Waiting(), 15000);
    QCOMPARE(m_form->SubState, 0);
}

void TestStats::rowsAndSums_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("num");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("row");
    QTest::addColumn<TStatSums>("sums");
    // The arguments come as amount, count for each channel, but TStatSums is filled by position
    // with the totals first and each count before its amount: sums(1500, 3, 0, 0, 0, 0) gives {3,
    // 1500, 3, 1500, 0, 0, 0, 0}. All are integers, so the compiler would not notice swapped
    // fields.
    auto sums = [](qint64 a, qint64 an, qint64 w, qint64 wn, qint64 h, qint64 hn) {
        TStatSums s {an + wn + hn, a + w + h, an, a, wn, w, hn, h};
        return s;
    };
    QTest::newRow("支付宝") << "1"
                            << "3"
                            << "1500" << QStringLiteral("2024-03-01\t支付宝\t3\t15.00") << sums(1500, 3, 0, 0, 0, 0);
    // 5 fen must become 0.05: the yuan part keeps its zero and the fen part is padded to two
    // digits.
    QTest::newRow("微信 under one yuan") << "2"
                                         << "1"
                                         << "5" << QStringLiteral("2024-03-01\t微信\t1\t0.05")
                                         << sums(0, 0, 5, 1, 0, 0);
    QTest::newRow("花呗分期 kept apart from 微信")
        << "3"
        << "2"
        << "123456" << QStringLiteral("2024-03-01\t花呗分期\t2\t1234.56") << sums(0, 0, 0, 0, 123456, 2);
    QTest::newRow("another code is listed and counted as 花呗分期")
        << "0"
        << "1"
        << "100" << QStringLiteral("2024-03-01\t花呗分期\t1\t1.00") << sums(0, 0, 0, 0, 100, 1);
    // The amount lowers the sum while the trade still adds one to the count.
    QTest::newRow("negative amount") << "1"
                                     << "1"
                                     << "-250" << QStringLiteral("2024-03-01\t支付宝\t1\t-2.50")
                                     << sums(-250, 1, 0, 0, 0, 0);
    // An empty row text stands for a reading that must be refused. The number itself fits in a
    // qint64, so it is the reader's own limit that turns it down, not a failed conversion.
    QTest::newRow("amount too large to sum safely") << "1"
                                                    << "1"
                                                    << "99999999999999999" << QString() << TStatSums {};
}

void TestStats::rowsAndSums()
{
    QFETCH(QString, channel);
    QFETCH(QString, num);
    QFETCH(QString, amount);
    QFETCH(QString, row);
    QFETCH(TStatSums, sums);
    const std::optional<TStatRow> read = ReadStatRow({QStringLiteral("2024-03-01"), channel, num, amount});
    QCOMPARE(read.has_value(), !row.isEmpty());
    // Stays all zero when nothing was read, which is what the refused row expects with its empty
    // TStatSums.
    TStatSums got;
    if (read) {
        QCOMPARE(read->Text(), row);
        got.Add(*read);
    }
    QVERIFY(got == sums);
}

void TestStats::periodRequests_data()
{
    QTest::addColumn<QDate>("today");
    // Counted from 1 like the RzBitBtn names, hence the button - 1 where the test indexes its
    // array.
    QTest::addColumn<int>("button");
    // Both bounds are midnight stamps of the first and the last day, so a single day sends the
    // same stamp twice and the end is not 23:59:59.
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("period"); // as the settlement slip names it
    // An ordinary day, a day whose yesterday and last month lie in the previous year, and one that
    // follows 29 February of a leap year.
    const QDate jun15(2023, 6, 15), jan1(2025, 1, 1), mar1(2024, 3, 1);
    QTest::newRow("今日") << jun15 << 1 << "20230615000000"
                          << "20230615000000" << QStringLiteral("今日 2023-06-15");
    QTest::newRow("昨日") << jun15 << 2 << "20230614000000"
                          << "20230614000000" << QStringLiteral("昨日 2023-06-14");
    QTest::newRow("本月") << jun15 << 3 << "20230601000000"
                          << "20230615000000" << QStringLiteral("2023-06-01 至 2023-06-15");
    QTest::newRow("上月") << jun15 << 4 << "20230501000000"
                          << "20230531000000" << QStringLiteral("2023-05-01 至 2023-05-31");
    QTest::newRow("昨日 on 1 January") << jan1 << 2 << "20241231000000"
                                       << "20241231000000" << QStringLiteral("昨日 2024-12-31");
    // The month so far is a single day here, yet the slip still names it as a range, unlike 今日 and
    // 昨日.
    QTest::newRow("本月 on 1 January") << jan1 << 3 << "20250101000000"
                                       << "20250101000000" << QStringLiteral("2025-01-01 至 2025-01-01");
    QTest::newRow("上月 on 1 January") << jan1 << 4 << "20241201000000"
                                       << "20241231000000" << QStringLiteral("2024-12-01 至 2024-12-31");
    QTest::newRow("昨日 on 1 March") << mar1 << 2 << "20240229000000"
                                     << "20240229000000" << QStringLiteral("昨日 2024-02-29");
    QTest::newRow("上月 on 1 March ends on 29 February")
        << mar1 << 4 << "20240201000000"
        << "20240229000000" << QStringLiteral("2024-02-01 至 2024-02-29");
}

void TestStats::periodRequests()
{
    QFETCH(QDate, today);
    QFETCH(int, button);
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(QString, period);
    // Must be fixed before the window asks for anything. One second after midnight, even a small
    // shift backwards in time would give the previous day and so the wrong period.
    Clock::SetFixedNow(QDateTime(today, QTime(0, 0, 1)));
    login();
    enterStats();
    waitForReply();
    // Entering has already asked for today. With that entry gone, the journal holds just the
    // request of the button pressed below.
    QVERIFY(m_sandbox.clearJournal());

    QPushButton* const buttons[] = {m_stats->RzBitBtn1, m_stats->RzBitBtn2, m_stats->RzBitBtn3, m_stats->RzBitBtn4};
    QTest::mouseClick(buttons[button - 1], Qt::LeftButton);
    waitForReply();
    const auto sent = m_sandbox.journal(StatPath);
    QCOMPARE(sent.size(), 1);
    // With exceptions switched off, unreadable text gives a discarded value, which the is_object
    // check then catches.
    const ordered_json body = ordered_json::parse(sent.first().body.toStdString(), nullptr, false);
    QVERIFY(body.is_object());
    std::vector<std::string> names;
    for (const auto& [name, value] : body.items())
        names.push_back(name);
    // The order of the fields is checked too. It survives because ordered_json keeps them as sent;
    // plain json would sort them and put beginDate first.
    QCOMPARE(names, (std::vector<std::string> {"busi_id", "beginDate", "endDate", "channel_type", "operator_id"}));
    QCOMPARE(QString::fromStdString(body["busi_id"].get<std::string>()), m_sandbox.demoMerchantId());
    QCOMPARE(QString::fromStdString(body["beginDate"].get<std::string>()), begin);
    QCOMPARE(QString::fromStdString(body["endDate"].get<std::string>()), end);
    // The same for whichever period, and it does not narrow the reply: todaysTradesAndSettlement
    // gets rows of three channels.
    QCOMPARE(body["channel_type"].get<std::string>(), std::string("1"));
    QCOMPARE(QString::fromStdString(body["operator_id"].get<std::string>()), SandboxProcess::demoCashierId());
    QCOMPARE(m_stats->PeriodText, period);

    // The chosen period is highlighted, the other three are not.
    const QColor highlight = m_stats->palette().color(QPalette::Highlight);
    for (int i = 0; i < 4; ++i) {
        // A point near the corner samples the button's face rather than its caption.
        const QColor face = buttons[i]->grab().toImage().pixelColor(6, 6);
        QCOMPARE(face == highlight, i == button - 1);
    }
}

void TestStats::todaysTradesAndSettlement()
{
    login();
    enterStats();
    waitForReply();
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The two 支付宝 trades come as one row, 1000 + 2345 fen being 33.45. The instalment trade has a
    // row of its own although it was paid with a 支付宝 code. The totals row keeps a lone space in
    // the channel cell.
    QCOMPARE(Rows(m_stats->DataList),
             QStringList({day + QStringLiteral("\t支付宝\t2\t33.45"), day + QStringLiteral("\t微信\t1\t0.99"),
                          day + QStringLiteral("\t花呗分期\t1\t1000.00"), QStringLiteral("总计:\t \t4\t1034.44")}));
    QVERIFY(m_stats->Sums == SeededSums());
    QVERIFY(MsgBox::ShownBoxes().isEmpty());

    QTest::mouseClick(m_stats->CnButton6, Qt::LeftButton);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    // These figures are in place when the click returns, while the PDF is finished later; its text
    // may be read only once the button is enabled again.
    QCOMPARE(m_prt->aamt, qint64(3345));
    QCOMPARE(m_prt->anum, qint64(2));
    QCOMPARE(m_prt->wamt, qint64(99));
    QCOMPARE(m_prt->wnum, qint64(1));
    QCOMPARE(m_prt->hamt, qint64(100000));
    QCOMPARE(m_prt->hnum, qint64(1));
    QCOMPARE(m_prt->tamt, qint64(103444));
    QCOMPARE(m_prt->tnum, qint64(4));
    QTRY_VERIFY(m_stats->CnButton6->isEnabled()); // the slip has left the print queue
    const QString slip = PdfTools::LayoutText(m_pdf);
    for (const QString& figure :
         {QStringLiteral("33.45"), QStringLiteral("0.99"), QStringLiteral("1000.00"), QStringLiteral("1034.44")})
        QVERIFY2(slip.contains(figure), qPrintable(figure + QStringLiteral(" missing from:\n") + slip));
    // The slip names its period beside the time it was printed.
    QVERIFY2(QString(slip).remove(QLatin1Char(' ')).contains(QStringLiteral("统计日期：今日") + day), qPrintable(slip));
}

void TestStats::emptyDay_data()
{
    // An empty body sets no fault, so the sandbox answers by itself.
    QTest::addColumn<QByteArray>("body");
    // Every trade of the sandbox is from today, so last month has none.
    QTest::newRow("no trades in the period") << QByteArray();
    // With return_code SUCCESS, data that is missing or not an array counts as a period without
    // trades. An unreadable element within an array is a failure instead, as
    // failedRequestPrintsNothing shows.
    QTest::newRow("data missing") << QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"}})");
    QTest::newRow("data not an array") << QByteArray(R"({"result":{"return_code":"SUCCESS"},"data":{}})");
}

void TestStats::emptyDay()
{
    QFETCH(QByteArray, body);
    login();
    enterStats();
    waitForReply();
    if (!body.isEmpty()) {
        SandboxProcess::Fault reply;
        reply.body = body;
        // Set only after today's figures have arrived, as the request sent on entering would
        // otherwise use up the fault.
        QVERIFY(m_sandbox.setFault(StatPath, 1, reply));
    }
    QTest::mouseClick(m_stats->RzBitBtn4, Qt::LeftButton);
    waitForReply();
    QCOMPARE(Rows(m_stats->DataList), QStringList {QStringLiteral("总计:\t \t0\t0.00")});
    QCOMPARE(Message(m_stats), QString());
    QVERIFY(m_stats->Sums == TStatSums {});
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
}

void TestStats::failedRequestPrintsNothing_data()
{
    QTest::addColumn<bool>("drop");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QByteArray>("body");
    // What stays in the list after the failure. In the case with one row left, the second element
    // is unreadable because its num is the string "1" and not a number.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("message");
    const QByteArray none;
    QTest::newRow("connection dropped") << true << 0 << none << QStringList()
                                        << QStringLiteral("查询失败：连接中断，支付服务器未应答");
    QTest::newRow("time-out") << false << 4500 << none << QStringList() << QStringLiteral("查询失败：接收超时");
    QTest::newRow("gateway failure") << false << 0
                                     << QByteArray(R"({"result":{"return_code":"FAIL","return_msg":"系统繁忙"}})")
                                     << QStringList() << QStringLiteral("查询失败：系统繁忙");
    QTest::newRow("not JSON") << false << 0 << QByteArray("<html>busy</html>") << QStringList()
                              << QStringLiteral("查询失败：应答无法识别");
    QTest::newRow("an element not an object")
        << false << 0 << QByteArray(R"({"result":{"return_code":"SUCCESS"},"data":[3]})") << QStringList()
        << QStringLiteral("查询失败：应答无法识别");
    // The rows read before the fault stay; no totals row, and nothing to print.
    QTest::newRow("unreadable second element")
        << false << 0
        << QByteArray(R"({"result":{"return_code":"SUCCESS"},"data":[)"
                      R"({"date":"2024-03-01","channel_type":1,"num":7,"amount":700},)"
                      R"({"date":"2024-03-01","channel_type":2,"num":"1","amount":5}]})")
        << QStringList {QStringLiteral("2024-03-01\t支付宝\t7\t7.00")} << QStringLiteral("查询失败：应答无法识别");
    QTest::newRow("figure too large")
        << false << 0
        << QByteArray(R"({"result":{"return_code":"SUCCESS"},"data":[)"
                      R"({"date":"2024-03-01","channel_type":1,"num":1,"amount":99999999999999999}]})")
        << QStringList() << QStringLiteral("查询失败：应答无法识别");
}

// A request that fails leaves nothing to print: the slip never shows the figures of another
// period than the one asked for. The panel says why there are no figures.
void TestStats::failedRequestPrintsNothing()
{
    QFETCH(bool, drop);
    QFETCH(int, delayMs);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, rows);
    QFETCH(QString, message);
    login();
    enterStats();
    waitForReply();
    // Starting from sums that are not zero makes sure that the zeros checked below come from the
    // failed request.
    QVERIFY(m_stats->Sums == SeededSums());
    QCOMPARE(Message(m_stats), QString());

    SandboxProcess::Fault fault;
    fault.drop = drop;
    fault.delayMs = delayMs;
    if (!body.isEmpty())
        fault.body = body;
    QVERIFY(m_sandbox.setFault(StatPath, 1, fault));
    QTest::mouseClick(m_stats->RzBitBtn3, Qt::LeftButton);
    QVERIFY(m_stats->Waiting());
    QCOMPARE(Message(m_stats), QueryRunningText);
    waitForReply();
    QCOMPARE(Rows(m_stats->DataList), rows);
    QCOMPARE(Message(m_stats), message);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    // The sums are emptied even where a row stays listed, so they do not always match what the
    // list shows.
    QVERIFY(m_stats->Sums == TStatSums {});

    QFile::remove(m_pdf);
    // -1 cannot come from a print of the emptied sums, which would write 0. Finding it again after
    // the click proves that no settlement was begun.
    m_prt->tamt = m_prt->tnum = -1;
    MsgBox::SetNextAnswer(MsgBox::Answer::Ok);
    QTest::mouseClick(m_stats->CnButton6, Qt::LeftButton);
    QCOMPARE(MsgBox::ShownBoxes().size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().first().text, QStringLiteral("请先查询统计数据"));
    QCOMPARE(m_prt->tamt, qint64(-1));
    QCOMPARE(m_prt->tnum, qint64(-1));
    QVERIFY(!QFile::exists(m_pdf));
}

// A gateway that refuses the connection: the panel says so instead of showing no figures.
void TestStats::noConnection()
{
    login({{QStringLiteral("Server/Host"), QStringLiteral("https://127.0.0.1:%1/gateway/pay/").arg(ClosedPort())}});
    enterStats();
    waitForReply();
    // Not even a totals row: an empty list with a message means failure, while emptyDay gets a
    // totals row of zeros and no message.
    QCOMPARE(Rows(m_stats->DataList), QStringList());
    QCOMPARE(Message(m_stats), QStringLiteral("查询失败：无法连接支付服务器"));
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
}

// While a request is outstanding the slip waits for its reply, and then prints that period.
void TestStats::slipWaitsForReply()
{
    login();
    enterStats();
    waitForReply();
    SandboxProcess::Fault slow;
    // Long enough to press the button in between, yet within the time-out of 3 set by login, so
    // the reply still succeeds.
    slow.delayMs = 1500;
    QVERIFY(m_sandbox.setFault(StatPath, 1, slow));
    QTest::mouseClick(m_stats->RzBitBtn4, Qt::LeftButton);
    QVERIFY(m_stats->Waiting());
    QFile::remove(m_pdf);
    MsgBox::SetNextAnswer(MsgBox::Answer::Ok);
    QTest::mouseClick(m_stats->CnButton6, Qt::LeftButton);
    QCOMPARE(MsgBox::ShownBoxes().size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().first().text, QStringLiteral("请先查询统计数据"));
    QVERIFY(!QFile::exists(m_pdf));
    waitForReply();
    QTest::mouseClick(m_stats->CnButton6, Qt::LeftButton);
    QCOMPARE(MsgBox::ShownBoxes().size(), 1);
    // Last month has no trades, so 0 is its figure and 4 would be today's. A period without trades
    // does print, unlike a failed request.
    QCOMPARE(m_prt->tnum, qint64(0));
    QTRY_VERIFY(QFile::exists(m_pdf));
}

// Sums far beyond what a 32-bit figure holds print exactly.
void TestStats::largeSumsPrint()
{
    login();
    enterStats();
    waitForReply();
    SandboxProcess::Fault big;
    big.body = QByteArray(R"({"result":{"return_code":"SUCCESS"},"data":[)"
                          R"({"date":"2024-03-01","channel_type":1,"num":3000000000,"amount":2200000000},)"
                          R"({"date":"2024-03-01","channel_type":2,"num":1,"amount":123456789012}]})");
    QVERIFY(m_sandbox.setFault(StatPath, 1, big));
    QTest::mouseClick(m_stats->RzBitBtn3, Qt::LeftButton);
    waitForReply();
    QTest::mouseClick(m_stats->CnButton6, Qt::LeftButton);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    QCOMPARE(m_prt->aamt, Q_INT64_C(2200000000));
    QCOMPARE(m_prt->anum, Q_INT64_C(3000000000));
    // 2200000000 + 123456789012 = 125656789012 fen, printed as 1256567890.12. The first amount and
    // the count of 3000000000 already exceed the signed 32-bit limit of 2147483647.
    QCOMPARE(m_prt->tamt, Q_INT64_C(125656789012));
    QTRY_VERIFY(m_stats->CnButton6->isEnabled()); // the slip has left the print queue
    const QString slip = PdfTools::LayoutText(m_pdf);
    for (const QString& figure :
         {QStringLiteral("22000000.00"), QStringLiteral("3000000000"), QStringLiteral("1256567890.12")})
        QVERIFY2(slip.contains(figure), qPrintable(figure + QStringLiteral(" missing from:\n") + slip));
}

void TestStats::periodButtonsWaitForReply()
{
    login();
    SandboxProcess::Fault slow;
    slow.delayMs = 1500;
    // Set before entering, unlike in the other tests with a slow reply on a button, because here
    // the request sent on entering is the one to be held up.
    QVERIFY(m_sandbox.setFault(StatPath, 1, slow));
    enterStats();
    QCOMPARE(m_form->SubState, 1);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTest::mouseClick(m_stats->RzBitBtn3, Qt::LeftButton);
    QTest::mouseClick(m_stats->RzBitBtn4, Qt::LeftButton);
    waitForReply();
    // The two presses were ignored, not kept for later: the only request is still the one from
    // entering.
    QCOMPARE(m_sandbox.journal(StatPath).size(), 1);
    QCOMPARE(Rows(m_stats->DataList).size(), 4); // today's three channels and the totals
    // Once the reply is in, the buttons work again.
    QTest::mouseClick(m_stats->RzBitBtn4, Qt::LeftButton);
    waitForReply();
    QCOMPARE(m_sandbox.journal(StatPath).size(), 2);
}

void TestStats::leavingDropsTheRequest()
{
    login();
    // The first request answers late with a row of its own; the cashier leaves before it comes.
    SandboxProcess::Fault stale;
    stale.delayMs = 1500;
    // The date "stale" and the count of 9 match no seeded trade, so this row would be noticed at
    // once if it reached the list.
    stale.body = QByteArray(R"({"result":{"return_code":"SUCCESS"},"data":[)"
                            R"({"date":"stale","channel_type":1,"num":9,"amount":900}]})");
    QVERIFY(m_sandbox.setFault(StatPath, 1, stale));
    enterStats();
    QVERIFY(m_stats->Waiting());
    // The late answer must go to this first request: it has to reach the sandbox before the second
    // one is sent, or the second could be the one that takes the delayed answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.journal(StatPath).size(), 1, 5000);
    QTest::mouseClick(m_form->CnButton4, Qt::LeftButton);
    QCOMPARE(m_form->Mode, 4);
    // The mode is left at once, with the wait cursor given back, although the request itself is
    // still running.
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(!QApplication::overrideCursor());

    // Back in the statistics, the new request's answer is shown; the late one never is.
    QTest::mouseClick(m_form->CnButton5, Qt::LeftButton);
    QCOMPARE(m_form->Mode, 3);
    waitForReply();
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 15000);
    // waitForReply covers the second request only, and the line above waits for both. This pause
    // lets anything the late answer has queued be delivered before the list is read.
    QTest::qWait(50);
    const QStringList rows = Rows(m_stats->DataList);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.last(), QStringLiteral("总计:\t \t4\t1034.44"));
    QVERIFY(m_stats->Sums == SeededSums());
}

void TestStats::enteringAfterConfirmedAmount()
{
    login();
    PaymentPanel* pay = m_form->Payment();
    typeAmount(QStringLiteral("500"));
    Clock::SetFixedMonotonic(-1);
    QTest::keyClick(pay->Edit1, Qt::Key_Return);
    // 1 here means a confirmed amount waiting for payment; enterStats has to get past it with F3.
    QCOMPARE(m_form->SubState, 1);
    // The confirmed amount is given up with its mode, so the statistics are not held back by it.
    enterStats();
    waitForReply();
    QCOMPARE(m_sandbox.journal(StatPath).size(), 1);
    QCOMPARE(Rows(m_stats->DataList).last(), QStringLiteral("总计:\t \t4\t1034.44"));
}

void TestStats::settlementPrintSwitches_data()
{
    QTest::addColumn<QString>("isPrint");
    // The printer then writes into a directory that does not exist, so creating the PDF fails.
    QTest::addColumn<bool>("badPrinter");
    QTest::addColumn<bool>("printed");
    QTest::addColumn<QString>("message");
    QTest::newRow("printing on") << "1" << false << true << QString();
    QTest::newRow("printing off") << "0" << false << false << QString();
    QTest::newRow("printing off by any other text") << "yes" << false << false << QString();
    // Only the beginning of the message; the reason behind the colon is left open, hence
    // startsWith below.
    QTest::newRow("printer fails") << "1" << true << false << QStringLiteral("结算小票未打印：");
}

void TestStats::settlementPrintSwitches()
{
    QFETCH(QString, isPrint);
    QFETCH(bool, badPrinter);
    QFETCH(bool, printed);
    QFETCH(QString, message);
    login({{QStringLiteral("Set/IsPrint"), isPrint}});
    if (badPrinter)
        m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_dir.filePath(QStringLiteral("missing/slip.pdf"))));
    enterStats();
    waitForReply();
    MsgBox::SetAutoAnswer(true);
    QTest::mouseClick(m_stats->CnButton6, Qt::LeftButton);
    if (isPrint == QLatin1String("1")) {
        // 结算打印 rests while its slip is in the print queue, so a second press adds nothing.
        QVERIFY(!m_stats->CnButton6->isEnabled());
        // The button returns after a failed print as well. The file and the message box are looked
        // at only after this wait, since both come about while the slip is in the queue.
        QTRY_VERIFY(m_stats->CnButton6->isEnabled());
    }
    QCOMPARE(QFile::exists(m_pdf), printed);
    const auto shown = MsgBox::ShownBoxes();
    if (message.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1);
        // Compared as int so that QCOMPARE can print both values on a mismatch.
        QCOMPARE(int(shown.first().kind), int(MsgBox::Kind::PrintFailure));
        QVERIFY2(shown.first().text.startsWith(message), qPrintable(shown.first().text));
    }
}

QTEST_MAIN(TestStats)
#include "tst_stats.moc"
