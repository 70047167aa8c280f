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
