// The payment panel's instalment picker: the periods of the merchant's or the customer's rate
// table as radio buttons RB0..RB4, the "是否贴息" switch, and the summary of the confirmed plan.
#include "AmountEntry.h"
#include "MsgBox.h"
#include "PanelHost.h"
#include "PaymentPanel.h"
#include "UserInfo.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

void PaymentPanel::ListInstalmentPlans()
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (!info.InstalmentEnabled)
        return;
    SetPrompt(PaymentPrompt::Periods);
    const bool merchant = MerchantSubsidy;
    const int n = merchant ? info.MerchantRateCount : info.CustomerRateCount;
    for (int index = 0; index < n; ++index)
        ShowInstalmentPlan(index, false);
    // Periods of the other table that this one lacks are not offered, and a chosen period that
    // this table lacks is no longer chosen.
    for (int index = qMax(0, n); index < 5; ++index) {
        RB[index]->hide();
        if (RB[index]->isChecked()) {
            RB[index]->setAutoExclusive(false);
            RB[index]->setChecked(false);
            RB[index]->setAutoExclusive(true);
        }
    }
    if (PlanIndex >= n)
        PlanIndex = -1;
}

void PaymentPanel::ShowInstalmentPlan(int index, bool summary)
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (!info.InstalmentEnabled)
        return;
    const bool merchant = MerchantSubsidy;
    if (!summary)
        mcb->show();
    const int count = merchant ? info.MerchantRateCount : info.CustomerRateCount;
    if (index < 0 || index >= count || index >= TUserInfoAndParam::RateSlots)
        return;
    if (summary) {
        for (QRadioButton* rb : RB)
            rb->hide();
        mcb->hide();
    }
    const TRate& rate = merchant ? info.MerchantRates[index] : info.CustomerRates[index];
    const std::optional<QString> text = InstalmentCaption(Edit1->text(), rate.Key, rate.Value);
    if (summary) {
        RBT->setText(text.value_or(QString())
                     + (merchant ? QStringLiteral("  商户贴息") : QStringLiteral("  商户不贴息")));
        return;
    }
    // Five period buttons: a table's entries beyond the fifth cannot be offered.
    if (index >= 5)
        return;
    if (text) {
        RB[index]->setText(*text);
        RB[index]->show();
    } else {
        // A period or rate that is not a number cannot be priced, so it is not offered.
        RB[index]->hide();
    }
}

void PaymentPanel::ResetInstalmentPanel()
{
    if (!GetUserInfoAndParam().InstalmentEnabled)
        return;
    for (QRadioButton* rb : RB) {
        rb->hide();
        rb->setAutoExclusive(false);
        rb->setChecked(false);
        rb->setAutoExclusive(true);
    }
    PlanIndex = -1;
    m_periodsListed = false;
    MerchantSubsidy = false;
    mcb->hide();
    mcb->setChecked(false);
    RBT->clear();
    PS->hide();
}

void PaymentPanel::RB0Click(int tag)
{
    PlanIndex = tag;
}

void PaymentPanel::ChoosePeriod(int index)
{
    if (index < 0 || index >= 5 || RB[index]->isHidden())
        return;
    RB[index]->setFocus();
    RB[index]->setChecked(true);
    PlanIndex = index;
}

bool PaymentPanel::AwaitingPeriod() const
{
    return host()->Mode == 1 && m_periodsListed && PlanIndex < 0;
}

void PaymentPanel::RefuseWithoutPeriod()
{
    MsgBox::Information(host()->ShellWindow(), NoPeriodText);
    FocusPeriods();
}

void PaymentPanel::FocusPeriods()
{
    for (QRadioButton* rb : RB) {
        if (!rb->isHidden()) {
            rb->setFocus();
            return;
        }
    }
}

// An arrow key on a period button: the next period shown in that direction gets the focus and
// is checked (so PlanIndex is what the cashier sees under the focus); at the end of the list the
// focused period itself is checked. Enter then confirms it.
bool PaymentPanel::StepPeriod(int from, int step)
{
    if (from < 0 || from >= 5)
        return false;
    int to = from;
    for (int i = from + step; i >= 0 && i < 5; i += step) {
        if (!RB[i]->isHidden()) {
            to = i;
            break;
        }
    }
    RB[to]->setFocus();
    RB[to]->setChecked(true);
    PlanIndex = to;
    return true;
}

void PaymentPanel::RB0DblClick(int tag)
{
    if (tag != PlanIndex)
        return;
    PlanIndex = -1;
    RB[tag]->setAutoExclusive(false);
    RB[tag]->setChecked(false);
    RB[tag]->setAutoExclusive(true);
}

void PaymentPanel::mcbClick(bool checked)
{
    MerchantSubsidy = checked;
    if (AmountFen(Edit1->text()) > 0)
        ListInstalmentPlans();
}
