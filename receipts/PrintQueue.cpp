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

// What the printing thread shares with the queue's thread: the job it is given and what came of
// it. Shared, since an abandoned printing thread outlives the queue.
struct TPrintQueue::TPrinting
{
    std::mutex Lock;
    std::condition_variable Changed;
    std::shared_ptr<const TPrintJob> Job; // to print; null while idle
    std::shared_ptr<TReceiptPrinter> Printer;
    bool Finished = false;
    QString Error;
    bool Abandoned = false; // nobody waits for it any more: it draws nothing more, and ends
    bool Quit = false;

    // The printing thread: prints each job it is given until it is told to quit or abandoned.
    static void Serve(const std::shared_ptr<TPrinting>& p)
    {
        std::unique_lock<std::mutex> lock(p->Lock);
        for (;;) {
            p->Changed.wait(lock, [&] { return p->Quit || p->Job; });
            if (p->Quit)
                return;
            const std::shared_ptr<const TPrintJob> job = p->Job;
            const std::shared_ptr<TReceiptPrinter> printer = p->Printer;
            lock.unlock();
            const TFieldLookup lookup = [&job](const QString& name) { return job->Fields.value(name.toLower()); };
            const QString error
                = printer->Print(job->ReceiptName, int(job->Pages.size()),
                                 [&](QPainter& painter, double dotsPerMm, int page, const TReceiptPaper& paper) {
                                     // The pages belong to the form; once abandoned, the job may
                                     // outlive it.
                                     std::lock_guard<std::mutex> guard(p->Lock);
                                     if (!p->Abandoned)
                                         DrawReceiptPage(painter, *job->Pages.at(page), lookup, dotsPerMm, paper);
                                 });
            lock.lock();
            if (p->Abandoned)
                return;
            p->Job.reset();
            p->Printer.reset();
            p->Error = error;
            p->Finished = true;
            p->Changed.notify_all();
        }
    }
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

// Prints job on the printing thread and waits for it, at most the printer's time limit and, once
// that has passed or Stop asked for it, AbandonAfterMs after the abort.
QString TPrintQueue::PrintOne(const TPrintJob& job, const std::shared_ptr<TReceiptPrinter>& printer)
{
    if (!m_printing) {
        m_printing = std::make_shared<TPrinting>();
        m_printingThread = std::thread([p = m_printing] { TPrinting::Serve(p); });
    }
    const std::shared_ptr<TPrinting> p = m_printing;
    std::unique_lock<std::mutex> lock(p->Lock);
    p->Job = std::make_shared<const TPrintJob>(job);
    p->Printer = printer;
    p->Finished = false;
    p->Changed.notify_all();

    const int limitMs = printer->TimeLimitMs();
    QElapsedTimer started;
    started.start();
    QElapsedTimer sinceAbort; // valid once the job was asked to abort
    bool timedOut = false;
    while (!p->Finished) {
        p->Changed.wait_for(lock, std::chrono::milliseconds(50));
        if (p->Finished)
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
            p->Abandoned = true;
            lock.unlock();
            m_printingThread.detach();
            m_printing.reset(); // the next job gets a printing thread of its own
            return timedOut ? printer->TimedOutText() : PrintAbortedText();
        }
    }
    p->Finished = false;
    const QString error = p->Error;
    // A job that ended only once its time was up failed for that reason, whatever it said.
    return timedOut && !error.isEmpty() ? printer->TimedOutText() : error;
}

// Ends the printing thread, which is idle now (a printing thread that is not has been abandoned).
void TPrintQueue::EndPrinting()
{
    if (!m_printing)
        return;
    {
        std::lock_guard<std::mutex> lock(m_printing->Lock);
        m_printing->Quit = true;
    }
    m_printing->Changed.notify_all();
    m_printingThread.join();
    m_printing.reset();
}

void TPrintQueue::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping) {
            lock.unlock();
            EndPrinting();
            return;
        }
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
        if (aborted) {
            lock.unlock();
            EndPrinting();
            return; // Stop names it among the jobs that did not print
        }
        lock.unlock();
        m_finished(job, error);
        lock.lock();
    }
}
