#include "RefundPanel.h"

#include "Codes.h"
#include "DetailFrm.h"
#include "GatewayApi.h"
#include "PanelHost.h"
#include "TradeThread.h"
#include "WidgetKit.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

// Paid (1) and partly refunded (4) trades can be refunded.
bool Refundable(const QString& state)
{
    return state == QLatin1String("1") || state == QLatin1String("4");
}

} // namespace

RefundPanel::RefundPanel(PanelHost* host, QWidget* parent)
    : ModePanel(host, 4, QStringLiteral("PT4"), parent)
{
    CnAALabel6 = new QLabel(QStringLiteral("请扫退款码"), this);
    CnAALabel6->setObjectName(QStringLiteral("CnAALabel6"));
    CnAALabel6->setGeometry(30, 60, 370, 30);
    QFont prompt = CnAALabel6->font();
    prompt.setPixelSize(20);
    CnAALabel6->setFont(prompt);

    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setGeometry(30, 100, 370, 56);
    // The field keeps its size; its font is the largest up to 28 px at which a 24-digit trade
    // number shows whole, so no digit scrolls out of view (the slack covers frame, margins, caret).
    QFont big = Edit3->font();
    for (int px = 28; px > 12; --px) {
        big.setPixelSize(px);
        if (QFontMetrics(big).horizontalAdvance(QString(24, QLatin1Char('8'))) <= Edit3->width() - 16)
            break;
    }
    Edit3->setFont(big);
    Edit3->installEventFilter(this);
    WidgetKit::PlainAsciiInput(Edit3, false);

    CnAALabel5 = new QLabel(this);
    CnAALabel5->setObjectName(QStringLiteral("CnAALabel5"));
    CnAALabel5->move(30, 170);
    QFont status = CnAALabel5->font();
    status.setPixelSize(16);
    CnAALabel5->setFont(status);
}

bool RefundPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Edit3 && e->type() == QEvent::KeyRelease)
        Edit3KeyUp(static_cast<QKeyEvent*>(e)->key());
    return ModePanel::eventFilter(watched, e);
}

void RefundPanel::SetStatus(const QString& text)
{
    CnAALabel5->setText(text);
    CnAALabel5->adjustSize();
}

void RefundPanel::Rearm()
{
    Edit3->setEnabled(true);
    Edit3->setFocus();
}

void RefundPanel::CloseDetail()
{
    // Detaching the detail window detaches the refund dialog with it.
    if (TRefundInfoForm* detail = host()->Windows().Detail)
        detail->Detach();
}

void RefundPanel::KeypadDigit(const QString& caption)
{
    if (host()->Mode != 4 || !Edit3->isEnabled() || caption.isEmpty() || !caption.at(0).isDigit())
        return;
    Edit3->setText(Edit3->text() + caption.at(0));
    Edit3->setFocus();
}

void RefundPanel::KeypadBack()
{
    if (host()->Mode != 4 || !Edit3->isEnabled() || Edit3->text().isEmpty())
        return;
    Edit3->setText(Edit3->text().chopped(1));
    Edit3->setFocus();
}

void RefundPanel::KeypadClear()
{
    if (host()->Mode != 4 || !Edit3->isEnabled())
        return;
    Edit3->clear();
    Edit3->setFocus();
}

void RefundPanel::LookUp(const QString& code)
{
    if (host()->Mode != 4 || !Edit3->isEnabled() || m_lookupOutstanding)
        return;
    Edit3->setText(code);
    Edit3->setFocus();
    Edit3KeyUp(Qt::Key_Return);
}

void RefundPanel::Edit3KeyUp(int key)
{
    PanelHost* f = host();
    if (f->Mode != 4 || (key != Qt::Key_Return && key != Qt::Key_Enter) || Edit3->text().isEmpty()
        || !Edit3->isEnabled() || m_lookupOutstanding)
        return;
    ResetTradeData(f->TradeData);
    f->TradeData.TradeType = QStringLiteral("2");
    f->TradeData.RefundTradeNo = Edit3->text();
    Edit3->clear();
    f->SetSubState(0);
    SetStatus(QString());
    f->ElapsedSeconds = 0;
    Edit3->setEnabled(false);
    QueryForRefund();
}

void RefundPanel::QueryForRefund()
{
    PanelHost* f = host();
    const TSignedRequest request = BuildQueryRequest(TQueryForm::ByRefundCode, f->TradeData);
    m_lookupOutstanding = true;
    // The shell logs the request, clears ReplyText, sets ElapsedSeconds to 0 and starts Timer2.
    f->StartRequest(this, KindTrade, request);
}

void RefundPanel::ShowElapsed(const QString& text)
{
    if (m_lookupOutstanding)
        SetStatus(text);
}

void RefundPanel::TradeReply(int kind, const QString& reply)
{
    if (kind != KindTrade || !m_lookupOutstanding)
        return;
    m_lookupOutstanding = false;
    PanelHost* f = host();
    const TReplyResult r = ReadQueryReply(reply.toUtf8(), TQueryForm::ByRefundCode, f->TradeData);
    switch (r.Code) {
    case TReplyResult::Success:
        break;
    case TReplyResult::ResultFailed:
    case TReplyResult::DataFailed:
        SetStatus(ErrorText(r.ReturnMsg));
        Rearm();
        return;
    case TReplyResult::Unreadable:
        // A trade that has not ended has no completion time: its state, read before it, is
        // the answer, as long as it is not one that would open the detail window.
        if (r.Member == QLatin1String("data.end_time") && !Refundable(f->TradeData.State))
            break;
        SetStatus(QStringLiteral("未知异常"));
        Rearm();
        return;
    case TReplyResult::Timeout:
    case TReplyResult::NoObject:
        SetStatus(QStringLiteral("未知异常"));
        Rearm();
        return;
    }
    const QString& state = f->TradeData.State;
    if (Refundable(state)) {
        if (TRefundInfoForm* detail = host()->Windows().Detail) {
            // Edit3 stays disabled until the detail window hands the panel back.
            detail->ShowTrade(this, f->TradeData);
            return;
        }
    }
    const QString name = StateName(state);
    SetStatus(name.isEmpty() ? QStringLiteral("交易状态") + state : name);
    Rearm();
}

void RefundPanel::ReturnNotice()
{
    CloseDetail();
    Rearm();
    SetStatus(QString());
}

void RefundPanel::Enter()
{
    CloseDetail();
    Edit3->clear();
    Rearm();
    SetStatus(QString());
}

void RefundPanel::Leave()
{
    if (TRefundInfoForm* detail = host()->Windows().Detail; detail && detail->ShownIn(this))
        detail->Detach();
}
