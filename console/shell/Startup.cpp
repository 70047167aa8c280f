#include "Startup.h"

#include "CustomerState.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "LogOutFrm.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PrtFrm.h"
#include "PwdModify.h"
#include "RefundCheck.h"
#include "RefundTrade.h"
#include "flashFrm.h"

#include <QPointer>

TTerminal::TTerminal() = default;

TTerminal::~TTerminal()
{
    // The reverse of the start-up order: the dialogs go before the shell they report to.
    PrtForm.reset();
    PwdModfyForm.reset();
    RefundTradeForm.reset();
    LogoutForm.reset();
    RefundInfoForm.reset();
    ErrMsgForm.reset();
    LogonForm.reset();
    FlashForm.reset();
    MainForm.reset();
}

QString WireTerminal(TTerminal& t)
{
    const std::pair<const void*, const char*> pieces[] = {
        {t.MainForm.get(), "MainForm"},
        {t.FlashForm.get(), "FlashForm"},
        {t.LogonForm.get(), "LogonForm"},
        {t.ErrMsgForm.get(), "ErrMsgForm"},
        {t.RefundInfoForm.get(), "RefundInfoForm"},
        {t.LogoutForm.get(), "LogoutForm"},
        {t.RefundTradeForm.get(), "RefundTradeForm"},
        {t.PwdModfyForm.get(), "PwdModfyForm"},
        {t.PrtForm.get(), "PrtForm"},
    };
    for (const auto& [piece, name] : pieces) {
        if (!piece)
            return QStringLiteral("程序启动失败：缺少窗口 %1").arg(QString::fromLatin1(name));
    }

    TMainForm* main = t.MainForm.get();
    const TShellLink shell(main, main);
    QObject::connect(main, &TMainForm::SplashDue, t.FlashForm.get(), &QWidget::show);
    t.FlashForm->SetLogon(t.LogonForm.get());
    t.LogonForm->SetShell(shell);
    // Each successful login settles what an earlier session left open in the order journal.
    QObject::connect(t.LogonForm.get(), &TLogonForm::LoggedOn, main, &TMainForm::StartRecovery);
    t.ErrMsgForm->SetShell(shell);
    t.RefundInfoForm->SetShell(shell);
    t.RefundInfoForm->SetPrinter(t.PrtForm.get());
    t.RefundTradeForm->SetShell(shell);
    t.RefundTradeForm->SetPrinter(t.PrtForm.get());
    t.RefundTradeForm->AttachTo(t.RefundInfoForm.get());
    // A refund whose outcome was lost is settled before a new refund of its trade.
    new RefundCheck(t.RefundInfoForm.get(), t.PrtForm.get());
    // A refund taken at the till is told to the customer, on the screen and aloud.
    QObject::connect(t.RefundTradeForm.get(), &TRefundTradeForm::Refunded, main, [main](qint64 fen) {
        main->ShowCustomer({TCustomerState::Step::Refunded, fen});
    });

    TShellWindows windows;
    windows.Result = t.ErrMsgForm.get();
    windows.Detail = t.RefundInfoForm.get();
    windows.Refund = t.RefundTradeForm.get();
    windows.Password = t.PwdModfyForm.get();
    windows.Logout = t.LogoutForm.get();
    windows.Printer = t.PrtForm.get();
    main->SetWindows(windows);
    // A receipt that did not print is named with its order, whoever asked for it, and 重打印 in the
    // box queues the same job again.
    QPointer<TPrtForm> printer = t.PrtForm.get();
    QObject::connect(t.PrtForm.get(), &TPrtForm::PrintFailed, main,
                     [main, printer](const TPrintJob& job, const QString& message) {
                         MsgBox::PrintFailure(main, message, [printer, job] {
                             if (printer)
                                 printer->Reprint(job);
                         });
                     });
    return {};
}

std::unique_ptr<TTerminal> StartTerminal(QString* error)
{
    auto t = std::make_unique<TTerminal>();
    t->MainForm = std::make_unique<TMainForm>();
    t->FlashForm = std::make_unique<TFlashForm>();
    t->LogonForm = std::make_unique<TLogonForm>();
    t->ErrMsgForm = std::make_unique<TErrMsgForm>();
    t->RefundInfoForm = std::make_unique<TRefundInfoForm>();
    t->LogoutForm = std::make_unique<TLogoutForm>();
    t->RefundTradeForm = std::make_unique<TRefundTradeForm>();
    t->PwdModfyForm = std::make_unique<TPwdModfyForm>();
    t->PrtForm = std::make_unique<TPrtForm>();
    const QString failure = WireTerminal(*t);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return t;
}
