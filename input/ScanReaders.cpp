#include "ScanReaders.h"

#include "ScanPause.h"

#include <algorithm>

using namespace ScanPause;

namespace {

bool IsTerminator(char c)
{
    return c == '\r' || c == '\n' || c == '\t';
}

} // namespace

// ---- serial ----

QList<DeviceScan> SerialScanReader::feed(const char* data, qsizetype size, qint64 nowMs)
{
    QList<DeviceScan> out;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // Bytes after a pause are not the rest of what came before; the timer may not have
        // seen the pause (a busy thread).
        if (m_pending && PauseBetween(m_lastMs, nowMs))
            drop();
        if (IsTerminator(c)) {
            if (!m_pending)
                continue; // the LF of CR LF, or an empty line
            DeviceScan scan;
            if (m_bad || m_rest)
                scan.unreadable = true;
            else
                scan.code = QString::fromLatin1(m_code);
            out.append(scan);
            m_code.clear();
            m_pending = m_bad = m_rest = m_afterDrop = false;
            continue;
        }
        if (!m_pending) {
            m_pending = true;
            m_rest = m_afterDrop && Since(nowMs, m_droppedEnd) < DeviceScan::RestMs;
        }
        m_lastMs = nowMs;
        if (c < 0x20 || c > 0x7e || m_code.size() >= DeviceScan::MaxLength) {
            m_bad = true;
            m_code.clear(); // nothing of it is used
        } else if (!m_bad) {
            m_code.append(c);
        }
    }
    return out;
}

void SerialScanReader::idle(qint64 nowMs)
{
    if (m_pending && PauseBetween(m_lastMs, nowMs))
        drop();
}

qint64 SerialScanReader::deadline() const
{
    return m_pending ? After(m_lastMs, DeviceScan::PauseMs) : -1;
}

void SerialScanReader::gone()
{
    m_code.clear();
    m_pending = m_bad = m_rest = m_afterDrop = false;
}

void SerialScanReader::drop()
{
    m_code.clear();
    m_pending = m_bad = m_rest = false;
    m_afterDrop = true;
    m_droppedEnd = m_lastMs;
}
