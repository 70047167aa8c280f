#pragma once

#include <QList>
#include <QString>

// Tells a keyboard-wedge scanner from a person at the keyboard. A scanner types a whole code in
// a burst, 1 to 16 ms a character, then Enter or Tab; a person types 60 ms apart or slower. A
// scan is at least MinLength printable characters, each less than the gap after the one before,
// ended by Enter or Tab within the gap, or by a pause of at least the gap.
//
// A burst may stall: the machine is busy, or the scanner's link hiccups. A burst of two keys or
// more that pauses is therefore kept for up to ResumeMs after its last key, and one that goes on
// at scanner speed within that time (two keys less than the gap apart, or a key and Enter or Tab)
// is the same burst; so is an Enter or Tab alone after a stalled scan. A stalled code is thus
// never taken as a shorter one. A person's single key never starts or resumes a burst.
//
// Printable keys are held back while a burst may be forming and come out either as one scan or,
// once the gap has passed without a burst, as typing, in their order. A person therefore sees
// each key one gap late (30 ms by default; two keys less than a gap apart up to ResumeMs), and a
// scan never reaches a field key by key. Keys other than printable ones and Enter or Tab are
// never held: they end the burst in front of them.
//
// Plain logic on key kinds and times in milliseconds; the window feeds it and acts on the output.
class ScanDetector
{
public:
    static constexpr int MinLength = 8;
    static constexpr int ResumeMs = 300;

    enum class KeyKind { Printable, Enter, Tab, Other };

    struct Key
    {
        KeyKind kind = KeyKind::Other;
        QChar ch; // the character of a printable key
        qint64 ms = 0; // when the key was pressed
        int id = 0; // the caller's handle to the key (its event), handed back with it
    };

    // One thing the detector lets through: a key as typed, or a whole scan.
    struct Output
    {
        bool isScan = false;
        Key key; // typing: the key to deliver
        QString code; // a scan: its characters, without the terminator
        KeyKind terminator = KeyKind::Other; // a scan: Enter, Tab, or Other when ended by a pause
        QList<int> ids; // a scan: the handles of every key it took, terminator included
    };

    explicit ScanDetector(int gapMs = 30);

    int gapMs() const { return m_gap; }

    // A key press. Returns what can be delivered now, in order.
    QList<Output> press(const Key& key);

    // Time passes without keys: call at deadline() or later. Returns the held keys as typing or
    // as a scan once the gap has passed since the last of them (a stalled burst: once it has
    // not resumed in time). press() settles the same first, so a late call loses nothing.
    QList<Output> idle(qint64 nowMs);

    // When idle() must be called next, or -1 while nothing is held.
    qint64 deadline() const;

    // True while keys are held back (a burst may be forming).
    bool holding() const { return !m_held.isEmpty(); }

    // Gives back everything held, as typing, at once (the window is closing or changes state).
    QList<Output> flush();

private:
    QList<Output> release(KeyKind terminator, const Key* terminatorKey);

    int m_gap;
    int m_resume;
    QList<Key> m_held;
    bool m_stalled = false; // the held burst has paused and may still resume
    bool m_resuming = false; // the last held key came after the stall, alone so far
};
