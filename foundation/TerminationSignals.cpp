/*
 * Keeps the process-wide quitting flag, a lock-free atomic, apart from the mutex-guarded ending
 * work, which is handed out once.
 */
#include "TerminationSignals.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> g_quitting {false};
// A lock inside the atomic could deadlock a handler that interrupted its holder.
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers set the quitting state");

std::mutex g_endingMutex;
std::function<void()> g_endingWork; // guarded by g_endingMutex

} // namespace

void SetEndingWork(std::function<void()> work)
{
    const std::lock_guard lock(g_endingMutex);
    g_endingWork = std::move(work);
}

void RunEndingWork()
{
    std::function<void()> work;
    {
        // Taken out, so a second call finds nothing to run.
        const std::lock_guard lock(g_endingMutex);
        work = std::exchange(g_endingWork, nullptr);
    }
    // Called with the mutex released, so work that calls SetEndingWork or RunEndingWork cannot
    // deadlock.
    if (work)
        work();
}

bool Quitting()
{
    return g_quitting.load();
}

void SetQuitting(bool on)
{
    g_quitting.store(on);
}
