#include "RecoveryRules.h"

#include "Clock.h"
#include "ServerClock.h"

#include <QDateTime>

namespace RecoveryRules {

qint64 AgeNow(const JournalEntry& row)
{
    return OrderJournal::AgeMs(row, Clock::UtcMillis(), ServerClock::Now().value_or(0));
}

bool OwnRow(const JournalEntry& row, const QString& merchantId)
{
    if (!row.MerchantId.isEmpty())
        return row.MerchantId == merchantId;
    // A row of an older journal names no merchant, but its number does: 17 digits of time, then
    // the last five characters of the merchant's number. Another merchant's row waits for that
    // merchant, whose key it was signed with.
    return merchantId.size() >= 5 && row.OutNo.size() >= 22 && row.OutNo.mid(17, 5) == merchantId.right(5);
}

TQueryForm RefundQueryForm(const JournalEntry& row)
{
    return row.TradeNo.isEmpty() ? TQueryForm::FromList : TQueryForm::ByRefundCode;
}

TSignedRequest RefundQuery(const JournalEntry& row)
{
    if (row.TradeNo.isEmpty() && row.TradeOutNo.isEmpty())
        return {};
    TTradeData q;
    if (!row.TradeNo.isEmpty())
        q.RefundTradeNo = row.TradeNo;
    else
        q.OrigOutTradeNo = row.TradeOutNo;
    return BuildQueryRequest(RefundQueryForm(row), q);
}

TRefundCheck RefundVerdict(const JournalEntry& row, const QString& stateNow, qint64 ageMs)
{
    const TRefundCheck check = CheckRefundTook(row.TradeState, row.WholeRemainder, stateNow);
    if (check == TRefundCheck::NotRefunded && ageMs <= NeverArrivedAfterMs)
        return TRefundCheck::AskAgain;
    return check;
}

TTradeData RefundReceipt(const JournalEntry& row, const TTradeData& trade)
{
    // As the refund dialog prints it: the refund's own number and amount, the refunded order's
    // number, the trade's channel. The gateway's refund time was lost with its answer; the time
    // the refund was sent stands for it.
    TTradeData r;
    r.TradeType = QStringLiteral("2");
    r.TotalFee = QString::number(row.AmountFen);
    r.ChannelType = trade.ChannelType;
    r.FeeType = QStringLiteral("CNY");
    r.Subject = QStringLiteral("退货");
    r.OutTradeNo = row.OutNo;
    r.OrigOutTradeNo = row.TradeOutNo.isEmpty() ? trade.OutTradeNo : row.TradeOutNo;
    r.RefundTradeNo = row.TradeNo;
    const QString sent
        = QDateTime::fromMSecsSinceEpoch(row.SentAtMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    r.BeginTime = sent;
    r.EndTime = sent;
    r.State = QStringLiteral("1");
    r.CheckLaterNm = trade.CheckLaterNm;
    r.ServiceCharges = trade.ServiceCharges;
    return r;
}

bool NoMoneyTaken(const QString& finalState)
{
    return finalState == QLatin1String(OrderJournal::StateFailed)
        || finalState == QLatin1String(OrderJournal::StateClosed);
}

} // namespace RecoveryRules
