#include "MainForm2.h"

#include "Artwork.h"
#include "CustomerSide.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "KeyPath.h"
#include "LogOutFrm.h"
#include "PaymentPanel.h"
#include "PrtFrm.h"
#include "PwdModify.h"
#include "RefundTrade.h"
#include "SettingsPanel.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

int TagOf(const QObject* o)
{
    return o ? o->property(TMainForm::TagProperty).toInt() : 0;
}

} // namespace

const QString TMainForm::NetworkDownText = QStringLiteral("网络异常");
const QString TMainForm::BusyCloseText = QStringLiteral("交易进行中，请等待结果后再退出");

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

void TMainForm::Timer1Timer()
{
    Timer1->stop();
    emit SplashDue();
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
