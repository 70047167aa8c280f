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
#include "UnprintedReceipts.h"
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
