#include "TradeThread.h"

#include "AuthApi.h"
#include "DesUnit.h"
#include "GatewayApi.h"
#include "HttpPost.h"
#include "Signing.h"
#include "TerminationSignals.h"
#include "TradeLog.h"
#include "UserInfo.h"

#include <QCoreApplication>
#include <QSet>

#include <atomic>
#include <mutex>

// How workers end cleanly when the program quits with requests outstanding:
//  - every worker thread is listed in a process-wide registry from its start until its object is
//    freed; the idle ones also in a list of their own, from which Start takes one;
//  - each request has a guard naming its window; the window's destroyed() signal clears it, and
//    the worker posts only while holding the registry mutex and only when the guard still names
//    the window and no shutdown has begun, so no notice ever reaches a window that is gone (a
//    notice posted just before the window dies is discarded with the window's pending events);
//  - ShutdownAll (run by a post routine while the application object is destroyed) stops the
//    posting, raises a flag that makes each running transfer abort within about a second, tells
//    every worker to end, waits for each and frees it, so no thread outlives the application.

struct TTradeGuard
{
    QObject* target = nullptr; // guarded by g_mutex
};

struct TTradeJob
{
    QString url;
    QByteArray body;
    int timeOut = 30;
    int kind = KindTrade;
    QString caFile;
    std::shared_ptr<TSendGate> gate;
    std::shared_ptr<TTradeGuard> guard;
    QMetaObject::Connection targetGone; // the guard's link to the window's destroyed()
};

namespace {

// Idle workers kept for the next requests; one more that finishes its request ends instead.
constexpr int MaxIdleWorkers = 3;

// A standard mutex and condition variable rather than Qt's: ThreadSanitizer sees a wait release
// and retake them, which it cannot see inside Qt's library.
std::mutex g_mutex;
QSet<TTradeProcess*> g_workers; // guarded by g_mutex
QList<TTradeProcess*> g_idle; // guarded by g_mutex: workers waiting for a request
int g_running = 0; // guarded by g_mutex: requests handed to a worker and not yet finished
bool g_closed = false; // guarded by g_mutex: no notices while shutting down
std::atomic<bool> g_abort {false};
bool g_postRoutineAdded = false; // UI thread only

void ShutdownAtExit()
{
    TTradeProcess::ShutdownAll();
}

// The terminal's integer conversion: blanks around, optional sign, decimal digits or "$"/"0x"
// followed by hex digits, within 32 bits.
bool ToInt(const QString& Text, int& Out)
{
    if (!IsInteger(Text))
        return false;
    QString t = Text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    const qint64 signedValue = negative ? -v : v;
    if (signedValue < INT_MIN || signedValue > INT_MAX)
        return false;
    Out = int(signedValue);
    return true;
}

} // namespace

const QString QuittingText = QStringLiteral("程序正在退出");

QEvent::Type NoticeTypeOf(int Kind)
{
    switch (Kind) {
    case KindTrade:
        return MsgTradeReply;
    case KindList:
        return MsgTradeQueryFinished;
    case KindStat:
        return MsgTradeStatFinished;
    case KindRefund:
        return MsgRefundReply;
    case KindAuth:
        return MsgAuthReply;
    case KindReconcile:
        return MsgReconcileReply;
    default:
        return QEvent::None;
    }
}

void PostNotice(QObject* Target, QEvent::Type Type)
{
    if (Target)
        QCoreApplication::postEvent(Target, new QEvent(Type));
}

QByteArray NoticeReply(const QEvent* e)
{
    const auto* notice = dynamic_cast<const TTradeNotice*>(e);
    return notice ? notice->Reply : QByteArray();
}

TPostFailure NoticeFailure(const QEvent* e)
{
    const auto* notice = dynamic_cast<const TTradeNotice*>(e);
    return notice ? notice->Failure : TPostFailure::Other;
}

TPostOutcome NoticeOutcome(const QEvent* e)
{
    const auto* notice = dynamic_cast<const TTradeNotice*>(e);
    return notice ? OutcomeOf(notice->Failure) : TPostOutcome::Unknown;
}

TGatewayStatus* TGatewayStatus::Instance()
{
    // Parented to nothing and never freed: it must outlive every worker that may report to it.
    static TGatewayStatus* status = new TGatewayStatus;
    return status;
}

void TGatewayStatus::Report(TPostOutcome Outcome)
{
    bool unreachable = m_unreachable;
    if (Outcome == TPostOutcome::NotSent)
        unreachable = true;
    else if (Outcome == TPostOutcome::Answered)
        unreachable = false;
    if (unreachable == m_unreachable)
        return;
    m_unreachable = unreachable;
    emit Changed(unreachable);
}

void LogRequest(const TSignedRequest& Request)
{
    WriteTradeLog(QStringLiteral("发送地址:") + Request.Url);
    WriteTradeLog(QStringLiteral("发送数据:") + QString::fromUtf8(Request.Body));
}

bool TTradeProcess::TimeOutSeconds(const QString& Text, int& Seconds)
{
    return ToInt(Text, Seconds);
}

QString TTradeProcess::Start(QObject* Target, const QString& Url, const QByteArray& Body, int Kind,
                             std::shared_ptr<TSendGate> Gate)
{
    if (!Target)
        return QStringLiteral("No window to receive the reply");
    if (NoticeTypeOf(Kind) == QEvent::None)
        return QStringLiteral("Unknown request kind %1").arg(Kind);
    if (Quitting())
        return QuittingText;
    const TUserInfoAndParam& settings = GetUserInfoAndParam();
    int seconds = AuthTimeoutSeconds;
    if (Kind == KindReconcile)
        seconds = ReconcileTimeoutSeconds;
    else if (Kind != KindAuth && !TimeOutSeconds(settings.TimeOut, seconds))
        return QStringLiteral("'%1' is not a valid integer value").arg(settings.TimeOut);

    InitHttpTransport(); // before the first thread, on the UI thread
    TGatewayStatus::Instance(); // made here, on the UI thread, before a worker reports to it
    if (!g_postRoutineAdded && QCoreApplication::instance()) {
        qAddPostRoutine(&ShutdownAtExit);
        g_postRoutineAdded = true;
    }

    auto job = std::make_unique<TTradeJob>();
    job->url = Url;
    job->body = Body;
    job->timeOut = seconds;
    job->kind = Kind;
    job->caFile = settings.CaFile;
    job->gate = std::move(Gate);
    job->guard = std::make_shared<TTradeGuard>();
    job->guard->target = Target;
    job->targetGone = connect(Target, &QObject::destroyed, [guard = job->guard] {
        std::lock_guard<std::mutex> lock(g_mutex);
        guard->target = nullptr;
    });

    TTradeProcess* w;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_running;
        if (!g_idle.isEmpty()) {
            w = g_idle.takeLast();
            w->m_job = std::move(job);
            w->m_wake.notify_one();
            return {};
        }
        w = new TTradeProcess;
        w->m_job = std::move(job);
        g_workers.insert(w);
    }
    connect(w, &QThread::finished, w, &QObject::deleteLater);
    w->start();
    return {};
}

void TTradeProcess::run()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        while (!m_job && !m_quit)
            m_wake.wait(lock);
        if (!m_job)
            return; // ShutdownAll
        const std::unique_ptr<TTradeJob> job = std::move(m_job);
        lock.unlock();
        const bool kept = Serve(*job);
        disconnect(job->targetGone);
        if (!kept)
            return;
        lock.lock();
    }
}

bool TTradeProcess::Serve(const TTradeJob& job)
{
    TPostFailure failure = TPostFailure::None;
    // The connection is freed once the notice is on its way and the lock is let go (the teardown
    // ends when Serve returns): neither the window nor the next request waits for it.
    TPostTeardown teardown;
    const QByteArray reply
        = PostJson(job.url, job.body, job.timeOut, job.caFile, &g_abort, &failure, job.gate.get(), &teardown);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_closed) {
        // The account service is another host: only the gateway's requests tell of the gateway,
        // and only those that tried to reach it (not one stopped at its gate or never set up).
        if (job.kind != KindAuth && failure != TPostFailure::Refused && failure != TPostFailure::Setup) {
            TGatewayStatus* status = TGatewayStatus::Instance();
            const TPostOutcome outcome = OutcomeOf(failure);
            QMetaObject::invokeMethod(
                status, [status, outcome] { status->Report(outcome); }, Qt::QueuedConnection);
        }
        if (job.guard->target)
            QCoreApplication::postEvent(job.guard->target,
                                        new TTradeNotice(NoticeTypeOf(job.kind), reply, job.kind, failure));
    }
    --g_running;
    // Idle again in the same step as the request ends, so a request started as soon as this one
    // is over (from its notice's handler, say) is handed to this worker rather than to a new
    // thread. A request handed over while the connection is still being freed waits for that.
    if (m_quit || g_closed || g_idle.size() >= MaxIdleWorkers)
        return false;
    g_idle.append(this);
    return true;
}

TTradeProcess::~TTradeProcess()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_workers.remove(this);
    g_idle.removeAll(this);
}

void TTradeProcess::ShutdownAll()
{
    QList<TTradeProcess*> workers;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_closed = true;
        workers = g_workers.values();
        for (TTradeProcess* w : workers) {
            w->m_quit = true;
            w->m_wake.notify_one();
        }
        g_idle.clear();
    }
    g_abort = true;
    for (TTradeProcess* w : workers) {
        w->wait();
        delete w;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_abort = false;
    g_closed = false;
}

int TTradeProcess::Outstanding()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_running;
}
