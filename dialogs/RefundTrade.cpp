#include "RefundTrade.h"

#include "AuthApi.h"
#include "DetailFrm.h"
#include "MsgBox.h"
#include "TerminationSignals.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

TRefundTradeForm::TRefundTradeForm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RefundTradeForm"));
    setFixedSize(FormWidth, FormHeight);
    setAutoFillBackground(true);
    BuildLayout();

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TRefundTradeForm::Timer2Timer);

    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(200);
    Timer3->setSingleShot(true);
    connect(Timer3, &QTimer::timeout, this, &TRefundTradeForm::Timer3Timer);

    FocusTarget = 0;
    hide();
}

TRefundTradeForm::~TRefundTradeForm()
{
    if (m_authorising)
        QApplication::restoreOverrideCursor();
    if (m_detail)
        m_detail->RefundWaiting = false;
}

void TRefundTradeForm::AttachTo(TRefundInfoForm* Detail)
{
    if (!Detail || m_detail == Detail)
        return;
    if (m_detail)
        disconnect(m_detail, nullptr, this, nullptr);
    m_detail = Detail;
    connect(Detail, &TRefundInfoForm::RefundRequested, this, [this] {
        if (m_detail)
            Open(m_detail, m_detail->TradeData);
    });
    connect(Detail, &TRefundInfoForm::Detaching, this, &TRefundTradeForm::Detach);
}

void TRefundTradeForm::Open(QWidget* Host, const TTradeData& Trade)
{
    if (m_waiting || !Host)
        return;
    setParent(Host);
    TradeData = Trade;
    move(50, 60);
    show();
    raise();
}

void TRefundTradeForm::Detach()
{
    if (m_waiting)
        return;
    Timer2->stop();
    Timer3->stop();
    hide();
    setParent(nullptr);
}

void TRefundTradeForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void TRefundTradeForm::FormShow()
{
    for (QLineEdit* e : {Edit1, Edit2, Edit3})
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Pt1->show();
    pt2->hide();
    Pt3->hide();
    PT4->hide();
    bool ok = false;
    const qint64 fen = TradeData.TotalFee.trimmed().toLongLong(&ok);
    // What is left: the total less the refunds the order journal holds as taken. Of a partly
    // refunded trade the journal knows nothing of (refunded elsewhere), the rest is not known:
    // the amount is asked for.
    const qint64 taken = m_journal.RefundedFen(TradeData.RefundTradeNo, TradeData.OutTradeNo);
    m_leftFen = ok ? qMax<qint64>(0, fen - taken) : 0;
    const bool leftKnown = taken > 0 || TradeData.State != QLatin1String("4");
    Edit1->setPlaceholderText(QStringLiteral("请输入退款金额"));
    Edit1->setText(leftKnown ? QString::asprintf("%.2f", static_cast<double>(m_leftFen) / 100.0) : QString());
    Edit2->setText(GetUserInfoAndParam().UserID);
    CnAALabel3->clear();
    CnAALabel10->clear();
    CnAALabel11->clear();
    Edit3->clear();
    if (leftKnown)
        Edit3->setFocus();
    else
        Edit1->setFocus();
}

void TRefundTradeForm::CnButton2Click()
{
    if (m_waiting || isHidden() || Pt1->isHidden())
        return;
    if (Edit3->text().isEmpty()) {
        Edit3->setFocus();
        FocusTarget = 3;
        return;
    }
    const TRefundAmountCheck amount = CheckRefundAmount(Edit1->text(), QString::number(m_leftFen));
    if (!amount.Error.isEmpty()) {
        MsgBox::Information(this, amount.Error);
        Timer3->start();
        FocusTarget = 1;
        return;
    }
    if (Quitting())
        return;
    // The authorisation goes to the account service on a worker like every other request; the
    // confirm panel rests (fields and buttons off, a wait cursor) until its notice comes.
    const QString refused = TTradeProcess::Start(this, AuthUrl(Edit2->text(), Edit3->text()), {}, KindAuth);
    if (!refused.isEmpty()) {
        if (!Quitting())
            MsgBox::Information(this, refused);
        return;
    }
    m_authFen = amount.Fen;
    SetAuthorising(true);
}

void TRefundTradeForm::SetAuthorising(bool On)
{
    if (m_authorising == On)
        return;
    m_authorising = On;
    SetWaiting(On);
    for (QWidget* w : {static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3), static_cast<QWidget*>(CnButton1),
                       static_cast<QWidget*>(CnButton2)})
        w->setEnabled(!On);
    if (On)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TRefundTradeForm::AuthReplied(const TAuthResult& auth)
{
    switch (auth.Code) {
    case TAuthResult::Success:
        // A close or SIGTERM while the service was asked: the refund does not start.
        if (!Quitting())
            Authorised(m_authFen);
        return;
    case TAuthResult::Refused:
        Edit3->clear();
        Timer3->start();
        FocusTarget = 3;
        MsgBox::Information(this, auth.Message);
        return;
    case TAuthResult::Timeout:
    case TAuthResult::Unreadable:
        // Nothing was decided: the fields stay as typed, so the supervisor can simply confirm again.
        MsgBox::Information(this, auth.Message);
        Timer3->start();
        FocusTarget = 3;
        return;
    }
}

void TRefundTradeForm::Authorised(qint64 RefundFen)
{
    Pt1->hide();
    pt2->show();
    CnAALabel3->clear();
    m_tradeTotalFen = TradeData.TotalFee.trimmed().toLongLong();
    TradeData.TotalFee = QString::number(RefundFen);
    SendRefund();
}

void TRefundTradeForm::SetWaiting(bool Waiting)
{
    m_waiting = Waiting;
    if (m_detail)
        m_detail->RefundWaiting = Waiting;
}

bool TRefundTradeForm::event(QEvent* e)
{
    if (e->type() == MsgAuthReply) {
        if (m_authorising) {
            SetAuthorising(false);
            AuthReplied(ReadAuthReply(NoticeReply(e)));
        }
        return true;
    }
    if (e->type() == MsgRefundReply) {
        // Only the notice of the refund this window is waiting for counts.
        if (m_waiting) {
            StoreReply(QString::fromUtf8(NoticeReply(e)));
            m_replyNotSent = NoticeOutcome(e) == TPostOutcome::NotSent;
            SetWaiting(false);
            Receive_Trade_Message();
        }
        return true;
    }
    return QWidget::event(e);
}

void TRefundTradeForm::Finish()
{
    if (m_waiting || isHidden())
        return;
    m_shell.PostReturnNotice();
    Detach();
}

void TRefundTradeForm::CnButton1Click()
{
    if (!Pt1->isHidden())
        Finish();
}

void TRefundTradeForm::CnButton3Click()
{
    if (!Pt3->isHidden())
        Finish();
}

void TRefundTradeForm::CnButton4Click()
{
    if (!PT4->isHidden())
        Finish();
}
