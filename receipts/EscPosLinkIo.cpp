// What every link of EscPosLinks.h shares: the descriptor, waiting on it in slices that see an
// abort, and moving bytes through it within the job's time.
#include "EscPosLinks.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace EscPosLinks {

// Moves a job's bytes through a Linux descriptor and collects what the device answers. WriteAll
// hands over the bytes and Drain then waits for the kernel's queue to empty; both obey the
// caller's job clock and a stall clock of their own that restarts on progress. Waits for readiness
// go through PollFor, whose abort result becomes an Aborted outcome in WriteAll but merely a short
// answer in ReadAnswers. DiscardStaleInput belongs before a question, ReadAnswers after it. These
// functions borrow the descriptor, which TEscPosLink owns and closes.
QString ErrnoText(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("连接被拒绝");
    case ETIMEDOUT:
        return QStringLiteral("连接超时");
    case EHOSTUNREACH:
    case ENETUNREACH:
        return QStringLiteral("网络不通");
    case ECONNRESET:
    case EPIPE:
        return QStringLiteral("连接中断");
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("设备不存在或未连接");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限，请把用户加入 lp 组（串口为 dialout 组）");
    case EBUSY:
        return QStringLiteral("设备被占用");
    case EIO:
        return QStringLiteral("设备读写错误");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The time left is measured afresh on each turn, so a signal that interrupts poll does not
// lengthen the wait. With ms at 0 the descriptor is still polled once. On -1, errno is left as
// poll set it, for the caller to report.
int PollFor(pollfd& p, int ms, const TEscPosTimeouts& t)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (Aborted(t))
            return -2;
        const int left = Left(timer, ms);
        const int n = ::poll(&p, 1, std::min(left, 100));
        if (n < 0 && errno == EINTR)
            continue;
        // A time-out ends the wait only in the last slice: 250 ms are polled as about 100, 100 and
        // 50.
        if (n != 0 || left <= 100)
            return n;
    }
}

namespace {

TEscPosOutcome Overdue(const TJobClock& clock)
{
    // Rounded up to whole seconds, so 14200 ms reads as 15.
    return Fail(Result::Stalled, QStringLiteral("%1 秒内没有打完").arg((clock.DeadlineMs + 999) / 1000));
}

} // namespace

TEscPosOutcome WriteAll(const TEscPosLink& link, const QByteArray& data, const TEscPosTimeouts& t,
                        const TJobClock& clock)
{
    const int fd = int(link.get());
    const bool socket = link.IsSocket();
    const int stallMs = t.StallMs;
    qsizetype done = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (done < data.size()) {
        const size_t chunk = size_t(data.size() - done);
        // MSG_NOSIGNAL makes a closed connection come back as EPIPE; without it SIGPIPE would by
        // default end the whole program.
        const ssize_t n = socket ? ::send(fd, data.constData() + done, chunk, MSG_NOSIGNAL)
                                 : ::write(fd, data.constData() + done, chunk);
        if (n > 0) {
            // A call may take only part of the chunk, so the next one starts behind what was
            // taken, with a full stall time again.
            done += n;
            sinceProgress.restart();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail(Result::WriteFailed, ErrnoText(errno));
        const int left = Left(sinceProgress, stallMs);
        if (left == 0)
            return Fail(Result::Stalled, QStringLiteral("%1 秒内没有接收数据").arg(stallMs / 1000));
        if (clock.Left() == 0)
            return Overdue(clock);
        pollfd p {fd, POLLOUT, 0};
        // Waits for whichever limit comes first. With 5000 ms of stall time but 3000 ms left for
        // the job, it waits 3000, and the check below then reports the job as overdue, not
        // stalled. An error or hang-up also wakes poll, and the next write reports it.
        const int ready = PollFor(p, std::min(left, clock.Left()), t);
        if (ready == -2)
            return Fail(Result::Aborted, PrintAbortedText());
        if (ready < 0)
            return Fail(Result::WriteFailed, ErrnoText(errno));
        if (ready == 0 && clock.Left() == 0)
            return Overdue(clock);
        // A link that stays unwritable for the whole wait has stalled, even if a few bytes would
        // squeeze in now.
        if (ready == 0)
            return Fail(Result::Stalled, QStringLiteral("%1 秒内没有接收数据").arg(stallMs / 1000));
    }
    return {};
}

TEscPosOutcome Drain(const TEscPosLink& link, const TEscPosTimeouts& t, const TJobClock& clock)
{
    const int fd = int(link.get());
    const bool socket = link.IsSocket();
    const int stallMs = t.StallMs;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    // No real count is -1, so the first non-empty queue always starts the stall clock.
    int last = -1;
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, socket ? SIOCOUTQNSD : TIOCOUTQ, &queued) != 0)
            return {};
        // Asked before the queue is judged empty, so that a connection that broke after its last
        // byte was sent is a failure, not a finished job.
        if (socket) {
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError != 0)
                return Fail(Result::WriteFailed, ErrnoText(soError));
        }
        if (queued <= 0)
            return {};
        if (queued != last) {
            last = queued;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() >= stallMs) {
            return Fail(Result::Stalled, QStringLiteral("%1 秒内没有接收数据").arg(stallMs / 1000));
        }
        if (clock.Left() == 0)
            return Overdue(clock);
        if (Aborted(t))
            return Fail(Result::Aborted, PrintAbortedText());
        ::usleep(2000);
    }
}

// The ms cover all answers together, not each one. Time-out, abort and read error look alike to
// the caller: fewer bytes than wanted, perhaps none.
QByteArray ReadAnswers(const TEscPosLink& link, int wanted, int ms, const TEscPosTimeouts& timeouts)
{
    const int fd = int(link.get());
    QByteArray answers;
    QElapsedTimer timer;
    timer.start();
    while (answers.size() < wanted) {
        const int left = Left(timer, ms);
        if (left == 0)
            break;
        pollfd p {fd, POLLIN, 0};
        const int n = PollFor(p, left, timeouts);
        if (n <= 0)
            break;
        char buf[8];
        const ssize_t got = ::read(fd, buf, size_t(wanted - answers.size()));
        if (got > 0) {
            answers.append(buf, got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // A link that cannot be read (a one-way device) or closed its reading side: no answer.
            // A link that is gone shows when the job is written.
            break;
        }
    }
    return answers;
}

void DiscardStaleInput(const TEscPosLink& link)
{
    if (!link.CanRead())
        return;
    const int fd = int(link.get());
    if (::isatty(fd))
        ::tcflush(fd, TCIFLUSH);
    // A socket or a device file such as /dev/usb/lp0 has no input queue to flush: what has come
    // is read and dropped. Bounded, so that a device that never stops talking cannot hold the job.
    char buf[256];
    // Drops at most 64 reads of 256 bytes, 16 KB. The loop relies on a non-blocking descriptor,
    // where read fails at once when nothing is waiting.
    for (int i = 0; i < 64; ++i) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
    }
}

} // namespace EscPosLinks

TEscPosLink::TEscPosLink(qintptr fd, bool canRead)
    : m_fd(fd)
    , m_canRead(canRead)
{ }

TEscPosLink::~TEscPosLink()
{
    if (m_fd >= 0)
        ::close(int(m_fd));
}

TEscPosLink::TEscPosLink(TEscPosLink&& other) noexcept
    : m_fd(other.m_fd)
    , m_canRead(other.m_canRead)
{
    // Without this both objects would close the same number, which may by then belong to another
    // open file.
    other.m_fd = -1;
}

TEscPosLink& TEscPosLink::operator=(TEscPosLink&& other) noexcept
{
    // The handle held before is not closed here: it passes to other and is closed when that is
    // destroyed.
    std::swap(m_fd, other.m_fd);
    std::swap(m_canRead, other.m_canRead);
    return *this;
}

// SO_TYPE can be read only from a socket, so the call fails for a device file or terminal.
bool TEscPosLink::IsSocket() const
{
    int type = 0;
    socklen_t len = sizeof type;
    return m_fd >= 0 && ::getsockopt(int(m_fd), SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

// From here on the caller must close the descriptor; the destructor skips -1.
qintptr TEscPosLink::release()
{
    const qintptr fd = m_fd;
    m_fd = -1;
    return fd;
}
