// The transaction list of the main window (mode 2) and the detail window it opens, driven
// through the real widgets against a sandbox gateway.
#include "AuthApi.h"
#include "Clock.h"
#include "ClosedPort.h"
#include "DetailFrm.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "ListPanel.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "QueryStatus.h"
#include "RefundTrade.h"
#include "SandboxProcess.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

// What the test knows about one trade it placed: enough to predict its row and its tab.
struct Seeded
{
    // The order number sent as out_trade_no. place() fills it only after the gateway accepted the
    // order, so an empty one tells the caller that placing failed.
    QString no;
    QString tradeNo; // the gateway's number, the one a sale receipt's bar code carries
    // The state the test expects the gateway to hold: 0 pending, 1 paid, 3 cancel requested, 4
    // partly refunded, 5 refunded. A test that changes the trade at the gateway must change this
    // as well, or expectedRows() predicts the wrong tab.
    int state = 1;
    // 1 is 支付宝, 2 微信 and 3 花呗分期. The number is also the index into the channel names in rowOf().
    int channel = 1;
    // The amount as the row shows it, such as "12.34" for a total_fee of 1234 fen.
    QString yuan;
    QString begin; // yyyymmddhhnnss as the gateway gave it
};

// The state each tab asks for, indexed by ListTab: tab 1 sends "1", tab 2 "0", tab 3 "3" and tab 4
// "5". Entry 0 is a filler because tabs count from 1. ListTab 5 is a search by number, which has
// no state and no entry here.
const char* const StateOfTab[] = {"", "1", "0", "3", "5"};

} // namespace

// Each test logs in afresh, enters the list, acts on the real widgets and then compares two
// things: what the panel shows with what m_trades predicts, and what the sandbox's journal
// recorded with the requests that were due. The trades live in the gateway for the whole run and
// tests add more, so predictions come from m_trades and not from fixed row counts. Tests clear the
// journal just before the step they measure, since entering the list already sends a request.
class TestList : public GuiTestBase
{
    Q_OBJECT
protected slots:
    // Qt Test looks these three up by name, so they need not be private slots as the tests
    // themselves must be.
    void initTestCase() override;
    void init() override;
    void cleanup() override;

private slots:

    void header();
    void entryListsReceived_data();
    void entryListsReceived();
    void tabs_data();
    void tabs();
    void searchByNumber_data();
    void searchByNumber();
    void outstandingRequestIgnoresTabsAndModes();
    void badReplies_data();
    void badReplies();
    void noConnection();
    void handCursor_data();
    void handCursor();
    void doubleClick_data();
    void doubleClick();
    void instalmentValuesDoNotLinger();
    void closeKeepsList();
    void keyboard_data();
    void keyboard();
    void detailCoversTheList();
    void enterBeforeDetailShown_data();
    void enterBeforeDetailShown();
    void reconcileByKeyboard();
    void refundFromDetailListsAgain_data();
    void refundFromDetailListsAgain();

private:
    void showForm();
    void enterList();
    void waitForList();
    void clickTab(int tab);
    Seeded place(const QString& code, const QString& fen, const QString& yuan, int state = -1, bool instalment = false);
    QStringList expectedRows(int tab, int channel) const;
    QStringList rows() const;
    QString rowOf(const Seeded& t) const;
    json lastBody(const QString& endpoint);
    QPushButton* tabButton(int tab) const;
    void checkTabColours(int chosen);
    QString listMessage() const; // what the empty list says, empty when it says nothing
    void doubleClickRow(const QString& no);

    // Belongs to the form. It is set in init() after the login and is valid until cleanup().
    ListPanel* m_list = nullptr;
    // Trades are only ever appended, so the indexes 0 to 6 given out by initTestCase() hold for
    // the whole run: 0 支付宝 paid, 1 微信 paid, 2 instalment, 3 pending, 4 cancel requested, 5
    // refunded, 6 partly refunded. The tests refer to them by these numbers.
    QList<Seeded> m_trades; // in the order placed
    // The last serial used in an order number. It goes up even when placing fails, so no number is
    // sent twice.
    int m_serial = 0;
};

void TestList::initTestCase()
{
    // The base class comes first, because place() needs the sandbox gateway to be running.
    GuiTestBase::initTestCase();

    // One trade in every tab and channel, and one of another cashier that is never listed.
    QVERIFY(!place(SandboxProcess::alipayCode(), "1234", "12.34").no.isEmpty());
    // The order of these calls fixes the indexes that the tests use with m_trades.at(), so a new
    // trade belongs after the last of them.
    QVERIFY(!place(SandboxProcess::wechatCode(), "500", "5.00").no.isEmpty());
    QVERIFY(!place(SandboxProcess::alipayCode(), "30000", "300.00", -1, true).no.isEmpty());
    QVERIFY(!place(SandboxProcess::neverPaidCode(), "700", "7.00").no.isEmpty());
    QVERIFY(!place(SandboxProcess::alipayCode(), "800", "8.00", 3).no.isEmpty());
    QVERIFY(!place(SandboxProcess::wechatCode(), "900", "9.00", 5).no.isEmpty());
    QVERIFY(!place(SandboxProcess::alipayCode(), "1000", "10.00", 4).no.isEmpty());
    // Same merchant, store and terminal, but the supervisor as operator. It never enters m_trades,
    // so a list that ignored operator_id would show one row more than expectedRows() and fail. Its
    // 999 stays clear of the serials place() counts up from 001.
    const auto other = m_sandbox.gateway(QStringLiteral("order"),
                                         {{"busi_id", m_sandbox.demoMerchantId()},
                                          {"operator_id", SandboxProcess::supervisorId()},
                                          {"terminal_id", "dev01"},
                                          {"store_id", "02016"},
                                          {"total_fee", "100"},
                                          {"channel_type", "0"},
                                          {"auth_code", SandboxProcess::alipayCode()},
                                          {"out_trade_no", "20240301000000999" + m_sandbox.demoMerchantId().right(5)},
                                          {"pay_subject", QStringLiteral("扫码支付")},
                                          {"fee_type", "CNY"}});
    QCOMPARE(other.status, 200);
}

void TestList::init()
{
    // The order matters: the base prepares the test, then the login applies the settings, and only
    // then can the panel be taken from the form.
    GuiTestBase::init();
    // Set again before each test, because reconcileByKeyboard() turns it off and may stop before
    // it turns it back on.
    MsgBox::SetAutoAnswer(true);
    login(SandboxProcess::demoCashierId(),
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("5")}});
    // A login that gave no form ends in the check below instead of a null dereference here.
    m_list = m_form ? qobject_cast<ListPanel*>(m_form->PT2) : nullptr;
    QVERIFY(m_list);
}

void TestList::cleanup()
{
    // Requests still in flight are waited for before anything is taken down, and the events they
    // left are then delivered, so that a late answer does not run into the next test. The limit is
    // well above the time-out of 5 set in init().
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 15000);
    QCoreApplication::processEvents();
    // Every wait cursor was given back, whatever the outcome.
    QVERIFY(!QApplication::overrideCursor());
    // No list failure is ever reported in a box.
    QCOMPARE(MsgBox::ShownBoxes().size(), 0);
    // closeKeepsList() sets this flag and may stop while it is set. A detail window that still has
    // it refuses to close, so it is cleared before the window is detached.
    m_detail->RefundWaiting = false;
    m_detail->Detach();
    m_list = nullptr;
    GuiTestBase::cleanup();
}

// Orders a trade at the gateway directly, without the program's own payment screen, and records it
// in m_trades. With state -1 the trade keeps the state the gateway gave it; 0 or more forces that
// state afterwards. On failure the result has an empty number and nothing is recorded.
Seeded TestList::place(const QString& code, const QString& fen, const QString& yuan, int state, bool instalment)
{
    Seeded t;
    // Fourteen fixed digits, the serial padded to three and the last five characters of the
    // merchant number: serial 7 gives 20240301120000007 and those five. All numbers have the same
    // length, so none is the beginning of another, which doubleClickRow() relies on. The date in
    // the number plays no part in listing; rows show begin_time.
    const QString no = QStringLiteral("20240301120000%1").arg(++m_serial, 3, 10, QLatin1Char('0'))
        + m_sandbox.demoMerchantId().right(5);
    QList<QPair<QString, QString>> members {{"busi_id", m_sandbox.demoMerchantId()},
                                            {"operator_id", SandboxProcess::demoCashierId()},
                                            {"terminal_id", "dev01"},
                                            {"store_id", "02016"},
                                            {"total_fee", fen},
                                            {"channel_type", instalment ? "3" : "0"},
                                            {"auth_code", code},
                                            {"out_trade_no", no},
                                            {"pay_subject", QStringLiteral("扫码支付")},
                                            {"fee_type", "CNY"}};
    // Channel 3 orders carry two members more: the number of instalments, which the detail window
    // later shows as "3", and who bears the interest.
    if (instalment)
        members += {{"check_later_nm", "3"}, {"interest_taker", "CUSTOMER"}};
    // Parsing without exceptions: a reply that is not JSON gives a discarded value, which is not
    // an object and so counts as a failure on the next line.
    const json j = json::parse(m_sandbox.gateway(QStringLiteral("order"), members).body.toStdString(), nullptr, false);
    // Success is stated twice, once for the request and once for the trade itself, and both must
    // hold.
    if (!j.is_object() || j["result"]["return_code"] != "SUCCESS" || j["data"]["return_code"] != "SUCCESS")
        return t;
    t.no = no;
    t.tradeNo = QString::fromStdString(j["data"]["trade_no"].get<std::string>());
    // Channel and state are taken from the reply and not from the arguments, since "0" was sent as
    // channel for all but instalments and the gateway works out the real one from the payment
    // code.
    t.channel = j["data"]["channel_type"].get<int>();
    t.state = j["data"]["state"].get<int>();
    t.begin = QString::fromStdString(j["data"]["begin_time"].get<std::string>());
    t.yuan = yuan;
    // A forced state is set only after the order went through. If that fails, an empty result is
    // returned and the trade stays out of m_trades.
    if (state >= 0) {
        if (!m_sandbox.setTradeState(no, state))
            return {};
        t.state = state;
    }
    m_trades.append(t);
    return t;
}

// Builds the text a row must have: order number, time, channel and amount, parted by tabs. A
// begin_time of 20170905120000 becomes "2017-09-05 12:00:00". The number comes first, which lets
// other tests find a row by its beginning.
QString TestList::rowOf(const Seeded& t) const
{
    static const QStringList channels {QString(), QStringLiteral("支付宝"), QStringLiteral("微信"),
                                       QStringLiteral("花呗分期")};
    const QString when = QDateTime::fromString(t.begin, QStringLiteral("yyyyMMddHHmmss"))
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return t.no + QLatin1Char('\t') + when + QLatin1Char('\t') + channels.value(t.channel) + QLatin1Char('\t') + t.yuan;
}

// Newest first, as the gateway lists them; 已收款 includes partly refunded trades.
QStringList TestList::expectedRows(int tab, int channel) const
{
    // Walks m_trades backwards for the order and keeps what fits both tab and channel; channel 0
    // fits every trade. With only the seven first trades, tab 1 and channel 0 give the indexes 6,
    // 2, 1, 0, and tab 1 with channel 2 gives index 1 alone, as the other 微信 trade is refunded.
    QStringList out;
    for (auto it = m_trades.crbegin(); it != m_trades.crend(); ++it) {
        const int wanted = QString::fromLatin1(StateOfTab[tab]).toInt();
        const bool stateFits = it->state == wanted || (wanted == 1 && it->state == 4);
        if (stateFits && (channel == 0 || it->channel == channel))
            out << rowOf(*it);
    }
    return out;
}

// The rows as they stand in the widget, top to bottom, in the same format as rowOf() so that the
// two can be compared directly.
QStringList TestList::rows() const
{
    QStringList out;
    for (int i = 0; i < m_list->DataListJy->count(); ++i)
        out << m_list->DataListJy->item(i)->text();
    return out;
}

// The body of the latest request to an endpoint as JSON. It is null when nothing was sent, and a
// discarded value when the body is not JSON; neither case throws here.
json TestList::lastBody(const QString& endpoint)
{
    const auto sent = m_sandbox.journal(QStringLiteral("/gateway/pay/") + endpoint);
    if (sent.isEmpty())
        return {};
    return json::parse(sent.last().body.toStdString(), nullptr, false);
}

QPushButton* TestList::tabButton(int tab) const
{
    // The button names do not follow the tab order: tab 1 is RzButton2 and tab 2 is RzButton1.
    // Only tabs 1 to 4 have a button, so a search (ListTab 5) must not be passed in.
    static const char* const names[] = {"", "RzButton2", "RzButton1", "RzButton3", "RzButton4"};
    return m_list->findChild<QPushButton*>(QLatin1String(names[tab]));
}

// Checks all four tabs, so that it also catches a former tab that kept its highlight, not just a
// chosen one that lacks it.
void TestList::checkTabColours(int chosen)
{
    for (int tab = 1; tab <= 4; ++tab) {
        QPushButton* b = tabButton(tab);
        // The button paints itself into the image, so whatever lies over it on the screen does not
        // matter. One pixel near the corner stands for the face.
        const QImage face = b->grab().toImage();
        const QColor expected
            = tab == chosen ? m_list->palette().color(QPalette::Highlight) : m_list->palette().color(QPalette::Button);
        // Compared as #rrggbb text, which leaves out alpha and the colour's internal form and
        // gives a readable message on failure.
        QCOMPARE(QColor(face.pixel(4, 4)).name(), expected.name());
    }
}

QString TestList::listMessage() const
{
    // Visibility is asked relative to the panel, so the answer depends on the label and not on
    // whether the form itself is on the screen.
    const QLabel* message = m_list->findChild<QLabel*>(QStringLiteral("ListMessage"));
    return message && message->isVisibleTo(m_list) ? message->text() : QString();
}

// Boxes shown up to this point are forgotten, so the count that cleanup() checks covers only what
// the test itself caused.
void TestList::showForm()
{
    GuiTestBase::showForm();
    MsgBox::ClearShownBoxes();
}

// Opens mode 2 by its button and waits for the first list. This sends one queryTrades, so tests
// that count requests clear the journal afterwards.
void TestList::enterList()
{
    showForm();
    m_form->CnButton2->click();
    QCOMPARE(m_form->Mode, 2);
    QVERIFY(m_list->isVisible());
    waitForList();
}

// SubState is 1 while a request runs and turns so within the click itself, as
// outstandingRequestIgnoresTabsAndModes() checks. Waiting for 0 right after a click therefore
// cannot succeed before the request has begun. A check that fails in a helper like this leaves
// only the helper; the test is marked as failed.
void TestList::waitForList()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_form->SubState, 0, 15000);
    QVERIFY(!QApplication::overrideCursor());
}

// Clicks a tab and waits for its list. Tests that want to look at the running request click the
// button themselves.
void TestList::clickTab(int tab)
{
    QTest::mouseClick(tabButton(tab), Qt::LeftButton);
    waitForList();
}

void TestList::doubleClickRow(const QString& no)
{
    QListWidget* list = m_list->DataListJy;
    // A row's text begins with its order number. Exactly one hit is required, so a trade that is
    // absent or listed twice stops here instead of opening something else.
    const auto found = list->findItems(no, Qt::MatchStartsWith);
    QCOMPARE(found.size(), 1);
    const QRect r = list->visualItemRect(found.first());
    // The events go to the viewport, whose coordinates visualItemRect() uses. A plain click comes
    // first, as with a real mouse, so the row is already current when the double-click arrives.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

void TestList::header()
{
    // No list is requested here; the header and the channel box must be right before any rows
    // come.
    showForm();
    QHeaderView* h = m_list->findChild<QHeaderView*>(QStringLiteral("Header1"));
    QVERIFY(h);
    const QStringList captions {QStringLiteral("订单号"), QStringLiteral("交易时间"), QStringLiteral("支付渠道"),
                                QStringLiteral("金额（元）")};
    QCOMPARE(h->count(), 4);
    // Each caption fits its column, and the columns fit beside a vertical scroll bar.
    const QFontMetrics fm(h->font());
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(h->model()->headerData(i, Qt::Horizontal).toString(), captions.at(i));
        QVERIFY2(fm.horizontalAdvance(captions.at(i)) < h->sectionSize(i), qPrintable(captions.at(i)));
    }
    QListWidget* list = m_list->DataListJy;
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // The end of the last column is compared with the width that remains after the frame on both
    // sides and a vertical scroll bar, so the amounts are not cut off once the list is long enough
    // to scroll.
    QVERIFY(h->sectionPosition(3) + h->sectionSize(3) <= list->width() - 2 * list->frameWidth() - scrollBar);
    QComboBox* channels = m_list->findChild<QComboBox*>(QStringLiteral("RzComboBox1"));
    // The position in this box is the channel_type that is sent, with 0 for all channels. tabs()
    // depends on this when it sets the index and expects the same number in the request.
    QCOMPARE(channels->count(), 4);
    QCOMPARE(channels->itemText(3), QStringLiteral("花呗分期"));
    QCOMPARE(channels->currentIndex(), 0);
}

// F2 must open the list from either sub-state of the payment mode. The second row stands for an
// amount that was confirmed but not yet paid.
void TestList::entryListsReceived_data()
{
    QTest::addColumn<int>("subState");
    QTest::newRow("from amount entry") << 0;
    QTest::newRow("with an amount confirmed") << 1;
}

void TestList::entryListsReceived()
{
    QFETCH(int, subState);
    showForm();
    m_form->SubState = subState;
    // The key goes where a cashier's would, to the widget with the focus, and to the form if there
    // is none.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_F2);
    QCOMPARE(m_form->Mode, 2);
    waitForList();

    QCOMPARE(m_form->ListTab, 1);
    QCOMPARE(rows(), expectedRows(1, 0));
    // Guards against a prediction that is empty or too short: indexes 0, 1, 2 and 6 are always in
    // this tab when the tests run in order.
    QVERIFY(rows().size() >= 4);
    const QString today = Clock::Now().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000");
    // Compared as text, since comparing parsed JSON would hide a changed order of members or a
    // number sent without quotes. Both dates are the same day with 000000, so %2 is used twice.
    const QString expected = QStringLiteral(R"({"pageNum":"1","pageSize":"100","busi_id":"%1",)"
                                            R"("operator_id":"test","beginDate":"%2","endDate":"%2",)"
                                            R"("state":"1","channel_type":"0"})")
                                 .arg(m_sandbox.demoMerchantId(), today);
    const auto sent = m_sandbox.journal(QStringLiteral("/gateway/pay/queryTrades"));
    QCOMPARE(sent.size(), 1);
    // Members in this order, all texts; operator_id is the logon ID.
    QCOMPARE(QString::fromUtf8(sent.first().body), expected);
    checkTabColours(1);
    QTRY_VERIFY(tabButton(1)->hasFocus());
}

// The first rows cover the remaining state tabs and two channel filters. The last two use dates:
// one range that holds no trades, and one that is the wrong way round and must be caught before a
// request goes out.
void TestList::tabs_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QDate>("from"); // invalid: today
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("message"); // what the list says instead of rows; empty: rows
    QTest::newRow("待付款") << 2 << 0 << QDate() << QDate() << QString();
    QTest::newRow("申请撤单") << 3 << 0 << QDate() << QDate() << QString();
    QTest::newRow("已退款") << 4 << 0 << QDate() << QDate() << QString();
    QTest::newRow("已收款 微信") << 1 << 2 << QDate() << QDate() << QString();
    QTest::newRow("已收款 花呗分期") << 1 << 3 << QDate() << QDate() << QString();
    QTest::newRow("a day without trades") << 1 << 0 << QDate(2017, 9, 1) << QDate(2017, 9, 5) << QueryNoTradesText;
    QTest::newRow("from later than to: nothing sent")
        << 1 << 0 << QDate(2017, 9, 5) << QDate(2017, 9, 1) << QueryBadDatesText;
}

void TestList::tabs()
{
    QFETCH(int, tab);
    QFETCH(int, channel);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, message);
    enterList();
    // Forgets the request that entering the list sent, so that the bad dates case can demand none
    // at all.
    m_sandbox.clearJournal();
    m_list->findChild<QComboBox*>(QStringLiteral("RzComboBox1"))->setCurrentIndex(channel);
    if (from.isValid()) {
        m_list->findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"))->setDate(from);
        m_list->findChild<QDateEdit*>(QStringLiteral("DateTimePicker2"))->setDate(to);
    }
    clickTab(tab);

    QCOMPARE(m_form->ListTab, tab);
    checkTabColours(tab);
    QCOMPARE(listMessage(), message);
    // The refusal is made by the program itself: the tab still changes and the message shows, but
    // the gateway is not asked and the former rows are gone.
    if (message == QueryBadDatesText) {
        QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/queryTrades")).size(), 0);
        QCOMPARE(rows(), QStringList());
        return;
    }
    const json body = lastBody(QStringLiteral("queryTrades"));
    const QDate today = Clock::Now().date();
    // The default of "" makes value() return a string. An absent member then fails the comparison
    // with an empty text.
    QCOMPARE(body.value("pageNum", ""), std::string("1"));
    QCOMPARE(body.value("state", ""), std::string(StateOfTab[tab]));
    QCOMPARE(body.value("channel_type", ""), std::to_string(channel));
    QCOMPARE(QString::fromStdString(body.value("beginDate", "")),
             (from.isValid() ? from : today).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000"));
    QCOMPARE(QString::fromStdString(body.value("endDate", "")),
             (to.isValid() ? to : today).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000"));
    QCOMPARE(rows(), from.isValid() ? QStringList() : expectedRows(tab, channel));
    if (from.isValid())
        return;
    QVERIFY(!rows().isEmpty());
    // Under the rows: their count and their sum.
    qint64 fen = 0;
    // The amounts are read back from the fourth field of the rows. Rounding is needed because a
    // decimal amount times 100 need not be a whole number in floating point. For 已收款 微信 with the
    // first trades this is one row of 5.00, so a count of 1 and a sum of 500 fen.
    for (const QString& row : rows())
        fen += qRound64(row.section(QLatin1Char('\t'), 3).toDouble() * 100);
    QCOMPARE(m_list->ListSummary->text(), ListSummaryText(int(rows().size()), fen));
    QVERIFY(m_list->ListSummary->isVisibleTo(m_list));
}

// The indexes are those set by initTestCase(). Refunded and pending trades are among them to show
// that a search finds a trade whatever its state.
void TestList::searchByNumber_data()
{
    QTest::addColumn<int>("trade"); // index of a seeded trade, -1 an unknown number, -2 nothing typed
    QTest::addColumn<QString>("how"); // "order": its order number typed, "trade": its trade number typed,
                                      // "scan": its trade number scanned, as from a sale receipt
    QTest::newRow("a paid trade") << 0 << "order";
    QTest::newRow("a refunded trade") << 5 << "order";
    QTest::newRow("a pending trade by its trade number") << 3 << "trade";
    QTest::newRow("a receipt's bar code scanned") << 1 << "scan";
    QTest::newRow("an instalment trade's receipt scanned") << 2 << "scan";
    QTest::newRow("unknown number") << -1 << "order";
    QTest::newRow("empty field") << -2 << "order";
}

void TestList::searchByNumber()
{
    QFETCH(int, trade);
    QFETCH(QString, how);
    enterList();
    // Another tab than the first is chosen beforehand, so the colour check at the end can tell a
    // tab left alone from one reset to the default.
    clickTab(2);
    m_sandbox.clearJournal();
    QString number;
    if (trade >= 0)
        number = how == QLatin1String("order") ? m_trades.at(trade).no : m_trades.at(trade).tradeNo;
    else if (trade == -1)
        number = QStringLiteral("20170101000000000") + m_sandbox.demoMerchantId().right(5);
    // A scan enters through SearchOrder() with the number already complete, while the other cases
    // type into the field and click the search picture. Both must end the same way, with the
    // number in the field.
    if (how == QLatin1String("scan")) {
        m_list->SearchOrder(number);
    } else {
        QTest::keyClicks(m_list->findChild<QLineEdit*>(QStringLiteral("RzEdit1")), number);
        QTest::mouseClick(m_list->findChild<QLabel*>(QStringLiteral("Image5")), Qt::LeftButton);
    }
    waitForList();

    QCOMPARE(m_form->ListTab, 5);
    QCOMPARE(m_list->RzEdit1->text(), number);
    // Looked up as either number, as the refund entry does.
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/queryTrades")).isEmpty());
    const auto sent = m_sandbox.journal(QStringLiteral("/gateway/pay/query"));
    QCOMPARE(sent.size(), 1);
    // The same number goes out under both names, because the panel cannot know whether an order
    // number or a trade number was given.
    const QString expected = QStringLiteral(R"({"busi_id":"%1","trade_no":"%2","out_trade_no":"%2"})")
                                 .arg(m_sandbox.demoMerchantId(), number);
    QCOMPARE(QString::fromUtf8(sent.first().body), expected);
    QCOMPARE(rows(), trade >= 0 ? QStringList {rowOf(m_trades.at(trade))} : QStringList());
    if (trade == -1)
        QCOMPARE(listMessage(), QueryNotFoundText);
    else if (trade == -2) // the gateway refuses an empty number
        QVERIFY2(listMessage().startsWith(QStringLiteral("查询失败：")), qPrintable(listMessage()));
    else
        QCOMPARE(listMessage(), QString());
    // The search leaves the state tabs as they were.
    checkTabColours(2);
}

// While a list is being fetched, tabs, search and mode buttons do nothing. The click that started
// the request stays in force, and its answer is what is shown.
void TestList::outstandingRequestIgnoresTabsAndModes()
{
    enterList();
    m_sandbox.clearJournal();
    SandboxProcess::Fault slow;
    // Slow enough that all the clicks below fall within the request. The 1 limits the fault to a
    // single request, so later ones are answered normally.
    slow.delayMs = 1500;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/queryTrades"), 1, slow));
    // Not clickTab(), which would wait until the request is over.
    QTest::mouseClick(tabButton(2), Qt::LeftButton);
    QCOMPARE(m_form->SubState, 1);
    QCOMPARE(listMessage(), QueryRunningText);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    QTest::mouseClick(tabButton(4), Qt::LeftButton);
    QTest::mouseClick(m_list->findChild<QLabel*>(QStringLiteral("Image5")), Qt::LeftButton);
    m_form->CnButton5->click(); // statistics
    m_form->CnButton1->click(); // payment
    QCOMPARE(m_form->Mode, 2);
    QCOMPARE(m_form->ListTab, 2);
    checkTabColours(2);

    waitForList();
    // A click that had only been put off would have sent a second request by now.
    QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/queryTrades")).size(), 1);
    QCOMPARE(rows(), expectedRows(2, 0));
    // The same button that was ignored above works once the request is finished, so it was the
    // request that held it back.
    m_form->CnButton1->click();
    QCOMPARE(m_form->Mode, 1);
}

// Each row is one way for the answer to go wrong, with the rows and the text the cashier must then
// see. Failures leave no rows from the list before; only rows read from the same answer may stay.
void TestList::badReplies_data()
{
    QTest::addColumn<QByteArray>("body"); // replaces the reply; empty: the connection is dropped
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("message"); // over the empty list, or after the summary under rows
    const QString row = QStringLiteral("2017090000000001221321\t2017-09-05 12:00:00\t支付宝\t0.01");
    QTest::newRow("dropped connection") << QByteArray() << 0 << 0 << QStringList()
                                        << QStringLiteral("查询失败：连接中断，支付服务器未应答");
    // The delay of 6500 ms exceeds the time-out of 5 that init() sets. Shortening the one or
    // raising the other would turn this case into a normal reply.
    QTest::newRow("time-out") << QByteArray() << 0 << 6500 << QStringList() << QStringLiteral("查询失败：接收超时");
    QTest::newRow("server error") << QByteArray("{}") << 500 << 0 << QStringList()
                                  << QStringLiteral("查询失败：支付服务器出错");
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << 0 << 0 << QStringList()
                              << QStringLiteral("查询失败：应答无法识别");
    QTest::newRow("refused") << QByteArray(R"({"result":{"return_code":"FAIL","return_msg":"签名错误"}})") << 0 << 0
                             << QStringList() << QStringLiteral("查询失败：签名错误");
    QTest::newRow("count 0") << QByteArray(R"({"result":{"return_code":"SUCCESS"},"data":{"count":0,"list":[]}})") << 0
                             << 0 << QStringList() << QueryNoTradesText;
    // The count is not believed over the elements: a count of 3 with an empty list reads as no
    // trades, not as an error.
    QTest::newRow("count without list elements")
        << QByteArray(R"({"result":{"return_code":"SUCCESS"},"data":{"count":3,"list":[]}})") << 0 << 0 << QStringList()
        << QueryNoTradesText;
    // The second element has no total_fee. The first, with total_fee 1, becomes a row of 0.01, and
    // the failure is added after the summary so that the cashier sees the list is not complete.
    QTest::newRow("second element unreadable: the first stays") << QByteArray(
        R"({"result":{"return_code":"SUCCESS"},"data":{"count":2,"list":[)"
        R"({"out_trade_no":"2017090000000001221321","begin_time":"20170905120000","channel_type":1,"total_fee":1},)"
        R"({"out_trade_no":"2017090000000001221322","begin_time":"20170905120001","channel_type":1}]}})")
                                                                << 0 << 0 << QStringList {row}
                                                                << QStringLiteral("已显示 1 笔，合计 "
                                                                                  "¥0.01；查询失败：应答无法识别");
}

void TestList::badReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(QStringList, rows);
    QFETCH(QString, message);
    enterList();
    SandboxProcess::Fault fault;
    fault.status = status;
    fault.delayMs = delayMs;
    // An empty body means a dropped connection only without a delay; the time-out case has an
    // empty body too and must stay a slow reply.
    if (body.isEmpty() && delayMs == 0)
        fault.drop = true;
    else if (!body.isEmpty())
        fault.body = body;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/queryTrades"), 1, fault));
    clickTab(1);
    // The fetched column hides the method of the same name, hence this->.
    QCOMPARE(this->rows(), rows);
    QCOMPARE(m_form->SubState, 0);
    if (rows.isEmpty()) {
        QCOMPARE(listMessage(), message);
        QVERIFY(!m_list->ListSummary->isVisibleTo(m_list));
    } else {
        QCOMPARE(listMessage(), QString());
        QCOMPARE(m_list->ListSummary->text(), message);
    }
    // The next request works again.
    clickTab(1);
    // The fault was for one request, so this click gets the real list, and neither rows nor
    // messages of the failure may be left over.
    QCOMPARE(this->rows(), expectedRows(1, 0));
    QCOMPARE(listMessage(), QString());
}

// A gateway that cannot be reached says so in the list's place.
void TestList::noConnection()
{
    // A second login on top of the one in init(), this time with a gateway address whose port is
    // closed. The panel must be taken anew from the form that this login leaves.
    login(SandboxProcess::demoCashierId(),
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("5")},
           {QStringLiteral("Server/Host"), QStringLiteral("https://127.0.0.1:%1/gateway/pay/").arg(ClosedPort())}});
    m_list = qobject_cast<ListPanel*>(m_form->PT2);
    QVERIFY(m_list);
    enterList();
    QCOMPARE(rows(), QStringList());
    QCOMPARE(listMessage(), QStringLiteral("查询失败：无法连接支付服务器"));
}

// The hand appears for 已收款 but not for 待付款 or a search, although rows of those open by a
// double-click too, as doubleClick() shows. It is no general sign of what can be opened.
void TestList::handCursor_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("hand");
    QTest::newRow("已收款") << 1 << true;
    QTest::newRow("待付款") << 2 << false;
    QTest::newRow("search") << 5 << false;
}

void TestList::handCursor()
{
    QFETCH(int, tab);
    QFETCH(bool, hand);
    enterList();
    if (tab == 5) {
        QTest::mouseClick(m_list->findChild<QLabel*>(QStringLiteral("Image5")), Qt::LeftButton);
        waitForList();
    } else {
        clickTab(tab);
    }
    QListWidget* list = m_list->DataListJy;
    // The cursor follows enter and leave events, so they are sent directly; the position of the
    // real mouse then has no influence. They go to the list, while the shape is set on its
    // viewport.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(list, &enter);
    QCOMPARE(list->viewport()->cursor().shape(), hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &leave);
    QCOMPARE(list->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// Whether a row opens depends on two things: the tab it is in, as 申请撤单 and 已退款 do not even ask the
// gateway, and the state the gateway reports at that moment, which may differ from the one listed.
void TestList::doubleClick_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("placedState"); // -1: as the gateway placed it
    QTest::addColumn<int>("tab"); // 5: found by its number
    QTest::addColumn<int>("stateSince"); // -1: unchanged before the double-click
    QTest::addColumn<bool>("query");
    QTest::addColumn<QString>(
        "buttons"); // "" no detail; else the visible actions: r(eprint), f(refund), c(reconcile), - none

    const QString paid = SandboxProcess::alipayCode();
    const QString pending = SandboxProcess::neverPaidCode();
    QTest::newRow("已收款 row") << paid << -1 << 1 << -1 << true << "rf";
    QTest::newRow("partly refunded row") << paid << 4 << 1 << -1 << true << "rf";
    QTest::newRow("待付款 row") << pending << -1 << 2 << -1 << true << "c";
    // "-" is not empty, so the window must open, yet it contains none of r, f and c, so all three
    // buttons must be hidden.
    QTest::newRow("closed since it was listed") << pending << -1 << 2 << 6 << true << "-";
    QTest::newRow("refunded since it was listed") << paid << -1 << 1 << 5 << true << "";
    QTest::newRow("cancel requested since it was listed") << paid << -1 << 1 << 3 << true << "";
    QTest::newRow("申请撤单 row") << paid << 3 << 3 << -1 << false << "";
    QTest::newRow("已退款 row") << paid << 5 << 4 << -1 << false << "";
    QTest::newRow("search result") << paid << -1 << 5 << -1 << true << "rf";
    QTest::newRow("pending search result") << pending << -1 << 5 << -1 << true << "c";
    QTest::newRow("refunded search result") << paid << 5 << 5 << -1 << true << "";
}

void TestList::doubleClick()
{
    QFETCH(QString, code);
    QFETCH(int, placedState);
    QFETCH(int, tab);
    QFETCH(int, stateSince);
    QFETCH(bool, query);
    QFETCH(QString, buttons);

    // Placed before the list is entered, so it is already among the rows. It stays in m_trades for
    // the tests that follow.
    const Seeded t = place(code, QStringLiteral("4321"), QStringLiteral("43.21"), placedState);
    QVERIFY(!t.no.isEmpty());
    enterList();
    if (tab == 5) {
        QTest::keyClicks(m_list->findChild<QLineEdit*>(QStringLiteral("RzEdit1")), t.no);
        QTest::mouseClick(m_list->findChild<QLabel*>(QStringLiteral("Image5")), Qt::LeftButton);
        waitForList();
    } else {
        clickTab(tab);
    }
    if (stateSince >= 0) {
        QVERIFY(m_sandbox.setTradeState(t.no, stateSince));
        // The trade placed above is the last one, and its record has to follow the gateway for
        // later predictions.
        m_trades.last().state = stateSince;
    }
    // After this only the double-click's own lookup is counted; a search has already sent one to
    // the same endpoint.
    m_sandbox.clearJournal();
    doubleClickRow(t.no);

    if (query) {
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).size(), 1, 5000);
        // Unlike a search, this lookup names the order number alone, as the row's number is known
        // to be one.
        QCOMPARE(QString::fromUtf8(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).last().body),
                 QStringLiteral(R"({"busi_id":"%1","out_trade_no":"%2"})").arg(m_sandbox.demoMerchantId(), t.no));
    }
    // The journal shows only that the request arrived. The window opens, or stays closed, once the
    // answer has been handled, so both the request and the events after it are waited for.
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 10000);
    QCoreApplication::processEvents();
    // Checked only now, when a lookup sent by mistake would have reached the journal.
    if (!query)
        QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).size(), 0);

    QCOMPARE(m_detail->isVisible(), !buttons.isEmpty());
    if (buttons.isEmpty())
        return;
    QCOMPARE(m_detail->parentWidget(), m_list);
    QCOMPARE(m_detail->pos(), QPoint(7, 11));
    QCOMPARE(m_detail->findChild<QLabel*>(QStringLiteral("orderNo"))->text().trimmed(), t.no);
    QCOMPARE(m_detail->Label13->text().trimmed(), QStringLiteral("43.21"));
    QCOMPARE(m_detail->CnButton1->isVisible(), buttons.contains(QLatin1Char('r')));
    QCOMPARE(m_detail->CnButton2->isVisible(), buttons.contains(QLatin1Char('f')));
    QCOMPARE(m_detail->CnButton7->isVisible(), buttons.contains(QLatin1Char('c')));
    // The refund dialog sends the gateway's trade number of a trade opened from the list.
    QVERIFY(!m_detail->TradeData.TradeNo.isEmpty());
    QCOMPARE(m_detail->TradeData.RefundTradeNo, m_detail->TradeData.TradeNo);
}

// The detail window is used again for the next trade. The instalment trade must come first: opened
// second, the plain one would have nothing to inherit and the test would prove nothing.
void TestList::instalmentValuesDoNotLinger()
{
    enterList();
    const Seeded instalment = m_trades.at(2);
    const Seeded plain = m_trades.at(0);
    QCOMPARE(instalment.channel, 3);

    doubleClickRow(instalment.no);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
    QCOMPARE(m_detail->Label32->text(), QStringLiteral("3"));
    QVERIFY(!m_detail->Label35->text().isEmpty());
    QVERIFY(m_detail->findChild<QLabel*>(QStringLiteral("Label27"))->isVisible());
    m_detail->RzShapeButton1->click();
    QVERIFY(!m_detail->isVisible());

    doubleClickRow(plain.no);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
    // The form's own trade data is checked as well as the labels, since values left there would
    // come back with the next display.
    QVERIFY(m_form->TradeData.CheckLaterNm.isEmpty());
    QVERIFY(m_form->TradeData.ServiceCharges.isEmpty());
    QCOMPARE(m_detail->Label32->text(), QString());
    QCOMPARE(m_detail->Label35->text(), QString());
    QVERIFY(!m_detail->findChild<QLabel*>(QStringLiteral("Label27"))->isVisible());
}

void TestList::closeKeepsList()
{
    enterList();
    // Taken before the window opens, to be compared after it was closed and again after the mode
    // was entered anew.
    const QStringList listed = rows();
    doubleClickRow(m_trades.at(0).no);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
    // The count below then covers closing alone: without a refund it must not send a request for
    // the list.
    m_sandbox.clearJournal();

    // While a refund waits for the gateway, neither the close button nor a mode key takes the
    // window away.
    m_detail->RefundWaiting = true;
    m_detail->RzShapeButton1->click();
    m_form->CnButton1->click();
    QCoreApplication::processEvents();
    QVERIFY(m_detail->isVisible());
    QCOMPARE(m_form->Mode, 2);

    m_detail->RefundWaiting = false;
    m_detail->RzShapeButton1->click();
    QVERIFY(!m_detail->isVisible());
    QCOMPARE(m_detail->parentWidget(), nullptr);
    QCoreApplication::processEvents(); // the return notice
    QCOMPARE(m_form->Mode, 2);
    QCOMPARE(rows(), listed);
    QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/queryTrades")).size(), 0);

    // Entering the mode again closes an open detail window and lists afresh.
    doubleClickRow(m_trades.at(0).no);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
    m_form->CnButton1->click();
    m_form->CnButton2->click();
    QVERIFY(!m_detail->isVisible());
    waitForList();
    QCOMPARE(rows(), listed);
}

// The two ways into the rows differ by key: Down from the tab, Up from the search field. Both must
// arrive at the first row.
void TestList::keyboard_data()
{
    QTest::addColumn<QString>("start"); // where the keys begin: "tab", "search field", "search"
    QTest::addColumn<int>("downs"); // Down keys after the first move into the rows
    QTest::newRow("from the tab, first row") << "tab" << 0;
    QTest::newRow("from the tab, third row") << "tab" << 2;
    QTest::newRow("from the search field") << "search field" << 1;
    QTest::newRow("Enter after a search by Enter") << "search" << 0;
}

// Up and Down move through the rows, Enter opens the current one; after a search the found
// trade opens by the next Enter, not by the one that searched.
void TestList::keyboard()
{
    QFETCH(QString, start);
    QFETCH(int, downs);
    enterList();
    const QStringList listed = rows();
    QVERIFY(listed.size() >= 3);
    QListWidget* list = m_list->DataListJy;
    QString expected;
    if (start == QLatin1String("search")) {
        const Seeded paid = m_trades.at(0);
        m_list->RzEdit1->setFocus();
        QTest::keyClicks(m_list->RzEdit1, paid.no);
        QTest::keyClick(m_list->RzEdit1, Qt::Key_Return);
        waitForList();
        QCOMPARE(rows(), QStringList {rowOf(paid)});
        // Focus moves to the found row after the answer has come, hence the wait. This is what
        // makes the next Enter open the trade.
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), 0);
        expected = paid.no;
    } else {
        QWidget* from = start == QLatin1String("tab") ? static_cast<QWidget*>(m_list->RzButton2) : m_list->RzEdit1;
        from->setFocus();
        QTest::keyClick(from, start == QLatin1String("tab") ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), 0);
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), downs);
        // One step up and one down must end on the same row, which shows that Up works. It is left
        // out on the first row, which has none above it.
        if (downs > 0) {
            QTest::keyClick(list, Qt::Key_Up);
            QTest::keyClick(list, Qt::Key_Down);
        }
        // The first field of the row is the order number. With two Down keys it is taken from
        // listed.at(2), the third row.
        expected = listed.at(downs).section(QLatin1Char('\t'), 0, 0);
    }
    // Only the search's own lookup went out: no detail query yet.
    QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).size(), start == QLatin1String("search") ? 1 : 0);
    QVERIFY(!m_detail->isVisible());

    m_sandbox.clearJournal();
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
    const auto asked = m_sandbox.journal(QStringLiteral("/gateway/pay/query"));
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.first().body.contains(expected.toUtf8()));
    QCOMPARE(m_detail->orderNo->text().trimmed(), expected);
}

// The detail window has the list panel to itself: no row, caption or summary shows beside or
// under it, and closing it brings the list back with the row that was opened.
void TestList::detailCoversTheList()
{
    enterList();
    QListWidget* list = m_list->DataListJy;
    list->setFocus();
    // The second row, so that coming back to it differs from a list that merely starts at the top
    // again.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
    const QRect covered = m_detail->geometry();
    // Only direct children share the panel's coordinates with the window; deeper ones would be
    // measured against another parent.
    for (QWidget* w : m_list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == m_detail || !w->isVisibleTo(m_list))
            continue;
        // Nothing sticks out from under its lower edge (the controls at the top stand a few
        // pixels above it, as they always did).
        QVERIFY2(w->geometry().bottom() <= covered.bottom() || !covered.intersects(w->geometry()),
                 qPrintable(w->objectName()));
    }
    QVERIFY(!list->isVisibleTo(m_list));
    QVERIFY(!m_list->ListSummary->isVisibleTo(m_list));

    QTest::keyClick(m_detail, Qt::Key_Escape);
    QVERIFY(!m_detail->isVisible());
    QVERIFY(list->isVisibleTo(m_list));
    QVERIFY(m_list->ListSummary->isVisibleTo(m_list));
    QCOMPARE(list->currentRow(), 1);
    QTRY_VERIFY(list->hasFocus());
}

void TestList::enterBeforeDetailShown_data()
{
    QTest::addColumn<int>("queryDelayMs");
    QTest::newRow("second Enter before the window shows") << 300;
    QTest::newRow("second Enter just after the window shows") << 0;
}

// Enter opens a row's detail window, which acts on Enter as it is pressed. The second press of a
// double Enter 120 ms apart presses nothing in it, whether it came before the window showed (handed
// over late by a busy thread, or the gateway slow) or just after; nor do the repeats of an Enter
// held down. An Enter pressed once the window has been seen applies for the refund. The keys carry
// the window system's times, as a real keyboard's do.
void TestList::enterBeforeDetailShown()
{
    QFETCH(int, queryDelayMs);
    enterList();
    QListWidget* list = m_list->DataListJy;
    list->setFocus();
    list->setCurrentRow(0);
    // The query is delayed, not the keys: the window then shows at least 300 ms after the first
    // Enter, clearly later than the second press at 120.
    if (queryDelayMs > 0) {
        SandboxProcess::Fault slow;
        slow.delayMs = queryDelayMs; // the detail shows at least this long after the first Enter
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/query"), 1, slow));
    }
    // QTest's key functions do not let a test choose the time stamp, and the stamp is what matters
    // here. sendEvent() delivers at once, so delivery and stamped time can differ as they do when
    // a thread is busy.
    const auto enter = [](QWidget* to, QEvent::Type type, quint64 stamp, bool repeat = false) {
        QKeyEvent k(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
        k.setTimestamp(stamp);
        QApplication::sendEvent(to, &k);
    };
    const quint64 first = 7000000;
    QElapsedTimer clock;
    // Started with the first press, so first plus the elapsed time is the present moment on the
    // scale of the stamps.
    clock.start();
    enter(list, QEvent::KeyPress, first);
    enter(list, QEvent::KeyRelease, first + 40);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible() && m_detail->CnButton2->isVisible(), 10000);
    QTRY_VERIFY(m_detail->CnButton2->hasFocus());

    // With the gateway slow, the second press is timed before the window showed; without, it is
    // timed just after, by when the window is known to be there.
    const quint64 second = queryDelayMs > 0 ? first + 120 : first + quint64(clock.elapsed()) + 20;
    enter(m_detail->CnButton2, QEvent::KeyPress, second);
    enter(m_detail->CnButton2, QEvent::KeyRelease, second + 40);
    QVERIFY(!m_refund->isVisible());
    // Never earlier than the last release, as stamps must not run backwards. In the fast case that
    // release may lie ahead of the clock; with the slow gateway the clock is ahead, at 300 ms or
    // more.
    const quint64 now = qMax(second + 40, first + quint64(clock.elapsed()));
    enter(m_detail->CnButton2, QEvent::KeyPress, now + 20, true);
    enter(m_detail->CnButton2, QEvent::KeyPress, now + 50, true);
    QVERIFY(!m_refund->isVisible());
    enter(m_detail->CnButton2, QEvent::KeyRelease, now + 60);

    // Half a second later and not a repeat, so this one counts. Without it the test would also
    // pass if Enter never worked.
    enter(m_detail->CnButton2, QEvent::KeyPress, now + 500);
    QTRY_VERIFY(m_refund->isVisible());
    // The refund dialog is open by now, so the release goes to the widget that has the focus then.
    enter(QApplication::focusWidget(), QEvent::KeyRelease, now + 540);
}

// 对帐 by keyboard, time after time: Enter reconciles, Enter closes the answer's box, and the next
// Enter reconciles again. The box stands clear of the trade's amounts and of its state.
void TestList::reconcileByKeyboard()
{
    enterList();
    clickTab(2);
    const Seeded pending = m_trades.at(3);
    QCOMPARE(pending.state, 0);
    QListWidget* list = m_list->DataListJy;
    const auto found = list->findItems(pending.no, Qt::MatchStartsWith);
    QCOMPARE(found.size(), 1);
    list->setFocus();
    list->setCurrentItem(found.first());
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible() && m_detail->CnButton7->isVisible(), 10000);
    QTRY_VERIFY(m_detail->CnButton7->hasFocus());
    // The cashier reads the window first: an Enter within a moment of its showing is taken for
    // the second press of the one that opened it.
    QTest::qWait(500);

    // The box has to open for real here, as its place on the screen and the focus after it are
    // what is tested.
    MsgBox::SetAutoAnswer(false);
    m_sandbox.clearJournal();
    const QRect panel(m_list->mapToGlobal(QPoint(0, 0)), m_list->size());
    // Three rounds, because a focus lost after the first box only shows when Enter is pressed
    // again.
    for (int round = 1; round <= 3; ++round) {
        QRect box;
        QString said;
        // The cashier closes the answer's box with Enter, as it comes.
        const BoxCloser closer([&](QMessageBox* open) {
            box = open->frameGeometry();
            said = open->text();
        });
        // Sent to whatever has the focus and not to the button itself, so that a lost focus is
        // noticed. The closer exists before this, as the box may open at any time after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(!box.isNull(), qPrintable(QStringLiteral("round %1: no answer").arg(round)), 10000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The window behind the box is active again, as a window manager makes it (the offscreen
        // platform does not by itself).
        if (!QApplication::activeWindow())
            m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form));
        // The journal was cleared once before the loop, so each round must have added exactly one
        // lookup.
        QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).size(), round);
        QCOMPARE(said, QStringLiteral("待付款"));
        QVERIFY(box.intersects(panel));
        // Each value is guarded as a strip across the whole width of the panel at the label's
        // height, so the box may not hide its caption either.
        for (const QLabel* value : {m_detail->Label13, m_detail->Label16, m_detail->Label19}) {
            const QRect r(value->mapToGlobal(QPoint(0, 0)), value->size());
            QVERIFY2(!box.intersects(QRect(panel.left(), r.top(), panel.width(), r.height())),
                     qPrintable(value->objectName() + QStringLiteral(" is covered")));
        }
        QTRY_VERIFY2(m_detail->CnButton7->hasFocus(),
                     qPrintable(QStringLiteral("round %1: the focus is on %2")
                                    .arg(round)
                                    .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                     : QStringLiteral("nothing"))));
    }
    // The boxes of this test were wanted, but cleanup() demands that none were shown, so they are
    // cleared along with restoring the automatic answer.
    MsgBox::SetAutoAnswer(true);
    MsgBox::ClearShownBoxes();
}

void TestList::refundFromDetailListsAgain_data()
{
    QTest::addColumn<QString>("amount"); // empty: the whole trade
    QTest::addColumn<int>("stateAfter");
    QTest::newRow("the whole trade") << QString() << 5;
    QTest::newRow("a part") << QStringLiteral("1.00") << 4;
}

// A refund made in the detail window opened from 已收款: closing the window asks for the list
// again, so a wholly refunded trade leaves the rows and the sum, and the cashier is back on the
// trade, or where it stood.
void TestList::refundFromDetailListsAgain()
{
    QFETCH(QString, amount);
    QFETCH(int, stateAfter);
    const Seeded t = place(SandboxProcess::wechatCode(), QStringLiteral("600"), QStringLiteral("6.00"));
    QVERIFY(!t.no.isEmpty());
    enterList();
    QVERIFY(rows().contains(rowOf(t)));
    // Both are noted before the refund. The trade was placed last and the list is newest first, so
    // its row is normally 0.
    const qint64 sumBefore = m_list->Pages().SumFen();
    const int rowBefore = int(rows().indexOf(rowOf(t)));
    doubleClickRow(t.no);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible() && m_detail->CnButton2->isVisible(), 10000);
    QTest::mouseClick(m_detail->CnButton2, Qt::LeftButton);
    QVERIFY(m_refund->isVisible());
    // With the amount left alone the dialog refunds the whole trade, which the expected state 5
    // relies on.
    if (!amount.isEmpty())
        m_refund->Edit1->setText(amount);
    m_refund->Edit2->setText(SandboxProcess::supervisorId());
    m_refund->Edit3->setFocus();
    QTest::keyClicks(m_refund->Edit3, m_sandbox.supervisorPassword());
    QTest::keyClick(m_refund->Edit3, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_refund->Pt3->isVisible(), 20000);
    // Brings the record in line with the refund just made: state 5 drops the trade from
    // expectedRows(1, 0), state 4 keeps it there.
    m_trades.last().state = stateAfter;
    m_sandbox.clearJournal();

    QTest::keyClick(m_refund->CnButton3, Qt::Key_Return);
    QTRY_VERIFY(!m_detail->isVisible());
    waitForList();
    QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/queryTrades")).size(), 1);
    QCOMPARE(m_form->ListTab, 1);
    QCOMPARE(rows(), expectedRows(1, 0));
    QCOMPARE(rows().contains(rowOf(t)), stateAfter == 4);
    // 600 fen leave the sum only with a full refund. After a refund of 1.00 the row and the sum
    // still carry the original 6.00.
    QCOMPARE(m_list->Pages().SumFen(), stateAfter == 5 ? sumBefore - 600 : sumBefore);
    QTRY_VERIFY(m_list->DataListJy->hasFocus());
    // For a trade that is gone, the row number is kept but limited to the last row, so a removed
    // bottom row would move the selection up by one. A trade still listed is looked up again by
    // its text.
    QCOMPARE(m_list->DataListJy->currentRow(),
             stateAfter == 5 ? std::min(rowBefore, int(rows().size()) - 1) : int(rows().indexOf(rowOf(t))));

    // Closed without a refund, the window leaves the list as it was.
    doubleClickRow(m_trades.at(0).no);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
    m_sandbox.clearJournal();
    QTest::keyClick(m_detail, Qt::Key_Escape);
    QVERIFY(!m_detail->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/queryTrades")).size(), 0);
}

QTEST_MAIN(TestList)
#include "tst_list.moc"
