#pragma once

#include <QString>

#include <memory>

class TErrMsgForm;
class TFlashForm;
class TLogonForm;
class TLogoutForm;
class TMainForm;
class TPrtForm;
class TPwdModfyForm;
class TRefundInfoForm;
class TRefundTradeForm;

// Every window of the terminal, owned together. They are created in this order (the main window
// first: closing it ends the program) and destroyed in the reverse order.
struct TTerminal
{
    TTerminal();
    ~TTerminal();
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TFlashForm> FlashForm;
    std::unique_ptr<TLogonForm> LogonForm;
    std::unique_ptr<TErrMsgForm> ErrMsgForm;
    std::unique_ptr<TRefundInfoForm> RefundInfoForm;
    std::unique_ptr<TLogoutForm> LogoutForm;
    std::unique_ptr<TRefundTradeForm> RefundTradeForm;
    std::unique_ptr<TPwdModfyForm> PwdModfyForm;
    std::unique_ptr<TPrtForm> PrtForm;
};

// The start-up wiring: creates every window in order and wires them - the main window's timer to
// the splash, the splash to the logon, the logon and the embedded dialogs to the shell, the
// refund dialog to the detail window, the password and logout windows to the settings panel and
// the receipt printer to every window that prints. Returns null with the reason in *error when a
// piece is missing, so a broken start-up stops with a message instead of running without it.
std::unique_ptr<TTerminal> StartTerminal(QString* error);

// The wiring alone, for windows already created; empty when every piece is there, otherwise the
// reason the terminal cannot start.
QString WireTerminal(TTerminal& terminal);
