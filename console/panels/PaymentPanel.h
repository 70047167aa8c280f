#pragma once

#include "AmountEntry.h"
#include "JournalWriter.h"
#include "ModePanel.h"
#include "PaymentTexts.h"
#include "ScanTarget.h"

#include <QElapsedTimer>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;
class QToolButton;
struct TTradeData;

// Mode 1 (收银), panel PT1: amount entry, channel choice, instalment plan, scan, the order and
// its outcome in the embedded result window.
class PaymentPanel : public ModePanel, public ScanTarget
{
    Q_OBJECT
public:
    PaymentPanel(PanelHost* host, QWidget* parent);

    // Controls, named as their objectName.
    QLabel* CnAALabel1 = nullptr; // heading "交易金额"
    QLineEdit* Edit1 = nullptr; // the amount in yuan, always two decimals
    QLabel* CnEdit1 = nullptr; // currency sign over Edit1
    QLineEdit* Edit2 = nullptr; // the amount in capital words
    QLabel* CnEdit2 = nullptr; // "大写" over Edit2
    QLabel* CnAALabel3 = nullptr; // prompt for the next step
    QLabel* CnAALabel4 = nullptr; // seconds of the running trade
    QFrame* PS = nullptr; // channel choice, instalment merchants only
    QLabel* Image9 = nullptr; // channel 1: 花呗分期
    QLabel* Image11 = nullptr; // channel 2: 支付宝&微信 (with Image10)
    QLabel* Image10 = nullptr;
    QLineEdit* Edit4 = nullptr; // scan field: the scanner types the code and Enter
    QRadioButton* RB[5] = {}; // RB0..RB4: one instalment period each
    QCheckBox* mcb = nullptr; // "是否贴息": the merchant bears the fee
    QLabel* RBT = nullptr; // summary of the confirmed plan
    QToolButton* cnok = nullptr; // hidden: holds the inactive confirm picture
    QToolButton* cnok1 = nullptr; // hidden: holds the active confirm picture
    QTimer* Timer3 = nullptr; // re-focus of the amount field, 200 ms after a message

    // Payment state, written by this panel alone.
    int PayStep = 0; // payment step 0..3
    int PlanIndex = -1; // chosen instalment period, -1 = none
    bool MerchantSubsidy = false; // the merchant bears the instalment fee
    qint64 LastKeyTick = 0; // monotonic milliseconds of the last amount key (accepted, or reset by the scan guard)
    bool HaveKeyTick = false; // false until the first amount key: the first key is always taken

    // Amount entry.
    QString AmountToWords(double amount);
    void ShowAmount(const QString& text);
    void ButtonClickProcess(const QString& caption);
    // The keypad's "." key.
    void SpeedButton11Click();
    void SpeedButton12Click();
    void Timer3Timer();

    // Payment flow.
    void CnSpeedButton1Click();
    void Image9Click();
    void Image11Click();
    void SpeedButton13Click();
    void SendOrder();
    void ShowTradeResult(bool failed, const QString& message, const QString& title = QString(), bool unknown = false);
    // The outcome is not known: the result window's own look for it, never a failure's.
    void ShowUnknownResult();
    void ResetAmount();

    // Settling an order whose outcome is not known yet (no reply, or the customer has not
    // confirmed): the order is queried by its out_trade_no at once and then every
    // PayQueryInterval seconds until its state is final or PayQueryTimeout seconds have passed
    // since it was sent. No result is shown before.
    void StartSettling();
    void SendPayQuery();
    bool Settling() const { return m_settling; }

    // After a login, while the recovery still settles orders young enough that their customer may
    // still be at the counter: RecentLine says so in amount entry, and a confirm waits (the amount
    // stays editable) until they are settled, which comes with their lines in a box, or until
    // PayQueryTimeout seconds have passed; then it goes on by itself. Esc or a cleared amount
    // drops the waiting confirm, and so does DropWaitingConfirm (the box said the last order may
    // have taken the money: the cashier confirms again if this is another sale).
    void SetRecentOrdersSettling(bool on);
    void DropWaitingConfirm();
    bool ConfirmWaiting() const { return m_confirmWaiting; }
    QLabel* RecentLine = nullptr; // RecentSettlingText while the recovery settles the last orders
    static const QString RecentSettlingText; // "上次交易确认中…"

    // Instalment plan.
    void ListInstalmentPlans();
    void ShowInstalmentPlan(int index, bool summary);
    void ResetInstalmentPanel();

    // ModePanel
    void Enter() override;
    void Leave() override;
    void KeypadDigit(const QString& caption) override { ButtonClickProcess(caption); }
    void KeypadPoint() override { SpeedButton11Click(); }
    void KeypadBack() override { SpeedButton12Click(); }
    void KeypadClear() override { SpeedButton13Click(); }
    void KeypadConfirm() override { CnSpeedButton1Click(); }
    void MainDigitKey(int digit) override;
    // An amount key (a digit or "." of the keyboard or the number pad) while an outcome is shown
    // leaves it, as Enter does, and starts the next amount with that key; while an order is with
    // the gateway it is refused with TypedWhileBusyText. Either way nothing typed vanishes unseen.
    bool PreviewKey(QKeyEvent* key) override;
    void TradeReply(int kind, const QString& reply) override;
    void ShowElapsed(const QString& text) override;
    void ReturnNotice() override;
    bool Busy() const override { return m_orderOutstanding || m_settling; }
    QLabel* PromptLine() const override { return CnAALabel3; }
    QList<QWidget*> KeepClear() const override;
    QList<QRect> KeepClearAlways() const override;

    // Where a whole scan can land in this mode, and what it does there.
    // An outcome is on screen, from its showing until the return to amount entry.
    bool ResultShown() const;
    bool ChannelPanelShown() const;
    bool ScannerArmed() const;
    // A scan during amount entry: the amount goes back to "0.00" and nothing is confirmed.
    void ScanIntoAmount();
    // A scan while the channel panel is shown (chooses 支付宝&微信 first), while a period is chosen
    // and not yet confirmed (confirms it first) or while the scan field is armed: the code, whole,
    // is the payment code of the order, which is sent.
    void ScanPaymentCode(const QString& code);
    // 花呗分期 was chosen and no period yet: a confirm or a code is refused ("请选择分期期数").
    bool AwaitingPeriod() const;
    // 花呗分期 was chosen and a period is checked, not yet confirmed.
    bool PeriodChosen() const;
    void RefuseWithoutPeriod();

    // The panel as the key path's place for scans (PaymentScans.cpp): from the calls above.
    ScanTake TakesScan() const override;
    QLineEdit* ScanField() const override { return Edit4; }
    void TakeCode(const QString& code) override { ScanPaymentCode(code); }
    void ResetByScan() override;
    void RefuseScan() override { RefuseWithoutPeriod(); }
    bool TakesKeysAtOnce(const QLineEdit* field) const override;
    bool RestoreFieldText(QLineEdit* field, const QString& text) override;
    // Shown on the prompt line for 2 seconds when a scan resets an amount typed.
    static const QString ScanResetAmountText;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    static const QString ZeroAmount; // what the amount field shows when nothing is typed

    void BuildLayout();
    void BuildRecentLine();
    // True when a confirm now has to wait for the last orders (and waits from now on).
    bool WaitForRecentOrders();
    void Edit1KeyPress(QKeyEvent* e);
    static QChar AmountKeyOf(const QKeyEvent* e);
    // One amount key ('0'..'9', '.', '\b') by the rules of AmountKey; a key not taken changes nothing.
    void TypeAmountKey(QChar key, int maxChars);
    void ShowEntry(const TAmountEntry& entry);
    // The keypad's amount keys: they leave a shown outcome first, and are refused while busy.
    bool KeypadMayType();
    // Confirming an amount of Set/ConfirmAmount or more asks first; false when the cashier said 否.
    bool LargeAmountConfirmed();
    // The result window is left for amount entry at "0.00", the scan field and the amount open again.
    void ReturnToAmountEntry();
    void Edit4Scan();
    void ArmScanner();
    void ShowChannelPanel();
    void SetPrompt(const QString& text);
    void CaretToEnd();
    void FocusEdit1();
    void ApplyReply(const QString& reply);
    void ApplyQueryReply(const QString& reply);
    void ShowOrderState(const QString& state);
    void ConfirmFailure(const QString& message);
    void ShowPaid();
    // A failed or closed trade: the result shows message, or the state's name when it is empty.
    void ShowFinalState(const QString& state, const QString& message = QString());
    void ShowRefundedSince(const QString& state);
    void ScheduleSecond();
    void CountSecond();
    void EndSettling();
    void DetachResult();
    void RB0Click(int tag);
    // Digit n while the periods are listed: the period of row n is chosen (a row not shown: nothing).
    void ChoosePeriod(int index);
    void FocusPeriods();
    bool StepPeriod(int from, int step);
    void RB0DblClick(int tag);
    void mcbClick(bool checked);
    bool JournalSent(TSendGate* release);
    void NoteInstalmentPlan(TTradeData& d) const;
    void JournalOutcome(const char* state);

    bool m_keyTickStamped = false; // LastKeyTick came from the key event's own timestamp
    bool m_deletePressed = false; // a Delete press came to the amount field; its release clears it
    TAmountEntry m_entry; // what Edit1 shows; edits by other means are undone
    bool m_outcomeShown = false; // a result window is up, or was left and its return notice is on its way
    bool m_periodsListed = false; // 花呗分期 was chosen and its periods are listed, none confirmed yet
    bool m_orderOutstanding = false;
    bool m_orderRefused = false; // the journal refused the outstanding order's number: it is not sent
    bool m_settling = false; // the order's outcome is being settled by queries
    bool m_queryOutstanding = false; // a settling query is with the gateway
    QElapsedTimer m_orderClock; // since the order was sent
    qint64 m_lastQueryAt = 0; // m_orderClock time at which the last settling query was sent
    // The order's reply said it failed without proving it: its message, shown once a query finds
    // the trade failed, closed or absent. Empty once a query answered otherwise.
    QString m_unprovedFailure;
    QTimer* m_queryTimer = nullptr; // single shot: the next settling query is due
    QTimer* m_secondsTimer = nullptr; // single shot: the next whole second of the order while settling
    bool m_recentSettling = false; // the recovery still settles the last orders
    bool m_confirmWaiting = false; // a confirm waits for them
    QTimer* m_recentTimer = nullptr; // single shot: the longest a confirm waits
    JournalWriter m_journal;
    QString m_journalOutNo; // the order number the journal row was written under
};
