#pragma once

#include "JournalRecovery.h"
#include "KeyPathHost.h"
#include "PanelHost.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QEvent;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class KeyPath;
class ScanNotice;
class ScannerDevice;
class CustomerSide;
class PaymentPanel;
class TPrtForm;
enum class TPostOutcome;

// The cashier console: a borderless, always-on-top window with its own title bar, a right-hand
// column (greeting, five mode buttons, keypad) and five left-hand panels PT1..PT5, one per mode.
// This class is the shell only: title bar, mode switch, key map, worker notices and the exit
// question. What each mode does lives in its panel (PaymentPanel for mode 1, and so on).
//
// Created once at start-up and hidden until the logon succeeds; the logon window then calls
// show(), which runs FormShow. The state the dialogs share lives in TShellState, which this
// window inherits through PanelHost, the face it shows its panels.
class TMainForm : public QWidget, public PanelHost, public KeyPathHost
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The windows the panels embed and the receipt printer; the start-up wiring gives them once,
    // before the window is shown, and hands the dialogs to the panels that open them.
    void SetWindows(const TShellWindows& windows);

    // What the panels ask of the shell (PanelHost.h).
    QWidget* ShellWindow() override { return this; }
    const TShellWindows& Windows() const override { return m_windows; }
    void StartRequest(ModePanel* owner, int kind, const TSignedRequest& request, bool countSeconds = true,
                      std::shared_ptr<TSendGate> gate = {}) override;
    void ShowCustomer(const TCustomerState& state) override;
    void SetConfirmGlyph(bool active) override;
    void Announce(const QString& sentence) override;
    // The terminal's voice. Its sound goes to the desktop's sound output, or, when the environment
    // names a WAV file in SCANPAY_VOICE_WAV, into that file (for tests and for checking a till).
    Voice* Speaker() const override;

    // Greets the cashier, resets amount entry and offers a pending update; runs on every show.
    void FormShow();
    // The common mode switch of the five mode buttons (and F1..F5); only a mode button counts.
    void CmdProcess(QObject* Sender);

    // The panel of a mode (1..5), the one of the current mode, and the payment panel.
    ModePanel* Panel(int mode) const;
    ModePanel* CurrentPanel() const { return Panel(Mode); }
    PaymentPanel* Payment() const;
    // True while a panel has a request outstanding whose outcome must not be lost.
    bool RequestOutstanding() const;
    // True while an order, its settling queries or a refund is with the gateway: money may move.
    bool PaymentOutstanding() const;

    // After a login: settles what the journal holds without a final state (on workers), then
    // lists the outcomes in one message box once no order or refund of the cashier's own is
    // outstanding. Nothing is shown when nothing was open. A recovery still running is left to
    // finish.
    void StartRecovery();
    // The recovery's box: its lines, or nothing while a payment or refund is outstanding (then
    // the box waits for it).
    void ShowRecovered();
    bool RecoveryRunning() const;

    // The key path (KeyPath.h), as the start-up wiring and the tests reach it.
    // True while the key preview holds keys back because a scan may be forming.
    bool KeysHeld() const;
    // Gives every held key out at once, as typed, in its order.
    void FlushHeldKeys();
    // The scanner read as its own device (Set/ScannerDevice), or null when it types as a
    // keyboard. While it is open the keyboard is typing only: no key is held.
    ScannerDevice* Scanner() const;
    // Opens the scanner device `spec` names (a change closes the one before); empty: none.
    void OpenScanner(const QString& spec);
    // True while a scan of eight characters or more has paused and may still go on.
    bool ScanStalled() const;
    // What the key path asks of the shell (KeyPathHost.h).
    bool EmbeddedWindowShown() const override;
    bool RequestInFlight() const override;
    void ShowScanNotice(const QString& text) override;
    // Shown on the shell's own notice line (ScanNotice) for 2 seconds when a scan is swallowed.
    static const QString& ScanIgnoredText;
    // The line that says a scan was swallowed; it stands in the column, in place of the welcome
    // line, so it covers nothing of any panel or embedded window.
    ScanNotice* ScanIgnoredLine() const { return m_scanNotice; }
    // Shown on the payment panel's prompt line for 2 seconds when a scan resets an amount typed.
    static const QString& ScanResetAmountText;
    // Shown on the shell's notice line when a scanner device sent something that is no code.
    static const QString& ScanUnreadableText;

    // The customer's side: the voice, the price display and the customer's window, following
    // what ShowCustomer publishes.
    CustomerSide* Customer() const { return m_customer; }

    // Colours the keypad keys and the confirm key (silver in mode 1, white elsewhere).
    void ColourKeypad(const QColor& colour);

    // Title bar, keypad and mode buttons, named as their objectName.
    QFrame* Panel10 = nullptr; // title bar; drag it to move the window
    QLabel* Image8 = nullptr; // application icon
    QLabel* Label7 = nullptr; // title text
    QLabel* Label5 = nullptr; // minimise
    QLabel* Label6 = nullptr; // close
    QFrame* Panel1 = nullptr; // right-hand column
    QLabel* Panel2 = nullptr; // greeting
    QFrame* Panel3 = nullptr;
    QLabel* CnAALabel2 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel5 = nullptr;
    QFrame* Panel6 = nullptr; // keypad
    QPushButton* CnButton1 = nullptr; // mode 1 收银
    QPushButton* CnButton2 = nullptr; // mode 2 流水
    QPushButton* CnButton5 = nullptr; // mode 3 统计
    QPushButton* CnButton4 = nullptr; // mode 4 退款
    QPushButton* CnButton3 = nullptr; // mode 5 设置
    QLabel* StatusLine = nullptr; // under the lower mode buttons: "网络异常" while the gateway cannot be reached
    QToolButton* SpeedButton[14] = {}; // [1]..[9] digits, [10] "0", [11] ".", [12] back, [13] clear
    QToolButton* CnSpeedButton1 = nullptr; // confirm key
    ModePanel* PT1 = nullptr;
    ModePanel* PT2 = nullptr;
    ModePanel* PT3 = nullptr;
    ModePanel* PT4 = nullptr;
    ModePanel* PT5 = nullptr;
    QTimer* Timer1 = nullptr; // one shot after creation: the splash is due
    QTimer* Timer2 = nullptr; // seconds of the outstanding request

    // The pictures of the confirm key (held by the hidden keys cnok and cnok1 in the layout).
    QPixmap ConfirmPicture(bool active) const;

    // The status line's text while the last gateway request could not connect.
    static const QString NetworkDownText;

    // Shown when the window is asked to close while a request whose outcome must not be lost is
    // outstanding; the window stays.
    static const QString BusyCloseText;

    // The dynamic property holding a mode button's mode and a digit key's digit.
    static constexpr const char* TagProperty = "Tag";

signals:
    // What the customer should see now, as ShowCustomer publishes it.
    void CustomerChanged(const TCustomerState& state);
    // Timer1 fired: the start-up chain shows the splash window now.
    void SplashDue();
    // The close was confirmed: the program ends.
    void Closed();

public slots:
    void CnButton1Click();
    void CnButton2Click();
    void CnButton3Click();
    void CnButton4Click();
    void CnButton5Click();
    void Label5Click();
    void Label6Click();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildLayout();
    void Timer1Timer();
    void Timer2Timer();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers, quint32 nativeVirtualKey);
    bool FormCloseQuery();
    void OfferUpdate();
    void HighlightModeButton();
    void DeliverNotice(int ownerMode, ModePanel* owner, int kind, const QString& reply, TPostOutcome outcome);
    // Message boxes over this window stand over the current panel, clear of the amount or prompt
    // its state shows (MainFormBoxes.cpp).
    void PlaceBoxes();
    // The close refused while money may move: a box that does not wait and that goes by itself
    // once the payment or refund it was about has its outcome.
    void SayBusyClose();

    QPushButton* ModeButton(int mode) const;

    TShellWindows m_windows;
    std::unique_ptr<KeyPath> m_keys; // the key preview and the scanner's codes
    JournalRecovery* m_recovery = nullptr;
    QList<TRecoveredLine> m_recoveredLines; // waiting to be shown
    QTimer* m_recoveryBoxTimer = nullptr; // looks again while the cashier's own payment runs
    int m_secondsRequests = 0; // requests started with countSeconds whose notice has not come
    ScanNotice* m_scanNotice = nullptr;
    QPointer<QWidget> m_busyBox; // "交易进行中，请等待结果后再退出", while it is open
    QTimer* m_busyBoxTimer = nullptr; // looks whether the payment it was about is over
    CustomerSide* m_customer = nullptr;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
