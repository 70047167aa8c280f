#pragma once

#include "ShellState.h"

#include <QPointer>
#include <QString>

#include <memory>

class QWidget;
class ModePanel;
class TErrMsgForm;
class TLogoutForm;
class TPrtForm;
class TPwdModfyForm;
class TRefundInfoForm;
class TRefundTradeForm;
class TSendGate;
class Voice;
struct TCustomerState;
struct TSignedRequest;

// The windows the shell embeds or prints with, given by the start-up wiring. Guarded, since the
// windows are the program's and may go before the shell does.
struct TShellWindows
{
    QPointer<TErrMsgForm> Result; // the payment result, embedded in the payment panel
    QPointer<TRefundInfoForm> Detail; // the transaction detail, in the list or refund panel
    QPointer<TRefundTradeForm> Refund; // the refund dialog inside the detail window
    QPointer<TPwdModfyForm> Password; // embedded in the settings panel
    QPointer<TLogoutForm> Logout; // embedded in the settings panel
    QPointer<TPrtForm> Printer; // sale and settlement receipts
};

// What a mode panel may ask of the shell it stands in: the shell's state (mode, sub-state, trade
// snapshot, last reply), its window (message boxes stand over it), the windows it embeds, its
// requests to the gateway, the customer's side and the voice. The shell (TMainForm) implements
// it; a panel knows nothing else of it.
class PanelHost : public TShellState
{
public:
    // The shell's own window: the owner of the panels' message boxes.
    virtual QWidget* ShellWindow() = 0;
    virtual const TShellWindows& Windows() const = 0;

    // Logs one gateway request and starts it on a worker for the panel `owner`. Its notice (4024,
    // 4064 or 4074 after `kind` 0, 1, 2) is delivered to that panel's TradeReply, with the reply
    // in ReplyText, while its mode is still current; otherwise it is dropped. With countSeconds,
    // the shell counts the seconds until the reply arrives; a panel that counts its own leaves it.
    // gate, when given, holds the request once connected until the panel opens it.
    virtual void StartRequest(ModePanel* owner, int kind, const TSignedRequest& request, bool countSeconds = true,
                              std::shared_ptr<TSendGate> gate = {})
        = 0;

    // Publishes what the customer should see now; the payment panel calls it where its state
    // changes. The customer's side follows it, and says an outcome (paid, failed, unknown) aloud
    // once the step that showed it is over.
    virtual void ShowCustomer(const TCustomerState& state) = 0;
    // Gives the confirm key the active (blue) or inactive (silver) picture.
    virtual void SetConfirmGlyph(bool active) = 0;
    // Says `sentence` while Set/Voice is 1, at Set/VoiceVolume; returns at once.
    virtual void Announce(const QString& sentence) = 0;
    // The terminal's voice.
    virtual Voice* Speaker() const = 0;

protected:
    ~PanelHost() = default;
};
