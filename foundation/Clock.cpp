/*
 * Serves wall-clock and monotonic time, each either running or pinned independently of the other.
 * The wall-clock pin is a QDateTime and needs the mutex; the monotonic pin is a single atomic
 * number, where -1 means running.
 */
#include "Clock.h"

#include <QMutex>
#include <QMutexLocker>

#include <time.h>

#include <atomic>

namespace {

QMutex g_mutex;
QDateTime g_fixedNow; // invalid = the clock runs
std::atomic<qint64> g_fixedMonotonic {-1};

} // namespace

namespace Clock {

QDateTime Now()
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_fixedNow.isValid())
            return g_fixedNow.toLocalTime();
    }
    return QDateTime::currentDateTime();
}

qint64 UtcMillis()
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_fixedNow.isValid())
            return g_fixedNow.toMSecsSinceEpoch();
    }
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 MonotonicMillis()
{
    const qint64 fixed = g_fixedMonotonic.load();
    if (fixed >= 0)
        return fixed;
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345.
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetFixedNow(const QDateTime& now)
{
    QMutexLocker lock(&g_mutex);
    g_fixedNow = now;
}

void SetFixedMonotonic(qint64 millis)
{
    g_fixedMonotonic.store(millis < 0 ? -1 : millis);
}

} // namespace Clock
