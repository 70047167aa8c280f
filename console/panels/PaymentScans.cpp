// The payment panel as the key path's place for whole scans: how it takes one in each step.
#include "PanelHost.h"
#include "PaymentPanel.h"

#include <QLineEdit>

const QString PaymentPanel::ScanResetAmountText = QStringLiteral("扫码已清除金额，请重新输入金额");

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
