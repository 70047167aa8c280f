#pragma once

#include "Look.h"
#include "ShellState.h"
#include "TradeData.h"

#include <QList>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QPixmap;

// The payment result window: embedded in the payment panel, it shows the success panel with the
// amount paid, the failure panel with the amount and the message, or, for a payment whose outcome
// is not known, its own panel (amber question mark, amount, order number, a warning not to take
// the money again), and hands the panel back to the main window (notice 4034) when the cashier
// leaves it with its button or Enter.
class TErrMsgForm : public QWidget
{
    Q_OBJECT
public:
    explicit TErrMsgForm(QWidget* parent = nullptr);
    ~TErrMsgForm() override;

    QString MessageText; // failure message
    QString TitleText; // failure panel's caption; empty: "交易失败"
    int Failed = 0; // non-zero: the failure panel
    bool Unknown = false; // with Failed: the outcome is not known, the unknown panel
    TTradeData TradeData; // copy of the trade; TotalFee is shown, and OutTradeNo when unknown

    // Fills the visible panel from the three members; runs each time the window is shown.
    void FormShow();
    // Both buttons: notify the main window, detach from the panel and hide.
    void CnButton1Click();

    // The shell this window posts its return notice to; given by the start-up wiring.
    void SetShell(const TShellLink& Shell) { m_shell = Shell; }

    // Success panel.
    QFrame* PT1 = nullptr;
    QLabel* cnTotalAmt = nullptr;
    QLabel* cnzzAmt = nullptr;
    QLabel* cnRealAmt = nullptr;
    QPushButton* CnButton2 = nullptr; // "继续收银(ENTER)"
    // Failure panel.
    QFrame* PT2 = nullptr;
    QLabel* FailCaption = nullptr; // "交易失败", or TitleText
    QLabel* FailAmt = nullptr; // the amount of the failed payment
    QLabel* CnAALabel3 = nullptr; // error code
    QPlainTextEdit* Memo1 = nullptr; // error message
    QPushButton* CnButton1 = nullptr; // "返回(ENTER)"
    // Unknown panel.
    QFrame* PT3 = nullptr;
    QLabel* UnknownCaption = nullptr; // "支付结果未知", or TitleText
    QLabel* UnknownAmt = nullptr; // the amount
    QLabel* UnknownOrderNo = nullptr; // the order number
    QLabel* UnknownHint = nullptr; // MessageText: "请勿重复收款，请在流水中对帐"
    QPushButton* CnButton3 = nullptr; // "返回(ENTER)"

    // The labels of the visible panel that show the amount (and, when not known, the order
    // number): what a message box over the window must leave readable.
    QList<QWidget*> AmountLabels() const;

    // The success panel's amount text for a total in fen: "12.34(元)".
    static QString AmountText(const QString& totalFee);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TShellLink m_shell;
};
