#pragma once

#include "TradeThread.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QTimer;
class TLogonForm;

// The start-up picture: the title and the program version for 800 ms, then the logon window.
// The main window shows it once, about a second after start.
class TFlashForm : public QWidget
{
    Q_OBJECT

public:
    // Posted to itself by Timer1; handled later from the event queue, never inside the post.
    static constexpr QEvent::Type FlashShowMessage = MsgFlashShow;
    static constexpr int ShowMillis = 800;

    explicit TFlashForm(QWidget* parent = nullptr);
    ~TFlashForm() override;

    QFrame* Bevel1 = nullptr;
    QLabel* Label2 = nullptr; // the title "扫码支付"
    QLabel* Label6 = nullptr; // the version line
    QLabel* Label5 = nullptr; // the rights notice
    QLabel* Label4 = nullptr; // ten blanks
    QLabel* Label7 = nullptr; // empty
    QLabel* Image1 = nullptr; // a small picture
    QTimer* Timer1 = nullptr;

    void FormShow();
    void Timer1Timer();
    void Receive_FlashShow_Message();

    // The logon window shown when the picture goes; given by the start-up wiring.
    void SetLogon(TLogonForm* Logon) { m_logon = Logon; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<TLogonForm> m_logon;
};
