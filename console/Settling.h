#pragma once

#include <QString>

// The rules that settle a payment whose outcome the order's reply left open, kept apart from the
// widgets so they can be checked with tables.

// A trade state that ends the payment without the money: every named state but 待付款 ("0") and
// 已付款 ("1"). A code the table does not know says nothing certain, so it is not taken as final.
bool IsFinalFailure(const QString& state);

// What the payment panel does after one settling query.
enum class TSettleStep {
    Paid, // state "1": show the payment
    Failed, // a final state other than paid: show its name
    AskAgain, // still open and time is left: query again after NextQueryInMs
    GiveUp, // still open and the time is up: "超时"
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
