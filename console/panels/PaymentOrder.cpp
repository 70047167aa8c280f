// One order of the payment panel: sent after its journal record, its reply read into the trade,
// and the result window shown (settling by query, when the reply does not tell, is in
// PaymentSettling.cpp).
#include "AmountEntry.h"
#include "Codes.h"
#include "ErrMsgFrm.h"
#include "GatewayApi.h"
#include "MsgBox.h"
#include "PanelHost.h"
#include "PaymentPanel.h"
#include "PriceDisplay.h"
#include "PrtFrm.h"
#include "ReceiptValues.h"
#include "Settling.h"
#include "TerminationSignals.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

void PaymentPanel::SendOrder()
{
    if (Quitting())
        return; // the program is on its way out: no order starts, none is journalled
    PanelHost* f = host();
    Edit4->clear();
    CnAALabel4->clear();
    f->ElapsedSeconds = 0;
    TTradeData& d = f->TradeData;
    d.OutTradeNo = NewOrderNo();
    d.TotalFee = QString::number(AmountFen(Edit1->text()));
    d.Subject = QStringLiteral("扫码支付");
    d.FeeType = QStringLiteral("CNY");
    NoteInstalmentPlan(d);
    const TSignedRequest request = BuildOrderRequest(d, PlanIndex, MerchantSubsidy);
    m_orderOutstanding = true;
    m_orderClock.start();
    // The worker connects (TCP and TLS handshake) while the journal's record is made durable here;
    // the gate lets the order's first byte leave only once that record is on disk.
    const auto gate = std::make_shared<TSendGate>();
    f->StartRequest(this, KindTrade, request, true, gate);
    // A number the journal already holds is another order's: this one stays at the gate and
    // ends unsent, and its notice says so.
    m_orderRefused = !JournalSent(gate.get());
}

// An instalment sale's receipt names its periods, its fee and who bears it as the cashier chose
// them; any other sale carries none.
void PaymentPanel::NoteInstalmentPlan(TTradeData& d) const
{
    d.CheckLaterNm.clear();
    d.ServiceCharges.clear();
    d.InterestTaker.clear();
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (!info.InstalmentEnabled || PlanIndex < 0 || PlanIndex >= TUserInfoAndParam::RateSlots)
        return;
    const TRate& rate = MerchantSubsidy ? info.MerchantRates[PlanIndex] : info.CustomerRates[PlanIndex];
    d.CheckLaterNm = rate.Key.trimmed();
    d.InterestTaker = MerchantSubsidy ? QStringLiteral("MERCHANT") : QStringLiteral("CUSTOMER");
    bool ok = false;
    const double r = rate.Value.trimmed().toDouble(&ok);
    if (ok) // whole fen, half away from zero, as the period's caption shows it
        d.ServiceCharges = FenToYuanText((InstalmentFee(Edit1->text(), r) + 50) / 100);
}

// The order is written to the journal before it leaves, so that an outcome lost to a crash can
// be settled later: release opens once the record is durable. A journal that cannot be opened or
// written is said once; payment goes on. False when the journal already holds the order's number.
bool PaymentPanel::JournalSent(TSendGate* release)
{
    const TTradeData& d = host()->TradeData;
    JournalEntry e;
    e.Kind = QString::fromLatin1(OrderJournal::KindOrder);
    e.OutNo = d.OutTradeNo;
    e.AmountFen = d.TotalFee.toLongLong();
    e.MaskedCode = OrderJournal::MaskCode(d.AuthCode);
    m_journalOutNo = e.OutNo;
    return m_journal.Sent(e, host()->ShellWindow(), release);
}

// The row is the terminal's own order number's, whatever number a reply echoes.
void PaymentPanel::JournalOutcome(const char* state)
{
    m_journal.Outcome(m_journalOutNo, state);
}

void PaymentPanel::ShowElapsed(const QString& text)
{
    // The line shows a trade in progress only while there is one.
    if (!Busy())
        return;
    CnAALabel4->setText(text);
}

void PaymentPanel::TradeReply(int kind, const QString& reply)
{
    if (kind != KindTrade)
        return;
    if (m_queryOutstanding) {
        m_queryOutstanding = false;
        ApplyQueryReply(reply);
        return;
    }
    if (!m_orderOutstanding)
        return;
    m_orderOutstanding = false;
    ApplyReply(reply);
}

void PaymentPanel::ApplyReply(const QString& reply)
{
    PanelHost* f = host();
    m_unprovedFailure.clear();
    if (m_orderRefused) {
        m_orderRefused = false;
        ShowTradeResult(true, JournalWriter::RepeatedOrderText);
        return;
    }
    if (f->ReplyNotSent) {
        // No connection was ever made (the host refused it or could not be found): the order
        // never reached the gateway and no money moved, so there is nothing to wait for.
        JournalOutcome(OrderJournal::StateNotSent);
        ShowTradeResult(true, PaymentOutcome::NotSentMessage);
        return;
    }
    if (reply.isEmpty() || !reply.contains(QLatin1Char('{'))) {
        // The gateway may have taken the payment all the same: ask it before saying anything.
        StartSettling();
        return;
    }
    const TReplyResult r = ReadOrderReply(reply.toUtf8(), f->TradeData);
    switch (r.Code) {
    case TReplyResult::Success:
        ShowOrderState(f->TradeData.State);
        return;
    case TReplyResult::ResultFailed:
    case TReplyResult::DataFailed:
        switch (ClassifyOrderFailure(r.ReturnMsg)) {
        case TOrderFailure::Refused:
            JournalOutcome(OrderJournal::StateFailed);
            ShowTradeResult(true, ErrorText(r.ReturnMsg));
            return;
        case TOrderFailure::NotTaken:
            JournalOutcome(OrderJournal::StateFailed);
            ShowTradeResult(true, PaymentOutcome::NumberTakenMessage);
            return;
        case TOrderFailure::Unproved:
            ConfirmFailure(ErrorText(r.ReturnMsg));
            return;
        }
        return;
    case TReplyResult::Unreadable:
        // A failure whose code cannot be read proves nothing either.
        if (r.Member == QLatin1String("data.return_msg") || r.Member == QLatin1String("result.return_msg")) {
            ConfirmFailure(QStringLiteral("未知错误"));
            return;
        }
        // An answer about a trade that exists, not read whole: a named final failure can be
        // shown as it is; anything else (paid included, whose receipt needs every member) is
        // asked about, and a paid trade is then shown as the query reads it.
        if (r.Answered) {
            const TSaleState sale = SaleStateOf(f->TradeData.State);
            if (sale == TSaleState::Failed || sale == TSaleState::Closed) {
                ShowFinalState(f->TradeData.State);
                return;
            }
        }
        StartSettling();
        return;
    case TReplyResult::Timeout:
    case TReplyResult::NoObject:
        // No answer that can be read: the gateway may have taken the payment all the same.
        StartSettling();
        return;
    }
    StartSettling();
}

// The order's own answer named the trade's state.
void PaymentPanel::ShowOrderState(const QString& state)
{
    switch (SaleStateOf(state)) {
    case TSaleState::Paid:
        ShowPaid();
        return;
    case TSaleState::Failed:
    case TSaleState::Closed:
        ShowFinalState(state);
        return;
    case TSaleState::PartlyRefunded:
    case TSaleState::Refunding:
    case TSaleState::Refunded:
        ShowRefundedSince(state);
        return;
    case TSaleState::Pending:
    case TSaleState::Unknown:
        StartSettling(); // the customer has not confirmed yet, or the state tells nothing
        return;
    }
}

// A failure the gateway did not prove: one query of the order's number confirms it (a trade
// failed, closed or absent) or finds the payment; until then nothing is shown.
void PaymentPanel::ConfirmFailure(const QString& message)
{
    StartSettling();
    if (m_settling)
        m_unprovedFailure = message;
}

void PaymentPanel::ShowPaid()
{
    PanelHost* f = host();
    ShowTradeResult(false, QStringLiteral("交易成功"));
    // After the result is up, so the cashier does not wait for them: the scan field behind it is
    // ready again (the amount stays off until the result closes), and the journal notes the trade
    // paid (that note need not be durable: without it the next start asks the gateway once more).
    Edit4->setEnabled(true);
    JournalOutcome(OrderJournal::StatePaid);
    if (GetUserInfoAndParam().IsPrint == QLatin1String("1")) {
        // Queued: a failure is reported by the printer's own box, naming this order.
        if (TPrtForm* printer = f->Windows().Printer)
            printer->PrintSaleReceipt(f->TradeData, QStringLiteral("0"));
        else
            MsgBox::Information(f->ShellWindow(), NoReceiptPrinter);
    }
}

void PaymentPanel::ShowFinalState(const QString& state, const QString& message)
{
    host()->TradeData.State = state;
    JournalOutcome(SaleStateOf(state) == TSaleState::Closed ? OrderJournal::StateClosed : OrderJournal::StateFailed);
    ShowTradeResult(true, message.isEmpty() ? StateName(state) : message);
}

// Paid, and refunded since, wholly or in part: the money moved, so the sale is journalled paid,
// but no receipt prints and the cashier is told to check the trade before taking money again.
void PaymentPanel::ShowRefundedSince(const QString& state)
{
    host()->TradeData.State = state;
    JournalOutcome(OrderJournal::StatePaid);
    ShowTradeResult(true, PaymentOutcome::UnknownMessage, RefundedSinceText(SaleStateOf(state)), true);
}

void PaymentPanel::ShowTradeResult(bool failed, const QString& message, const QString& title, bool unknown)
{
    TErrMsgForm* result = host()->Windows().Result;
    if (!result) {
        // Only a start-up that skipped the wiring gets here: say so rather than lose the outcome.
        MsgBox::Information(host()->ShellWindow(), message);
        return;
    }
    result->setParent(this);
    result->setGeometry(rect());
    result->MessageText = message;
    result->TitleText = title;
    result->Failed = failed ? 1 : 0;
    result->Unknown = unknown;
    Edit1->setEnabled(false);
    result->TradeData = host()->TradeData;
    m_outcomeShown = true;
    result->show();
    result->raise();
    using Step = TCustomerState::Step;
    Step shown = Step::Paid;
    if (failed)
        shown = unknown ? Step::Unknown : Step::Failed;
    host()->ShowCustomer({shown, host()->TradeData.TotalFee.toLongLong()});
}

void PaymentPanel::DetachResult()
{
    TErrMsgForm* result = host()->Windows().Result;
    if (result && result->parentWidget() == this) {
        result->hide();
        result->setParent(nullptr);
    }
}

void PaymentPanel::ReturnNotice()
{
    // Only a shown outcome is left; a stray notice must not open the amount entry while the
    // order is still with the gateway, nor wipe an amount typed ahead on the result window.
    if (Busy() || !m_outcomeShown)
        return;
    ReturnToAmountEntry();
}

void PaymentPanel::ReturnToAmountEntry()
{
    PanelHost* f = host();
    m_outcomeShown = false;
    DetachResult();
    f->ShowCustomer({});
    Edit1->setEnabled(true);
    Edit4->setEnabled(true);
    m_entry = {};
    Edit1->setText(ZeroAmount);
    f->SetSubState(0);
    PayStep = 0;
    CaretToEnd();
    Edit2->setText(AmountToWords(0));
    SetPrompt(PaymentPrompt::Amount);
    CnAALabel4->clear();
    // The focus goes to the amount at once, so a quick cashier's next keys land there; the timer
    // places it once more after anything that opened meanwhile.
    FocusEdit1();
    Timer3->start();
}

QList<QWidget*> PaymentPanel::KeepClear() const
{
    if (ResultShown()) {
        if (const TErrMsgForm* result = host()->Windows().Result)
            return result->AmountLabels();
    }
    QList<QWidget*> clear {Edit1, Edit2, CnAALabel3};
    // The periods on offer with their fees, and who bears the fee: a box about choosing a period
    // must leave them readable.
    for (QRadioButton* rb : RB)
        clear << rb;
    clear << mcb;
    return clear;
}

QList<QRect> PaymentPanel::KeepClearAlways() const
{
    QList<QRect> clear;
    auto add = [&clear](const QList<const QWidget*>& widgets, const QWidget* base) {
        for (const QWidget* w : widgets)
            clear << QRect(w->mapTo(base, QPoint(0, 0)), w->size());
    };
    // Amount entry: the amount, its words, the prompt, the channel icons with their keys, and the
    // periods with who bears the fee.
    add({Edit1, Edit2, CnAALabel3, PS, mcb, RB[0], RB[1], RB[2], RB[3], RB[4]}, this);
    // The result of every kind, which covers the panel from its corner when it shows: its amounts
    // and the button that leaves it.
    if (const TErrMsgForm* r = host()->Windows().Result)
        add({r->cnTotalAmt, r->cnzzAmt, r->cnRealAmt, r->FailAmt, r->UnknownAmt, r->UnknownOrderNo, r->CnButton1,
             r->CnButton2, r->CnButton3},
            r);
    return clear;
}
