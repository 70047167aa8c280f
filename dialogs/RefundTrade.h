#pragma once

#include "JournalWriter.h"
#include "RefundAmount.h"
#include "ShellState.h"
#include "TradeData.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TPrtForm;
class TRefundInfoForm;
struct TAuthResult;

// The refund dialog: embedded in the transaction detail window, it shows the amount, asks for a
// supervisor's account and password, has the account service authorise them on a worker (notice
// 4054; the confirm panel rests meanwhile), sends the refund to the gateway on a worker (notice 4044), counts the
// seconds while it waits and ends on a success or a failure panel. A successful refund prints the refund receipt when
// printing is on. Leaving it posts the return notice (4034) to the main window.
//
// Created once at start-up and reused for every refund. While the authorisation or the refund
// is out, Busy() is true and the detail window's close button does nothing, so the outcome is always
// shown.
class TRefundTradeForm : public QWidget
{
    Q_OBJECT
public:
    explicit TRefundTradeForm(QWidget* parent = nullptr);
    ~TRefundTradeForm() override;

    static constexpr int FormWidth = 390;
    static constexpr int FormHeight = 362;

    TTradeData TradeData; // the trade to refund, copied in by the opener
    QString ReplyText; // raw reply of the refund request
    int ElapsedSeconds = 0; // seconds since the refund request was sent
    int FocusTarget = 0; // field Timer3 focuses: 1 Edit1, 3 Edit3

    // Listens to the detail window's refund button and to its detaching; the start-up wiring
    // attaches the dialog to the program's detail window.
    void AttachTo(TRefundInfoForm* Detail);
    // The shell this dialog posts its return notice to, and the printer of the refund receipt;
    // both given by the start-up wiring.
    void SetShell(const TShellLink& Shell) { m_shell = Shell; }
    void SetPrinter(TPrtForm* Printer) { m_printer = Printer; }
    // The opener's steps: embed in Host at (50, 60) with a copy of Trade, then show (FormShow).
    void Open(QWidget* Host, const TTradeData& Trade);
    // Hides the window and detaches it from its host; does nothing while a refund is waiting.
    void Detach();
    // True while the refund is with the gateway.
    bool Busy() const { return m_waiting; }

    void FormShow();
    void CnButton2Click(); // confirm: checks, authorisation, refund
    void SendRefund();
    void StoreReply(const QString& Text) { ReplyText = Text; }
    void Receive_Trade_Message(); // the refund's notice, with the reply in ReplyText
    void ShowOutcome(bool Failed, const QString& Code = {}, const QString& Message = {});
    // The refund's reply never came or could not be read: the money may have moved, so the
    // dialog says so ("退款结果未知") instead of calling it a failure, and prints nothing.
    void ShowUnknown();
    void Timer2Timer();
    void Timer3Timer();
    void CnButton1Click(); // cancel
    void CnButton3Click(); // success confirmed
    void CnButton4Click(); // failure confirmed

    // Controls, named as their objectName.
    QFrame* Pt1 = nullptr; // confirm panel
    QLabel* CnAALabel1 = nullptr; // "确认金额"
    QLineEdit* Edit1 = nullptr; // refund amount in yuan
    QLabel* Edit1Words = nullptr; // the refund amount in capital words, as it is typed
    QLineEdit* Edit2 = nullptr; // supervisor account
    QLineEdit* Edit3 = nullptr; // supervisor password
    QPushButton* CnButton1 = nullptr; // "取消(ESC)"
    QPushButton* CnButton2 = nullptr; // "确认(ENTER)"
    QFrame* pt2 = nullptr; // waiting panel
    QLabel* CnAALabel4 = nullptr; // "交易中，请稍候"
    QLabel* CnAALabel3 = nullptr; // progress text with the seconds
    QFrame* Pt3 = nullptr; // success panel
    QLabel* CnAALabel2 = nullptr; // "提示"
    QLabel* CnAALabel5 = nullptr; // "退款成功"
    QLabel* RefundAmt = nullptr; // the amount refunded
    QPushButton* CnButton3 = nullptr; // "确认(ENTER)"
    QFrame* PT4 = nullptr; // failure panel
    QLabel* CnAALabel6 = nullptr; // "提示"
    QLabel* FailSign = nullptr; // red cross; amber question mark when the outcome is not known
    QLabel* CnAALabel7 = nullptr; // "退款失败", or "退款结果未知" when the outcome is not known
    QLabel* CnAALabel8 = nullptr; // "错误代码:"
    QLabel* CnAALabel9 = nullptr; // "错误信息:"
    QLabel* CnAALabel10 = nullptr; // error code
    QLabel* CnAALabel11 = nullptr; // error message
    QPushButton* CnButton4 = nullptr; // "确认(ENTER)"
    QTimer* Timer2 = nullptr; // one second: the wait
    QTimer* Timer3 = nullptr; // 200 ms, one shot: focus after a message box

signals:
    // The gateway took the refund of `fen`; its success panel shows now.
    void Refunded(qint64 fen);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void BuildLayout();
    void Authorised(qint64 RefundFen);
    void SetAuthorising(bool On);
    void AuthReplied(const TAuthResult& Auth);
    void Finish();
    void SetWaiting(bool Waiting);
    bool JournalSent();
    void JournalOutcome(const char* State);

    bool m_waiting = false;
    bool m_authorising = false; // the supervisor's authorisation is with the account service
    bool m_replyNotSent = false; // the refund's request never reached the gateway
    qint64 m_authFen = 0; // the refund amount the authorisation is for
    // The Enter or Esc whose press came to one of the fields; its release acts. A release whose
    // press closed a message box (or came before the dialog showed) acts on nothing.
    int m_pressedKey = 0;
    QPointer<TRefundInfoForm> m_detail;
    TShellLink m_shell;
    TPrtForm* m_printer = nullptr;
    qint64 m_tradeTotalFen = 0; // the refunded trade's total, before the confirm panel's amount
    qint64 m_leftFen = 0; // what may still be refunded of the trade, as far as the journal knows
    JournalWriter m_journal;
    QString m_journalOutNo; // the refund number the journal row was written under
};

// What the refund dialog shows for a refund whose outcome is not known.
namespace RefundOutcome {
inline const QString UnknownTitle = QStringLiteral("退款结果未知");
inline const QString UnknownMessage = QStringLiteral("请勿重复退款，请在流水中对帐");
// The gateway could not be reached at all: nothing was refunded and the cashier may try again.
inline const QString NotSentMessage = QStringLiteral("无法连接支付服务器，未退款，请重试");
} // namespace RefundOutcome
