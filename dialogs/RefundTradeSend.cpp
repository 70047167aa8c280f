// The refund dialog's request: the journal row written before it leaves, the gateway's answer read
// into a success, a failure or an outcome not known, and the seconds counted while it waits.
#include "Codes.h"
#include "GatewayApi.h"
#include "JsonRead.h"
#include "MsgBox.h"
#include "PrtFrm.h"
#include "RefundTrade.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// return_code of the reply's object Where ("result" or "data"), empty when it cannot be read.
QString FailureCode(const QString& Reply, const char* Where)
{
    const std::optional<JsonRead::Json> root = JsonRead::Parse(Reply.toUtf8());
    if (!root)
        return {};
    const JsonRead::Json* part = JsonRead::Object(*root, Where);
    QString code;
    if (part)
        JsonRead::String(*part, "return_code", code);
    return code;
}

} // namespace

void TRefundTradeForm::SendRefund()
{
    ElapsedSeconds = 0;
    // The refunded trade's own number, before the refund's number takes its place.
    const QString tradeOutNo = TradeData.OutTradeNo.isEmpty() ? TradeData.OrigOutTradeNo : TradeData.OutTradeNo;
    TradeData.OutTradeNo = NewOrderNo();
    TradeData.OrigOutTradeNo = tradeOutNo;
    TradeData.Subject = QStringLiteral("退货");
    TradeData.FeeType = QStringLiteral("CNY");
    const TSignedRequest request = BuildRefundRequest(TradeData);
    if (!JournalSent()) {
        ShowOutcome(true, QString(), JournalWriter::RepeatedRefundText);
        return;
    }
    Timer2->start();
    ReplyText.clear();
    SetWaiting(true);
    SendLoggedRequest(this, this, request, KindRefund);
}

// The refund is written to the journal before it leaves, with what the next login needs to tell
// from the trade's state whether it took: the trade's state now and whether the refund asks for
// all that is left. A journal that cannot be opened or written is said once; the refund goes on.
// False when the journal already holds the refund's number: the refund must not leave.
bool TRefundTradeForm::JournalSent()
{
    JournalEntry e;
    e.Kind = QString::fromLatin1(OrderJournal::KindRefund);
    e.OutNo = TradeData.OutTradeNo;
    e.TradeNo = TradeData.RefundTradeNo;
    e.TradeOutNo = TradeData.OrigOutTradeNo;
    e.TradeState = TradeData.State;
    const qint64 fen = TradeData.TotalFee.toLongLong();
    // A trade not yet refunded at all has its total left; of a partly refunded one the terminal
    // does not know the rest, so that refund is never taken as the whole of it.
    e.WholeRemainder = TradeData.State == QLatin1String("1") && fen == m_tradeTotalFen;
    e.AmountFen = fen;
    m_journalOutNo = e.OutNo;
    return m_journal.Sent(e, this);
}

// The row is the terminal's own refund number's, whatever number a reply echoes.
void TRefundTradeForm::JournalOutcome(const char* state)
{
    m_journal.Outcome(m_journalOutNo, state);
}

void TRefundTradeForm::Receive_Trade_Message()
{
    Timer2->stop();
    WriteTradeLog(QStringLiteral("接收数据:") + ReplyText);
    const TReplyResult r = ReadRefundReply(ReplyText.toUtf8(), TradeData);
    switch (r.Code) {
    case TReplyResult::Timeout:
        if (m_replyNotSent) {
            // No connection was made, so the gateway never saw the refund: a plain failure
            // that may be tried again, and a closed journal row.
            JournalOutcome(OrderJournal::StateNotSent);
            ShowOutcome(true, QString(), RefundOutcome::NotSentMessage);
            return;
        }
        [[fallthrough]];
    case TReplyResult::NoObject:
    case TReplyResult::Unreadable:
        // No answer, or one that cannot be read: the gateway may have made the refund. The
        // journal row stays open for the next login to settle.
        JournalOutcome(OrderJournal::StateUnknown);
        ShowUnknown();
        return;
    case TReplyResult::ResultFailed:
    case TReplyResult::DataFailed:
        // A gateway that broke may have made the refund all the same: left for the query. A
        // refusal in the data part shows only its code.
        if (IsGatewayFault(r.ReturnMsg)) {
            JournalOutcome(OrderJournal::StateUnknown);
            ShowUnknown();
            return;
        }
        JournalOutcome(OrderJournal::StateFailed);
        if (r.Code == TReplyResult::ResultFailed)
            ShowOutcome(true, FailureCode(ReplyText, "result"), ErrorTextWithCode(r.ReturnMsg));
        else
            ShowOutcome(true, FailureCode(ReplyText, "data"), QStringLiteral("未知错误"));
        return;
    case TReplyResult::Success:
        break;
    }
    JournalOutcome(OrderJournal::StateRefunded);
    TradeData.State = QStringLiteral("1");
    // Kept with the row, so the detail of the trade can print this receipt again.
    m_journal.KeepReceipt(m_journalOutNo, TradeData);
    ShowOutcome(false);
    emit Refunded(TradeData.TotalFee.toLongLong());
    if (GetUserInfoAndParam().IsPrint == QLatin1String("1")) {
        // The refund stands whatever the printer does; a failed print is reported by the
        // printer's own box, naming this refund's order.
        if (m_printer) {
            m_printer->PrintRefundReceipt(TradeData, QStringLiteral("0"));
        } else {
            MsgBox::Information(this, NoReceiptPrinter);
            CnButton3->setFocus();
        }
    }
}

void TRefundTradeForm::Timer2Timer()
{
    ++ElapsedSeconds;
    CnAALabel3->setText(ElapsedText(ElapsedSeconds));
}
