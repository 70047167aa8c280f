#pragma once

#include "HttpPost.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <memory>

struct TSignedRequest;

// The terminal's own window messages: posted events (never sent) whose types are these numbers.
constexpr QEvent::Type MsgTradeReply = QEvent::Type(4024); // main window: order or query reply
constexpr QEvent::Type MsgTradeFinished = QEvent::Type(4034); // main window: a trade window closed
constexpr QEvent::Type MsgRefundReply = QEvent::Type(4044); // refund dialog: refund reply
constexpr QEvent::Type MsgAuthReply = QEvent::Type(4054); // refund dialog: supervisor authorisation reply
constexpr QEvent::Type MsgTradeQueryFinished = QEvent::Type(4064); // main window: queryTrades reply
constexpr QEvent::Type MsgTradeStatFinished = QEvent::Type(4074); // main window: tradeStatistics reply
constexpr QEvent::Type MsgReconcileReply = QEvent::Type(4084); // detail window: reconciliation query reply
constexpr QEvent::Type MsgFlashShow = QEvent::Type(3024); // splash window: show the logon window

// Request kinds of a worker; each maps to one notice number.
enum TTradeKind {
    KindTrade = 0, // order or query -> 4024
    KindList = 1, // queryTrades -> 4064
    KindStat = 2, // tradeStatistics -> 4074
    KindRefund = 3, // refund -> 4044
    KindAuth = 4, // the account service's refund authorisation (10 s, no body) -> 4054
    KindReconcile = 5, // the detail window's reconciliation query (15 s) -> 4084
};

// The text a refused start gives once the program is quitting (Quitting()).
extern const QString QuittingText;

// The notice number a kind is answered with (QEvent::None for an unknown kind).
QEvent::Type NoticeTypeOf(int Kind);

// The notice a worker posts: it carries its own reply and kind, so the receiving window stores
// Reply in its reply member before acting and overlapping requests never read each other's reply.
class TTradeNotice : public QEvent
{
public:
    TTradeNotice(QEvent::Type Type, const QByteArray& Reply, int Kind, TPostFailure Failure = TPostFailure::None)
        : QEvent(Type)
        , Reply(Reply)
        , Kind(Kind)
        , Failure(Reply.isEmpty() && Failure == TPostFailure::None ? TPostFailure::Other : Failure)
    { }
    const QByteArray Reply; // raw reply body, empty on any transport failure
    const int Kind;
    const TPostFailure Failure; // why Reply is empty; None when it is not
};

// Posts a bare notice (4034, 3024) to Target; the event loop delivers it later.
void PostNotice(QObject* Target, QEvent::Type Type);

// The reply a notice carries. A bare event of a notice number carries none and reads as empty.
QByteArray NoticeReply(const QEvent* e);
// Why the reply of a notice is empty (None when it is not); a bare event reads as Other.
TPostFailure NoticeFailure(const QEvent* e);
// How the request of a notice ended (OutcomeOf its failure); Unknown for a bare event.
TPostOutcome NoticeOutcome(const QEvent* e);

// Whether the payment gateway could be reached: the last gateway request that ended (order,
// query, refund, list, statistics, reconciliation) could not connect. Lives on the UI thread;
// workers report to it by queued call, so Changed is emitted there.
class TGatewayStatus : public QObject
{
    Q_OBJECT
public:
    static TGatewayStatus* Instance(); // created on first use; first use on the UI thread
    // True from a request that could not connect until the next one that got an answer.
    bool Unreachable() const { return m_unreachable; }
    // A gateway request ended so. Unknown (connected, no answer) changes nothing. UI thread only.
    void Report(TPostOutcome Outcome);

signals:
    void Changed(bool unreachable);

private:
    using QObject::QObject;
    bool m_unreachable = false;
};

// Writes a request's address and body to the trade log ("发送地址:", "发送数据:").
void LogRequest(const TSignedRequest& Request);

struct TTradeGuard;
struct TTradeJob;

// The request workers: each PostJson runs off the UI thread and ends in one TTradeNotice to its
// target window. A worker thread stays up after its request and takes the next one, so a request
// does not wait for a thread to start; a few idle ones are kept, and all end at ShutdownAll.
class TTradeProcess : public QThread
{
    Q_OBJECT
public:
    // Starts a worker for a signed request. The time-out is the TimeOut setting converted to an
    // integer (for KindAuth the account service's own 10 s); when it is not one, no request starts
    // and the text to show is returned ("'<text>' is not a valid integer value"). An unknown Kind
    // or a null Target is refused the same way, and so is every request once the program is
    // quitting (QuittingText). Returns empty text once the request is with a worker. UI thread only.
    // Gate, when given, holds the request once connected until the caller opens it (TSendGate).
    static QString Start(QObject* Target, const QString& Url, const QByteArray& Body, int Kind,
                         std::shared_ptr<TSendGate> Gate = {});

    // Converts the TimeOut setting's text the way Start does; false when it is not an integer.
    static bool TimeOutSeconds(const QString& Text, int& Seconds);

    // Cancels every running request, ends every worker thread, waits for them and frees them; no
    // notice is posted after it begins. Runs by itself when the application object is destroyed;
    // the application or a test may call it earlier, and Start works again after it. UI thread only.
    static void ShutdownAll();

    // Number of requests not yet finished (for tests and the exit path).
    static int Outstanding();

    ~TTradeProcess() override;

protected:
    void run() override;

private:
    TTradeProcess() = default;
    // Runs one request and posts its notice; true when the worker is kept for the next request.
    bool Serve(const TTradeJob& job);
    std::unique_ptr<TTradeJob> m_job; // the request handed to this worker; guarded by the registry's mutex
    bool m_quit = false; // guarded by the registry's mutex
    std::condition_variable m_wake; // a job or the end has come for this worker; with the registry's mutex
};
