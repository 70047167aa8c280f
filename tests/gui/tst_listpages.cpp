// The transaction list of a busy day: more trades than one page of the gateway, read page by
// page as the cashier scrolls or moves down; every column whole; the count and sum under it.
#include "DetailFrm.h"
#include "GuiTestBase.h"
#include "ListPanel.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "QueryStatus.h"
#include "SandboxProcess.h"
#include "TradeThread.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

const QString ListPath = QStringLiteral("/gateway/pay/queryTrades");

// An amount for trade i: from one fen to tens of millions of yuan, so the widths differ.
QString FenOf(int i)
{
    static const qint64 large[] = {9999999999, 1234567800, 100000000, 5000000};
    if (i % 37 == 5)
        return QString::number(large[(i / 37) % 4]);
    return QString::number(qint64(i) * 7919 % 200000 + 1);
}

} // namespace

class TestListPages : public GuiTestBase
{
    Q_OBJECT
protected slots:
    void initTestCase() override;
    void init() override;
    void cleanup() override;

private slots:
    void everyColumnWhole();
    void pages_data();
    void pages();
    void newQueryDropsLatePage();
    void failedPageAskedAgain_data();
    void failedPageAskedAgain();

private:
    void enterList();
    void waitForPages();
    void loadAll();
    QStringList rows() const;
    QList<json> sentPages();
    // Today's received trades as the gateway has them (one page of 1000), and their sum in fen.
    QStringList gatewayNumbers(qint64* sumFen = nullptr);

    ListPanel* m_list = nullptr;
    int m_serial = 0;
};

void TestListPages::initTestCase()
{
    GuiTestBase::initTestCase();
    // A day of 230 trades: two full pages and a short one.
    for (int i = 0; i < 230; ++i) {
        const QString no = QStringLiteral("20240301130000%1").arg(++m_serial, 3, 10, QLatin1Char('0'))
            + m_sandbox.demoMerchantId().right(5);
        QVERIFY2(!m_sandbox.payOrder(no, FenOf(i)).isEmpty(), qPrintable(no));
    }
}

void TestListPages::init()
{
    GuiTestBase::init();
    MsgBox::SetAutoAnswer(true);
    login(SandboxProcess::demoCashierId(),
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("10")}});
    m_list = m_form ? qobject_cast<ListPanel*>(m_form->PT2) : nullptr;
    QVERIFY(m_list);
}

void TestListPages::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 15000);
    QCoreApplication::processEvents();
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(MsgBox::ShownBoxes().size(), 0);
    m_detail->Detach();
    m_list = nullptr;
    GuiTestBase::cleanup();
}

void TestListPages::enterList()
{
    showForm();
    MsgBox::ClearShownBoxes();
    m_form->CnButton2->click();
    QCOMPARE(m_form->Mode, 2);
    waitForPages();
}

void TestListPages::waitForPages()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_list->PageWaiting(), 20000);
    QCOMPARE(m_form->SubState, 0);
    // The list lays out rows a page added on the event loop's next pass, and only then does its
    // scroll bar count them. On a loaded machine the wait above can end before that pass, with
    // the bar still at a range of 0 that no scrolling can reach the end of; lay them out now, as
    // that pass would, so the bar is the one the cashier sees.
    m_list->DataListJy->doItemsLayout();
}

// Scrolls to the end until the list says nothing more is to come.
void TestListPages::loadAll()
{
    QScrollBar* bar = m_list->DataListJy->verticalScrollBar();
    for (int turn = 0; turn < 10 && m_list->Pages().HasMore(); ++turn) {
        bar->setValue(bar->maximum() - 1);
        bar->setValue(bar->maximum());
        QVERIFY(m_list->PageWaiting());
        waitForPages();
    }
    QVERIFY(!m_list->Pages().HasMore());
}

QStringList TestListPages::rows() const
{
    QStringList out;
    for (int i = 0; i < m_list->DataListJy->count(); ++i)
        out << m_list->DataListJy->item(i)->text();
    return out;
}

QList<json> TestListPages::sentPages()
{
    QList<json> out;
    for (const auto& request : m_sandbox.journal(ListPath))
        out << json::parse(request.body.toStdString(), nullptr, false);
    return out;
}

QStringList TestListPages::gatewayNumbers(qint64* sumFen)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000");
    const auto reply = m_sandbox.gateway(QStringLiteral("queryTrades"),
                                         {{"pageNum", "1"},
                                          {"pageSize", "1000"},
                                          {"busi_id", m_sandbox.demoMerchantId()},
                                          {"operator_id", "test"},
                                          {"beginDate", today},
                                          {"endDate", today},
                                          {"state", "1"},
                                          {"channel_type", "0"}});
    const json j = json::parse(reply.body.toStdString(), nullptr, false);
    QStringList numbers;
    qint64 sum = 0;
    for (const json& t : j["data"]["list"]) {
        numbers << QString::fromStdString(t["out_trade_no"].get<std::string>());
        sum += t["total_fee"].get<qint64>();
    }
    if (sumFen)
        *sumFen = sum;
    return numbers;
}

// Every field of every row fits its cell beside the scroll bar, the amount at the cell's right.
void TestListPages::everyColumnWhole()
{
    enterList();
    loadAll();
    QListWidget* list = m_list->DataListJy;
    QHeaderView* header = m_list->Header1;
    QVERIFY(list->count() >= 200);
    QVERIFY(list->verticalScrollBar()->isVisible());
    const int rowRoom = list->viewport()->width();
    QCOMPARE(header->sectionPosition(3) + header->sectionSize(3) <= rowRoom, true);
    const QFontMetrics fm(list->font());
    int shortest = 0;
    for (int r = 0; r < list->count(); ++r) {
        const QStringList fields = list->item(r)->text().split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 4);
        for (int c = 0; c < 4; ++c) {
            // TabbedRowDelegate leaves 3 pixels on either side of a cell's text.
            const int cell = header->sectionSize(c) - 6;
            QVERIFY2(
                fm.horizontalAdvance(fields.at(c)) <= cell,
                qPrintable(QStringLiteral("row %1 column %2: %3 in %4 px").arg(r).arg(c).arg(fields.at(c)).arg(cell)));
        }
        if (fields.at(3).size() < list->item(shortest)->text().section(QLatin1Char('\t'), 3).size())
            shortest = r;
    }

    // The shortest amount stands at the right of its cell, as the longest does.
    list->scrollToItem(list->item(shortest), QAbstractItemView::PositionAtTop);
    const QImage shot = list->viewport()->grab().toImage();
    const QRect rowRect = list->visualItemRect(list->item(shortest));
    const int cellLeft = header->sectionPosition(3);
    const int cellRight = cellLeft + header->sectionSize(3);
    const QColor background = shot.pixelColor(cellLeft + 1, rowRect.top() + 1);
    int inkLeft = -1, inkRight = -1;
    for (int x = cellLeft; x < cellRight && x < shot.width(); ++x) {
        for (int y = rowRect.top(); y <= rowRect.bottom(); ++y) {
            if (shot.pixelColor(x, y) != background) {
                if (inkLeft < 0)
                    inkLeft = x;
                inkRight = x;
            }
        }
    }
    QVERIFY(inkLeft >= 0);
    QVERIFY2(cellRight - inkRight <= 6,
             qPrintable(QStringLiteral("ink ends at %1, cell at %2").arg(inkRight).arg(cellRight)));
    QVERIFY(inkLeft - cellLeft > 20);
}

void TestListPages::pages_data()
{
    QTest::addColumn<QString>("how"); // "scroll": the scroll bar to its end; "keys": Down past the last row
    QTest::newRow("scrolled to the end") << "scroll";
    QTest::newRow("Down past the last row") << "keys";
}

// Page 1, 2, 3 … are asked for one at a time as the cashier reaches the end, until a short page;
// a trade paid meanwhile moves the pages on by one, and no row is shown twice.
void TestListPages::pages()
{
    QFETCH(QString, how);
    enterList();
    QListWidget* list = m_list->DataListJy;
    QCOMPARE(list->count(), 100);
    QCOMPARE(m_list->ListSummary->text().section(QStringLiteral("，"), 0, 0), QStringLiteral("已显示 100 笔"));
    QVERIFY(m_list->ListSummary->text().endsWith(QStringLiteral("，滚动到底显示更多")));

    // A trade paid now comes first on the gateway's pages: page 2 begins with page 1's last row.
    const QString late = QStringLiteral("20240301140000%1").arg(++m_serial, 3, 10, QLatin1Char('0'))
        + m_sandbox.demoMerchantId().right(5);
    QVERIFY(!m_sandbox.payOrder(late, QStringLiteral("100")).isEmpty());

    SandboxProcess::Fault slow;
    slow.delayMs = 1500;
    for (int page = 2; m_list->Pages().HasMore(); ++page) {
        QVERIFY(m_sandbox.setFault(ListPath, 1, slow));
        const int before = list->count();
        if (how == QLatin1String("scroll")) {
            QScrollBar* bar = list->verticalScrollBar();
            bar->setValue(bar->maximum());
            // More scrolling while the page is on its way asks for nothing more.
            bar->setValue(bar->maximum() - 3);
            bar->setValue(bar->maximum());
        } else {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_End);
            QCOMPARE(list->currentRow(), before - 1);
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Down);
        }
        QVERIFY(m_list->PageWaiting());
        QVERIFY(m_list->ListSummary->text().endsWith(QueryRunningText));
        QCOMPARE(m_form->SubState, 0); // a later page holds nothing else back
        QVERIFY(!QApplication::overrideCursor());
        waitForPages();
        QCOMPARE(sentPages().size(), page);
        QCOMPARE(QString::fromStdString(sentPages().last().value("pageNum", "")), QString::number(page));
        if (how == QLatin1String("keys"))
            QCOMPARE(list->currentRow(), before); // the first new row
    }

    // Everything the gateway had when the first page came, each once, newest first.
    const QList<json> sent = sentPages();
    qint64 sum = 0;
    QStringList expected = gatewayNumbers(&sum);
    QCOMPARE(expected.takeFirst(), late);
    sum -= 100;
    QStringList shown;
    for (const QString& row : rows())
        shown << row.section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(shown, expected);
    QCOMPARE(m_list->ListSummary->text(), ListSummaryText(int(expected.size()), sum));

    // Every page asked the same but for its number.
    QCOMPARE(sent.size(), int(expected.size()) / 100 + 1);
    for (int i = 0; i < sent.size(); ++i) {
        json same = sent.at(i);
        QCOMPARE(same.value("pageNum", ""), std::to_string(i + 1));
        QCOMPARE(same.value("pageSize", ""), std::string("100"));
        same.erase("pageNum");
        json first = sent.first();
        first.erase("pageNum");
        QVERIFY2(same == first, same.dump().c_str());
    }
    // At the end, nothing more is asked for.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() - 1);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QVERIFY(!m_list->PageWaiting());
}

// A page of the query before that arrives after a new query was asked for is not shown.
void TestListPages::newQueryDropsLatePage()
{
    enterList();
    SandboxProcess::Fault slow;
    slow.delayMs = 2000;
    QVERIFY(m_sandbox.setFault(ListPath, 1, slow));
    QScrollBar* bar = m_list->DataListJy->verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(m_list->PageWaiting());

    // 待付款 has no trades today: its answer comes first, page 2 of 已收款 after it.
    QTest::mouseClick(m_list->RzButton1, Qt::LeftButton);
    QCOMPARE(m_form->ListTab, 2);
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.journal(ListPath).size(), 3, 5000);
    QCoreApplication::processEvents();
    QCOMPARE(rows(), QStringList());
    QCOMPARE(m_list->ListMessage->text(), QueryNoTradesText);
    QVERIFY(m_list->ListMessage->isVisibleTo(m_list));
    QVERIFY(!m_list->ListSummary->isVisibleTo(m_list));
    QCOMPARE(m_list->Pages().Count(), 0);
}

void TestListPages::failedPageAskedAgain_data()
{
    QTest::addColumn<QString>("how"); // how the cashier reaches the end again
    QTest::newRow("Up, then End") << "up end";
    QTest::newRow("Down on the last row") << "down";
    QTest::newRow("Page Down on the last row") << "page down";
    QTest::newRow("the wheel at the end") << "wheel";
    QTest::newRow("the scroll bar to its end") << "scroll";
}

// A later page that failed says so under the rows and is asked for again, once, when the cashier
// reaches the end of the rows again.
void TestListPages::failedPageAskedAgain()
{
    QFETCH(QString, how);
    enterList();
    QListWidget* list = m_list->DataListJy;
    QCOMPARE(list->count(), 100);
    SandboxProcess::Fault broken;
    broken.status = 500;
    broken.body = "{}";
    QVERIFY(m_sandbox.setFault(ListPath, 1, broken));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Down);
    waitForPages();
    QCOMPARE(list->count(), 100);
    QCOMPARE(list->currentRow(), 99);
    QCOMPARE(m_list->ListSummary->text(),
             ListSummaryText(100, m_list->Pages().SumFen()) + QStringLiteral("；查询失败：支付服务器出错"));
    QCOMPARE(sentPages().size(), 2);

    QScrollBar* bar = list->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    if (how == QLatin1String("up end")) {
        QTest::keyClick(list, Qt::Key_Up);
        QVERIFY(!m_list->PageWaiting());
        QTest::keyClick(list, Qt::Key_End);
    } else if (how == QLatin1String("down")) {
        QTest::keyClick(list, Qt::Key_Down);
    } else if (how == QLatin1String("page down")) {
        QTest::keyClick(list, Qt::Key_PageDown);
    } else if (how == QLatin1String("wheel")) {
        const QPointF at = list->viewport()->rect().center();
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
    } else {
        bar->setValue(bar->maximum() - 5);
        bar->setValue(bar->maximum());
    }
    QVERIFY(m_list->PageWaiting());
    QVERIFY(m_list->ListSummary->text().endsWith(QueryRunningText));
    waitForPages();
    QCOMPARE(sentPages().size(), 3);
    QCOMPARE(QString::fromStdString(sentPages().last().value("pageNum", "")), QStringLiteral("2"));
    QCOMPARE(list->count(), 200);
    QVERIFY(m_list->ListSummary->text().endsWith(QStringLiteral("，滚动到底显示更多")));
}

QTEST_MAIN(TestListPages)
#include "tst_listpages.moc"
