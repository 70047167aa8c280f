#pragma once

#include "OrderJournal.h"

class QWidget;
class TSendGate;

// Writes the payments or refunds of one window to the order journal beside config.ini: the record
// before the request leaves and its outcome after. The journal opens at the first record; one
// that cannot be opened or written is said once, over `parent`, and the money goes on moving.
class JournalWriter
{
public:
    // What the cashier is told when the journal already holds the number of an order or a refund
    // about to leave: it was not sent, so nothing was charged or refunded.
    static const QString RepeatedOrderText;
    static const QString RepeatedRefundText;

    // Fills in the operator, the merchant, the time sent and the state "sent", then records the entry.
    // release, when given, is opened once the record is durable (or could not be written, since a
    // journal that fails never stops a payment), before a failure is shown. False only when the
    // journal already holds a row under the entry's number: that row belongs to another request,
    // so nothing may leave under the number; release is refused and nothing is shown here.
    bool Sent(JournalEntry entry, QWidget* parent, TSendGate* release = nullptr);
    // The row for outNo takes state; a number Sent refused is left alone, since its row is not
    // this window's.
    void Outcome(const QString& outNo, const char* state);
    // The refunds of the trade the journal holds as taken, in fen (0 when it knows none).
    qint64 RefundedFen(const QString& tradeNo, const QString& tradeOutNo);
    // An order found paid after all (by a reconciliation): its row, if the journal still holds it
    // open, takes the state "paid", so the next login does not report it. False when there is no
    // such open row or it cannot be written.
    bool ClosePaid(const QString& outNo);

private:
    OrderJournal m_journal;
    bool m_failureShown = false;
    QString m_refusedOutNo;
};
