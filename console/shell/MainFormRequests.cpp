// The shell's requests to the gateway: each is logged and sent on a worker, and its notice comes
// back to the panel that asked while that panel's mode is current; the seconds it takes run on
// Timer2.
#include "MainForm2.h"
#include "ModePanel.h"
#include "TradeLog.h"
#include "TradeThread.h"

#include <QTimer>

namespace {

// The request kind a notice number answers.
int KindOf(QEvent::Type type)
{
    return type == MsgTradeQueryFinished ? KindList : type == MsgTradeStatFinished ? KindStat : KindTrade;
}

// Receives the notice of one request, so each reply reaches the panel that asked for it even
// when requests overlap; the main window's single reply slot is filled just before acting.
class RequestTicket : public QObject
{
public:
    RequestTicket(TMainForm* form, ModePanel* owner)
        : QObject(form)
        , Owner(owner)
        , OwnerMode(owner ? owner->mode() : 0)
    { }

    QPointer<ModePanel> Owner;
    int OwnerMode;
    bool CountsSeconds = false; // Timer2 counts this request's seconds until its notice
    std::function<void(RequestTicket*, int kind, const QByteArray& reply, TPostOutcome outcome)> Deliver;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == MsgTradeReply || e->type() == MsgTradeQueryFinished || e->type() == MsgTradeStatFinished) {
            if (Deliver)
                Deliver(this, KindOf(e->type()), NoticeReply(e), NoticeOutcome(e));
            deleteLater();
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

void TMainForm::StartRequest(ModePanel* owner, int kind, const TSignedRequest& request, bool countSeconds,
                             std::shared_ptr<TSendGate> gate)
{
    auto* ticket = new RequestTicket(this, owner);
    ticket->Deliver = [this](RequestTicket* t, int noticeKind, const QByteArray& reply, TPostOutcome outcome) {
        if (t->CountsSeconds) {
            t->CountsSeconds = false;
            --m_secondsRequests;
        }
        DeliverNotice(t->OwnerMode, t->Owner, noticeKind, QString::fromUtf8(reply), outcome);
    };
    StoreReply(QString());
    ElapsedSeconds = 0;
    if (SendLoggedRequest(this, ticket, request, kind, std::move(gate)) && countSeconds) {
        ticket->CountsSeconds = true;
        ++m_secondsRequests;
        Timer2->start();
    }
}

void TMainForm::DeliverNotice(int ownerMode, ModePanel* owner, int kind, const QString& reply, TPostOutcome outcome)
{
    StoreReply(reply);
    ReplyNotSent = outcome == TPostOutcome::NotSent;
    // The seconds run only while a request that counts them still waits for its answer.
    if (m_secondsRequests <= 0)
        Timer2->stop();
    if (kind == KindTrade)
        WriteTradeLog(QStringLiteral("接收数据:") + ReplyText);
    // A reply for a mode the cashier has left is dropped rather than read as something else.
    if (!owner || ownerMode != Mode)
        return;
    owner->TradeReply(kind, reply);
}

void TMainForm::Timer2Timer()
{
    ++ElapsedSeconds;
    if (ModePanel* p = CurrentPanel())
        p->ShowElapsed(ElapsedText(ElapsedSeconds));
}

bool TMainForm::event(QEvent* e)
{
    const QEvent::Type t = e->type();
    if (t == MsgTradeFinished) {
        if (ModePanel* p = CurrentPanel())
            p->ReturnNotice();
        return true;
    }
    if (t == MsgTradeReply || t == MsgTradeQueryFinished || t == MsgTradeStatFinished) {
        // A notice addressed to the window itself rather than to a request: read it as the reply
        // of the current mode's request of that kind, if the current panel is waiting for one.
        // A bare event of that number carries no reply: it reads as an empty one.
        ModePanel* p = CurrentPanel();
        DeliverNotice(Mode, p && p->Busy() ? p : nullptr, KindOf(t), QString::fromUtf8(NoticeReply(e)),
                      NoticeOutcome(e));
        return true;
    }
    return QWidget::event(e);
}
