#pragma once

#include "TradeData.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class TSendGate;

// The shell's state, without widgets: what the main window and the windows embedded in it share.
// TMainForm inherits it, so these stay members of the main window by their names; a dialog sees
// it only through the TShellLink it is given at start-up.
struct TShellState
{
    int Mode = 1; // current mode 1..5, the Tag of its mode button
    int SubState = 0; // mode 1: amount confirmed; modes 2, 3: query running; mode 5: dialog open
    bool SkipExitPrompt = false; // close without the exit question and without the logout request
    bool LastCloseAnswer = false; // answer of the last close query
    bool SendLogoutOnExit = true; // send the logout request when the exit is confirmed
    TTradeData TradeData; // the window's trade snapshot
    int ElapsedSeconds = 0; // seconds of the outstanding request
    QString ReplyText; // raw reply of the last request handled
    bool ReplyNotSent = false; // the request of the last reply handled never reached the gateway
    int ListTab = 0; // state tab of the transaction list

    // The one way SubState changes, so a breakpoint or a log line here sees every change.
    void SetSubState(int value) { SubState = value; }
    void StoreReply(const QString& text) { ReplyText = text; }
};

struct TSignedRequest;

// The one way a window sends a logged request: writes it to the trade log and starts the worker
// whose notice (of Kind) goes to Target. When no worker may run (a TimeOut setting that is not a
// number), the reason is shown in a box over Owner and then an empty notice is posted to Target,
// so the wait ends the ordinary way, as a request that got no reply. False in that case. Once
// the program is quitting it sends, logs and shows nothing and posts no notice, and is false.
// Gate, when given, holds the request once connected until the caller opens it.
bool SendLoggedRequest(QWidget* Owner, QObject* Target, const TSignedRequest& Request, int Kind,
                       std::shared_ptr<TSendGate> Gate = {});

// The seconds counter of an outstanding request: "正在交易中...3秒".
QString ElapsedText(int seconds);

// How a dialog reaches the shell: the window it posts its notices to (and shows or closes), and
// the shell's state. Given to each dialog by the start-up wiring; a default link reaches nothing.
class TShellLink
{
public:
    TShellLink() = default;
    TShellLink(QWidget* window, TShellState* state)
        : m_window(window)
        , m_state(state)
    { }

    bool IsSet() const { return m_window && m_state; }
    QWidget* Window() const { return m_window; }
    TShellState* State() const { return m_window ? m_state : nullptr; }

    // Posts the return notice (4034): an embedded window was left.
    void PostReturnNotice() const;

private:
    QPointer<QWidget> m_window;
    TShellState* m_state = nullptr;
};
