#pragma once

#include "GatewayApi.h"
#include "OrderJournal.h"
#include "Settling.h"
#include "TradeData.h"

// How the recovery after a login, and the settling of a refund before another of its trade, read
// the order journal's rows: their age, whose they are, how a refund is asked about and what the
// answer tells, and what the recovery does with a row after each reply. Plain functions, shared by
// JournalRecovery and RefundCheck.

// What the recovery does with a row after one reply about it.
struct TRecoveryStep
{
    enum Kind {
        Settle, // the outcome is known: the row takes State once the cashier has seen Line
        LeaveOpen, // nothing certain was learnt in time: the row stays open, the cashier is told Line
        AskAgain, // ask again after NextQueryInMs
    };
    Kind Step = AskAgain;
    QString State; // Settle: one of the OrderJournal::State* texts
    QString Line;
    qint64 NextQueryInMs = 0;
    // Settle: a receipt that never printed, offered with the line and kept with the row (a refund
    // receipt when Refund).
    bool Reprint = false;
    bool Refund = false;
    TTradeData Receipt;
};

namespace RecoveryRules {

// Since sending, how long a trade the gateway does not know (or a refund not applied yet) may
// still be on its way; and after how long a row that never settles is referred to the list.
constexpr qint64 NeverArrivedAfterMs = 10 * 60 * 1000;
constexpr qint64 ReferAfterMs = 7LL * 24 * 3600 * 1000;

// How long ago the row was sent, now (OrderJournal::AgeMs with this machine's clock and the
// servers' as the last reply told it).
qint64 AgeNow(const JournalEntry& row);
// Whether a row is this merchant's to settle: its own merchant, or, for a row of an older journal
// that names none, the merchant part of its number.
bool OwnRow(const JournalEntry& row, const QString& merchantId);
// The query that tells about a refund row: of the refunded trade, by its gateway number when the
// row has it (form ByRefundCode), else by its order number (FromList). Empty Url when nothing
// names the trade.
TQueryForm RefundQueryForm(const JournalEntry& row);
TSignedRequest RefundQuery(const JournalEntry& row);
// What the refunded trade's state now tells about a refund row aged ageMs: a trade still as it
// was says "not refunded" only after NeverArrivedAfterMs, since a gateway may apply it late.
TRefundCheck RefundVerdict(const JournalEntry& row, const QString& stateNow, qint64 ageMs);
// The refund receipt of a refund row found taken, with what the query read of the trade.
TTradeData RefundReceipt(const JournalEntry& row, const TTradeData& trade);
// A final state of an order that says no money moved.
bool NoMoneyTaken(const QString& finalState);

// The line the cashier is told of an order row, "上次未完成的交易 <number>: <amount>元 <outcome>",
// and of a refund row, "上次未完成的退款 …".
QString OrderLine(const JournalEntry& row, const QString& outcome);
QString RefundLine(const JournalEntry& row, const QString& outcome);
// The outcomes of a row nothing certain was learnt of: still not confirmed, being confirmed (the
// gateway does not know the trade yet), and referred to the list.
extern const QString Unconfirmed;
extern const QString Confirming;
extern const QString Referred;

// Decides from one reply about row: how it was read (read) and what it gave (trade), the row's
// age (ageMs, as AgeNow gives it) and its own query clock (sinceFirstQueryMs, lastQueryAtMs: since
// its first query; one is due every intervalSeconds until timeoutSeconds). A trade the gateway
// does not know, or a refunded trade still as it was, may only be late (a slow gateway registers
// an order or applies a refund late): long after the row was sent, it is an answer. A state counts
// only with the number and amount that make the trade the row's: one read without them is no
// answer; another trade under the row's number tells nothing of it, and asking again would tell
// no more. A paid order's receipt is kept only from a reply read whole.
TRecoveryStep DecideRecovered(const JournalEntry& row, const TReplyResult& read, const TTradeData& trade, qint64 ageMs,
                              qint64 sinceFirstQueryMs, qint64 lastQueryAtMs, int intervalSeconds, int timeoutSeconds);

} // namespace RecoveryRules
