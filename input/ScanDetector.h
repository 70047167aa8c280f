#pragma once

#include <QList>
#include <QString>

// Tells a keyboard-wedge scanner from a person at the keyboard. A scanner types a whole code in
// a burst, 1 to 16 ms a character, then Enter or Tab; a person types 35 ms apart or slower, with
// at most a rolled pair or triple closer than that. A scan is at least MinLength printable
// characters, each less than the gap after the one before. Nothing joins short bursts: a burst
// of fewer than MinLength characters is typing, whatever follows it.
//
// A scan may stall (a busy machine, a USB hiccup). Only a burst that already has MinLength
// characters may go on after a pause: within StallMs of its last key, at scanner speed (two keys
// less than the gap apart, or a key and its Enter or Tab less than the gap apart), or with its
// Enter or Tab alone. A stalled scan is thus never taken as a shorter one. A scan ended by a
// pause alone (no Enter or Tab) is handed out with the terminator Other: the caller must not act
// on it as if it were complete. What comes after such a scan within RestMs of its last key, at
// scanner speed with its own Enter or Tab or long enough for a scan, is its rest, cut off by a
// stall longer than StallMs: it is handed out as a scan marked `tail`, and is not a whole code.
// Likewise a scan that begins within SplitMs of two or more keys at scanner speed, too few for a
// scan, may be the rest of one that stalled before its eighth key: it is marked `split`. That
// time is shorter, since those keys may as well be a person's rolled pair. A scanner that ends
// its codes with CR LF sends two Enters: the second, less than the gap after a scan's own, is
// the scan's too.
//
// Printable keys are held back while a burst may be forming and come out either as one scan or,
// once the gap has passed without a burst, as typing, in their order. Keys other than printable
// ones and Enter or Tab are never held: they end the burst in front of them. A caller may also
// deliver a key at once and only tell the detector of it (a plain text field, where it can take
// the keys back): burstLength() says when the burst has become a scan.
//
// Plain logic on key kinds and times in milliseconds; the window feeds it and acts on the output.
class ScanDetector
{
public:
    static constexpr int MinLength = 8;
    static constexpr int StallMs = 1000;
    // What comes this soon after the front of a scan cut off by a stall may be its rest.
    static constexpr int RestMs = 3000;
    // What comes this soon after a short burst at scanner speed may be the rest of a code.
    static constexpr int SplitMs = 1500;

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
        // A scan: it began less than SplitMs after two or more keys at scanner speed that were
        // given out as typing (too few for a scan). It may be the rest of one code that stalled
        // before its eighth key, whose front is already typed: the caller must not act on it as
        // a whole code.
        bool split = false;
        // A scan: it came within RestMs of a scan ended by a pause, so it is the rest of that
        // one. Nothing may act on it as a code.
        bool tail = false;
    };

    explicit ScanDetector(int gapMs = 30);

    int gapMs() const { return m_gap; }

    // A key press. Returns what can be delivered now, in order.
    QList<Output> press(const Key& key);

    // Time passes without keys: call at deadline() or later. Returns the held keys as typing or
    // as a scan once the gap has passed since the last of them (a stalled scan: once it has not
    // gone on in time). press() settles the same first, so a late call loses nothing.
    QList<Output> idle(qint64 nowMs);

    // When idle() must be called next, or -1 while nothing is held.
    qint64 deadline() const;

    // True while keys are held back (a burst may be forming).
    bool holding() const { return !m_held.isEmpty(); }
    // True while a burst of MinLength characters or more has paused and may still go on.
    bool stalled() const { return m_stalled; }
    // The time of the last key held, or -1.
    qint64 lastHeldMs() const;
    // The printable keys of the burst held now; MinLength or more: it is a scan.
    int burstLength() const { return int(m_held.size()); }

    // Gives back everything held at once (the window changes state): a burst too short to be a
    // scan as typing, a longer one as a scan ended by a pause.
    QList<Output> flush();

    // A key other than a printable one went on at once while nothing was held: what comes after
    // it is neither the rest of a scan cut off before it nor split from keys before it.
    void keyPassed();

    // True for an Enter or Tab that comes, with nothing held, less than the gap after the Enter
    // or Tab that ended a scan: the second half of a scanner's CR LF (or a doubled end), which
    // belongs to that scan. Only one such key does; ask before keyPassed().
    bool endsScanAgain(const Key& key);

private:
    QList<Output> release(KeyKind terminator, const Key* terminatorKey);

    int m_gap;
    QList<Key> m_held;
    bool m_stalled = false; // the held scan has paused and may still go on
    bool m_probing = false; // m_probe came after the stall and may go on with the scan
    Key m_probe;
    qint64 m_shortBurstEnd = -1; // the last key of the last short burst at scanner speed typed
    bool m_afterShortBurst = false; // the held burst began soon after such a burst
    qint64 m_pausedScanEnd = -1; // the last key of the last scan handed out, if a pause ended it
    bool m_afterPausedScan = false; // the held burst began within RestMs of that key
    qint64 m_scanEnd = -1; // the Enter or Tab that ended the last scan, until another key
};
