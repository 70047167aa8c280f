#include "PrintQueue.h"

#include <QElapsedTimer>
#include <QPainter>

QString TPrintJob::Describe() const
{
    if (OrderNo.isEmpty())
        return ReceiptName;
    return QStringLiteral("订单 %1 的%2").arg(OrderNo, ReceiptName);
}

QString TPrintJob::FailureText(const QString& reason) const
{
    return QStringLiteral("%1未打印：%2").arg(Describe(), reason);
}

// One job's thread and what it says: shared with that thread, which may outlive the queue when
// it is abandoned.
struct TPrintQueue::TRun
{
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false; // nobody waits for it any more: it must draw nothing more
    QString Error;
};

TPrintQueue::TPrintQueue(TFinished finished)
    : m_finished(std::move(finished))
{
    m_thread = std::thread([this] { Run(); });
}

TPrintQueue::~TPrintQueue()
{
    Stop(0);
}

void TPrintQueue::Add(TPrintJob job)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_all();
}

QList<TPrintJob> TPrintQueue::Stop(int waitMs)
{
    QList<TPrintJob> unprinted;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_thread.joinable())
            return {};
        m_stopping = true;
        for (TPrintJob& job : m_jobs)
            unprinted << std::move(job);
        m_jobs.clear();
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(std::max(0, waitMs)), [this] { return !m_busy; });
        if (m_busy) {
            unprinted.prepend(m_current);
            m_abortRequested = true;
            if (m_currentPrinter)
                m_currentPrinter->Abort();
        }
        unprinted = m_failed + unprinted;
    }
    // The queue's thread never waits on a printer itself: it ends within AbandonAfterMs.
    m_thread.join();
    return unprinted;
}

// Prints job on a thread of its own and waits for it, at most the printer's time limit and, once
// that has passed or Stop asked for it, AbandonAfterMs after the abort.
QString TPrintQueue::PrintOne(const TPrintJob& job, const std::shared_ptr<TReceiptPrinter>& printer)
{
    auto run = std::make_shared<TRun>();
    auto shared = std::make_shared<const TPrintJob>(job);
    std::thread worker([run, shared, printer] {
        const TFieldLookup lookup = [shared](const QString& name) { return shared->Fields.value(name.toLower()); };
        const QString error
            = printer->Print(shared->ReceiptName, int(shared->Pages.size()),
                             [&](QPainter& painter, double dotsPerMm, int page, const TReceiptPaper& paper) {
                                 // The pages belong to the form; once abandoned, the job may
                                 // outlive it.
                                 std::lock_guard<std::mutex> lock(run->Lock);
                                 if (!run->Abandoned)
                                     DrawReceiptPage(painter, *shared->Pages.at(page), lookup, dotsPerMm, paper);
                             });
        std::lock_guard<std::mutex> lock(run->Lock);
        run->Finished = true;
        run->Error = error;
        run->Done.notify_all();
    });

    const int limitMs = printer->TimeLimitMs();
    QElapsedTimer started;
    started.start();
    QElapsedTimer sinceAbort; // valid once the job was asked to abort
    bool timedOut = false;
    std::unique_lock<std::mutex> lock(run->Lock);
    while (!run->Finished) {
        run->Done.wait_for(lock, std::chrono::milliseconds(50));
        if (run->Finished)
            break;
        if (!sinceAbort.isValid()) {
            bool stopAsked;
            {
                std::lock_guard<std::mutex> queueLock(m_lock);
                stopAsked = m_abortRequested;
            }
            timedOut = limitMs > 0 && started.elapsed() >= limitMs;
            if (timedOut) {
                lock.unlock();
                printer->Abort(); // Stop's abort has already been asked
                lock.lock();
            }
            if (stopAsked || timedOut)
                sinceAbort.start();
        } else if (sinceAbort.elapsed() >= AbandonAfterMs) {
            run->Abandoned = true;
            lock.unlock();
            worker.detach();
            return timedOut ? printer->TimedOutText() : PrintAbortedText();
        }
    }
    const QString error = run->Error;
    lock.unlock();
    worker.join();
    // A job that ended only once its time was up failed for that reason, whatever it said.
    return timedOut && !error.isEmpty() ? printer->TimedOutText() : error;
}

void TPrintQueue::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        m_current = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        m_currentPrinter = m_current.Printer ? m_current.Printer
                                             : std::shared_ptr<TReceiptPrinter>(NamedReceiptPrinter(
                                                 m_current.PrinterName, m_current.PrinterDpi, m_current.PrinterDots));
        const TPrintJob job = m_current;
        const std::shared_ptr<TReceiptPrinter> printer = m_currentPrinter;
        lock.unlock();

        const QString error = PrintOne(job, printer);

        lock.lock();
        const bool aborted = m_stopping && !error.isEmpty();
        m_busy = false;
        m_currentPrinter.reset();
        if (!error.isEmpty() && !aborted) {
            m_failed << job;
            if (m_failed.size() > KeptFailedJobs)
                m_failed.removeFirst();
        }
        m_changed.notify_all();
        if (aborted)
            return; // Stop names it among the jobs that did not print
        lock.unlock();
        m_finished(job, error);
        lock.lock();
    }
}
