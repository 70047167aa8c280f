/*
 * Turns an unfinished journal row and one gateway reply about it into the next step: settle it,
 * leave it open or ask again. Refund rows are judged by how the refunded trade's state has changed
 * since the refund was sent, order rows by the state of the order itself. While neither decides,
 * both fall back on the query timing of DecideSettling. The journal is not written here: the step
 * carries the state, the cashier's line and any receipt back to the caller, which stores them.
 */
#include "RecoveryRules.h"

#include "Clock.h"
#include "ServerClock.h"

#include <QDateTime>

namespace RecoveryRules {

// LeaveOpen compares a whole line with the one stored in the journal to avoid saying it twice
// within a minute, so a changed wording counts as a new line.
const QString Unconfirmed = QStringLiteral("仍未确认，请在流水中对帐");
const QString Confirming = QStringLiteral("正在确认");
const QString Referred = QStringLiteral("请在流水中对帐");

namespace {

// The sign is taken from fen, because whole loses it for small amounts: -5 gives whole 0 and cents
// -5, printed as -0.05元. Cents are padded to two digits, so 1205 prints as 12.05元.
QString Yuan(qint64 fen)
{
    const qint64 whole = fen / 100;
    const qint64 cents = fen % 100;
    return QStringLiteral("%1%2.%3元")
        .arg(fen < 0 ? QStringLiteral("-") : QString())
        .arg(qAbs(whole))
        .arg(qAbs(cents), 2, 10, QLatin1Char('0'));
}

} // namespace

// One arg call fills all three places in a single pass, so a percent sign inside a value is not
// taken for a place marker.
QString OrderLine(const JournalEntry& row, const QString& outcome)
{
    return QStringLiteral("上次未完成的交易 %1: %2 %3").arg(row.OutNo, Yuan(row.AmountFen), outcome);
}

QString RefundLine(const JournalEntry& row, const QString& outcome)
{
    return QStringLiteral("上次未完成的退款 %1: %2 %3").arg(row.OutNo, Yuan(row.AmountFen), outcome);
}

qint64 AgeNow(const JournalEntry& row)
{
    return OrderJournal::AgeMs(row, Clock::UtcMillis(), ServerClock::Now().value_or(0));
}

// The length tests matter: without them an empty merchant number and a too short order number
// would compare equal, as two empty strings.
bool OwnRow(const JournalEntry& row, const QString& merchantId)
{
    if (!row.MerchantId.isEmpty())
        return row.MerchantId == merchantId;
    // A row of an older journal names no merchant, but its number does: 17 digits of time, then
    // the last five characters of the merchant's number. Another merchant's row waits for that
    // merchant, whose key it was signed with.
    return merchantId.size() >= 5 && row.OutNo.size() >= 22 && row.OutNo.mid(17, 5) == merchantId.right(5);
}

// Must test the same field as RefundQuery, since the reply is read in the form this gives.
TQueryForm RefundQueryForm(const JournalEntry& row)
{
    return row.TradeNo.isEmpty() ? TQueryForm::FromList : TQueryForm::ByRefundCode;
}

TSignedRequest RefundQuery(const JournalEntry& row)
{
    // SendQuery takes the empty Url as the sign to refer the row to the list without asking.
    if (row.TradeNo.isEmpty() && row.TradeOutNo.isEmpty())
        return {};
    TTradeData q;
    if (!row.TradeNo.isEmpty())
        q.RefundTradeNo = row.TradeNo;
    else
        q.OrigOutTradeNo = row.TradeOutNo;
    return BuildQueryRequest(RefundQueryForm(row), q);
}

// Only NotRefunded is held back by age; the other verdicts stand at once. At exactly 600000 ms the
// row is still asked about, one millisecond later the refund counts as failed.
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
    // A row that was asked about by gateway number may lack the order number; the trade just read
    // then supplies it.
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

// A referred row gives false, since its outcome is not known.
bool NoMoneyTaken(const QString& finalState)
{
    return finalState == QLatin1String(OrderJournal::StateFailed)
        || finalState == QLatin1String(OrderJournal::StateClosed);
}

namespace {

TRecoveryStep Settled(const char* state, const QString& line)
{
    TRecoveryStep step;
    step.Step = TRecoveryStep::Settle;
    step.State = QString::fromLatin1(state);
    step.Line = line;
    return step;
}

TRecoveryStep Open(const QString& line)
{
    TRecoveryStep step;
    step.Step = TRecoveryStep::LeaveOpen;
    step.Line = line;
    return step;
}

// Expects only GiveUp or AskAgain, the caller having handled every decided outcome. A new
// TRecoveryStep already says AskAgain, so only the delay is filled in; openLine is used on giving
// up.
TRecoveryStep After(const TSettleDecision& next, const QString& openLine)
{
    if (next.Step == TSettleStep::GiveUp)
        return Open(openLine);
    TRecoveryStep step;
    step.NextQueryInMs = next.NextQueryInMs;
    return step;
}

} // namespace

TRecoveryStep DecideRecovered(const JournalEntry& row, const TReplyResult& read, const TTradeData& trade, qint64 ageMs,
                              qint64 sinceFirstQueryMs, qint64 lastQueryAtMs, int intervalSeconds, int timeoutSeconds)
{
    if (row.Kind == QLatin1String(OrderJournal::KindRefund)) {
        switch (RefundVerdict(row, trade.State, ageMs)) {
        case TRefundCheck::Refunded: {
            TRecoveryStep step = Settled(OrderJournal::StateRefunded, RefundLine(row, QStringLiteral("退款成功")));
            step.Reprint = true;
            step.Refund = true;
            step.Receipt = RefundReceipt(row, trade);
            return step;
        }
        case TRefundCheck::NotRefunded:
            return Settled(OrderJournal::StateFailed, RefundLine(row, QStringLiteral("退款失败")));
        case TRefundCheck::CannotTell:
            return Settled(OrderJournal::StateReferred, RefundLine(row, Unconfirmed));
        case TRefundCheck::AskAgain:
            break;
        }
        // The empty state reduces DecideSettling to its timer. Passing trade.State would let the
        // refunded sale's own "paid" be taken for an outcome of the refund.
        return After(DecideSettling(QString(), sinceFirstQueryMs, lastQueryAtMs, intervalSeconds, timeoutSeconds),
                     RefundLine(row, Unconfirmed));
    }

    const bool notKnownYet = (read.Code == TReplyResult::ResultFailed || read.Code == TReplyResult::DataFailed)
        && read.ReturnMsg == QLatin1String("CHARGE_NONEXISTENT");
    // A younger row goes on to the query loop below, since the order may still be registered.
    if (notKnownYet && ageMs > NeverArrivedAfterMs)
        return Settled(OrderJournal::StateFailed, OrderLine(row, QStringLiteral("网关无此交易，未扣款")));
    QString state = trade.State;
    switch (QueriedTradeOf(trade, row.OutNo, row.AmountFen)) {
    case TQueriedTrade::NoAnswer:
        // Without this, a state that came with no number or amount could settle the row as paid or
        // failed.
        state.clear();
        break;
    case TQueriedTrade::Another:
        return Settled(OrderJournal::StateReferred,
                       OrderLine(row, TradeMismatchText + QStringLiteral("，") + Referred));
    case TQueriedTrade::ThisSale:
        break;
    }
    const TSettleDecision next
        = DecideSettling(state, sinceFirstQueryMs, lastQueryAtMs, intervalSeconds, timeoutSeconds);
    switch (next.Step) {
    case TSettleStep::Paid: {
        TRecoveryStep step = Settled(OrderJournal::StatePaid, OrderLine(row, QStringLiteral("交易成功")));
        // The trade as the query read it serves for the receipt that never printed, when read whole.
        if (read.Ok()) {
            step.Reprint = true;
            step.Receipt = trade;
            step.Receipt.OutTradeNo = row.OutNo;
        }
        return step;
    }
    case TSettleStep::RefundedSince:
        // The money was taken, and given back wholly or in part since.
        return Settled(OrderJournal::StatePaid, OrderLine(row, RefundedSinceText(SaleStateOf(state))));
    // State 6 is kept as closed, while 2, 3 and 14 become failed; the cashier reads the same words
    // for both.
    case TSettleStep::Failed:
        return Settled(SaleStateOf(state) == TSaleState::Closed ? OrderJournal::StateClosed : OrderJournal::StateFailed,
                       OrderLine(row, QStringLiteral("交易失败")));
    case TSettleStep::GiveUp:
    case TSettleStep::AskAgain:
        break;
    }
    // The line matters only when the time is up.
    return After(next, OrderLine(row, notKnownYet ? Confirming : Unconfirmed));
}

} // namespace RecoveryRules
