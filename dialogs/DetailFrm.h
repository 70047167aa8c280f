#pragma once

#include "DetailRefunds.h"
#include "JournalWriter.h"
#include "ShellState.h"
#include "TradeData.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class TPrtForm;

// Which action buttons the detail window offers for a trade state.
struct TDetailButtons
{
    bool Reprint = false; // CnButton1 "补打小票"
    bool Refund = false; // CnButton2 "申请退款"
    bool Reconcile = false; // CnButton7 "对帐(ENTER)"
};
// "1" and "4": reprint and refund; "0": reconcile; any other state: none.
TDetailButtons DetailButtonsFor(const QString& State);

// The message the reconcile shows for the gateway's reply to its query about the order OutTradeNo
// of TotalFen (empty reply: "接收超时"). A trade of another number or amount is said to be
// another's, whatever its state.
QString ReconcileMessage(const QByteArray& Reply, const QString& OutTradeNo, qint64 TotalFen);

// The instalment fee as the terminal shows money: yuan with two decimals ("27" -> "27.00"); a
// value that is not a number is shown as it came.
QString InstalmentFeeText(const QString& ServiceCharges);

// The transaction detail window: shows one trade the gateway has just reported, embedded at
// (7, 11) in the list panel or the refund panel. It offers a receipt reprint and the refund
// dialog for paid trades, and a reconciliation (on a worker) for trades awaiting payment. Its
// close button hands the panel back to the main window (notice 4034).
//
// Created once at start-up and reused for every trade. The refund dialog, written apart, hooks
// in through RefundRequested, Detaching and RefundWaiting.
class TRefundInfoForm : public QWidget
{
    Q_OBJECT
public:
    explicit TRefundInfoForm(QWidget* parent = nullptr);
    ~TRefundInfoForm() override;

    TTradeData TradeData; // the trade shown; written by the opener before the window is shown

    // Set by the refund dialog while its refund is with the gateway: the close button then does
    // nothing, so the refund's outcome is always seen.
    bool RefundWaiting = false;

    // The opener's call: embeds the window in Panel at (7, 11) with a copy of Trade and shows it
    // (which runs FormShow).
    void ShowTrade(QWidget* Panel, const TTradeData& Trade);
    // Detaches the window (and, through Detaching, the refund dialog) from its panel and hides
    // it. Used by the main window's return notice and mode entry; does nothing when hidden and
    // detached already.
    void Detach();
    // The shell this window posts its return notice to, and the receipt printer of the reprint;
    // both given by the start-up wiring.
    void SetShell(const TShellLink& Shell) { m_shell = Shell; }
    // The printer of the reprint; CnButton1 rests while the reprint it queued is waiting.
    void SetPrinter(TPrtForm* Printer);

    // True while shown inside Panel.
    bool ShownIn(const QWidget* Panel) const;
    // What a message box over the window must leave clear: the trade's amounts and its state
    // (which a reconciliation's answer is about).
    QList<QWidget*> KeepClear() const;

    // Fills the labels and chooses the buttons from TradeData; runs at every showing.
    void FormShow();
    void CnButton1Click(); // reprint the sale receipt (when printing is on)
    void CnButton2Click(); // refund application: emits RefundRequested, then greys the window
    void CnButton7Click(); // reconcile: query on a worker; the answer in a message box
    // True while the reconciliation query is with the gateway (CnButton7 rests meanwhile).
    bool Reconciling() const { return m_reconciling; }
    static const QString ReconcileCaption; // "对帐(ENTER)"
    static const QString ReconcilingCaption; // the busy caption while the query runs
    void RzShapeButton1Click(); // close: return notice, detach, hide; also Esc, when no refund was opened

    // Refunds of this trade the order journal holds without a known outcome (the answer was lost):
    // the remarks say so (TDetailRefunds::UnknownText), and 申请退款 first asks for them to be
    // settled (RefundCheckRequested), opening the refund dialog only once they are known. The
    // start-up wiring connects the settling; unconnected, a new refund is simply refused.
    bool CheckingRefund() const { return m_checkingRefund; }
    static const QString CheckingRefundCaption; // CnButton2's caption meanwhile
    // The settling's end: the trade as the gateway now has it, and whether the refund dialog may
    // open (every earlier refund of it is known now).
    void RefundCheckDone(const TTradeData& trade, bool openRefund);
    // Prints again, marked "[重打印]", the refund receipts of this trade that this till's journal
    // keeps (when printing is on).
    void RefundReprintClick();

    QToolButton* RzShapeButton1 = nullptr; // close picture, top right
    QLabel* Label4 = nullptr;
    QLabel* orderNo = nullptr; // OutTradeNo
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr; // TradeNo
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr; // MerchantId
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr; // CompanyName
    QLabel* Label8 = nullptr;
    QLabel* Label13 = nullptr; // amount in yuan
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr; // amount paid in yuan
    QLabel* Label18 = nullptr;
    QLabel* Label19 = nullptr; // state name
    QLabel* Label20 = nullptr;
    QLabel* Label21 = nullptr; // BeginTime
    QLabel* Label22 = nullptr;
    QLabel* Label23 = nullptr; // EndTime
    QLabel* Label25 = nullptr;
    QLabel* Label26 = nullptr; // channel name
    QLabel* Label27 = nullptr; // instalment count caption
    QLabel* Label32 = nullptr; // CheckLaterNm
    QLabel* Label34 = nullptr; // instalment fee caption
    QLabel* Label35 = nullptr; // ServiceCharges
    QLabel* Label33 = nullptr; // separator under the instalment row
    QLabel* Label30 = nullptr; // remarks caption
    QLabel* RefundNote = nullptr; // remarks: 已退金额 and 可退金额 where the order journal knows them
    QPushButton* CnButton1 = nullptr; // "补打小票"
    QPushButton* CnButton2 = nullptr; // "申请退款", the default button
    QPushButton* CnButton7 = nullptr; // "对帐(ENTER)"
    QPushButton* RefundReprint = nullptr; // "补打退款小票": the refund receipts the journal keeps

signals:
    // CnButton2 was clicked: the refund dialog makes this window its parent, copies TradeData,
    // places itself at (50, 60) and shows itself. The window turns grey after the emit.
    void RefundRequested();
    // The window is about to be detached and hidden: an embedded refund dialog detaches too.
    void Detaching();
    // 申请退款 with refunds of this trade not known: they are to be settled; RefundCheckDone follows.
    void RefundCheckRequested();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SetBackground(const QColor& colour);
    // Focuses the button Enter is for: 对帐 for a pending trade, else 申请退款, else the window.
    void FocusAction();
    void ReconcileReply(const QByteArray& reply);
    void ShowFoundPaid(const QByteArray& reply);
    // The refunds of this trade the journal knows of: the note of those not known, the
    // refund-receipt button.
    void ShowJournalRefunds();
    // The printer of a reprint: null when printing is off, or, said in a box, when there is none.
    TPrtForm* ReprintPrinter();

    TShellLink m_shell;
    TPrtForm* m_printer = nullptr;
    quint64 m_reprintJob = 0; // the reprint queued from this window, 0 when none is waiting
    JournalWriter m_journal; // read for the refunds this till made of a partly refunded trade
    bool m_refundOpened = false; // the refund dialog was opened over this showing
    bool m_reconciling = false; // a reconciliation query is with the gateway
    TDetailRefunds* m_refunds = nullptr;
    bool m_checkingRefund = false; // refunds not known are being settled before a new refund
    QString m_reconcileOutNo; // the order it asks about
    qint64 m_reconcileFen = 0; // and that order's amount
};
