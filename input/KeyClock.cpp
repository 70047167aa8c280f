#include "KeyClock.h"

#include "Clock.h"

#include <QKeyEvent>

#include <algorithm>

qint64 KeyClock::Time(const QKeyEvent* k)
{
    const bool stamped = k->timestamp() != 0;
    const bool fresh = !m_known || stamped != m_stamped;
    qint64 t = 0;
    if (stamped) {
        const auto raw = static_cast<quint32>(k->timestamp());
        m_lastKeyMs = fresh ? raw : m_lastKeyMs + static_cast<qint32>(raw - m_lastStamp);
        m_lastStamp = raw;
        t = m_lastKeyMs;
    } else {
        t = Clock::MonotonicMillis();
    }
    if (!m_realClock.isValid())
        m_realClock.start();
    // The offset to the timer's clock: the key seen with the least delay gives the best estimate
    // (a key handled late makes the offset look smaller). A jump of the key clock starts afresh.
    const qint64 offset = t - m_realClock.elapsed();
    if (fresh || offset > m_offset || offset < m_offset - 10000)
        m_offset = offset;
    m_delayMs = std::clamp<qint64>(m_offset - offset, 0, 500);
    m_known = true;
    m_stamped = stamped;
    return t;
}

qint64 KeyClock::Now() const
{
    // The window system's clock, through the offset to the timer's clock; or the injectable
    // monotonic clock (so a slow machine's delays never count as pauses in a test).
    if (m_stamped)
        return m_realClock.elapsed() + m_offset;
    return Clock::MonotonicMillis();
}
