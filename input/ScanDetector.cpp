#include "ScanDetector.h"

ScanDetector::ScanDetector(int gapMs)
    : m_gap(gapMs > 0 ? gapMs : 1)
{ }

QList<ScanDetector::Output> ScanDetector::press(const Key& key)
{
    m_scanEnd = -1; // only the key right after a scan's end may end it again
    QList<Output> out = idle(key.ms);
    switch (key.kind) {
    case KeyKind::Printable:
        if (!m_stalled) {
            if (m_held.isEmpty()) {
                // A new burst: soon after a short one at scanner speed, it may be the rest of a
                // code that stalled early; soon after a scan ended by a pause, that scan's rest.
                // Single keys typed between do not change that: a scanner slowed down by a busy
                // machine sends them too.
                m_afterShortBurst = m_shortBurstEnd >= 0 && key.ms - m_shortBurstEnd < SplitMs;
                m_afterPausedScan = m_pausedScanEnd >= 0 && key.ms - m_pausedScanEnd < RestMs;
            }
            m_held.append(key); // a new burst, or one key more within the gap
        } else if (!m_probing) {
            m_probe = key; // after the stall: it goes on with the scan if the next key is quick
            m_probing = true;
        } else {
            // Two keys at scanner speed after the stall: the scan goes on.
            m_held.append(m_probe);
            m_held.append(key);
            m_probing = false;
            m_stalled = false;
        }
        return out;
    case KeyKind::Enter:
    case KeyKind::Tab:
        if (m_probing) {
            m_held.append(m_probe); // the scan's last key and its end, after the stall
            m_probing = false;
        }
        // A burst ended at scanner speed by its own Enter or Tab: a scan, or, however short,
        // the rest of one that stalled too long.
        if (m_held.size() >= MinLength || (m_afterPausedScan && !m_held.isEmpty())) {
            out += release(key.kind, &key);
            return out;
        }
        break;
    case KeyKind::Other:
        break;
    }
    out += release(KeyKind::Other, nullptr);
    m_shortBurstEnd = -1; // a key of another kind between: nothing is split across it
    m_pausedScanEnd = -1;
    Output typed;
    typed.key = key;
    out.append(typed);
    return out;
}

QList<ScanDetector::Output> ScanDetector::idle(qint64 nowMs)
{
    if (m_held.isEmpty())
        return {};
    if (!m_stalled) {
        if (nowMs - m_held.last().ms < m_gap)
            return {};
        if (m_held.size() < MinLength) {
            const bool quick = m_held.size() >= 2;
            const qint64 end = m_held.last().ms;
            QList<Output> out = release(KeyKind::Other, nullptr);
            if (quick)
                m_shortBurstEnd = end;
            return out;
        }
        m_stalled = true;
    }
    if (m_probing ? nowMs - m_probe.ms < m_gap : nowMs - m_held.last().ms < StallMs)
        return {};
    return release(KeyKind::Other, nullptr);
}

qint64 ScanDetector::deadline() const
{
    if (m_held.isEmpty())
        return -1;
    if (m_probing)
        return m_probe.ms + m_gap;
    return m_held.last().ms + (m_stalled ? StallMs : m_gap);
}

qint64 ScanDetector::lastHeldMs() const
{
    if (m_probing)
        return m_probe.ms;
    return m_held.isEmpty() ? -1 : m_held.last().ms;
}

QList<ScanDetector::Output> ScanDetector::flush()
{
    return release(KeyKind::Other, nullptr);
}

void ScanDetector::keyPassed()
{
    m_shortBurstEnd = -1;
    m_pausedScanEnd = -1;
    m_scanEnd = -1;
}

bool ScanDetector::endsScanAgain(const Key& key)
{
    const bool again = (key.kind == KeyKind::Enter || key.kind == KeyKind::Tab) && m_held.isEmpty() && !m_probing
        && m_scanEnd >= 0 && key.ms - m_scanEnd < m_gap;
    if (again)
        m_scanEnd = -1;
    return again;
}

QList<ScanDetector::Output> ScanDetector::release(KeyKind terminator, const Key* terminatorKey)
{
    QList<Output> out;
    // Right after a scan ended by a pause: a burst ended by its own Enter or Tab, or long enough
    // for a scan, is that scan's rest.
    const bool tail = m_afterPausedScan && !m_held.isEmpty() && (terminatorKey || m_held.size() >= MinLength);
    const bool isScan = m_held.size() >= MinLength || tail;
    qint64 pausedScanEnd = -1;
    if (isScan) {
        Output scan;
        scan.isScan = true;
        scan.terminator = terminator;
        for (const Key& k : std::as_const(m_held)) {
            scan.code.append(k.ch);
            scan.ids.append(k.id);
        }
        if (terminatorKey)
            scan.ids.append(terminatorKey->id);
        scan.split = m_afterShortBurst && !tail;
        scan.tail = tail;
        if (terminator == KeyKind::Other)
            pausedScanEnd = m_held.last().ms;
        out.append(scan);
    } else {
        for (const Key& k : std::as_const(m_held)) {
            Output typed;
            typed.key = k;
            out.append(typed);
        }
    }
    // A key after a stall that did not go on with the scan is typed. It may as well be the
    // scanner's, slowed down by a busy machine: what comes next may still be the scan's rest.
    if (m_probing) {
        Output typed;
        typed.key = m_probe;
        out.append(typed);
    }
    m_held.clear();
    m_stalled = false;
    m_probing = false;
    m_afterShortBurst = false;
    m_afterPausedScan = false;
    // A scan ends what came before it; typing leaves it.
    if (isScan) {
        m_shortBurstEnd = -1;
        m_pausedScanEnd = pausedScanEnd;
        m_scanEnd = terminatorKey ? terminatorKey->ms : -1;
    }
    return out;
}
