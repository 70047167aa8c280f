#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// The write end of a socket pair: the only thing a signal handler may safely do is write a byte,
// which wakes the event loop through the notifier on the read end.
int g_wakeFd[2] = {-1, -1};

void OnSignal(int)
{
    SetQuitting(); // a lock-free atomic store, safe in a signal handler
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wakeFd[1], &byte, 1);
    errno = saved;
}

} // namespace

void QuitOnTerminationSignals()
{
    if (g_wakeFd[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wakeFd) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_wakeFd[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char buffer[16];
        while (::read(g_wakeFd[0], buffer, sizeof buffer) > 0) { }
        // Every event loop of the thread ends, a modal box's included.
        QCoreApplication::exit(0);
    });

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
