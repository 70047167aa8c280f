/*
 * Pure decisions over trade-state codes: no clock is read and nothing is sent, so the caller
 * supplies the times and acts on the step returned.
 */
#include "Settling.h"

#include "Codes.h"

#include <QtGlobal>

bool IsFinalFailure(const QString& state)
{
    return state != QLatin1String("0") && state != QLatin1String("1") && !StateName(state).isEmpty();
}

TSettleDecision DecideSettling(const QString& state, qint64 nowMs, qint64 lastQueryAtMs, int intervalSeconds,
                               int timeoutSeconds)
{
    if (state == QLatin1String("1"))
        return {TSettleStep::Paid};
    if (IsFinalFailure(state))
        return {TSettleStep::Failed};
    const qint64 deadline = qint64(timeoutSeconds) * 1000;
    // Tested after the state, so a payment or final failure read past the deadline still counts.
    if (nowMs >= deadline)
        return {TSettleStep::GiveUp};
    // With interval 5, timeout 60, last query at 58000 and now 59000, this is min(63000, 60000), a
    // wait of 1000 ms; an overdue query waits 0.
    const qint64 next = qMin(lastQueryAtMs + qint64(intervalSeconds) * 1000, deadline);
    return {TSettleStep::AskAgain, qMax<qint64>(0, next - nowMs)};
}

TRefundCheck CheckRefundTook(const QString& priorState, bool wholeRemainder, const QString& stateNow)
{
    if (stateNow.isEmpty())
        return TRefundCheck::AskAgain;
    const bool wasPaid = priorState == QLatin1String("1");
    if (stateNow == QLatin1String("5"))
        return wholeRemainder ? TRefundCheck::Refunded : TRefundCheck::CannotTell;
    if (stateNow == QLatin1String("4"))
        return wasPaid ? TRefundCheck::Refunded : TRefundCheck::CannotTell;
    if (stateNow == QLatin1String("1") && wasPaid)
        return TRefundCheck::NotRefunded;
    return TRefundCheck::CannotTell;
}
