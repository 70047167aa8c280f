#pragma once

#include <QMetaType>
#include <QtGlobal>

// What the customer's side of the counter should show now: the one value the shell publishes and
// the voice, the price display and the customer's window follow.
struct TCustomerState
{
    enum class Step {
        Rest, // amount entry: nothing to pay
        Waiting, // the scan field is armed (and the order runs): the amount to pay
        Paid,
        Failed,
        Unknown, // the outcome could not be learnt in time
        // A refund was taken at the till just now: told for a while over whatever the payment
        // side shows, which it does not change.
        Refunded,
    };
    Step Kind = Step::Rest;
    qint64 AmountFen = 0;

    bool operator==(const TCustomerState& o) const { return Kind == o.Kind && AmountFen == o.AmountFen; }
    bool operator!=(const TCustomerState& o) const { return !(*this == o); }
    // A payment's outcome, shown while its result window is up.
    bool IsOutcome() const { return Kind == Step::Paid || Kind == Step::Failed || Kind == Step::Unknown; }
};

Q_DECLARE_METATYPE(TCustomerState)
