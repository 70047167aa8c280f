// A network printer: a raw socket to host:port (9100 unless given).
#include "EscPosLinks.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace EscPosLinks {
namespace {

// The send buffer of a network link: small, so that "written" means the printer has nearly taken
// it, and a printer that stops reading is noticed instead of being fed megabytes of buffer.
constexpr int SocketSendBuffer = 16 * 1024;

// A host-name look-up that gives up after ConnectMs: getaddrinfo cannot be interrupted.
int LookUpHost(const TEscPosTarget& t, const TEscPosTimeouts& timeouts, addrinfo** list)
{
    struct TFound
    {
        int Rc = EAI_AGAIN;
        addrinfo* List = nullptr;
    };
    const QByteArray host = t.Host.toUtf8();
    const QByteArray port = QByteArray::number(t.Port);
    const auto lookUp = [host, port] {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        TFound found;
        found.Rc = getaddrinfo(host.constData(), port.constData(), &hints, &found.List);
        if (found.Rc != 0)
            found.List = nullptr;
        return found;
    };
    const auto drop = [](const TFound& found) {
        if (found.List)
            freeaddrinfo(found.List);
    };
    TFound found;
    if (!BoundedCall<TFound>(lookUp, drop, timeouts.ConnectMs, timeouts, &found))
        return EAI_AGAIN;
    *list = found.List;
    return found.Rc;
}

} // namespace

TEscPosLink OpenTcpLink(const TEscPosTarget& t, const TEscPosTimeouts& timeouts, QString* why)
{
    QElapsedTimer timer;
    timer.start();
    const int timeoutMs = timeouts.ConnectMs;
    addrinfo* list = nullptr;
    const int rc = LookUpHost(t, timeouts, &list);
    if (rc != 0) {
        *why = rc == EAI_AGAIN ? QStringLiteral("找不到主机 %1（查询超时）").arg(t.Host)
                               : QStringLiteral("找不到主机 %1").arg(t.Host);
        return {};
    }
    int lastError = ETIMEDOUT;
    TEscPosLink result;
    for (addrinfo* a = list; a; a = a->ai_next) {
        TEscPosLink s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        const int fd = int(s.get());
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int sendBuffer = SocketSendBuffer;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        // The question after the job is three bytes behind the job's last segment: with Nagle's
        // rule they would wait for that segment's acknowledgement, which the printer's side may
        // hold back (40 ms on Linux, up to 200 ms on small network cards).
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                lastError = errno;
                continue;
            }
            pollfd p {fd, POLLOUT, 0};
            const int n = PollFor(p, Left(timer, timeoutMs), timeouts);
            if (n <= 0) {
                lastError = ETIMEDOUT;
                continue;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError != 0) {
                lastError = soError;
                continue;
            }
        }
        result = std::move(s);
        break;
    }
    freeaddrinfo(list);
    if (!result.IsOpen())
        *why = ErrnoText(lastError);
    return result;
}

} // namespace EscPosLinks
