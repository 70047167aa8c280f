// Gateway replies: the first byte picks the reader, the rest is the reply body.
//   0 order, 1 query by refund code, 2 query from the list, 3 reconciliation query, 4 refund,
//   5 queryTrades, 6 tradeStatistics.

#include "GatewayApi.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(const TReplyResult& r)
{
    // A reader that stopped at a member names it; one that succeeded names none.
    if (r.Code == TReplyResult::Unreadable && r.Member.isEmpty())
        abort();
    if (r.Code == TReplyResult::Success && !r.Member.isEmpty())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray reply(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    TTradeData d;
    switch (data[0] % 7) {
    case 0:
        Check(ReadOrderReply(reply, d));
        break;
    case 1:
        Check(ReadQueryReply(reply, TQueryForm::ByRefundCode, d));
        break;
    case 2:
        Check(ReadQueryReply(reply, TQueryForm::FromList, d));
        break;
    case 3: {
        TTradeData found;
        Check(ReadReconcileReply(reply, found));
        break;
    }
    case 4:
        Check(ReadRefundReply(reply, d));
        break;
    case 5: {
        QList<TTradeLine> lines;
        Check(ReadQueryTradesReply(reply, lines));
        break;
    }
    default: {
        QList<TStatLine> lines;
        Check(ReadTradeStatisticsReply(reply, lines));
        break;
    }
    }
    return 0;
}
