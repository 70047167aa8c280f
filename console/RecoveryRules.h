#pragma once

#include "GatewayApi.h"
#include "OrderJournal.h"
#include "Settling.h"
#include "TradeData.h"

// How the recovery after a login, and the settling of a refund before another of its trade, read
// the order journal's rows: their age, whose they are, how a refund is asked about and what the
// answer tells. Plain functions, shared by JournalRecovery and RefundCheck.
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

} // namespace RecoveryRules
