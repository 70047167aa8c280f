// The payment panel's settling loop: an order whose outcome is not known yet is queried by its
// out_trade_no until its state is final or the time is up, while the order's seconds run on.
#include "GatewayApi.h"
#include "PanelHost.h"
#include "PaymentPanel.h"
#include "Settling.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QTimer>

void PaymentPanel::StartSettling()
{
    int seconds = 0;
    if (!TTradeProcess::TimeOutSeconds(GetUserInfoAndParam().TimeOut, seconds)) {
        // No worker could start, so the order never left the terminal: there is nothing to ask.
        JournalOutcome(OrderJournal::StateNotSent);
        ShowTradeResult(true, QStringLiteral("超时"));
        return;
    }
    m_settling = true;
    SetPrompt(PaymentPrompt::Settling);
    // Show the order's seconds at once: the shell's counter may not have ticked yet when the
    // order's answer came, and the panel's own count only steps at the next whole second.
    PanelHost* f = host();
    f->ElapsedSeconds = static_cast<int>(m_orderClock.elapsed() / 1000);
    if (f->Mode == 1 && f->ElapsedSeconds > 0)
        ShowElapsed(ElapsedText(f->ElapsedSeconds));
    ScheduleSecond();
    SendPayQuery();
}

void PaymentPanel::SendPayQuery()
{
    if (!m_settling || m_queryOutstanding)
        return;
    PanelHost* f = host();
    TTradeData q = f->TradeData;
    q.OrigOutTradeNo = q.OutTradeNo;
    const TSignedRequest request = BuildQueryRequest(TQueryForm::FromList, q);
    m_queryOutstanding = true;
    m_lastQueryAt = m_orderClock.elapsed();
    // While settling, the panel counts the order's seconds itself, not the shell per request.
    f->StartRequest(this, KindTrade, request, false);
    f->ElapsedSeconds = static_cast<int>(m_orderClock.elapsed() / 1000);
}

// The seconds on screen run on from the order across the queries, one step at each whole
// second since it was sent.
void PaymentPanel::ScheduleSecond()
{
    m_secondsTimer->start(static_cast<int>(1000 - m_orderClock.elapsed() % 1000));
}

void PaymentPanel::CountSecond()
{
    if (!m_settling)
        return;
    PanelHost* f = host();
    f->ElapsedSeconds = static_cast<int>((m_orderClock.elapsed() + 500) / 1000);
    if (f->Mode == 1)
        ShowElapsed(ElapsedText(f->ElapsedSeconds));
    ScheduleSecond();
}

void PaymentPanel::EndSettling()
{
    m_settling = false;
    m_unprovedFailure.clear();
    m_queryTimer->stop();
    m_secondsTimer->stop();
}

void PaymentPanel::ApplyQueryReply(const QString& reply)
{
    if (!m_settling)
        return;
    PanelHost* f = host();
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    TTradeData q = f->TradeData;
    // What names the trade is taken from the reply alone, never from the sale.
    q.State.clear();
    q.OutTradeNo.clear();
    q.TotalFee.clear();
    // No reply, an order the gateway does not know yet or a reply that cannot be read leave the
    // state empty: the order is asked about again, until the time is up.
    const TReplyResult r = ReadQueryReply(reply.toUtf8(), TQueryForm::FromList, q);
    const bool failed = r.Code == TReplyResult::ResultFailed || r.Code == TReplyResult::DataFailed;
    const bool absent = failed && r.ReturnMsg == QLatin1String("CHARGE_NONEXISTENT");
    switch (QueriedTradeOf(q, f->TradeData.OutTradeNo, f->TradeData.TotalFee.toLongLong())) {
    case TQueriedTrade::NoAnswer:
        q.State.clear();
        break;
    case TQueriedTrade::Another:
        // Another trade under this order's number (another till's, another amount): this sale
        // must never be taken for paid, or for failed, on its strength.
        EndSettling();
        JournalOutcome(OrderJournal::StateUnknown);
        ShowTradeResult(true, TradeMismatchText + QStringLiteral("，") + PaymentOutcome::UnknownMessage,
                        PaymentOutcome::UnknownTitle, true);
        return;
    case TQueriedTrade::ThisSale:
        break;
    }
    // A paid trade is shown and printed only as a reply read whole gives it, never with a field
    // made up: a paid reply with a member missing counts as no answer, and the order is asked
    // about again.
    if (!r.Ok() && SaleStateOf(q.State) == TSaleState::Paid)
        q.State.clear();
    if (!m_unprovedFailure.isEmpty()) {
        // The order's reply said it failed: a trade failed, closed or absent confirms it, with
        // the order's own message. Any other state settles it as any order.
        const TSaleState sale = SaleStateOf(q.State);
        if (absent || sale == TSaleState::Failed || sale == TSaleState::Closed) {
            const QString message = m_unprovedFailure;
            EndSettling();
            ShowFinalState(q.State, message);
            return;
        }
        if (!q.State.isEmpty())
            m_unprovedFailure.clear();
    }
    const TSettleDecision next
        = DecideSettling(q.State, m_orderClock.elapsed(), m_lastQueryAt, info.PayQueryInterval, info.PayQueryTimeout);
    if (next.Step != TSettleStep::AskAgain)
        EndSettling();
    switch (next.Step) {
    case TSettleStep::Paid:
        // The list form also copies trade_no into RefundTradeNo, which a sale does not use.
        q.RefundTradeNo = f->TradeData.RefundTradeNo;
        f->TradeData = q;
        ShowPaid();
        return;
    case TSettleStep::RefundedSince:
        ShowRefundedSince(q.State);
        return;
    case TSettleStep::Failed:
        ShowFinalState(q.State);
        return;
    case TSettleStep::GiveUp:
        // The customer may have paid all the same: the cashier must check before taking money again.
        JournalOutcome(OrderJournal::StateUnknown);
        ShowUnknownResult();
        return;
    case TSettleStep::AskAgain:
        m_queryTimer->start(static_cast<int>(next.NextQueryInMs));
        return;
    }
}

void PaymentPanel::ShowUnknownResult()
{
    ShowTradeResult(true, PaymentOutcome::UnknownMessage, PaymentOutcome::UnknownTitle, true);
}
