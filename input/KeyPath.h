#pragma once

#include "EnterGuard.h"
#include "KeyClock.h"
#include "ScanDetector.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class QKeyEvent;
class QLineEdit;
class QTimer;
class QWidget;
class KeyPathHost;
class ScanTarget;
class ScannerDevice;

// The shell's key preview, scanner side: every key the shell's event filter sees passes here
// first. Printable keys are held while a burst may be forming, then replayed as typed or taken
// as one scan and routed whole to the current place for scans (KeyPathRoutes.cpp). A scanner
// read as its own device delivers whole codes, routed the same way.
class KeyPath : public QObject
{
    Q_OBJECT
public:
    // `shell` is the shell's window (a scan while another window is active is swallowed); `host`
    // answers what stands over the panel or is in flight.
    KeyPath(QWidget* shell, KeyPathHost* host, QObject* parent = nullptr);
    ~KeyPath() override;

    // What became of a key press the shell's filter passed here.
    enum class Press {
        Taken, // held, swallowed or refused: the filter stops it
        First, // its first delivery, going on as it is: the shell's own keys may act on it
        Travelling // the same press going up to a parent no control took it: nothing acts again
    };
    Press FilterPress(QWidget* w, QKeyEvent* k);
    // True when the release is taken (held with its press or swallowed with a scan).
    bool FilterRelease(QWidget* w, QKeyEvent* k);
    // A window or box showed, hid or closed: the keys held were typed for what was there before.
    void WindowChanged(QObject* watched, bool shown);

    // True while keys are held back because a scan may be forming.
    bool KeysHeld() const { return !m_heldKeys.isEmpty() || (m_scan && m_scan->holding()); }
    // Gives every held key out at once, as typed, in its order.
    void FlushHeldKeys();
    // True while a scan of eight characters or more has paused and may still go on.
    bool ScanStalled() const { return m_scan && m_scan->stalled(); }
    // The scanner read as its own device, or null when it types as a keyboard. While it is open
    // the keyboard is typing only: no key is held.
    ScannerDevice* Scanner() const { return m_scanner; }
    // Opens the scanner device `spec` names (a change closes the one before); empty: none.
    void OpenScanner(const QString& spec);
    // Where whole scans go now: the current mode's panel, or null where none is taken. Held keys
    // are given out before it changes, so no burst spans two places.
    void SetTarget(ScanTarget* target) { m_target = target; }
    // `window` acts on Enter as it is pressed (the detail window): it takes only an Enter pressed
    // after it showed, unless `over` (the refund dialog in it) shows and takes its own keys.
    void GuardEnter(QWidget* window, QWidget* over);

    // Shown on the shell's notice line for 2 seconds when a scan is swallowed.
    static const QString ScanIgnoredText;
    // Shown on the shell's notice line when a scanner device sent something that is no code.
    static const QString ScanUnreadableText;

signals:
    // The scanner device could not be set up or read; the shell shows why: `message` names the
    // device short, `detail` in full.
    void scannerProblem(const QString& message, const QString& detail);

private:
    struct HeldKey
    {
        std::shared_ptr<QKeyEvent> event; // a copy of the key as it came
        QPointer<QWidget> target; // where it was bound
        bool followsFocus = false; // it was bound for the focused control: it goes where the focus is
        int id = 0; // the press's handle in the detector; a release carries its press's
        bool release = false;
        enum State { Pending, Replay, Drop } state = Pending;
        bool current = false; // the key the filter is looking at now: it passes as it is
    };
    bool PreviewPress(QWidget* w, QKeyEvent* k);
    bool PreviewRelease(QWidget* w, QKeyEvent* k);
    // A person's keys into a plain text field go in at once, and the detector is only told of
    // them; the field as it was before the burst is kept, to be put back if the burst turns into
    // a scan. True when the key went that way.
    bool PressIntoField(QWidget* w, const QKeyEvent* k, qint64 t);
    bool TakesKeysAtOnce(const QWidget* w) const;
    void TakeBackFromField();
    void ApplyScanOutputs(const QList<ScanDetector::Output>& outputs);
    void DrainHeldKeys();
    void ScanIdle();
    void RearmScanTimer();
    // Routes a whole scan; one ended by a pause alone (not `ended`), perhaps split by an early
    // stall (`split`) or the rest of one that stalled too long (`tail`) is never acted on.
    void RouteWholeScan(const QString& code, bool ended, bool split, bool tail);

    QPointer<QWidget> m_shell;
    KeyPathHost* m_host = nullptr;
    ScanTarget* m_target = nullptr;
    KeyClock m_clock; // the keys' times
    EnterGuard m_enter; // the window GuardEnter named takes only an Enter pressed after it showed
    QEvent* m_keyInFlight = nullptr; // the key press being delivered, seen once by the key preview
    int m_keyInFlightKey = 0;
    QPointer<QWidget> m_keyReceiver;
    QEvent* m_releaseInFlight = nullptr; // the same for the key release
    int m_releaseInFlightKey = 0;
    QPointer<QWidget> m_releaseReceiver;
    std::unique_ptr<ScanDetector> m_scan;
    QList<HeldKey> m_heldKeys; // held presses and releases, in the order they came
    QPointer<QLineEdit> m_burstField; // the field the keys of the burst held now went into at once
    QString m_burstFieldText; // its text and cursor before the burst
    int m_burstFieldCursor = 0;
    QList<QPair<int, quint32>> m_swallowReleases; // key and scan code of swallowed presses
    QList<QEvent*> m_replaying; // copies being delivered now: the preview lets them by
    QTimer* m_scanTimer = nullptr; // wakes at the detector's deadline
    bool m_secondLook = false; // the scan timer fired once and waits one more turn of the loop
    int m_nextKeyId = 1;
    ScannerDevice* m_scanner = nullptr;
    QString m_scannerSpec;
};
