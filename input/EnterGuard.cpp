/*
 * Notes when the guarded window shows and refuses Enters that auto-repeat or come under 300 ms
 * after it: shown at 1000, one timed 1299 is refused, 1300 passes.
 */
#include "EnterGuard.h"

#include "KeyClock.h"

#include <QKeyEvent>
#include <QWidget>

void EnterGuard::Guard(QWidget* window, QWidget* over)
{
    m_window = window;
    m_over = over;
}

void EnterGuard::WindowShown(const QObject* watched, const KeyClock& clock)
{
    if (!m_window || watched != m_window.data())
        return;
    // Kept with its source, because Refuses compares it only with a key timed by the same one.
    m_shownAt = clock.Now();
    m_shownStamped = clock.Stamped();
}

bool EnterGuard::Refuses(const QWidget* w, const QKeyEvent* k, KeyClock& clock) const
{
    // Both are read before Time(), which overwrites them with this key's own state.
    const bool known = clock.Known();
    const bool wasStamped = clock.Stamped();
    const qint64 t = clock.Time(k);
    const QWidget* window = m_window;
    if (!window || !window->isVisible() || (w != window && !window->isAncestorOf(w)))
        return false;
    if (const QWidget* over = m_over; over && over->isVisible())
        return false;
    if (k->isAutoRepeat())
        return true; // an Enter held down since before: it pressed once already
    // Times by different clocks are not compared.
    return known && clock.Stamped() == wasStamped && m_shownStamped == clock.Stamped() && m_shownAt >= 0
        && t < m_shownAt + GraceMs;
}
