// The shell's key preview, scanner side. A keyboard-wedge scanner types a whole code and Enter in
// a burst; ScanDetector tells it from a person. Printable keys are held here while a burst may
// be forming: a person's keys are replayed to where they were going, in their order, one scan
// gap and a little slack late; a scan is taken whole, every key of it swallowed (terminator
// included, press and release) and routed by RouteScan to the one place it belongs in the
// current mode and state. In a plain text field, where only Enter acts, a person's characters go
// in at once instead: the field as it was before the burst is kept, and put back (text and
// cursor) the moment the burst turns into a scan, so nothing of a scan stays there or acts.
#include "KeyPath.h"

#include "ScannerDevice.h"
#include "UserInfo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace {

bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

ScanDetector::KeyKind KindOf(const QKeyEvent* k)
{
    using Kind = ScanDetector::KeyKind;
    // Combinations with Ctrl, Alt or Meta are a person's: never part of a scan.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return Kind::Other;
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Kind::Enter;
    case Qt::Key_Tab:
        return Kind::Tab;
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return Kind::Other;
    default:
        break;
    }
    const QString text = k->text();
    // A scanner set to end its codes with a line feed sends the Linefeed key, which carries "\n".
    if (text == QLatin1String("\n") || text == QLatin1String("\r"))
        return Kind::Enter;
    return text.size() == 1 && text.at(0).isPrint() ? Kind::Printable : Kind::Other;
}

bool SameKey(const QKeyEvent* k, const QPair<int, quint32>& key)
{
    return k->key() == key.first && k->nativeScanCode() == key.second;
}

} // namespace

KeyPath::KeyPath(QWidget* shell, KeyPathHost* host, QObject* parent)
    : QObject(parent)
    , m_shell(shell)
    , m_host(host)
{ }

void KeyPath::GuardEnter(QWidget* window, QWidget* over)
{
    m_enter.Guard(window, over);
}

KeyPath::~KeyPath() = default;

KeyPath::Press KeyPath::FilterPress(QWidget* w, QKeyEvent* k)
{
    // Every key passes here once, before the focused control. A key that no control takes
    // travels up to the parents and through the filter again; only its first delivery counts.
    if (m_keyInFlight == k && m_keyReceiver && w != m_keyReceiver && w->isAncestorOf(m_keyReceiver)
        && k->key() == m_keyInFlightKey) {
        m_keyReceiver = w;
        return Press::Travelling;
    }
    // A new press: the release delivered before it is over (a later release may come at the
    // same address, and must not be taken for that one travelling on to a parent).
    const auto travelling = [this, k, w] {
        m_releaseInFlight = nullptr;
        m_releaseReceiver = nullptr;
        m_keyInFlight = k;
        m_keyInFlightKey = k->key();
        m_keyReceiver = w;
    };
    travelling();
    if (!m_replaying.contains(k)) {
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && m_enter.Refuses(w, k, m_clock))
            return Press::Taken;
        if (PreviewPress(w, k))
            return Press::Taken;
        // Keys held in front of this one may have gone out first, each through the filter: this
        // is the key travelling now, and its trip up to the parents is not a new press.
        travelling();
    }
    return Press::First;
}

bool KeyPath::FilterRelease(QWidget* w, QKeyEvent* k)
{
    m_keyInFlight = nullptr;
    m_keyReceiver = nullptr;
    if (m_releaseInFlight == k && m_releaseReceiver && w != m_releaseReceiver && w->isAncestorOf(m_releaseReceiver)
        && k->key() == m_releaseInFlightKey) {
        m_releaseReceiver = w;
        return false;
    }
    m_releaseInFlight = k;
    m_releaseInFlightKey = k->key();
    m_releaseReceiver = w;
    return !m_replaying.contains(k) && PreviewRelease(w, k);
}

void KeyPath::WindowChanged(QObject* watched, bool shown)
{
    if (shown)
        m_enter.WindowShown(watched, m_clock);
    // A window or box opening, hiding or closing: the keys held back were typed for what was
    // there before, and are given back now, before it changes.
    if (KeysHeld() && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        FlushHeldKeys();
}

bool KeyPath::PreviewPress(QWidget* w, QKeyEvent* k)
{
    if (IsModifierKey(k->key()))
        return false;
    // The scanner is read as its own device: every key is a person's and goes on at once.
    if (m_scanner && m_scanner->isOpen()) {
        if (KeysHeld())
            FlushHeldKeys();
        return false;
    }
    ScanDetector::KeyKind kind = KindOf(k);
    const int gap = GetUserInfoAndParam().ScanGapMs;
    if (!m_scan || (m_scan->gapMs() != gap && !KeysHeld()))
        m_scan = std::make_unique<ScanDetector>(gap);
    // Auto-repeat is a person holding a key, and passes at once (after the keys held before it);
    // but X marks a press of the same key at the same millisecond as its release as a repeat
    // too, which is how a fast scanner types "00" in a code: such a repeat, within a millisecond
    // of the key held last, belongs to the burst.
    const bool wasStamped = m_clock.Stamped();
    qint64 t = -1;
    if (k->isAutoRepeat() && kind == ScanDetector::KeyKind::Printable) {
        t = m_clock.Time(k);
        const bool sameMoment = m_scan->holding() && m_clock.Stamped() == wasStamped && t - m_scan->lastHeldMs() <= 1;
        if (!sameMoment)
            kind = ScanDetector::KeyKind::Other;
    }
    if (kind == ScanDetector::KeyKind::Printable && !k->isAutoRepeat()) {
        // A new press of a key: a release still awaited for an earlier press of it (one that
        // X turned into a repeat, whose release never comes) is not awaited any more.
        for (qsizetype i = m_swallowReleases.size() - 1; i >= 0; --i)
            if (SameKey(k, m_swallowReleases.at(i)))
                m_swallowReleases.removeAt(i);
    }
    // Nothing held and not a character: nothing to keep in order, the key goes on as it is, and
    // what comes after it is no part of a scan before it.
    if (kind != ScanDetector::KeyKind::Printable && !KeysHeld()) {
        // The LF of a scanner's CR LF comes right after the scan it ends: it is swallowed with
        // it, so it cannot open what the scan brought up (a trade the search found in 流水).
        if (kind == ScanDetector::KeyKind::Enter || kind == ScanDetector::KeyKind::Tab) {
            ScanDetector::Key key;
            key.kind = kind;
            key.ms = m_clock.Time(k);
            if (m_scan->endsScanAgain(key)) {
                m_swallowReleases.append({k->key(), k->nativeScanCode()});
                return true;
            }
        }
        m_scan->keyPassed();
        return false;
    }

    if (t < 0)
        t = m_clock.Time(k);
    if (m_clock.Stamped() != wasStamped && m_scan->holding())
        ApplyScanOutputs(m_scan->flush());
    if (kind == ScanDetector::KeyKind::Printable && PressIntoField(w, k, t))
        return false;

    HeldKey held;
    held.event.reset(static_cast<QKeyEvent*>(k->clone()));
    // A copy delivered later carries the time its key was pressed, so a control that reads the
    // time of a key (the amount field's scan guard) sees the real spacing, not the replay's.
    if (k->timestamp() == 0)
        held.event->setTimestamp(static_cast<quint64>(qMax<qint64>(1, t)));
    held.target = w;
    held.followsFocus = w == QApplication::focusWidget();
    held.id = m_nextKeyId++;
    held.current = kind != ScanDetector::KeyKind::Printable;
    m_heldKeys.append(held);
    const int id = held.id;

    ScanDetector::Key key;
    key.kind = kind;
    key.ch = kind == ScanDetector::KeyKind::Printable ? k->text().at(0) : QChar();
    key.ms = t;
    key.id = id;
    ApplyScanOutputs(m_scan->press(key));
    // With this key, a burst whose first keys went into a field at once is a scan: they go,
    // before anything of the scan is acted on.
    if (m_burstField && m_scan->burstLength() >= ScanDetector::MinLength)
        TakeBackFromField();

    // This key's own fate: held, swallowed as part of a scan, or on its way as it is.
    for (qsizetype i = 0; i < m_heldKeys.size(); ++i) {
        HeldKey& h = m_heldKeys[i];
        if (h.id != id || h.release)
            continue;
        h.current = false;
        if (h.state == HeldKey::Replay && i == 0) {
            m_heldKeys.removeAt(0); // everything before it went out: the original follows
            return false;
        }
        DrainHeldKeys();
        return true;
    }
    return true; // dropped (a scan's terminator) or already replayed
}

bool KeyPath::PressIntoField(QWidget* w, const QKeyEvent* k, qint64 t)
{
    // Only with nothing held in front of it, so that nothing overtakes a key.
    if (!m_heldKeys.isEmpty() || !TakesKeysAtOnce(w))
        return false;
    // The burst as it stands when this key comes: one whose gap has passed is given out first.
    ApplyScanOutputs(m_scan->idle(t));
    // A burst that this key makes a scan is held from here on, and taken whole.
    if ((m_burstField && m_burstField != w) || m_scan->burstLength() + 1 >= ScanDetector::MinLength)
        return false;
    auto* field = static_cast<QLineEdit*>(w);
    if (!m_burstField) {
        m_burstField = field;
        m_burstFieldText = field->text();
        m_burstFieldCursor = field->cursorPosition();
    }
    ScanDetector::Key key;
    key.kind = ScanDetector::KeyKind::Printable;
    key.ch = k->text().at(0);
    key.ms = t;
    key.id = m_nextKeyId++;
    ApplyScanOutputs(m_scan->press(key));
    return true;
}

bool KeyPath::PreviewRelease(QWidget* w, QKeyEvent* k)
{
    Q_UNUSED(w)
    if (IsModifierKey(k->key()))
        return false;
    for (qsizetype i = 0; i < m_swallowReleases.size(); ++i) {
        if (SameKey(k, m_swallowReleases.at(i))) {
            m_swallowReleases.removeAt(i);
            return true;
        }
    }
    if (m_heldKeys.isEmpty())
        return false;
    // A release follows its press: held while the press is, dropped or replayed with it.
    HeldKey held;
    held.event.reset(static_cast<QKeyEvent*>(k->clone()));
    held.target = w;
    held.followsFocus = w == QApplication::focusWidget();
    held.release = true;
    held.state = HeldKey::Replay;
    for (qsizetype i = m_heldKeys.size() - 1; i >= 0; --i) {
        const HeldKey& h = m_heldKeys.at(i);
        if (!h.release && h.event->key() == k->key() && h.event->nativeScanCode() == k->nativeScanCode()) {
            held.id = h.id;
            held.state = h.state;
            break;
        }
    }
    m_heldKeys.append(held);
    DrainHeldKeys();
    return true;
}

void KeyPath::ApplyScanOutputs(const QList<ScanDetector::Output>& outputs)
{
    for (const ScanDetector::Output& out : outputs) {
        const QList<int> ids = out.isScan ? out.ids : QList<int> {out.key.id};
        for (HeldKey& h : m_heldKeys) {
            if (!ids.contains(h.id))
                continue;
            h.state = out.isScan ? HeldKey::Drop : HeldKey::Replay;
        }
        if (out.isScan) {
            // Presses of the scan whose release has not come yet: the release is swallowed too.
            for (const int id : ids) {
                bool released = false;
                const HeldKey* press = nullptr;
                for (const HeldKey& h : std::as_const(m_heldKeys)) {
                    if (h.id != id)
                        continue;
                    if (h.release)
                        released = true;
                    else
                        press = &h;
                }
                if (press && !released)
                    m_swallowReleases.append({press->event->key(), press->event->nativeScanCode()});
            }
        }
        if (out.isScan) {
            // The scan's keys are gone for good: nothing of it stays in front of the keys that
            // come while it is routed (a box it opens gets its own Enter and Esc). Those that
            // went into a field at once (a short rest of a stalled scan) come out of it.
            m_heldKeys.removeIf([](const HeldKey& h) { return h.state == HeldKey::Drop; });
            TakeBackFromField();
        }
        DrainHeldKeys();
        if (out.isScan)
            RouteWholeScan(out.code, out.terminator != ScanDetector::KeyKind::Other, out.split, out.tail);
    }
    // The burst is over: the keys that went into a field at once stay there.
    if (!m_scan->holding())
        m_burstField = nullptr;
    RearmScanTimer();
}

void KeyPath::DrainHeldKeys()
{
    // Taken off the front before delivery: a key that opens a window makes the preview give
    // back what it holds, and the later keys are drained in their turn.
    while (!m_heldKeys.isEmpty() && m_heldKeys.first().state != HeldKey::Pending && !m_heldKeys.first().current) {
        const HeldKey h = m_heldKeys.takeFirst();
        if (h.state == HeldKey::Drop)
            continue;
        // Where the key would have gone had it not waited: a key for the focused control goes
        // to the focus as it is now (an earlier key may have moved it or opened a box); a key
        // sent to a particular control goes there while it exists.
        QWidget* to = h.followsFocus || !h.target ? QApplication::focusWidget() : h.target.data();
        if (!to)
            to = h.target;
        if (!to)
            continue;
        m_replaying.append(h.event.get());
        QApplication::sendEvent(to, h.event.get());
        m_replaying.removeOne(h.event.get());
    }
}

void KeyPath::FlushHeldKeys()
{
    // The key the preview is looking at goes out as a copy in its turn too: a box opened by a
    // key before it (its own event loop running inside the delivery) must not find the keyboard
    // held behind it. The preview then swallows the original.
    for (HeldKey& h : m_heldKeys)
        h.current = false;
    if (m_scan)
        ApplyScanOutputs(m_scan->flush());
    DrainHeldKeys();
}

void KeyPath::RearmScanTimer()
{
    if (!m_scanTimer) {
        m_scanTimer = new QTimer(this);
        m_scanTimer->setSingleShot(true);
        m_scanTimer->setTimerType(Qt::PreciseTimer);
        connect(m_scanTimer, &QTimer::timeout, this, &KeyPath::ScanIdle);
    }
    if (!m_scan || !m_scan->holding()) {
        m_scanTimer->stop();
        return;
    }
    // A key the window system stamped before the deadline may still be on its way to this
    // thread (the X server flushes its events when it gets round to it): the timer waits a
    // little past the deadline, so that such a key is judged by its stamp in press(), not taken
    // for a pause. A person's key is given out that much later.
    // Keys timed by the monotonic clock are read the moment they come: no slack; but that clock
    // may be stepped (a test, a resume from suspend), so the timer looks again at least every
    // 50 ms while keys are held.
    // A busy thread gets its keys late: the slack grows by the delay of the last key.
    const qint64 wait = m_scan->deadline() - m_clock.Now();
    m_secondLook = false;
    m_scanTimer->start(static_cast<int>(m_clock.Stamped() ? std::clamp<qint64>(wait + 40 + m_clock.DelayMs(), 0, 60000)
                                                          : std::clamp<qint64>(wait, 0, 50)));
}

void KeyPath::ScanIdle()
{
    if (!m_scan)
        return;
    // Keys the window system stamped in time may be queued behind this timer: the pause is
    // judged one turn of the event loop later, after whatever input is already waiting.
    if (m_clock.Stamped() && !m_secondLook) {
        m_secondLook = true;
        m_scanTimer->start(0);
        return;
    }
    m_secondLook = false;
    ApplyScanOutputs(m_scan->idle(m_clock.Now()));
    DrainHeldKeys();
}
