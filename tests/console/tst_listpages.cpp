// The transaction list's plain rules: the summary's money text, the pages of one query, and the
// words a failed list or statistics query shows.
#include "Codes.h"
#include "GatewayApi.h"
#include "ListPages.h"
#include "QueryStatus.h"

#include <QtTest>

#include <limits>

// Lets the enums be columns of the test tables and be read with QFETCH.
Q_DECLARE_METATYPE(TPostFailure)
Q_DECLARE_METATYPE(TReplyResult::Status)

namespace {

// n trades numbered from `first`, each of `fen`.
QList<TTradeLine> Lines(int first, int n, qint64 fen = 1)
{
    // The number alone tells trades apart here, so overlapping ranges give repeated trades:
    // Lines(0, 100) and Lines(99, 100) share N99.
    QList<TTradeLine> out;
    for (int i = first; i < first + n; ++i)
        out.append({QStringLiteral("N%1").arg(i), QStringLiteral("20261214101010"), QStringLiteral("1"),
                    QString::number(fen)});
    return out;
}

} // namespace

// Each slot ending in _data fills the table for the slot it is named after, which Qt Test then
// runs once per row. Pages and replies are made up in memory, so no gateway is needed.
class TstListPages : public QObject
{
    Q_OBJECT

private slots:
    void moneyText_data()
    {
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("¥0.00");
        QTest::newRow("one fen") << qint64(1) << QStringLiteral("¥0.01");
        // The largest amount without a separator; one fen more brings the first comma.
        QTest::newRow("under a thousand") << qint64(99999) << QStringLiteral("¥999.99");
        QTest::newRow("a thousand") << qint64(100000) << QStringLiteral("¥1,000.00");
        QTest::newRow("the day of the example") << qint64(123456) << QStringLiteral("¥1,234.56");
        QTest::newRow("millions") << qint64(9999999999) << QStringLiteral("¥99,999,999.99");
        // The minus sign stands before the currency sign, not between it and the digits.
        QTest::newRow("negative") << qint64(-300) << QStringLiteral("-¥3.00");
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QStringLiteral("¥92,233,720,368,547,758.07");
        // This value has no positive counterpart in qint64, so code that simply negates it would
        // overflow. Its text ends in .08 where the largest ends in .07.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                                  << QStringLiteral("-¥92,233,720,368,547,758.08");
    }
    void moneyText()
    {
        QFETCH(qint64, fen);
        QFETCH(QString, text);
        QCOMPARE(ListMoneyText(fen), text);
    }

    void summaryText() { QCOMPARE(ListSummaryText(157, 123456), QStringLiteral("已显示 157 笔，合计 ¥1,234.56")); }

    void pages_data()
    {
        QTest::addColumn<QList<int>>("pageSizes"); // rows each page brings
        QTest::addColumn<int>("overlap"); // rows each later page repeats from the page before
        QTest::addColumn<bool>("lastReadWhole");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("more");
        // A page of 100 rows is full and another may follow; a shorter page that was read whole
        // ends the list.
        QTest::newRow("one short page") << QList<int> {57} << 0 << true << 57 << false;
        QTest::newRow("no trade") << QList<int> {0} << 0 << true << 0 << false;
        QTest::newRow("one full page") << QList<int> {100} << 0 << true << 100 << true;
        QTest::newRow("157 trades") << QList<int> {100, 57} << 0 << true << 157 << false;
        // The second page is full, so only the empty third one shows that the list has ended.
        QTest::newRow("200 trades, then an empty page") << QList<int> {100, 100, 0} << 0 << true << 200 << false;
        // The pages start at N0, N99 and N198, so they bring 100, 99 and 30 new trades: 229, with
        // the two repeated ones dropped.
        QTest::newRow("a trade paid between the pages") << QList<int> {100, 100, 31} << 1 << true << 229 << false;
        // A page that failed is asked for again, with the rows read before the fault kept.
        QTest::newRow("a full page read in part") << QList<int> {100, 60} << 0 << false << 160 << true;
        // No rows, but not read whole either, so this does not count as the end of the list.
        QTest::newRow("a later page that brought nothing") << QList<int> {100, 0} << 0 << false << 100 << true;
        // The overlap of 100 makes page 2 start at N0 again. A full page without a single new
        // trade ends the list; otherwise the same page would be asked for without end.
        QTest::newRow("a gateway that gives page 1 again") << QList<int> {100, 100} << 100 << true << 100 << false;
    }
    void pages()
    {
        QFETCH(QList<int>, pageSizes);
        QFETCH(int, overlap);
        QFETCH(bool, lastReadWhole);
        QFETCH(int, count);
        QFETCH(bool, more);
        TListPages pages;
        pages.Reset();
        QCOMPARE(pages.NextPage(), 1);
        int first = 0;
        int shown = 0;
        for (int i = 0; i < pageSizes.size(); ++i) {
            // Only the last page of a row can be one that was read in part.
            const bool whole = i + 1 < pageSizes.size() || lastReadWhole;
            const int from = i == 0 ? 0 : first - overlap;
            const QList<TTradeLine> added = pages.Accept(Lines(from, pageSizes.at(i), 250), whole);
            shown += int(added.size());
            first = from + pageSizes.at(i);
            // The number moves on only after a whole page: after the second page it is 3, or still
            // 2 when that page broke off.
            QCOMPARE(pages.NextPage(), whole ? i + 2 : i + 1);
        }
        QCOMPARE(pages.Count(), count);
        // shown adds up what Accept returned, so the rows given out must agree with the rows
        // counted.
        QCOMPARE(shown, count);
        // Every trade is 250 fen, so one counted twice would show in the sum: 229 trades make
        // 57250.
        QCOMPARE(pages.SumFen(), qint64(count) * 250);
        QCOMPARE(pages.HasMore(), more);
        pages.Reset();
        QCOMPARE(pages.Count(), 0);
        QCOMPARE(pages.NextPage(), 1);
        // After Reset nothing has been asked yet, so there must be more to fetch.
        QVERIFY(pages.HasMore());
    }

    // The page asked for again after its failure: the rows it had brought are not shown twice,
    // and the query goes on from there.
    void failedPageAskedAgain()
    {
        TListPages pages;
        QCOMPARE(pages.Accept(Lines(0, 100), true).size(), 100);
        // Page 2 breaks off after N139; its 40 rows are kept, but it stays the next page to ask
        // for.
        QCOMPARE(pages.Accept(Lines(100, 40), false).size(), 40);
        QCOMPARE(pages.NextPage(), 2);
        // Asked again, page 2 brings N100 to N199. The 40 known trades are dropped and 60 are new.
        QCOMPARE(pages.Accept(Lines(100, 100), true).size(), 60);
        QCOMPARE(pages.NextPage(), 3);
        QCOMPARE(pages.Count(), 200);
        QVERIFY(pages.HasMore());
        QCOMPARE(pages.Accept(Lines(200, 3), true).size(), 3);
        QVERIFY(!pages.HasMore());
    }

    void sumStaysAtTheLargest()
    {
        TListPages pages;
        // Adding two such amounts would overflow, which is undefined for signed integers; the sum
        // has to stay at the maximum instead.
        QList<TTradeLine> lines = Lines(0, 2, std::numeric_limits<qint64>::max());
        pages.Accept(lines, true);
        QCOMPARE(pages.SumFen(), std::numeric_limits<qint64>::max());
    }

    void lookUpReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<TReplyResult::Status>("read");
        QTest::addColumn<QStringList>("row");
        using R = TReplyResult;
        // The start of a reply in which both return codes report success. Each row below adds its
        // members and closes both objects.
        const QByteArray ok
            = R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},"data":{"return_code":"SUCCESS",)";
        // The row shows the out_trade_no, the begin time, the channel and the fee in yuan: 1234
        // becomes 12.34. The trade_no and the state do not appear in it.
        QTest::newRow("a paid trade") << ok
                + R"("channel_type":2,"total_fee":1234,"state":1,"trade_no":"T1","out_trade_no":"O1",)"
                  R"("begin_time":"20261214101010","end_time":"20261214101015"}})"
                                      << R::Success
                                      << QStringList {"O1", "2026-12-14 10:10:10", QStringLiteral("微信"), "12.34"};
        // A missing end_time is no fault, unlike the missing total_fee further down.
        QTest::newRow("a pending trade, without its end")
            << ok
                + R"("channel_type":1,"total_fee":5,"state":0,"trade_no":"T2","out_trade_no":"O2",)"
                  R"("begin_time":"20261214101010"}})"
            << R::Success << QStringList {"O2", "2026-12-14 10:10:10", QStringLiteral("支付宝"), "0.05"};
        // The fee is shown as it came, 30000 as 300.00, without the service charge of 27 added.
        QTest::newRow("an instalment trade")
            << ok
                + R"("channel_type":3,"check_later_nm":6,"service_charges":27,"total_fee":30000,"state":4,)"
                  R"("trade_no":"T3","out_trade_no":"O3","begin_time":"20261214101010","end_time":"20261214101011"}})"
            << R::Success << QStringList {"O3", "2026-12-14 10:10:10", QStringLiteral("花呗分期"), "300.00"};
        // This one FAIL code is an answer, not a fault: it reads as success with no rows, while
        // the refusal below reads as a failed result.
        QTest::newRow("a number the gateway does not know")
            << QByteArray(R"({"result":{"return_code":"FAIL","return_msg":"CHARGE_NONEXISTENT"}})") << R::Success
            << QStringList();
        QTest::newRow("refused") << QByteArray(R"({"result":{"return_code":"FAIL","return_msg":"INVALID_SIGN"}})")
                                 << R::ResultFailed << QStringList();
        // Without total_fee the reply must count as unreadable and bring no row, so no made-up
        // amount is shown.
        QTest::newRow("an amount missing")
            << ok + R"("channel_type":1,"state":1,"trade_no":"T4","out_trade_no":"O4","begin_time":"20261214101010"}})"
            << R::Unreadable << QStringList();
    }
    void lookUpReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(TReplyResult::Status, read);
        QFETCH(QStringList, row);
        QList<TTradeLine> lines;
        QCOMPARE(ReadLookUpReply(reply, lines).Code, read);
        // An empty expected row means that no trade may be returned.
        QCOMPARE(lines.size(), row.isEmpty() ? 0 : 1);
        if (!row.isEmpty())
            QCOMPARE(TradeListRow(lines.first()), row.join(QLatin1Char('\t')));
    }

    // The five transport faults all come with the same read status, Timeout, so their different
    // texts can come only from the transport value. With no transport fault, the read status and
    // the gateway's message decide.
    void failureText_data()
    {
        QTest::addColumn<TPostFailure>("transport");
        QTest::addColumn<TReplyResult::Status>("read");
        QTest::addColumn<QString>("returnMsg");
        QTest::addColumn<QString>("text");
        using R = TReplyResult;
        QTest::newRow("read whole") << TPostFailure::None << R::Success << QString() << QString();
        QTest::newRow("connection refused")
            << TPostFailure::NoConnection << R::Timeout << QString() << QStringLiteral("查询失败：无法连接支付服务器");
        QTest::newRow("time-out") << TPostFailure::Timeout << R::Timeout << QString()
                                  << QStringLiteral("查询失败：接收超时");
        QTest::newRow("dropped") << TPostFailure::Dropped << R::Timeout << QString()
                                 << QStringLiteral("查询失败：连接中断，支付服务器未应答");
        QTest::newRow("HTTP 500") << TPostFailure::HttpStatus << R::Timeout << QString()
                                  << QStringLiteral("查询失败：支付服务器出错");
        QTest::newRow("certificate") << TPostFailure::Tls << R::Timeout << QString()
                                     << QStringLiteral("查询失败：无法建立安全连接");
        // Words from the gateway are shown as they are, while a bare code, as in the next row,
        // goes through ErrorTextWithCode.
        QTest::newRow("gateway's words") << TPostFailure::None << R::ResultFailed << QStringLiteral("系统繁忙")
                                         << QStringLiteral("查询失败：系统繁忙");
        QTest::newRow("gateway's code") << TPostFailure::None << R::ResultFailed << QStringLiteral("SYSTEMERROR")
                                        << QStringLiteral("查询失败：")
                + ErrorTextWithCode(QStringLiteral("SYSTEMERROR"));
        // An empty message gets a sentence of its own, so the text does not break off after the
        // colon.
        QTest::newRow("refused without words")
            << TPostFailure::None << R::ResultFailed << QString() << QStringLiteral("查询失败：支付服务器拒绝查询");
        QTest::newRow("not JSON") << TPostFailure::None << R::NoObject << QString()
                                  << QStringLiteral("查询失败：应答无法识别");
        QTest::newRow("a member missing")
            << TPostFailure::None << R::Unreadable << QString() << QStringLiteral("查询失败：应答无法识别");
    }
    void failureText()
    {
        QFETCH(TPostFailure, transport);
        QFETCH(TReplyResult::Status, read);
        QFETCH(QString, returnMsg);
        QFETCH(QString, text);
        TReplyResult r;
        r.Code = read;
        r.ReturnMsg = returnMsg;
        QCOMPARE(QueryFailureText(transport, r), text);
    }
};

QTEST_MAIN(TstListPages)
#include "tst_listpages.moc"
