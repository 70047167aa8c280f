#pragma once

#include "ReceiptLayout.h"
#include "ReceiptPrinter.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// One receipt to print, complete in itself: its pages, every field already resolved and the
// printer it goes to, so that it can be drawn and sent on the print queue's thread while the
// terminal goes on, and queued again unchanged for a reprint.
struct TPrintJob
{
    quint64 Id = 0;
    QString ReceiptName; // "销售小票", "退款小票", "结算小票"
    QString OrderNo; // the order the receipt belongs to; empty for the settlement receipt
    QList<const TReceiptTemplate*> Pages; // templates of the form, which outlives its queue
    QHash<QString, QString> Fields; // field name in lower case -> its text
    std::shared_ptr<TReceiptPrinter> Printer; // null: the printer named below, opened per job
    QString PrinterName;
    int PrinterDpi = 203;
    int PrinterDots = 384;

    // "订单 2026121412345 的销售小票", or "结算小票".
    QString Describe() const;
    // The message of a failed print: "订单 N 的销售小票未打印：REASON".
    QString FailureText(const QString& reason) const;
};
Q_DECLARE_METATYPE(TPrintJob)

// How many failed jobs the queue keeps to name at its end: the last ones.
inline constexpr int KeptFailedJobs = 50;

// The print queue: the jobs print one after another, in the order they came. Finished runs on
// the queue's thread after each job with its error text (empty when printed).
//
// The jobs print on a printing thread of their own, which the queue's thread waits for; it is
// kept from job to job, so the fonts it has drawn with stay ready. A back end that cannot bound
// its own waits (a print server that takes the connection and never answers) says how long it
// may take (TReceiptPrinter::TimeLimitMs); past that it is asked to abort, and a job that still
// does not end is abandoned: its thread is left to finish alone, draws nothing more, its result
// is dropped, and the next job starts on a new printing thread. The job fails with the back
// end's TimedOutText.
class TPrintQueue
{
public:
    using TFinished = std::function<void(const TPrintJob& job, const QString& error)>;

    explicit TPrintQueue(TFinished finished);
    // Stops as Stop(0) does.
    ~TPrintQueue();
    TPrintQueue(const TPrintQueue&) = delete;
    TPrintQueue& operator=(const TPrintQueue&) = delete;

    void Add(TPrintJob job);

    // Takes no more jobs, waits at most waitMs for the job being printed, then aborts it (and
    // abandons it when it does not end within AbandonAfterMs), and ends the queue's thread.
    // Returns the jobs that did not print: failed (the last KeptFailedJobs; a failure is also
    // reported through Finished, which may not have reached its receiver yet), aborted, or never
    // started. Later calls return nothing.
    QList<TPrintJob> Stop(int waitMs);

    // How long an aborted job has to end before it is abandoned.
    static constexpr int AbandonAfterMs = 500;

private:
    struct TPrinting;
    void Run();
    QString PrintOne(const TPrintJob& job, const std::shared_ptr<TReceiptPrinter>& printer);
    void EndPrinting();

    TFinished m_finished;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<TPrintJob> m_jobs;
    bool m_stopping = false;
    bool m_abortRequested = false; // Stop gave up waiting for the current job
    bool m_busy = false;
    TPrintJob m_current;
    std::shared_ptr<TReceiptPrinter> m_currentPrinter;
    QList<TPrintJob> m_failed; // the last failures, kept for Stop
    std::thread m_thread;
    // The printing thread and what it shares with the queue's thread (touched by that thread only).
    std::shared_ptr<TPrinting> m_printing;
    std::thread m_printingThread;
};
