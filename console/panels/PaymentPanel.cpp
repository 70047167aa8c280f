#include "PaymentPanel.h"

#include "AmountEntry.h"
#include "MsgBox.h"
#include "PanelHost.h"
#include "PriceDisplay.h"
#include "UserInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

namespace PaymentPrompt {
const QString Amount = QStringLiteral("请输入交易金额并点击\"确认\"按钮");
const QString Channel = QStringLiteral("请选择收款方式（可按\"1\"和\"2\"选择）");
const QString Periods = QStringLiteral("选择花呗分期期数并点击\"确认\"按钮支付");
const QString Scanner = QStringLiteral("扫码器已开启，请对准付款码");
const QString Settling = QStringLiteral("等待用户确认支付");
} // namespace PaymentPrompt

namespace PaymentOutcome {
const QString UnknownTitle = QStringLiteral("支付结果未知");
const QString UnknownMessage = QStringLiteral("请勿重复收款，请在流水中对帐");
const QString NotSentMessage = QStringLiteral("无法连接支付服务器，未扣款，请重试");
const QString NumberTakenMessage = QStringLiteral("订单号重复，未扣款，请重新扫码");
} // namespace PaymentOutcome

const QString NoPeriodText = QStringLiteral("请选择分期期数");

const QString TypedWhileBusyText = QStringLiteral("交易进行中，请等待结果后再输入金额");

const QString PaymentPanel::ZeroAmount = QStringLiteral("0.00");

PaymentPanel::PaymentPanel(PanelHost* host, QWidget* parent)
    : ModePanel(host, 1, QStringLiteral("PT1"), parent)
{
    BuildLayout();
    BuildRecentLine();
    m_queryTimer = new QTimer(this);
    m_queryTimer->setSingleShot(true);
    connect(m_queryTimer, &QTimer::timeout, this, &PaymentPanel::SendPayQuery);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(200);
    Timer3->setSingleShot(true);
    connect(Timer3, &QTimer::timeout, this, &PaymentPanel::Timer3Timer);
    m_secondsTimer = new QTimer(this);
    m_secondsTimer->setSingleShot(true);
    m_secondsTimer->setTimerType(Qt::PreciseTimer);
    connect(m_secondsTimer, &QTimer::timeout, this, &PaymentPanel::CountSecond);
}

void PaymentPanel::SetPrompt(const QString& text)
{
    CnAALabel3->setText(text);
}

// ---- amount entry ----

// ---- payment flow ----

void PaymentPanel::CnSpeedButton1Click()
{
    PanelHost* f = host();
    // While an order is outstanding or its outcome is on screen, the keys leave the flow alone.
    if (f->Mode != 1 || Busy() || ResultShown())
        return;
    if (AmountFen(Edit1->text()) == 0) {
        Edit1->setEnabled(false);
        MsgBox::Information(f->ShellWindow(), QStringLiteral("请输入金额!"));
        f->SetSubState(0);
        Edit1->setEnabled(true);
        Timer3->start();
        PayStep = 0;
        return;
    }
    // The last orders' customer may still be at the counter: this sale starts once they are told.
    if (PayStep == 0 && WaitForRecentOrders())
        return;
    if (f->SubState == 0 && !LargeAmountConfirmed())
        return;
    f->SetSubState(1);
    if (!GetUserInfoAndParam().InstalmentEnabled) {
        PayStep = 3;
        ArmScanner();
    } else if (RB[0]->isHidden() && PayStep == 0) {
        ShowChannelPanel();
        RBT->clear();
    } else if (PayStep == 2) {
        // The cashier chose instalments: without a period the order would go out as a plain
        // payment of the whole amount, which is not what was asked for.
        if (AwaitingPeriod()) {
            RefuseWithoutPeriod();
            return;
        }
        PS->hide();
        if (PlanIndex < 0)
            ResetInstalmentPanel();
        else
            ShowInstalmentPlan(PlanIndex, true);
        m_periodsListed = false;
        PayStep = 3;
        ArmScanner();
    }
}

void PaymentPanel::ArmScanner()
{
    // The customer is asked for the code: the display shows what to pay.
    host()->ShowCustomer({TCustomerState::Step::Waiting, AmountFen(Edit1->text())});
    SetPrompt(PaymentPrompt::Scanner);
    Edit4->setFocus();
    Edit4->clear();
}

void PaymentPanel::ShowChannelPanel()
{
    // Back from an armed scan field: nothing is asked of the customer until a channel is chosen.
    host()->ShowCustomer({});
    PS->show();
    SetPrompt(PaymentPrompt::Channel);
    PS->setFocus();
    PayStep = 1;
}

void PaymentPanel::Image9Click()
{
    if (PS->isHidden() || host()->Mode != 1)
        return;
    PS->hide();
    ListInstalmentPlans();
    m_periodsListed = true;
    RB[0]->setFocus();
    PayStep = 2;
}

void PaymentPanel::Image11Click()
{
    if (PS->isHidden() || host()->Mode != 1)
        return;
    PS->hide();
    ResetInstalmentPanel();
    PlanIndex = -1;
    PayStep = 2;
    ArmScanner();
}

void PaymentPanel::MainDigitKey(int digit)
{
    if (host()->Mode != 1)
        return;
    if (!PS->isHidden()) {
        if (digit == 1)
            Image9Click();
        else if (digit == 2)
            Image11Click();
        return;
    }
    // While the periods are listed, digit n chooses the period of row n.
    if (m_periodsListed && !Busy())
        ChoosePeriod(digit - 1);
}

void PaymentPanel::SpeedButton13Click()
{
    PanelHost* f = host();
    if (f->Mode != 1 || Busy() || ResultShown())
        return;
    if (!GetUserInfoAndParam().InstalmentEnabled) {
        ResetAmount();
        return;
    }
    if (PayStep > 0)
        --PayStep;
    if (PayStep == 0) {
        ResetAmount();
    } else {
        ResetInstalmentPanel();
        RBT->clear();
        ShowChannelPanel();
    }
}

void PaymentPanel::Edit4Scan()
{
    PanelHost* f = host();
    if (f->Mode != 1 || f->SubState != 1 || Busy() || Edit4->text().isEmpty())
        return;
    if (AwaitingPeriod()) {
        // 花呗分期 without a period: the code must not go out as a plain payment.
        Edit4->clear();
        RefuseWithoutPeriod();
        return;
    }
    CnAALabel4->clear();
    f->ElapsedSeconds = 0;
    RBT->clear();
    ResetTradeData(f->TradeData);
    f->TradeData.TradeType = QStringLiteral("1");
    f->TradeData.AuthCode = Edit4->text();
    Edit1->setEnabled(false);
    Edit4->setEnabled(false);
    SendOrder();
}

void PaymentPanel::Leave()
{
    // A sale left for another mode is over for the customer (an order with the gateway keeps
    // the mode from changing).
    if (!Busy())
        host()->ShowCustomer({});
}

void PaymentPanel::Enter()
{
    DetachResult();
    m_outcomeShown = false;
    Edit1->setEnabled(true);
    Edit4->setEnabled(true);
    PayStep = 0;
    ResetAmount();
    FocusEdit1();
    SetPrompt(PaymentPrompt::Amount);
}
