#pragma once

#include <QPointer>
#include <QtGlobal>

class KeyClock;
class QKeyEvent;
class QObject;
class QWidget;

// A window that acts on Enter as it is pressed (the detail window) takes only an Enter pressed
// after it showed: a key pressed before (a busy thread hands it over late) was meant for what was
// there before, and so was the second press of a double Enter that comes within a moment of the
// window showing, before anyone could have read it. The window over it (the refund dialog) takes
// its own keys.
class EnterGuard
{
public:
    void Guard(QWidget* window, QWidget* over);
    // `watched` showed: if it is the guarded window, its time by `clock` is kept.
    void WindowShown(const QObject* watched, const KeyClock& clock);
    // Times Enter `k`, bound for `w`, by `clock` (every Enter keeps the clock going, so that the
    // window's showing is known on it); true when it must not act.
    bool Refuses(const QWidget* w, const QKeyEvent* k, KeyClock& clock) const;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_over;
    qint64 m_shownAt = -1; // when the window showed, by the key clock
    bool m_shownStamped = false; // that time is by the window system's clock
    // An Enter this soon after the window showed is the second press of a double Enter.
    static constexpr qint64 GraceMs = 300;
};
