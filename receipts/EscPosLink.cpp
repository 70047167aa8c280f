#include "EscPosLink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>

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

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Result = TEscPosOutcome::Result;

// The send buffer of a network link: small, so that "written" means the printer has nearly taken
// it, and a printer that stops reading is noticed instead of being fed megabytes of buffer.
constexpr int SocketSendBuffer = 16 * 1024;

std::mutex JobLock;
// Printers (by their setting) that have answered the status query in this run: from one of them
// silence means it is off or hung, not that it is a printer that never answers.
QSet<QString> AnsweredBefore; // guarded by JobLock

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

// Milliseconds left before a deadline kept by timer, never negative.
int Left(const QElapsedTimer& timer, int budgetMs)
{
    return int(std::max<qint64>(0, budgetMs - timer.elapsed()));
}

bool Aborted(const TEscPosTimeouts& t)
{
    return t.Abort && t.Abort->load();
}

// poll() for at most ms, in slices, so that an abort is seen within a tenth of a second.
// Returns poll's result, 0 when the time ran out, and -2 when the job was aborted.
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
        if (n != 0 || left <= 100)
            return n;
    }
}

const QString AbortedText = QStringLiteral("程序退出，打印中止");

// A host-name look-up that gives up after timeoutMs: getaddrinfo cannot be interrupted, so it runs
// on a thread of its own, which frees the answer itself when nobody waits for it any more.
struct TLookup
{
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false;
    int Rc = EAI_AGAIN;
    addrinfo* List = nullptr;
};

int LookUpHost(const TEscPosTarget& t, const TEscPosTimeouts& timeouts, addrinfo** list)
{
    auto lookup = std::make_shared<TLookup>();
    const QByteArray host = t.Host.toUtf8();
    const QByteArray port = QByteArray::number(t.Port);
    std::thread([lookup, host, port] {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &found);
        std::lock_guard<std::mutex> lock(lookup->Lock);
        if (lookup->Abandoned) {
            if (rc == 0)
                freeaddrinfo(found);
            return;
        }
        lookup->Rc = rc;
        lookup->List = rc == 0 ? found : nullptr;
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->Lock);
    QElapsedTimer timer;
    timer.start();
    while (!lookup->Finished && !Aborted(timeouts) && Left(timer, timeouts.ConnectMs) > 0)
        lookup->Done.wait_for(lock, std::chrono::milliseconds(std::min(100, Left(timer, timeouts.ConnectMs))));
    if (!lookup->Finished) {
        lookup->Abandoned = true;
        return EAI_AGAIN;
    }
    *list = lookup->List;
    return lookup->Rc;
}

// Connects to host:port within the connect time-out, the look-up included; *why gets the reason
// when it cannot.
int ConnectTcp(const TEscPosTarget& t, const TEscPosTimeouts& timeouts, QString* why)
{
    QElapsedTimer timer;
    timer.start();
    const int timeoutMs = timeouts.ConnectMs;
    addrinfo* list = nullptr;
    const int rc = LookUpHost(t, timeouts, &list);
    if (rc != 0) {
        *why = rc == EAI_AGAIN ? QStringLiteral("找不到主机 %1（查询超时）").arg(t.Host)
                               : QStringLiteral("找不到主机 %1").arg(t.Host);
        return -1;
    }
    int lastError = ETIMEDOUT;
    TEscPosLink result;
    for (addrinfo* a = list; a; a = a->ai_next) {
        TEscPosLink s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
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
            const int n = PollFor(p, Left(timer, timeoutMs), timeouts);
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
    return result.release();
}

// Puts a terminal into raw mode, 8N1 without flow control, at baud (0 keeps its speed): a
// terminal in its default mode would add a carriage return before every 0x0A byte of the raster
// and echo the printer's answers back to it.
bool SetSerial(int fd, int baud)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    const speed_t kept = ::cfgetospeed(&tio);
    ::cfmakeraw(&tio);
    speed_t speed = baud == 0 ? kept : B9600;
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
int OpenDevice(const QString& path, bool* canRead, QString* why)
{
    const QByteArray p = QFile::encodeName(path);
    *canRead = true;
    const int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    const int first = errno;
    *canRead = false;
    const int writeOnly = ::open(p.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writeOnly < 0)
        *why = ErrnoText(first);
    return writeOnly;
}

bool IsSocket(int fd)
{
    int type = 0;
    socklen_t len = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

// The time a job has from its first byte on: the deadline, and the clock that started with it.
struct TJobClock
{
    QElapsedTimer Started;
    int DeadlineMs = 0;
    int Left() const { return ::Left(Started, DeadlineMs); }
};

TEscPosOutcome Overdue(const TJobClock& clock)
{
    return Fail(Result::Stalled, QStringLiteral("%1 秒内没有打完").arg((clock.DeadlineMs + 999) / 1000));
}

// Writes all of data; fails when the link reports an error, takes no byte for stallMs, or the
// job's deadline passes.
TEscPosOutcome WriteAll(int fd, bool socket, const QByteArray& data, const TEscPosTimeouts& t, const TJobClock& clock)
{
    const int stallMs = t.StallMs;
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
        if (clock.Left() == 0)
            return Overdue(clock);
        pollfd p {fd, POLLOUT, 0};
        const int ready = PollFor(p, std::min(left, clock.Left()), t);
        if (ready == -2)
            return Fail(Result::Aborted, AbortedText);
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

// Waits until the link has passed on what was written (nothing left unsent on the socket, the
// terminal's output queue empty), so that a printer that stops or drops the link at the end is
// not taken for a printed job. Sent bytes are not waited on for their acknowledgement, which the
// printer's side may delay. Device files without such a queue count as passed on.
TEscPosOutcome Drain(int fd, bool socket, const TEscPosTimeouts& t, const TJobClock& clock)
{
    const int stallMs = t.StallMs;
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
        if (clock.Left() == 0)
            return Overdue(clock);
        if (Aborted(t))
            return Fail(Result::Aborted, AbortedText);
        ::usleep(2000);
    }
}

// Reads up to `wanted` answer bytes that come within ms.
QByteArray ReadAnswers(int fd, int wanted, int ms, const TEscPosTimeouts& timeouts)
{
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

// Asks for the status and reads the answers that come within StatusMs; *answered tells whether
// the printer said anything that reads as status.
TEscPosOutcome CheckStatus(int fd, bool socket, const TEscPosTimeouts& timeouts, const TJobClock& clock, bool* answered)
{
    if (isatty(fd))
        ::tcflush(fd, TCIFLUSH); // stale bytes are no answer to this query
    const TEscPosOutcome sent = WriteAll(fd, socket, EscPosStatusQuery(), timeouts, clock);
    if (sent.Outcome != Result::Printed)
        return sent;
    const QByteArray answers = ReadAnswers(fd, 3, timeouts.StatusMs, timeouts);
    *answered = !answers.isEmpty() && (uchar(answers.at(0)) & 0x93) == 0x12;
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
    // In slices, so that closing the program does not wait for a slow queue.
    QElapsedTimer waited;
    waited.start();
    bool finished = false;
    while (!finished && !Aborted(timeouts) && waited.elapsed() < timeouts.QueueMs)
        finished = lp.waitForFinished(100);
    if (!finished) {
        lp.kill();
        lp.waitForFinished(1000);
        return Aborted(timeouts) ? Fail(Result::Aborted, AbortedText)
                                 : Fail(Result::Stalled, QStringLiteral("CUPS 没有及时接收"));
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
        return Fail(Result::OpenFailed, err.isEmpty() ? QStringLiteral("CUPS 拒绝了打印任务") : err);
    }
    return {};
}

} // namespace

TEscPosLink::TEscPosLink(int fd, bool canRead)
    : m_fd(fd)
    , m_canRead(canRead)
{ }

TEscPosLink::~TEscPosLink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TEscPosLink::TEscPosLink(TEscPosLink&& other) noexcept
    : m_fd(other.m_fd)
    , m_canRead(other.m_canRead)
{
    other.m_fd = -1;
}

TEscPosLink& TEscPosLink::operator=(TEscPosLink&& other) noexcept
{
    std::swap(m_fd, other.m_fd);
    std::swap(m_canRead, other.m_canRead);
    return *this;
}

bool TEscPosLink::IsSocket() const
{
    return m_fd >= 0 && ::IsSocket(m_fd);
}

int TEscPosLink::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

TEscPosLink OpenEscPosLink(const TEscPosTarget& target, const TEscPosTimeouts& timeouts, QString* why)
{
    QString reason;
    if (!target.Valid()) {
        reason = target.Error;
    } else if (target.LinkKind == TEscPosTarget::Kind::Cups) {
        reason = QStringLiteral("CUPS 队列不是直接连接");
    } else if (target.LinkKind == TEscPosTarget::Kind::Tcp) {
        const int fd = ConnectTcp(target, timeouts, &reason);
        if (fd >= 0)
            return TEscPosLink(fd);
    } else {
        bool canRead = true;
        TEscPosLink link(OpenDevice(target.Path, &canRead, &reason), canRead);
        if (link.IsOpen() && target.LinkKind == TEscPosTarget::Kind::Serial && !SetSerial(link.get(), target.Baud))
            reason = QStringLiteral("%1 不是串口").arg(target.Path);
        // A USB printer that shows as a terminal (ttyACM, ttyUSB) needs raw mode as a serial line does.
        else if (link.IsOpen() && target.LinkKind == TEscPosTarget::Kind::Device && ::isatty(link.get())
                 && !SetSerial(link.get(), 0))
            reason = QStringLiteral("%1 无法设为原始模式").arg(target.Path);
        else if (link.IsOpen())
            return link;
    }
    if (why)
        *why = reason;
    return TEscPosLink();
}

TEscPosOutcome WriteEscPosLink(const TEscPosLink& link, const TEscPosTarget& target, const QByteArray& bytes,
                               const TEscPosTimeouts& timeouts)
{
    if (!link.IsOpen())
        return Fail(Result::WriteFailed, QStringLiteral("未连接"));
    TJobClock clock;
    clock.Started.start();
    clock.DeadlineMs = EscPosJobDeadlineMs(target, bytes.size(), timeouts);
    const bool socket = link.IsSocket();
    const TEscPosOutcome written = WriteAll(link.get(), socket, bytes, timeouts, clock);
    if (written.Outcome != Result::Printed)
        return written;
    return Drain(link.get(), socket, timeouts, clock);
}

int EscPosJobDeadlineMs(const TEscPosTarget& target, qsizetype bytes, const TEscPosTimeouts& timeouts)
{
    const qint64 bytesPerSecond
        = target.LinkKind == TEscPosTarget::Kind::Serial ? std::max(1, target.Baud / 10) : 20000;
    return int(std::min<qint64>(bytes * 1000 / bytesPerSecond + timeouts.MarginMs, 3600 * 1000));
}

TEscPosOutcome SendEscPosJob(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                             const TEscPosTimeouts& timeouts)
{
    if (!target.Valid())
        return Fail(Result::OpenFailed, target.Error);
    std::lock_guard<std::mutex> lock(JobLock);
    if (Aborted(timeouts))
        return Fail(Result::Aborted, AbortedText);
    if (target.LinkKind == TEscPosTarget::Kind::Cups)
        return SendToCups(target, job, jobName, timeouts);

    QString why;
    const TEscPosLink fd = OpenEscPosLink(target, timeouts, &why);
    if (Aborted(timeouts))
        return Fail(Result::Aborted, AbortedText);
    if (!fd.IsOpen())
        return Fail(Result::OpenFailed, why);
    const bool canRead = fd.CanRead();
    const bool socket = fd.IsSocket();

    TJobClock clock;
    clock.Started.start();
    clock.DeadlineMs = EscPosJobDeadlineMs(target, job.size(), timeouts) + timeouts.StatusMs + timeouts.AnswerMs;
    bool answers = false;
    if (canRead) {
        const TEscPosOutcome status = CheckStatus(fd.get(), socket, timeouts, clock, &answers);
        if (status.Outcome != Result::Printed)
            return status;
        if (answers)
            AnsweredBefore.insert(target.Name);
        else if (AnsweredBefore.contains(target.Name))
            return Aborted(timeouts) ? Fail(Result::Aborted, AbortedText) : Fail(Result::NoAnswer, {});
    }
    const TEscPosOutcome written = WriteAll(fd.get(), socket, job, timeouts, clock);
    if (written.Outcome != Result::Printed)
        return written;
    const TEscPosOutcome drained = Drain(fd.get(), socket, timeouts, clock);
    if (drained.Outcome != Result::Printed || !answers)
        return drained;
    // The printer answered before: it must still answer, on line, once it has the whole job.
    // Without this a printer that takes the connection and then reads nothing more leaves the
    // job in the link's buffers and looks like one that printed.
    if (::isatty(fd.get()))
        ::tcflush(fd.get(), TCIFLUSH);
    const TEscPosOutcome asked = WriteAll(fd.get(), socket, EscPosOnlineQuery(), timeouts, clock);
    if (asked.Outcome != Result::Printed)
        return asked.Outcome == Result::Aborted ? asked : Fail(Result::NoAnswer, {});
    if (!EscPosAnswersOnline(ReadAnswers(fd.get(), 1, timeouts.AnswerMs, timeouts)))
        return Aborted(timeouts) ? Fail(Result::Aborted, AbortedText) : Fail(Result::NoAnswer, {});
    return {};
}

void ForgetEscPosAnswers()
{
    std::lock_guard<std::mutex> lock(JobLock);
    AnsweredBefore.clear();
}
