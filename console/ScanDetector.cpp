#include "ScanDetector.h"

#include <algorithm>

ScanDetector::ScanDetector(int gapMs)
    : m_gap(gapMs > 0 ? gapMs : 1)
    , m_resume(std::max(ResumeMs, m_gap))
{ }

QList<ScanDetector::Output> ScanDetector::press(const Key& key)
{
    QList<Output> out = idle(key.ms);
    switch (key.kind) {
    case KeyKind::Printable:
        if (m_stalled) {
            // Within the resume time: the burst goes on if the next key follows within the gap.
            m_stalled = false;
            m_resuming = true;
        } else {
            m_resuming = false; // a second key within the gap: the burst goes on
        }
        m_held.append(key);
        return out;
    case KeyKind::Enter:
    case KeyKind::Tab:
        // Within the gap of the last key, or the end a stalled burst was waiting for; after a
        // key that came after the stall it shows that key went on with the burst.
        m_resuming = false;
        if (m_held.size() >= MinLength) {
            out += release(key.kind, &key);
            return out;
        }
        break;
    case KeyKind::Other:
        break;
    }
    out += release(KeyKind::Other, nullptr);
    Output typed;
    typed.key = key;
    out.append(typed);
    return out;
}

QList<ScanDetector::Output> ScanDetector::idle(qint64 nowMs)
{
    QList<Output> out;
    if (m_held.isEmpty())
        return out;
    const qint64 since = nowMs - m_held.last().ms;
    if (!m_stalled) {
        if (since < m_gap)
            return out;
        if (m_resuming || m_held.size() < 2)
            return release(KeyKind::Other, nullptr);
        m_stalled = true;
    }
    if (since < m_resume)
        return out;
    return release(KeyKind::Other, nullptr);
}

qint64 ScanDetector::deadline() const
{
    if (m_held.isEmpty())
        return -1;
    return m_held.last().ms + (m_stalled ? m_resume : m_gap);
}

QList<ScanDetector::Output> ScanDetector::flush()
{
    return release(KeyKind::Other, nullptr);
}

QList<ScanDetector::Output> ScanDetector::release(KeyKind terminator, const Key* terminatorKey)
{
    // A key after a stall that did not go on is no part of the burst before it.
    QList<Key> alone;
    if (m_resuming)
        alone.append(m_held.takeLast());
    m_stalled = false;
    m_resuming = false;
    QList<Output> out;
    const auto type = [&out](const QList<Key>& keys) {
        for (const Key& k : keys) {
            Output typed;
            typed.key = k;
            out.append(typed);
        }
    };
    if (m_held.size() >= MinLength) {
        Output scan;
        scan.isScan = true;
        scan.terminator = terminator;
        for (const Key& k : std::as_const(m_held)) {
            scan.code.append(k.ch);
            scan.ids.append(k.id);
        }
        if (terminatorKey)
            scan.ids.append(terminatorKey->id);
        out.append(scan);
    } else {
        type(m_held);
    }
    type(alone);
    m_held.clear();
    return out;
}
