#include "EscPosLink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

using Result = TEscPosOutcome::Result;

// The send buffer of a network link: small, so that "written" means the printer has nearly taken
// it, and a printer that stops reading is noticed instead of being fed megabytes of buffer.
constexpr int SocketSendBuffer = 16 * 1024;

std::mutex JobLock;

// What an errno means to someone who set up the printer.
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

TEscPosOutcome Fail(Result r, const QString& reason)
{
    return TEscPosOutcome {r, reason};
}

class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// Milliseconds left before a deadline kept by timer, never negative.
int Left(const QElapsedTimer& timer, int budgetMs)
{
    return int(std::max<qint64>(0, budgetMs - timer.elapsed()));
}

// Connects to host:port within the time-out; *why gets the reason when it cannot.
Fd ConnectTcp(const TEscPosTarget& t, int timeoutMs, QString* why)
{
    QElapsedTimer timer;
    timer.start();
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray host = t.Host.toUtf8();
    const QByteArray port = QByteArray::number(t.Port);
    const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &list);
    if (rc != 0) {
        *why = QStringLiteral("找不到主机 %1").arg(t.Host);
        return Fd();
    }
    int lastError = ETIMEDOUT;
    Fd result;
    for (addrinfo* a = list; a; a = a->ai_next) {
        Fd s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (s.get() < 0) {
            lastError = errno;
            continue;
        }
        const int sendBuffer = SocketSendBuffer;
        ::setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        if (::connect(s.get(), a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                lastError = errno;
                continue;
            }
            pollfd p {s.get(), POLLOUT, 0};
            int n;
            do {
                n = ::poll(&p, 1, Left(timer, timeoutMs));
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                lastError = ETIMEDOUT;
                continue;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError != 0) {
                lastError = soError;
                continue;
            }
        }
        result = std::move(s);
        break;
    }
    freeaddrinfo(list);
    if (result.get() < 0)
        *why = ErrnoText(lastError);
    return result;
}

// Makes a terminal carry bytes untouched (raw, 8N1, no flow control); at `baud`, or at the speed
// it has when baud is 0. False when fd is no terminal.
bool SetSerial(int fd, int baud)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    speed_t speed = baud == 0 ? ::cfgetospeed(&tio) : B9600;
    switch (baud) {
    case 1200:
        speed = B1200;
        break;
    case 2400:
        speed = B2400;
        break;
    case 4800:
        speed = B4800;
        break;
    case 19200:
        speed = B19200;
        break;
    case 38400:
        speed = B38400;
        break;
    case 57600:
        speed = B57600;
        break;
    case 115200:
        speed = B115200;
        break;
    case 230400:
        speed = B230400;
        break;
    default:
        break;
    }
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Opens a device file (or serial line) without waiting for a modem line; read-write where
// allowed, so that the printer's answers can be read, else write-only.
Fd OpenDevice(const QString& path, bool* canRead, QString* why)
{
    const QByteArray p = QFile::encodeName(path);
    *canRead = true;
    Fd fd(::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() >= 0)
        return fd;
    const int first = errno;
    *canRead = false;
    fd = Fd(::open(p.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        *why = ErrnoText(first);
    return fd;
}

bool IsSocket(int fd)
{
    int type = 0;
    socklen_t len = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

// Writes all of data; fails when the link reports an error or takes no byte for stallMs.
TEscPosOutcome WriteAll(int fd, bool socket, const QByteArray& data, int stallMs)
{
    qsizetype done = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (done < data.size()) {
        const size_t chunk = size_t(data.size() - done);
        const ssize_t n = socket ? ::send(fd, data.constData() + done, chunk, MSG_NOSIGNAL)
                                 : ::write(fd, data.constData() + done, chunk);
        if (n > 0) {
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
        pollfd p {fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno != EINTR)
            return Fail(Result::WriteFailed, ErrnoText(errno));
        // A link that stays unwritable for the whole wait has stalled, even if a few bytes would
        // squeeze in now.
        if (ready == 0)
            return Fail(Result::Stalled, QStringLiteral("%1 秒内没有接收数据").arg(stallMs / 1000));
    }
    return {};
}

// Waits until the link has passed on what was written (nothing left unsent on the socket, the
// terminal's output queue empty), so that a printer that stops or drops the link at the end is
// not taken for a printed job. Sent bytes are not waited on for their acknowledgement, which the
// printer's side may delay. Device files without such a queue count as passed on.
TEscPosOutcome Drain(int fd, bool socket, int stallMs)
{
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int last = -1;
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, socket ? SIOCOUTQNSD : TIOCOUTQ, &queued) != 0)
            return {};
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
        ::usleep(2000);
    }
}

// Asks for the status and reads the answers that come within timeoutMs.
TEscPosOutcome CheckStatus(int fd, bool socket, const TEscPosTimeouts& timeouts)
{
    if (isatty(fd))
        ::tcflush(fd, TCIFLUSH); // stale bytes are no answer to this query
    const TEscPosOutcome sent = WriteAll(fd, socket, EscPosStatusQuery(), timeouts.StallMs);
    if (sent.Outcome != Result::Printed)
        return sent;
    QByteArray answers;
    QElapsedTimer timer;
    timer.start();
    while (answers.size() < 3) {
        const int left = Left(timer, timeouts.StatusMs);
        if (left == 0)
            break;
        pollfd p {fd, POLLIN, 0};
        const int n = ::poll(&p, 1, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        char buf[8];
        const ssize_t got = ::read(fd, buf, size_t(3 - answers.size()));
        if (got > 0) {
            answers.append(buf, got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // A link that cannot be read (a one-way device) or closed its reading side: no answer.
            // A link that is gone shows when the job is written.
            break;
        }
    }
    switch (ReadEscPosStatus(answers)) {
    case TEscPosStatus::PaperOut:
        return Fail(Result::PaperOut, {});
    case TEscPosStatus::CoverOpen:
        return Fail(Result::CoverOpen, {});
    case TEscPosStatus::Ready:
    case TEscPosStatus::Unknown:
        break;
    }
    return {};
}

TEscPosOutcome SendToCups(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                          const TEscPosTimeouts& timeouts)
{
    QProcess lp;
    lp.setProgram(QStringLiteral("lp"));
    QStringList args {QStringLiteral("-d"), target.Queue, QStringLiteral("-o"), QStringLiteral("raw"),
                      QStringLiteral("-s")};
    if (!jobName.isEmpty())
        args << QStringLiteral("-t") << jobName;
    lp.setArguments(args);
    lp.start();
    if (!lp.waitForStarted(timeouts.ConnectMs))
        return Fail(Result::OpenFailed, QStringLiteral("无法运行 lp"));
    lp.write(job);
    lp.closeWriteChannel();
    if (!lp.waitForFinished(timeouts.QueueMs)) {
        lp.kill();
        lp.waitForFinished(1000);
        return Fail(Result::Stalled, QStringLiteral("CUPS 没有及时接收"));
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
        return Fail(Result::OpenFailed, err.isEmpty() ? QStringLiteral("CUPS 拒绝了打印任务") : err);
    }
    return {};
}

} // namespace

TEscPosOutcome SendEscPosJob(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                             const TEscPosTimeouts& timeouts)
{
    if (!target.Valid())
        return Fail(Result::OpenFailed, target.Error);
    std::lock_guard<std::mutex> lock(JobLock);
    if (target.LinkKind == TEscPosTarget::Kind::Cups)
        return SendToCups(target, job, jobName, timeouts);

    Fd fd;
    bool canRead = true;
    QString why;
    if (target.LinkKind == TEscPosTarget::Kind::Tcp) {
        fd = ConnectTcp(target, timeouts.ConnectMs, &why);
    } else {
        fd = OpenDevice(target.Path, &canRead, &why);
        if (fd.get() >= 0 && target.LinkKind == TEscPosTarget::Kind::Serial && !SetSerial(fd.get(), target.Baud))
            return Fail(Result::OpenFailed, QStringLiteral("%1 不是串口").arg(target.Path));
        // A device file that is a terminal (a serial adapter named by its path) would turn line
        // feeds into CR LF and echo the printer's answers: it goes raw too, keeping its speed.
        if (fd.get() >= 0 && target.LinkKind == TEscPosTarget::Kind::Device && ::isatty(fd.get())
            && !SetSerial(fd.get(), 0))
            return Fail(Result::OpenFailed, ErrnoText(errno));
    }
    if (fd.get() < 0)
        return Fail(Result::OpenFailed, why);
    const bool socket = IsSocket(fd.get());

    if (canRead) {
        const TEscPosOutcome status = CheckStatus(fd.get(), socket, timeouts);
        if (status.Outcome != Result::Printed)
            return status;
    }
    const TEscPosOutcome written = WriteAll(fd.get(), socket, job, timeouts.StallMs);
    if (written.Outcome != Result::Printed)
        return written;
    return Drain(fd.get(), socket, timeouts.StallMs);
}
