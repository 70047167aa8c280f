#pragma once

#include <QString>

struct TTradeData;

// The rules that settle a payment whose outcome the order's reply left open, kept apart from the
// widgets so they can be checked with tables.

// What a trade's state says of the sale it was ordered for. One table serves the payment's own
// settling and the recovery after a login, so both read every state alike.
enum class TSaleState {
    Pending, // 0 待付款: the customer has not confirmed yet
    Paid, // 1 已付款; 9 and 12 退款失败, 13 退款取消: a refund of it did not take, the money stayed
    PartlyRefunded, // 4 部分退款: paid, and part of it given back since
    Refunding, // 8 退款中, 10 待退款: paid, and a refund of it under way
    Refunded, // 5 已退款, 11 退款成功: paid, and all of it given back since
    Failed, // 2 已撤单, 3 申请撤单, 14 撤单成功: revoked, no money kept
    Closed, // 6 交易关闭
    Unknown, // 7 系统保留状态, an empty state and any code without a name: nothing certain
};
TSaleState SaleStateOf(const QString& state);

// The sale's outcome in words when it was paid and refunded since, wholly, in part or with the
// refund still under way ("交易成功（已退款）"); empty for every other state.
QString RefundedSinceText(TSaleState sale);

// Whose trade a query's reply spoke of, as far as it was read into found (a member it lacked
// is empty): no state, or none of what says whose trade it is, is no answer; a trade of another
// order number or another amount than the sale's (outNo, totalFen) is another's and tells
// nothing of the sale.
enum class TQueriedTrade { NoAnswer, Another, ThisSale };
TQueriedTrade QueriedTradeOf(const TTradeData& found, const QString& outNo, qint64 totalFen);

// What the failure code (return_msg) of an order's reply proves.
enum class TOrderFailure {
    // The gateway refused the order before any trade existed: final at once.
    Refused,
    // The order number was taken already. This till never sends a number twice, so the trade
    // under it is another's and this order was not taken: final at once, never asked about.
    NotTaken,
    // Anything else (the gateway broke, a code this terminal does not know, free text) proves
    // nothing about the money: one query of the order's number tells.
    Unproved,
};
TOrderFailure ClassifyOrderFailure(const QString& returnMsg);

// What the payment panel does after one settling query.
enum class TSettleStep {
    Paid, // paid: show the payment
    RefundedSince, // paid and refunded since: the money moved, the cashier checks the list
    Failed, // failed or closed: show its name
    AskAgain, // still open and time is left: query again after NextQueryInMs
    GiveUp, // still open and the time is up: the outcome is not known
};

struct TSettleDecision
{
    TSettleStep Step = TSettleStep::AskAgain;
    qint64 NextQueryInMs = 0;
};

// Decides from the state the query read (empty when its reply gave none) and the clock: nowMs and
// lastQueryAtMs are milliseconds since the order was sent; a query is due every intervalSeconds,
// and timeoutSeconds after the order the terminal stops asking. The next query never falls
// after the deadline.
TSettleDecision DecideSettling(const QString& state, qint64 nowMs, qint64 lastQueryAtMs, int intervalSeconds,
                               int timeoutSeconds);

// What the trade's state now tells about a refund whose outcome was lost.
enum class TRefundCheck {
    Refunded, // it took
    NotRefunded, // the trade is as it was before the refund
    CannotTell, // the state would be the same either way: the cashier checks it in the list
    AskAgain, // no state was read
};

// Decides from the refunded trade's state when the refund was sent (priorState, "1" or "4"),
// whether the refund asked for all that was left (wholeRemainder) and the state read now (empty
// when the query gave none). All refunded ("5") after a refund of the whole rest, or partly
// refunded ("4") where it was not refunded before, shows that it took; a trade still paid and
// not refunded shows that it did not. A partial refund of a trade already partly refunded
// leaves "4" either way.
TRefundCheck CheckRefundTook(const QString& priorState, bool wholeRemainder, const QString& stateNow);
