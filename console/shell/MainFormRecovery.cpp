// The recovery after a login, as the shell shows it: the journal's open orders and refunds are
// settled on workers (JournalRecovery), and their outcomes told in one box once the cashier's own
// payment or refund is over, with 补打小票 for a receipt that never printed.
#include "JournalRecovery.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "PrtFrm.h"
#include "UserInfo.h"

#include <QTimer>

void TMainForm::StartRecovery()
{
    if (RecoveryRunning())
        return;
    if (!m_recovery) {
        m_recovery = new JournalRecovery(this);
        connect(m_recovery, &JournalRecovery::Finished, this, [this](const QList<TRecoveredLine>& lines) {
            m_recoveredLines += lines;
            ShowRecovered();
        });
        // The last orders are settled: their lines first, then the sale the cashier confirmed
        // meanwhile goes on.
        connect(m_recovery, &JournalRecovery::RecentOrdersSettled, this, [this](const QList<TRecoveredLine>& lines) {
            m_recoveredLines += lines;
            ShowRecovered();
            Payment()->SetRecentOrdersSettling(false);
        });
        m_recoveryBoxTimer = new QTimer(this);
        m_recoveryBoxTimer->setSingleShot(true);
        m_recoveryBoxTimer->setInterval(500);
        connect(m_recoveryBoxTimer, &QTimer::timeout, this, &TMainForm::ShowRecovered);
    }
    m_recovery->Start(OrderJournal::DefaultPath(), GetUserInfoAndParam().MerchantId);
    Payment()->SetRecentOrdersSettling(m_recovery->HoldsRecentOrders());
}

bool TMainForm::RecoveryRunning() const
{
    return m_recovery && m_recovery->Running();
}

void TMainForm::ShowRecovered()
{
    if (m_recoveredLines.isEmpty())
        return;
    // The cashier's own order or refund comes first: its outcome is on screen, the box after it.
    if (PaymentOutstanding()) {
        m_recoveryBoxTimer->start();
        return;
    }
    const QList<TRecoveredLine> lines = m_recovery->StillToTell(m_recoveredLines);
    m_recoveredLines.clear();
    if (lines.isEmpty())
        return;
    QStringList texts;
    bool reprint = false;
    for (const TRecoveredLine& line : lines) {
        texts.append(line.Text);
        reprint = reprint || line.Reprint;
    }
    const QString text = texts.join(QLatin1Char('\n'));
    // The receipt of a recovered paid order or refund never printed: the box offers it.
    const bool print = reprint ? MsgBox::InformationWithAction(this, text, QStringLiteral("补打小票"))
                               : (MsgBox::Information(this, text), false);
    // The box had the keys; without a window manager nobody gives them back as it goes.
    activateWindow();
    // Told: the settled rows take their final states.
    m_recovery->Reported(lines);
    // The last order may have taken this customer's money: the sale confirmed meanwhile is the
    // cashier's to start again, not the terminal's.
    for (const TRecoveredLine& line : lines) {
        if (line.Recent && !line.NoMoneyTaken) {
            Payment()->DropWaitingConfirm();
            break;
        }
    }
    if (!print)
        return;
    TPrtForm* printer = m_windows.Printer;
    for (const TRecoveredLine& line : lines) {
        if (!line.Reprint)
            continue;
        // Queued: a failure is reported by the printer's own box, naming this order or refund.
        if (!printer)
            MsgBox::Information(this, NoReceiptPrinter);
        else if (line.Refund)
            printer->PrintRefundReceipt(line.Trade, QStringLiteral("0"));
        else
            printer->PrintSaleReceipt(line.Trade, QStringLiteral("0"));
    }
}
