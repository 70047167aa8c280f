#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

class QKeyEvent;

// The clock keys are timed by. Where the window system stamps its key events (X11: the server's
// 32-bit millisecond clock, unwrapped here), a key keeps its real time even when a busy thread
// takes it late; otherwise the injectable monotonic clock, which a test steps as it types.
class KeyClock
{
public:
    // The time of key `k`; keeps the clock going. A change of source starts the clock afresh.
    qint64 Time(const QKeyEvent* k);
    // Now, by the clock the last key was timed by.
    qint64 Now() const;
    // The last key's time came from the event's own stamp.
    bool Stamped() const { return m_stamped; }
    // A key has been timed.
    bool Known() const { return m_known; }
    // How much later than the quickest key the last one came (0..500 ms): while the thread is
    // that busy, the keys after it are that late too.
    qint64 DelayMs() const { return m_delayMs; }

private:
    QElapsedTimer m_realClock; // the monotonic clock the timers run on
    qint64 m_offset = 0; // key clock minus m_realClock, the smallest delay seen
    bool m_known = false;
    bool m_stamped = false;
    quint32 m_lastStamp = 0; // the last event timestamp (32 bits, wrapping)
    qint64 m_lastKeyMs = 0; // the same, unwrapped
    qint64 m_delayMs = 0;
};
