#pragma once

#include <QDateTime>

// The one source of wall-clock and monotonic time, so tests can pin "now" (order numbers,
// log file names, statistics periods) and the key-timing rule.
namespace Clock {

// Current local date and time (the fixed time when a test has set one).
QDateTime Now();

// Current UTC time in milliseconds since the epoch (follows a fixed time when set).
qint64 UtcMillis();

// Milliseconds from a monotonic clock; never goes backwards. Tests may pin it too.
qint64 MonotonicMillis();

// Test hooks: pin the wall clock (an invalid QDateTime lets it run again) and the monotonic one
// (a negative value lets it run again).
void SetFixedNow(const QDateTime& now);
void SetFixedMonotonic(qint64 millis);

} // namespace Clock
