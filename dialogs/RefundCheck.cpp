#include "RefundCheck.h"

#include "DetailFrm.h"
#include "GatewayApi.h"
#include "MsgBox.h"
#include "PrtFrm.h"
#include "RecoveryRules.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QStringList>

const QString RefundCheck::StillUnknownText = QStringLiteral("退款结果确认之前不能再次退款");
const QString RefundCheck::TryLaterText = QStringLiteral("，请稍后再试");

namespace {

QString CannotTellQuestion(const JournalEntry& row)
{
    return RecoveryRules::RefundLine(row, QStringLiteral("无法确认是否成功")) + QLatin1Char('\n')
        + QStringLiteral("请向顾客核实是否已收到该笔退款。确认顾客未收到，继续退款吗？");
}

} // namespace

RefundCheck::RefundCheck(TRefundInfoForm* detail, TPrtForm* printer)
    : QObject(detail)
    , m_detail(detail)
    , m_printer(printer)
{
    connect(detail, &TRefundInfoForm::RefundCheckRequested, this, &RefundCheck::Start);
}

void RefundCheck::Start()
{
    if (!m_detail || m_asking)
        return;
    m_trade = m_detail->TradeData;
    OrderJournal journal;
    QString error;
    if (journal.open(OrderJournal::DefaultPath(), &error))
        m_rows = journal.unknownRefunds(m_trade.RefundTradeNo, m_trade.OutTradeNo, &error);
    if (!error.isEmpty()) {
        // Nothing certain can be read: the refund waits, as for a refund not known.
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
        MsgBox::Information(m_detail, error + QLatin1Char('\n') + StillUnknownText);
        End(false);
        return;
    }
    if (m_rows.isEmpty()) {
        // Settled meanwhile (by the recovery after a login): nothing holds the refund back.
        End(true);
        return;
    }
    // The trade as the refund panel or the list found it: by its gateway number when known.
    TTradeData q;
    q.RefundTradeNo = m_trade.RefundTradeNo;
    q.OrigOutTradeNo = m_trade.OutTradeNo;
    const TSignedRequest request
        = BuildQueryRequest(q.RefundTradeNo.isEmpty() ? TQueryForm::FromList : TQueryForm::ByRefundCode, q);
    LogRequest(request);
    const QString refused = TTradeProcess::Start(this, request.Url, request.Body, KindTrade);
    if (!refused.isEmpty()) {
        if (refused != QuittingText)
            MsgBox::Information(m_detail, refused);
        End(false);
        return;
    }
    m_asking = true;
}

bool RefundCheck::event(QEvent* e)
{
    if (e->type() == MsgTradeReply) {
        if (m_asking) {
            m_asking = false;
            Reply(NoticeReply(e));
        }
        return true;
    }
    return QObject::event(e);
}

void RefundCheck::Reply(const QByteArray& reply)
{
    WriteTradeLog(QStringLiteral("接收数据:") + QString::fromUtf8(reply));
    TTradeData q = m_trade;
    q.State.clear();
    const TQueryForm form = m_trade.RefundTradeNo.isEmpty() ? TQueryForm::FromList : TQueryForm::ByRefundCode;
    const TReplyResult r = ReadQueryReply(reply, form, q);
    // Only the trade shown, read whole, tells anything.
    const bool same = r.Ok() && q.OutTradeNo == m_trade.OutTradeNo && q.TotalFee == m_trade.TotalFee;
    const QString stateNow = same ? q.State : QString();

    OrderJournal journal;
    QString error;
    if (!journal.open(OrderJournal::DefaultPath(), &error))
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
    QStringList lines;
    QList<TTradeData> receipts;
    bool blocked = false;
    bool later = false; // a refund the gateway may still apply: asking later may tell
    for (const JournalEntry& row : std::as_const(m_rows)) {
        switch (RecoveryRules::RefundVerdict(row, stateNow, RecoveryRules::AgeNow(row))) {
        case TRefundCheck::Refunded: {
            const TTradeData receipt = RecoveryRules::RefundReceipt(row, q);
            journal.keepReceipt(row.OutNo, ReceiptRecord(receipt));
            journal.resolveRefund(row.OutNo, QString::fromLatin1(OrderJournal::StateRefunded));
            lines.append(RecoveryRules::RefundLine(row, QStringLiteral("退款成功")));
            receipts.append(receipt);
            break;
        }
        case TRefundCheck::NotRefunded:
            journal.resolveRefund(row.OutNo, QString::fromLatin1(OrderJournal::StateFailed));
            lines.append(RecoveryRules::RefundLine(row, QStringLiteral("退款失败")));
            break;
        case TRefundCheck::CannotTell:
            // The customer's own record tells what the trade's state cannot.
            if (MsgBox::Question(m_detail, CannotTellQuestion(row))) {
                journal.resolveRefund(row.OutNo, QString::fromLatin1(OrderJournal::StateFailed));
                lines.append(RecoveryRules::RefundLine(row, QStringLiteral("退款失败（顾客未收到）")));
            } else {
                blocked = true;
            }
            break;
        case TRefundCheck::AskAgain:
            lines.append(RecoveryRules::RefundLine(row, QStringLiteral("仍未确认")));
            blocked = true;
            later = true;
            break;
        }
    }
    if (same)
        m_trade.State = q.State;
    if (blocked)
        lines.append(StillUnknownText + (later ? TryLaterText : QString()));
    if (!lines.isEmpty()) {
        const QString text = lines.join(QLatin1Char('\n'));
        // A refund found taken never printed its receipt: the box offers it.
        const bool print = !receipts.isEmpty() && GetUserInfoAndParam().IsPrint == QLatin1String("1")
            ? MsgBox::InformationWithAction(m_detail, text, QStringLiteral("补打小票"))
            : (MsgBox::Information(m_detail, text), false);
        for (const TTradeData& receipt : std::as_const(receipts)) {
            if (!print)
                break;
            if (m_printer)
                m_printer->PrintRefundReceipt(receipt, QStringLiteral("0"));
            else
                MsgBox::Information(m_detail, NoReceiptPrinter);
        }
    }
    End(!blocked);
}

void RefundCheck::End(bool openRefund)
{
    if (m_detail)
        m_detail->RefundCheckDone(m_trade, openRefund);
}
