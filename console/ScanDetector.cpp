#include "ScanDetector.h"

ScanDetector::ScanDetector(int gapMs)
    : m_gap(gapMs > 0 ? gapMs : 1)
{ }

QList<ScanDetector::Output> ScanDetector::press(const Key& key)
{
    QList<Output> out;
    const bool inBurst = !m_held.isEmpty() && key.ms - m_held.last().ms < m_gap;
    switch (key.kind) {
    case KeyKind::Printable:
        if (!m_held.isEmpty() && !inBurst)
            out += release(KeyKind::Other, nullptr);
        m_held.append(key);
        return out;
    case KeyKind::Enter:
    case KeyKind::Tab:
        if (inBurst && m_held.size() >= MinLength)
            return release(key.kind, &key);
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
    if (m_held.isEmpty() || nowMs - m_held.last().ms < m_gap)
        return {};
    return release(KeyKind::Other, nullptr);
}

qint64 ScanDetector::deadline() const
{
    return m_held.isEmpty() ? -1 : m_held.last().ms + m_gap;
}

QList<ScanDetector::Output> ScanDetector::flush()
{
    return release(KeyKind::Other, nullptr);
}

QList<ScanDetector::Output> ScanDetector::release(KeyKind terminator, const Key* terminatorKey)
{
    QList<Output> out;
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
        for (const Key& k : std::as_const(m_held)) {
            Output typed;
            typed.key = k;
            out.append(typed);
        }
    }
    m_held.clear();
    return out;
}
