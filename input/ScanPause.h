#pragma once

#include "ScanReaders.h"

#include <limits>

// How the readers time a device's pauses. A device's times are whatever it sends: differences and
// sums saturate instead of overflowing.
namespace ScanPause {

inline qint64 Since(qint64 now, qint64 then)
{
    qint64 d = 0;
    if (__builtin_sub_overflow(now, then, &d))
        return now > then ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return d;
}

inline qint64 After(qint64 t, qint64 ms)
{
    qint64 s = 0;
    return __builtin_add_overflow(t, ms, &s) ? std::numeric_limits<qint64>::max() : s;
}

// True when `t` comes a pause after `last`: at the deadline or later.
inline bool PauseBetween(qint64 last, qint64 t)
{
    return t >= After(last, DeviceScan::PauseMs);
}

} // namespace ScanPause
