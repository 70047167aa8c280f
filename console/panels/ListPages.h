#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

struct TReplyResult;
struct TTradeLine;

// Pure rules of the transaction list: its rows, the pages of one query and the line under the
// list, kept apart from the widgets so they can be checked with tables.

// One row of the transaction list: order number, creation time, channel name and amount in
// yuan, separated by TABs.
QString TradeListRow(const TTradeLine& Line);

// The answer to a lookup of one trade by number (the query by trade and order number): its trade
// as one row in `lines`. A number the gateway does not know (CHARGE_NONEXISTENT) is no row and
// no failure; any other refusal or an unreadable answer is the failure returned.
TReplyResult ReadLookUpReply(const QByteArray& reply, QList<TTradeLine>& lines);

// An amount of fen as the list's summary shows it: "¥", the yuan with a comma between groups of
// three digits, two decimals ("¥1,234.56", "¥0.05", "-¥3.00"), whatever the session's locale.
QString ListMoneyText(qint64 fen);

// The line under the list: "已显示 157 笔，合计 ¥1,234.56".
QString ListSummaryText(int count, qint64 fen);

// The pages of one list query as they come in. The gateway is asked for page 1, 2, 3 … of
// PageSize trades until a page comes back with fewer; a trade paid between two requests pushes
// the older ones one place down, so a page may begin with rows already shown: those are left
// out, and the count and the sum cover each trade once.
class TListPages
{
public:
    static constexpr int PageSize = 100;

    // A new query: nothing loaded, page 1 next.
    void Reset();
    // The page to ask for next (1 for the first).
    int NextPage() const { return m_nextPage; }
    // False once a short page came or a page added nothing new (a gateway that does not page).
    bool HasMore() const { return m_more; }
    // Takes the page asked for last, read whole or not (readWhole false: it failed, and the rows
    // are those read before the fault). Returns the rows to append. A page not read whole is the
    // next to ask for again: its rows already shown are left out then.
    QList<TTradeLine> Accept(const QList<TTradeLine>& lines, bool readWhole);

    int Count() const { return m_count; }
    qint64 SumFen() const { return m_sumFen; }

private:
    QSet<QString> m_seen; // order numbers listed
    int m_nextPage = 1;
    bool m_more = true;
    int m_count = 0;
    qint64 m_sumFen = 0;
};
