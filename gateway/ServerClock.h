#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The servers' clock as the Date header of their replies tells it. A till's own clock may be set
// wrong, or be corrected between a request and the question about it; the journal ages its rows
// by the servers' time where it has it. The transport notes every dated reply; any thread.
namespace ServerClock {

// A reply dated serverMs (UTC milliseconds) arrived when this machine's wall clock read localMs.
void Observe(qint64 serverMs, qint64 localMs);

// The servers' time now: this machine's clock (Clock::UtcMillis) moved by what the last dated reply
// showed between the two; nothing before any dated reply.
std::optional<qint64> Now();

// An HTTP date in its fixed form ("Sun, 06 Nov 1994 08:49:37 GMT") as UTC milliseconds; nothing
// for any other text.
std::optional<qint64> ParseHttpDate(const QByteArray& text);

// Forgets what was observed (tests).
void Reset();

} // namespace ServerClock
