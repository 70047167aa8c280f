/*
 * Asks a child process to end by sending it a signal picked by name.
 */
#include "EndRequest.h"

#include <QProcess>

#include <csignal>

QList<EndRequest> EndRequests()
{
    return {{QStringLiteral("SIGTERM"), EndRequest::Ends}, {QStringLiteral("SIGINT"), EndRequest::Ends}};
}

bool RequestEnd(const QProcess& child, const QString& name)
{
    // Any other name, even an unlisted one, sends SIGTERM.
    const int signal = name == QLatin1String("SIGINT") ? SIGINT : SIGTERM;
    return ::kill(pid_t(child.processId()), signal) == 0;
}
