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

// The print queue: one worker thread prints the jobs one after another, in the order they came.
// Finished runs on the worker thread after each job with its error text (empty when printed).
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

    // Takes no more jobs, waits at most waitMs for the job being printed, then aborts it, and
    // ends the worker. Returns the jobs that did not print: never started, aborted, or failed
    // (a failure is also reported through Finished, which may not have reached its receiver yet).
    // Later calls return nothing.
    QList<TPrintJob> Stop(int waitMs);

private:
    void Run();

    TFinished m_finished;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<TPrintJob> m_jobs;
    bool m_stopping = false;
    bool m_busy = false;
    TPrintJob m_current;
    std::shared_ptr<TReceiptPrinter> m_currentPrinter;
    QList<TPrintJob> m_failed; // failures since the start, kept for Stop
    std::thread m_thread;
};
