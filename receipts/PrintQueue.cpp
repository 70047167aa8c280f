/*
 * Hands jobs from the callers' threads to one worker, which draws and prints them outside the lock
 * and then reports through m_finished. m_lock guards the deque, the flags, the current job and the
 * failures; m_changed wakes the worker for a new job or a stop, and wakes Stop when a job ends.
 */
#include "PrintQueue.h"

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
        // The first Stop joined the thread, so a later one, such as the destructor's, ends here.
        if (!m_thread.joinable())
            return {};
        m_stopping = true;
        for (TPrintJob& job : m_jobs)
            unprinted << std::move(job);
        m_jobs.clear();
        m_changed.notify_all();
        // The wait releases the lock, which Run needs to clear m_busy. With waitMs 0 or below it
        // only checks whether a job is printing.
        m_changed.wait_for(lock, std::chrono::milliseconds(std::max(0, waitMs)), [this] { return !m_busy; });
        // Abort is called under the lock, so Run cannot reset m_currentPrinter in the meantime.
        if (m_busy) {
            unprinted.prepend(m_current);
            if (m_currentPrinter)
                m_currentPrinter->Abort();
        }
        // Keeps the order of arrival: with job 1 failed, 2 printing and 3 waiting, the list is 1,
        // 2, 3.
        unprinted = m_failed + unprinted;
    }
    // Joined without the lock, which the worker must take once more to end. m_finished must not
    // call Stop: the worker would join itself.
    m_thread.join();
    return unprinted;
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

        // Fields has lower-case keys; a name not recorded gives empty text.
        const TFieldLookup lookup = [&job](const QString& name) { return job.Fields.value(name.toLower()); };
        const QString error
            = printer->Print(job.ReceiptName, int(job.Pages.size()),
                             [&](QPainter& painter, double dotsPerMm, int page, const TReceiptPaper& paper) {
                                 DrawReceiptPage(painter, *job.Pages.at(page), lookup, dotsPerMm, paper);
                             });
        lock.lock();
        const bool aborted = m_stopping && !error.isEmpty();
        m_busy = false;
        m_currentPrinter.reset();
        if (!error.isEmpty() && !aborted)
            m_failed << job;
        m_changed.notify_all();
        if (aborted)
            return; // Stop names it among the jobs that did not print
        // Unlocked for the callback, so m_finished may call Add without a deadlock.
        lock.unlock();
        m_finished(job, error);
        lock.lock();
    }
}
