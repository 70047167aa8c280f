#pragma once

#include "ShellState.h"
#include "TradeData.h"

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The payment result window: embedded in the payment panel, it shows either the success panel
// with the amount paid or the failure panel with the message, and hands the panel back to the
// main window (notice 4034) when the cashier leaves it with its button or Enter.
class TErrMsgForm : public QWidget
{
    Q_OBJECT
public:
    explicit TErrMsgForm(QWidget* parent = nullptr);
    ~TErrMsgForm() override;

    QString MessageText; // failure message
    QString TitleText; // failure panel's caption; empty: "交易失败"
    int Failed = 0; // non-zero: the failure panel
    TTradeData TradeData; // copy of the trade; only TotalFee is shown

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
    QToolButton* CnSpeedButton1 = nullptr; // decorative
    QLabel* FailCaption = nullptr; // "交易失败", or TitleText
    QLabel* CnAALabel3 = nullptr; // error code
    QPlainTextEdit* Memo1 = nullptr; // error message
    QPushButton* CnButton1 = nullptr; // "返回(ENTER)"

    // The success panel's amount text for a total in fen: "12.34(元)".
    static QString AmountText(const QString& totalFee);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TShellLink m_shell;
};
