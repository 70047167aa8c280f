#include "RefundTrade.h"

#include "AuthApi.h"
#include "Codes.h"
#include "DetailFrm.h"
#include "GatewayApi.h"
#include "JsonRead.h"
#include "MsgBox.h"
#include "PrtFrm.h"
#include "TerminationSignals.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>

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

TRefundAmountCheck CheckRefundAmount(const QString& Yuan, const QString& TotalFee)
{
    TRefundAmountCheck c;
    bool ok = false;
    const double yuan = Yuan.trimmed().toDouble(&ok);
    // Only a positive amount of money can be refunded; "inf", "nan" and "-1" are no such thing.
    if (!ok || !std::isfinite(yuan) || yuan <= 0 || yuan > 1e13) {
        c.Error = QStringLiteral("退货金额错误");
        return c;
    }
    c.Fen = std::llround(yuan * 100);
    if (c.Fen <= 0) {
        c.Error = QStringLiteral("退货金额错误");
        return c;
    }
    if (c.Fen > TotalFee.trimmed().toLongLong())
        c.Error = QStringLiteral("退货金额不能大于原金额");
    return c;
}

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

void TRefundTradeForm::Timer3Timer()
{
    Timer3->stop();
    if (FocusTarget == 3)
        Edit3->setFocus();
    else if (FocusTarget == 1)
        Edit1->setFocus();
}

bool TRefundTradeForm::eventFilter(QObject* watched, QEvent* e)
{
    const bool isEdit = watched == Edit1 || watched == Edit2 || watched == Edit3;
    if (e->type() == QEvent::KeyPress && isEdit) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat())
            m_pressedKey = WidgetKit::IsEnterKey(k->key()) || k->key() == Qt::Key_Escape ? k->key() : 0;
    }
    if (e->type() == QEvent::KeyRelease && isEdit) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const bool ownKey = WidgetKit::IsEnterKey(k->key()) || k->key() == Qt::Key_Escape;
        if (!ownKey || k->isAutoRepeat())
            return QWidget::eventFilter(watched, e);
        const bool pressedHere = k->key() == m_pressedKey;
        m_pressedKey = 0;
        // The release of an Enter or Esc that closed a message box: the box has had it.
        if (!pressedHere)
            return true;
        if (k->key() == Qt::Key_Escape) {
            CnButton1Click();
            return true;
        }
        // Enter in the password field confirms once something is typed; in the other fields it
        // acts as the default button, which leads on to the password when it is still empty.
        if (WidgetKit::IsEnterKey(k->key()) && (watched != Edit3 || !Edit3->text().isEmpty())) {
            CnButton2Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TRefundTradeForm::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc belong to this dialog (they act on release); they must not travel on to the
    // detail window behind it, where Enter would apply for the refund afresh.
    if (WidgetKit::IsEnterKey(e->key()) || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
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
