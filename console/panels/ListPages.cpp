/*
 * Turns gateway answers into list rows and tracks how far a paged query has come. ListPanel calls
 * Reset() for a new query, passes each page's trades through Accept(), formats what comes back
 * with TradeListRow(), and builds the summary line from the count and sum kept here.
 */
#include "ListPages.h"

#include "Codes.h"
#include "GatewayApi.h"

#include <QtNumeric>

#include <limits>

QString TradeListRow(const TTradeLine& Line)
{
    const QChar tab(QLatin1Char('\t'));
    const double yuan = static_cast<double>(Line.TotalFee.toLongLong()) / 100.0;
    // The order number stays first: ListPanel cuts it off at the first TAB to open or find a trade
    // again.
    return Line.OutTradeNo + tab + Line.BeginTime + tab + ChannelName(Line.ChannelType) + tab
        + QString::asprintf("%.2f", yuan);
}

TReplyResult ReadLookUpReply(const QByteArray& reply, QList<TTradeLine>& lines)
{
    TTradeData found;
    TReplyResult read = ReadQueryReply(reply, TQueryForm::FromList, found);
    if (read.Ok())
        lines.append({found.OutTradeNo, found.BeginTime, found.ChannelType, found.TotalFee});
    else if ((read.Code == TReplyResult::ResultFailed || read.Code == TReplyResult::DataFailed)
             && read.ReturnMsg == QLatin1String("CHARGE_NONEXISTENT"))
        read.Code = TReplyResult::Success;
    // An unknown number leaves with Success and no row, which ListPanel reports as not found, not
    // as a failure.
    return read;
}

QString ListMoneyText(qint64 fen)
{
    // Counted in integers: the magnitude of the smallest qint64 does not fit, so it goes unsigned.
    const quint64 magnitude = fen < 0 ? quint64(0) - quint64(fen) : quint64(fen);
    QString yuan = QString::number(magnitude / 100);
    // From the right: 1234567 becomes 1234,567, then 1,234,567; 123 gets no comma.
    for (qsizetype at = yuan.size() - 3; at > 0; at -= 3)
        yuan.insert(at, QLatin1Char(','));
    return (fen < 0 ? QStringLiteral("-¥") : QStringLiteral("¥")) + yuan + QLatin1Char('.')
        + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString ListSummaryText(int count, qint64 fen)
{
    return QStringLiteral("已显示 %1 笔，合计 %2").arg(count).arg(ListMoneyText(fen));
}

void TListPages::Reset()
{
    *this = TListPages();
}

QList<TTradeLine> TListPages::Accept(const QList<TTradeLine>& lines, bool readWhole)
{
    QList<TTradeLine> added;
    for (const TTradeLine& line : lines) {
        if (m_seen.contains(line.OutTradeNo))
            continue;
        m_seen.insert(line.OutTradeNo);
        added.append(line);
        ++m_count;
        // A sum beyond 64 bits is no till's day: it stays at the largest figure rather than wrap.
        if (qAddOverflow(m_sumFen, line.TotalFee.toLongLong(), &m_sumFen))
            m_sumFen = line.TotalFee.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                                  : std::numeric_limits<qint64>::max();
    }
    // The page number stays, but the rows taken remain in m_seen, so the repeat adds only the
    // rest.
    if (!readWhole)
        return added;
    ++m_nextPage;
    // Counts the rows received, not those added: 100 rows with 3 repeats is still a full page.
    m_more = lines.size() >= PageSize && !added.isEmpty();
    return added;
}
