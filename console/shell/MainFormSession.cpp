// The two ends of a cashier's session in the shell: when the window shows (the greeting, the
// update offer, the recovery of orders and refunds the last run left open) and when it closes
// (no close with money in flight, the logout, the receipts left unprinted); and what the shell
// tells the customer's side in between.
#include "AuthApi.h"
#include "CustomerSide.h"
#include "JournalRecovery.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "Platform.h"
#include "PrtFrm.h"
#include "TerminationSignals.h"
#include "UserInfo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

void TMainForm::FormShow()
{
    TUserInfoAndParam& info = GetUserInfoAndParam();
    SendLogoutOnExit = true;
    const QString title = QStringLiteral("扫码支付v") + info.AppVersion;
    setWindowTitle(title);
    Label7->setText(title);
    Panel2->setText(info.UserName + QStringLiteral(",您好!"));
    if (Mode == 1)
        Payment()->Enter();
    ColourKeypad(Mode == 1 ? QColor(0xc0, 0xc0, 0xc0) : QColor(Qt::white));
    SetConfirmGlyph(false);
    OpenScanner(info.ScannerDevice);
    m_customer->OpenDisplay(info.CustomerDisplay);
    m_customer->OpenScreen(info.CustomerScreen == QLatin1String("1"), info.PrintTitleName);
    // The cashier types at once after the login: the keys come here, not to whatever window had
    // them before the logon window went (without a window manager, none) or opened since.
    activateWindow();
    // The update question is asked once the window is on screen, not inside the show itself.
    QTimer::singleShot(0, this, &TMainForm::OfferUpdate);
}

void TMainForm::OfferUpdate()
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    bool latestOk = false;
    bool currentOk = false;
    const double latest = info.LatestVersion.trimmed().toDouble(&latestOk);
    const double current = info.AppVersion.trimmed().toDouble(&currentOk);
    // Versions that are not decimal numbers never call for an update.
    if (!latestOk || !currentOk || !(latest > current))
        return;
    const bool update
        = MsgBox::Question(this, QStringLiteral("应用有新版本v") + info.LatestVersion + QStringLiteral(",是否升级?"));
    // The box had the keys; without a window manager nobody gives them back as it goes.
    activateWindow();
    if (!update)
        return;
    // The terminal closes only for an updater that really started; otherwise the cashier learns
    // which version to ask for and keeps working.
    if (!StartUpdateCommand(info.UpdateCommand, QCoreApplication::applicationDirPath())) {
        MsgBox::Information(this, UpdateByHandText(info.LatestVersion));
        activateWindow();
        return;
    }
    SkipExitPrompt = true;
    close();
}

void TMainForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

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

bool TMainForm::FormCloseQuery()
{
    bool canClose = true;
    if (!SkipExitPrompt) {
        canClose = MsgBox::Question(this, QStringLiteral("确定要退出吗?"));
        if (canClose && SendLogoutOnExit) {
            // Best effort: the exit goes ahead whatever the service answers, or if it is silent.
            Logout(GetUserInfoAndParam().UserID);
        }
    }
    LastCloseAnswer = canClose;
    return canClose;
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    // An order, its settling queries or a refund still with the gateway would be abandoned with
    // its outcome unknown: no path closes the window then, and nothing else changes.
    if (PaymentOutstanding()) {
        e->ignore();
        SayBusyClose();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    e->accept();
    // From here on nothing new starts: no order, refund, query or print.
    SetQuitting();
    ShowCustomer(TCustomerState());
    m_customer->OpenScreen(false, QString());
    SayUnprintedReceipts(this, Windows().Printer);
    emit Closed();
}

void SayUnprintedReceipts(QWidget* owner, TPrtForm* printer)
{
    if (!printer)
        return;
    // The receipt being printed gets a few seconds; what is still queued then is named, and
    // stays reprintable from 流水.
    const QStringList unprinted = printer->Shutdown(UnprintedWaitMs);
    if (unprinted.isEmpty())
        return;
    MsgBox::Information(owner, UnprintedText(unprinted));
}

QString UnprintedText(const QStringList& unprinted)
{
    return QStringLiteral("以下小票未打印，可在流水中重打印：\n") + unprinted.join(QLatin1Char('\n'));
}

void TMainForm::ShowCustomer(const TCustomerState& state)
{
    emit CustomerChanged(state);
}

void TMainForm::Announce(const QString& sentence)
{
    m_customer->Say(sentence);
}

Voice* TMainForm::Speaker() const
{
    return m_customer->Speaker();
}
