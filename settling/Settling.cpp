/*
 * Holds the rules that turn gateway state codes and error texts into decisions about a sale or
 * refund. SaleStateOf groups the raw codes, and DecideSettling acts on the group first and on the
 * clock second. The functions keep no state between calls, so the caller supplies the times and
 * the earlier trade state.
 */
#include "Settling.h"

#include "GatewayApi.h"
#include "TradeData.h"

#include <QtGlobal>

#include <array>

TSaleState SaleStateOf(const QString& state)
{
    using S = TSaleState;
    // The position is the gateway's code, so entries must keep their order. A refund that failed
    // or was cancelled (9, 12, 13) counts as Paid, because the sale's money stays taken.
    static const std::array<S, 15> table = {
        S::Pending, // 0 待付款
        S::Paid, // 1 已付款
        S::Failed, // 2 已撤单
        S::Failed, // 3 申请撤单
        S::PartlyRefunded, // 4 部分退款
        S::Refunded, // 5 已退款
        S::Closed, // 6 交易关闭
        S::Unknown, // 7 系统保留状态
        S::Refunding, // 8 退款中
        S::Paid, // 9 退款失败
        S::Refunding, // 10 待退款
        S::Refunded, // 11 退款成功
        S::Paid, // 12 退款失败
        S::Paid, // 13 退款取消
        S::Failed, // 14 撤单成功
    };
    // Comparing text instead of converting it leaves an empty state, "01" or "15" as Unknown,
    // which is asked about again.
    for (size_t i = 0; i < table.size(); ++i) {
        if (state == QString::number(i))
            return table[i];
    }
    return S::Unknown;
}

QString RefundedSinceText(TSaleState sale)
{
    switch (sale) {
    case TSaleState::PartlyRefunded:
        return QStringLiteral("交易成功（已部分退款）");
    case TSaleState::Refunding:
        return QStringLiteral("交易成功（退款中）");
    case TSaleState::Refunded:
        return QStringLiteral("交易成功（已退款）");
    case TSaleState::Pending:
    case TSaleState::Paid:
    case TSaleState::Failed:
    case TSaleState::Closed:
    case TSaleState::Unknown:
        break;
    }
    return {};
}

TQueriedTrade QueriedTradeOf(const TTradeData& found, const QString& outNo, qint64 totalFen)
{
    // All three are needed before the trade can be compared; a missing one must not make it look
    // like another sale.
    if (found.State.isEmpty() || found.OutTradeNo.isEmpty() || found.TotalFee.isEmpty())
        return TQueriedTrade::NoAnswer;
    return IsTradeOf(found, outNo, totalFen) ? TQueriedTrade::ThisSale : TQueriedTrade::Another;
}

// Codes match exactly, and an unlisted or empty text proves nothing about the order.
TOrderFailure ClassifyOrderFailure(const QString& returnMsg)
{
    static const char* const refusals[]
        = {"ILLEGAL_PARAMETER", "INVALID_SIGN", "AMT_ERROR", "INVALID_CONTRACT", "UNREGISTERED_BUSI"};
    for (const char* code : refusals) {
        if (returnMsg == QLatin1String(code))
            return TOrderFailure::Refused;
    }
    if (returnMsg == QLatin1String("SERIAL_REPEAT"))
        return TOrderFailure::NotTaken;
    return TOrderFailure::Unproved;
}

TSettleDecision DecideSettling(const QString& state, qint64 nowMs, qint64 lastQueryAtMs, int intervalSeconds,
                               int timeoutSeconds)
{
    switch (SaleStateOf(state)) {
    case TSaleState::Paid:
        return {TSettleStep::Paid};
    case TSaleState::PartlyRefunded:
    case TSaleState::Refunding:
    case TSaleState::Refunded:
        return {TSettleStep::RefundedSince};
    case TSaleState::Failed:
    case TSaleState::Closed:
        return {TSettleStep::Failed};
    case TSaleState::Pending:
    case TSaleState::Unknown:
        break;
    }
    // Reached only with an undecided state, so a paid reply arriving after the deadline still
    // counts.
    const qint64 deadline = qint64(timeoutSeconds) * 1000;
    if (nowMs >= deadline)
        return {TSettleStep::GiveUp};
    // The wait is cut at the deadline: with interval 5, timeout 60, last query at 58000 and now
    // 58500, the next is due at 60000, in 1500 ms. An overdue query gets 0.
    const qint64 next = qMin(lastQueryAtMs + qint64(intervalSeconds) * 1000, deadline);
    return {TSettleStep::AskAgain, qMax<qint64>(0, next - nowMs)};
}

TRefundCheck CheckRefundTook(const QString& priorState, bool wholeRemainder, const QString& stateNow)
{
    if (stateNow.isEmpty())
        return TRefundCheck::AskAgain;
    const bool wasPaid = priorState == QLatin1String("1");
    // Fully refunded proves this refund only if it covered all that was left; otherwise other
    // refunds had a part in it.
    if (stateNow == QLatin1String("5"))
        return wholeRemainder ? TRefundCheck::Refunded : TRefundCheck::CannotTell;
    // A trade already partly refunded before would show 4 either way.
    if (stateNow == QLatin1String("4"))
        return wasPaid ? TRefundCheck::Refunded : TRefundCheck::CannotTell;
    if (stateNow == QLatin1String("1") && wasPaid)
        return TRefundCheck::NotRefunded;
    return TRefundCheck::CannotTell;
}
