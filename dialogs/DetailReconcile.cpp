// The detail window's reconciliation: the query about a trade awaiting payment, on a worker, and
// its answer, which closes the journal's row and shows the trade paid when the gateway says so.
#include "Codes.h"
#include "DetailFrm.h"
#include "GatewayApi.h"
#include "MsgBox.h"
#include "PrtFrm.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QPushButton>

QString ReconcileMessage(const QByteArray& Reply, const QString& OutTradeNo, qint64 TotalFen)
{
    if (Reply.isEmpty())
        return QStringLiteral("接收超时");
    TTradeData found;
    const TReplyResult r = ReadReconcileReply(Reply, found);
    const QString& state = found.State;
    switch (r.Code) {
    case TReplyResult::Success:
        if (!IsTradeOf(found, OutTradeNo, TotalFen))
            return TradeMismatchText + QStringLiteral("（订单号或金额不同），无法确认本笔结果");
        if (state == QLatin1String("1"))
            return QStringLiteral("交易成功");
        if (const QString name = StateName(state); !name.isEmpty())
            return name;
        // A state this terminal has no name for still tells the cashier something.
        return QStringLiteral("交易状态：") + state;
    case TReplyResult::ResultFailed:
    case TReplyResult::DataFailed:
        return r.ReturnMsg;
    case TReplyResult::Timeout:
        return QStringLiteral("接收超时");
    case TReplyResult::NoObject:
        return QStringLiteral("对帐失败：网关应答无法识别");
    case TReplyResult::Unreadable:
        return QStringLiteral("对帐失败：网关应答缺少 %1").arg(r.Member);
    }
    return QStringLiteral("对帐失败：网关应答无法识别");
}

void TRefundInfoForm::CnButton7Click()
{
    if (m_reconciling)
        return;
    // The query names this window's order; the window's own trade is left untouched until the
    // gateway answers.
    TTradeData query = TradeData;
    query.OrigOutTradeNo = TradeData.OutTradeNo;
    const TSignedRequest request = BuildQueryRequest(TQueryForm::Reconcile, query);
    LogRequest(request);
    const QString refused = TTradeProcess::Start(this, request.Url, request.Body, KindReconcile);
    if (!refused.isEmpty()) {
        if (refused != QuittingText)
            MsgBox::Information(this, refused);
        return;
    }
    m_reconciling = true;
    m_reconcileOutNo = TradeData.OutTradeNo;
    m_reconcileFen = TradeData.TotalFee.toLongLong();
    // The resting button gives the focus to this window, not to whatever follows it in the panel
    // behind, so the keys stay here and the answer's box hands it back here.
    if (CnButton7->hasFocus())
        setFocus();
    CnButton7->setEnabled(false);
    CnButton7->setText(ReconcilingCaption);
    setCursor(Qt::WaitCursor);
}

bool TRefundInfoForm::event(QEvent* e)
{
    if (e->type() == MsgReconcileReply) {
        ReconcileReply(NoticeReply(e));
        return true;
    }
    return QWidget::event(e);
}

void TRefundInfoForm::ReconcileReply(const QByteArray& reply)
{
    if (!m_reconciling)
        return;
    m_reconciling = false;
    unsetCursor();
    CnButton7->setEnabled(true);
    CnButton7->setText(ReconcileCaption);
    WriteTradeLog(QStringLiteral("接收数据:") + QString::fromUtf8(reply));
    // The answer is about the order asked for, whether or not the window still shows it.
    const bool shown = isVisible() && TradeData.OutTradeNo == m_reconcileOutNo;
    TTradeData found;
    const bool ours = ReadReconcileReply(reply, found).Ok() && IsTradeOf(found, m_reconcileOutNo, m_reconcileFen);
    if (ours && found.State == QLatin1String("1")) {
        // Paid after all: the order journal's open row for it is closed, so the next login does
        // not report it again.
        m_journal.ClosePaid(m_reconcileOutNo);
        if (shown)
            ShowFoundPaid(reply);
    }
    if (!shown)
        return;
    MsgBox::Information(this, ReconcileMessage(reply, m_reconcileOutNo, m_reconcileFen));
    // Enter once the box is closed reconciles again (or, found paid, applies for the refund).
    if (isVisible())
        FocusAction();
}

// A trade found paid: the window shows it so (已付款, with the reprint and refund buttons), and
// the sale receipt the customer never got is printed when printing is on. The receipt is printed
// only from a reply read whole, never with a member made up; the reprint button stays for that.
void TRefundInfoForm::ShowFoundPaid(const QByteArray& reply)
{
    TTradeData paid = TradeData;
    const bool whole = ReadQueryReply(reply, TQueryForm::FromList, paid).Ok() && paid.State == QLatin1String("1")
        && paid.OutTradeNo == TradeData.OutTradeNo;
    if (!whole) {
        paid = TradeData;
        paid.State = QStringLiteral("1");
    }
    TradeData = paid;
    FormShow();
    if (!whole || GetUserInfoAndParam().IsPrint != QLatin1String("1"))
        return;
    if (m_printer)
        m_printer->PrintSaleReceipt(TradeData, QStringLiteral("0"));
    else
        MsgBox::Information(this, NoReceiptPrinter);
}
