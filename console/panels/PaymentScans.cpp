// Where a whole scan lands in the payment panel in each step, and the panel as the key path's
// place for scans.
#include "PanelHost.h"
#include "PaymentPanel.h"

#include <QLineEdit>
#include <QRadioButton>

const QString PaymentPanel::ScanResetAmountText = QStringLiteral("扫码已清除金额，请重新输入金额");

bool PaymentPanel::ResultShown() const
{
    // In another mode the panel, and its result, are not on screen (entering mode 1 again closes it).
    return m_outcomeShown && host()->Mode == 1;
}

bool PaymentPanel::ChannelPanelShown() const
{
    return host()->Mode == 1 && host()->SubState == 1 && !PS->isHidden();
}

bool PaymentPanel::ScannerArmed() const
{
    // Armed once the channel is settled: straight away without instalments, after 支付宝&微信, or
    // after the periods were confirmed.
    const PanelHost* f = host();
    return f->Mode == 1 && f->SubState == 1 && PS->isHidden() && Edit4->isEnabled()
        && (PayStep == 3 || (PayStep == 2 && RB[0]->isHidden()));
}

void PaymentPanel::ScanIntoAmount()
{
    if (host()->Mode != 1 || host()->SubState != 0)
        return;
    ShowAmount(ZeroAmount);
    FocusEdit1();
}

bool PaymentPanel::PeriodChosen() const
{
    const PanelHost* f = host();
    return f->Mode == 1 && f->SubState == 1 && m_periodsListed && PlanIndex >= 0 && !Busy();
}

void PaymentPanel::ScanPaymentCode(const QString& code)
{
    if (ChannelPanelShown())
        Image11Click();
    else if (PeriodChosen())
        CnSpeedButton1Click(); // as the cashier's Enter would: the plan's summary, the scanner armed
    if (!ScannerArmed())
        return;
    Edit4->setText(code);
    Edit4Scan();
}

ScanTake PaymentPanel::TakesScan() const
{
    if (!ResultShown()) {
        if (ChannelPanelShown() || PeriodChosen())
            return ScanTake::CodeAfterChoice;
        if (ScannerArmed())
            return ScanTake::CodeInField;
        if (host()->SubState == 0)
            return ScanTake::EntryReset;
    }
    // A code while the instalment periods wait for a choice: the cashier is told what is missing.
    return AwaitingPeriod() ? ScanTake::Refusal : ScanTake::Nothing;
}

void PaymentPanel::ResetByScan()
{
    const bool typed = AmountFen(Edit1->text()) != 0;
    ScanIntoAmount();
    // The cashier was typing an amount: say why it is gone.
    if (typed)
        ShowNotice(ScanResetAmountText);
}

bool PaymentPanel::TakesKeysAtOnce(const QLineEdit* field) const
{
    return field == Edit1 && host()->SubState == 0;
}

bool PaymentPanel::RestoreFieldText(QLineEdit* field, const QString& text)
{
    if (field != Edit1)
        return false;
    ShowAmount(text);
    return true;
}
