#pragma once

#include "TradeData.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QEvent;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class ModePanel;
class PaymentPanel;
class TErrMsgForm;

// The cashier console: a borderless, always-on-top window with its own title bar, a right-hand
// column (greeting, five mode buttons, keypad) and five left-hand panels PT1..PT5, one per mode.
// This class is the shell only: title bar, mode switch, key map, worker notices and the exit
// question. What each mode does lives in its panel (PaymentPanel for mode 1, and so on).
//
// Created once at start-up and hidden until the logon succeeds; the logon window then calls
// show(), which runs FormShow.
class TMainForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Window state shared with the panels and the dialogs.
    int Mode = 1; // current mode 1..5, the Tag of its mode button
    int SubState = 0; // mode 1: amount confirmed; modes 2, 3: query running; mode 5: dialog open
    int PayStep = 0; // payment step 0..3 (mode 1)
    bool SkipExitPrompt = false; // close without the exit question and without the logout request
    bool LastCloseAnswer = false; // answer of the last close query
    bool SendLogoutOnExit = true; // send the logout request when the exit is confirmed
    qint64 LastKeyTick = 0; // monotonic milliseconds of the last accepted amount key
    bool HaveKeyTick = false; // false until the first amount key: the first key is always taken
    int PlanIndex = -1; // chosen instalment period, -1 = none
    bool MerchantSubsidy = false; // the merchant bears the instalment fee
    TTradeData TradeData; // the window's trade snapshot
    int ElapsedSeconds = 0; // seconds of the outstanding request
    QString ReplyText; // raw reply of the last request handled
    int ListTab = 0; // state tab of the transaction list

    void SetSubState(int value) { SubState = value; }
    void StoreReply(const QString& text) { ReplyText = text; }

    // Greets the cashier, resets amount entry and offers a pending update; runs on every show.
    void FormShow();
    // The common mode switch of the five mode buttons (and F1..F5); only a mode button counts.
    void CmdProcess(QObject* Sender);
    // Gives the confirm key the active (blue) or inactive (silver) picture.
    void SetConfirmGlyph(bool active);

    // The panel of a mode (1..5), the one of the current mode, and the payment panel.
    ModePanel* Panel(int mode) const;
    ModePanel* CurrentPanel() const { return Panel(Mode); }
    PaymentPanel* Payment() const;
    // True while a panel has a request outstanding whose outcome must not be lost.
    bool RequestOutstanding() const;

    // Starts one gateway request on a worker for the panel `owner`. Its notice (4024, 4064 or
    // 4074 after `kind` 0, 1, 2) is delivered to that panel's TradeReply, with the reply in
    // ReplyText, while its mode is still current; otherwise it is dropped. Counts seconds
    // (Timer2) until the reply arrives.
    void StartRequest(ModePanel* owner, int kind, const QString& url, const QByteArray& body);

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
    QToolButton* SpeedButton[14] = {}; // [1]..[9] digits, [10] "0", [11] ".", [12] back, [13] clear
    QToolButton* CnSpeedButton1 = nullptr; // confirm key
    ModePanel* PT1 = nullptr;
    ModePanel* PT2 = nullptr;
    ModePanel* PT3 = nullptr;
    ModePanel* PT4 = nullptr;
    ModePanel* PT5 = nullptr;
    QTimer* Timer1 = nullptr; // one shot after creation: the splash is due
    QTimer* Timer2 = nullptr; // seconds of the outstanding request
    QTimer* Timer3 = nullptr; // re-focus of the amount field

    // The pictures of the confirm key (held by the hidden keys cnok and cnok1 in the layout).
    QPixmap ConfirmPicture(bool active) const;

signals:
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
    void DeliverNotice(int ownerMode, ModePanel* owner, int kind, const QString& reply);

    QPushButton* ModeButton(int mode) const;

    QEvent* m_keyInFlight = nullptr; // the key press being delivered, seen once by the key preview
    QPointer<QWidget> m_keyReceiver;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// The one main window of the process (set by its constructor), or null before it exists.
TMainForm* MainForm();
