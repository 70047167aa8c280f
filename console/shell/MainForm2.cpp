#include "MainForm2.h"

#include "Artwork.h"
#include "CustomerSide.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "KeyPath.h"
#include "ListPanel.h"
#include "LogOutFrm.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "PrtFrm.h"
#include "PwdModify.h"
#include "RefundPanel.h"
#include "RefundTrade.h"
#include "ScanNotice.h"
#include "SettingsPanel.h"
#include "StatsPanel.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

int TagOf(const QObject* o)
{
    return o ? o->property(TMainForm::TagProperty).toInt() : 0;
}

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

const QString TMainForm::NetworkDownText = QStringLiteral("网络异常");
const QString TMainForm::BusyCloseText = QStringLiteral("交易进行中，请等待结果后再退出");
const QString& TMainForm::ScanIgnoredText = KeyPath::ScanIgnoredText;
const QString& TMainForm::ScanResetAmountText = PaymentPanel::ScanResetAmountText;
const QString& TMainForm::ScanUnreadableText = KeyPath::ScanUnreadableText;

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(QIcon(Artwork::AppIcon(32)));

    BuildLayout();
    m_keys = std::make_unique<KeyPath>(this, this);
    m_keys->SetTarget(dynamic_cast<ScanTarget*>(CurrentPanel()));
    connect(m_keys.get(), &KeyPath::scannerProblem, this, [this](const QString& message, const QString& detail) {
        if (ModePanel* p = CurrentPanel())
            p->ShowNotice(message, 10000, detail);
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);

    ResetTradeData(TradeData);
    qApp->installEventFilter(this);
    m_customer = new CustomerSide(this, qEnvironmentVariable("SCANPAY_VOICE_WAV"), this);
    connect(this, &TMainForm::CustomerChanged, m_customer, &CustomerSide::Show);
    connect(m_customer, &CustomerSide::failed, this, [this](const QString& message) {
        if (ModePanel* p = CurrentPanel())
            p->ShowNotice(message, 10000);
    });
    // Cleared from the start: a till that was switched off mid-sale left its amount on it.
    m_customer->OpenDisplay(GetUserInfoAndParam().CustomerDisplay);

    // The status line follows the gateway's reachability as the workers learn it.
    TGatewayStatus* gateway = TGatewayStatus::Instance();
    auto showReachability
        = [this](bool unreachable) { StatusLine->setText(unreachable ? NetworkDownText : QString()); };
    showReachability(gateway->Unreachable());
    connect(gateway, &TGatewayStatus::Changed, this, showReachability);
    PlaceBoxes();
}

TMainForm::~TMainForm()
{
    // No event reaches the filter once the key path is gone (the title bar's labels would, as the
    // window hides its children on the way out).
    qApp->removeEventFilter(this);
    for (QObject* watched :
         {static_cast<QObject*>(Panel10), static_cast<QObject*>(Label5), static_cast<QObject*>(Label6)})
        watched->removeEventFilter(this);
    // The result window may be embedded in PT1; hand it back before the panels go.
    if (TErrMsgForm* result = m_windows.Result; result && result->parentWidget() && isAncestorOf(result)) {
        result->hide();
        result->setParent(nullptr);
    }
    // No scan may reach a panel that is going.
    m_keys->SetTarget(nullptr);
    // The panels hand back the windows embedded in them as they go, which reads m_windows: they
    // go here, while it is still there.
    for (ModePanel** panel : {&PT1, &PT2, &PT3, &PT4, &PT5}) {
        delete *panel;
        *panel = nullptr;
    }
}

void TMainForm::SetWindows(const TShellWindows& windows)
{
    m_windows = windows;
    m_keys->GuardEnter(windows.Detail, windows.Refund);
    static_cast<SettingsPanel*>(PT5)->SetDialogs(windows.Password, windows.Logout);
}

ModePanel* TMainForm::Panel(int mode) const
{
    switch (mode) {
    case 1:
        return PT1;
    case 2:
        return PT2;
    case 3:
        return PT3;
    case 4:
        return PT4;
    case 5:
        return PT5;
    default:
        return nullptr;
    }
}

PaymentPanel* TMainForm::Payment() const
{
    return static_cast<PaymentPanel*>(PT1);
}

QPushButton* TMainForm::ModeButton(int mode) const
{
    switch (mode) {
    case 1:
        return CnButton1;
    case 2:
        return CnButton2;
    case 3:
        return CnButton5;
    case 4:
        return CnButton4;
    case 5:
        return CnButton3;
    default:
        return nullptr;
    }
}

bool TMainForm::RequestOutstanding() const
{
    for (int m = 1; m <= 5; ++m)
        if (const ModePanel* p = Panel(m); p && p->Busy())
            return true;
    // A refund with the gateway holds its window, whichever panel the detail window is in.
    if (const TRefundTradeForm* refund = m_windows.Refund; refund && refund->Busy())
        return true;
    return false;
}

bool TMainForm::PaymentOutstanding() const
{
    if (Payment() && Payment()->Busy())
        return true;
    const TRefundTradeForm* refund = m_windows.Refund;
    return refund && refund->Busy();
}

void TMainForm::ColourKeypad(const QColor& colour)
{
    const QString sheet = QStringLiteral("QToolButton { background: %1; border: 1px solid #d8d8d8; font-size: 20px; }")
                              .arg(colour.name());
    for (int i = 1; i <= 13; ++i)
        SpeedButton[i]->setStyleSheet(sheet);
    CnSpeedButton1->setStyleSheet(sheet);
}

QPixmap TMainForm::ConfirmPicture(bool active) const
{
    const QToolButton* holder = active ? Payment()->cnok1 : Payment()->cnok;
    return holder->icon().pixmap(QSize(40, 40));
}

void TMainForm::SetConfirmGlyph(bool active)
{
    // The template key's own icon, so the picture keeps the screen's full resolution.
    CnSpeedButton1->setIcon((active ? Payment()->cnok1 : Payment()->cnok)->icon());
    const QColor face = active ? palette().color(QPalette::Highlight) : QColor(0xc0, 0xc0, 0xc0);
    if (active || Mode == 1)
        CnSpeedButton1->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border: 1px solid #d8d8d8; }").arg(face.name()));
}

void TMainForm::HighlightModeButton()
{
    const QColor highlight = palette().color(QPalette::Highlight);
    for (int m = 1; m <= 5; ++m) {
        QPushButton* b = ModeButton(m);
        if (m == Mode)
            b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid #d0d0d0; }")
                                 .arg(highlight.name()));
        else
            b->setStyleSheet(
                QStringLiteral("QPushButton { background: white; color: black; border: 1px solid #d0d0d0; }"));
    }
}

void TMainForm::CmdProcess(QObject* Sender)
{
    const int m = TagOf(Sender);
    if (m < 1 || m > 5 || Sender != ModeButton(m))
        return;
    if (m == Mode)
        return;
    // An outstanding payment or lookup keeps its mode, so its outcome is shown where it was asked.
    if (RequestOutstanding())
        return;
    // Keys typed in the old mode land there, not in the new one.
    FlushHeldKeys();
    if (ModePanel* old = CurrentPanel())
        old->Leave();
    Mode = m;
    m_keys->SetTarget(dynamic_cast<ScanTarget*>(CurrentPanel()));
    HighlightModeButton();
    for (int i = 1; i <= 5; ++i)
        Panel(i)->setVisible(i == m);
    ColourKeypad(m == 1 ? QColor(0xc0, 0xc0, 0xc0) : QColor(Qt::white));
    if (m == 5)
        SetSubState(0);
    CurrentPanel()->Enter();
    SetConfirmGlyph(false);
    // Paint the new panel and the keypad's colour before returning, so the switch is on screen
    // whole at once and does not wait for the event loop's next deferred repaint.
    repaint();
}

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

void TMainForm::Timer1Timer()
{
    Timer1->stop();
    emit SplashDue();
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

void TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, quint32 nativeVirtualKey)
{
    Q_UNUSED(nativeVirtualKey)
    switch (key) {
    case Qt::Key_F4:
        CnButton4->click();
        return;
    case Qt::Key_F1:
        CnButton1->click();
        return;
    case Qt::Key_F2:
        CnButton2->click();
        return;
    case Qt::Key_F3:
        CnButton5->click();
        return;
    case Qt::Key_F5:
        CnButton3->click();
        return;
    case Qt::Key_Escape:
        if (Mode == 1)
            Payment()->SpeedButton13Click();
        return;
    default:
        break;
    }
    // Digits 1 to 5 of the main keyboard only: the number pad types amounts and codes.
    if (key >= Qt::Key_1 && key <= Qt::Key_5 && !(modifiers & Qt::KeypadModifier)) {
        if (ModePanel* p = CurrentPanel())
            p->MainDigitKey(key - Qt::Key_0);
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress: {
        // The key preview (KeyPath) sees every key first; the mode keys F1 to F5 then end here:
        // no control under them acts on them too (F4 would open a focused drop-down list).
        auto* k = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !isVisible())
            break;
        const KeyPath::Press fate = m_keys->FilterPress(w, k);
        if (fate == KeyPath::Press::Taken)
            return true;
        if (fate == KeyPath::Press::Travelling || w->window() != this)
            break;
        if (ModePanel* p = CurrentPanel(); p && p->PreviewKey(k))
            return true;
        FormKeyDown(k->key(), k->modifiers(), k->nativeVirtualKey());
        if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F5)
            return true;
        break;
    }
    case QEvent::KeyRelease: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && isVisible() && m_keys->FilterRelease(w, static_cast<QKeyEvent*>(e)))
            return true;
        break;
    }
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
        m_keys->WindowChanged(watched, e->type() == QEvent::Show);
        break;
    case QEvent::MouseButtonPress:
        // A click acts after every key typed before it.
        if (KeysHeld())
            FlushHeldKeys();
        if (watched == Panel10) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                // Let the window system move the window as if its caption were grabbed; where it
                // cannot (no window manager), follow the mouse ourselves.
                QWindow* handle = windowHandle();
                m_dragging = !(handle && handle->startSystemMove());
                m_dragOffset = m->globalPosition().toPoint() - frameGeometry().topLeft();
            }
        } else if (watched == Label5 || watched == Label6) {
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                if (watched == Label5)
                    Label5Click();
                else
                    Label6Click();
                return true;
            }
        }
        break;
    case QEvent::MouseMove:
        if (watched == Panel10 && m_dragging)
            move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - m_dragOffset);
        break;
    case QEvent::MouseButtonRelease:
        if (watched == Panel10)
            m_dragging = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

bool TMainForm::KeysHeld() const
{
    return m_keys->KeysHeld();
}

void TMainForm::FlushHeldKeys()
{
    m_keys->FlushHeldKeys();
}

bool TMainForm::ScanStalled() const
{
    return m_keys->ScanStalled();
}

bool TMainForm::EmbeddedWindowShown() const
{
    const TRefundInfoForm* detail = m_windows.Detail;
    const TRefundTradeForm* refund = m_windows.Refund;
    return (detail && detail->isVisible()) || (refund && refund->isVisible()) || (Mode == 5 && SubState != 0);
}

bool TMainForm::RequestInFlight() const
{
    return RequestOutstanding() || PaymentOutstanding();
}

void TMainForm::ShowScanNotice(const QString& text)
{
    m_scanNotice->Show(text);
}

ScannerDevice* TMainForm::Scanner() const
{
    return m_keys->Scanner();
}

void TMainForm::OpenScanner(const QString& spec)
{
    m_keys->OpenScanner(spec);
}

void TMainForm::CnButton1Click()
{
    CmdProcess(CnButton1);
}

void TMainForm::CnButton2Click()
{
    CmdProcess(CnButton2);
}

void TMainForm::CnButton3Click()
{
    CmdProcess(CnButton3);
}

void TMainForm::CnButton4Click()
{
    CmdProcess(CnButton4);
}

void TMainForm::CnButton5Click()
{
    CmdProcess(CnButton5);
}

void TMainForm::Label5Click()
{
    showMinimized();
}

void TMainForm::Label6Click()
{
    SendLogoutOnExit = true;
    close();
}
