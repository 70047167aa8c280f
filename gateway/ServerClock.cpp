#include "ServerClock.h"

#include "Clock.h"

#include <QDateTime>
#include <QLocale>

#include <atomic>

namespace {

std::atomic<bool> g_known {false};
std::atomic<qint64> g_offsetMs {0}; // the servers' time minus this machine's

} // namespace

namespace ServerClock {

void Observe(qint64 serverMs, qint64 localMs)
{
    g_offsetMs.store(serverMs - localMs);
    g_known.store(true);
}

std::optional<qint64> Now()
{
    if (!g_known.load())
        return std::nullopt;
    return Clock::UtcMillis() + g_offsetMs.load();
}

std::optional<qint64> ParseHttpDate(const QByteArray& text)
{
    // The form every server sends (RFC 9110's IMF-fixdate); English names whatever the locale.
    const QString s = QString::fromLatin1(text.trimmed());
    if (!s.endsWith(QLatin1String(" GMT")))
        return std::nullopt;
    const QDateTime t = QLocale::c().toDateTime(s.chopped(4), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!t.isValid())
        return std::nullopt;
    return QDateTime(t.date(), t.time(), Qt::UTC).toMSecsSinceEpoch();
}

void Reset()
{
    g_known.store(false);
    g_offsetMs.store(0);
}

} // namespace ServerClock
