/*
 * Plays the printer's end of an ESC/POS link, so that a test can see what was printed and how the
 * sender copes with a bad printer. One thread, started by whichever of ListenTcp and OpenPty
 * succeeds first, polls the listening socket, one client and the terminal, and passes the bytes it
 * reads to the decoder. The decoder hands back the status queries it completed, and the thread
 * answers them at once or through a queue of late answers. The setters, the accessors and that
 * thread share their state under m_mutex; a byte in the m_wake pipe gets the thread out of poll
 * when a descriptor was added or the object is going away.
 */
#include "FakeEscPosPrinter.h"

#include <QMutexLocker>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <utility>

namespace {

// Input that is no ESC/POS at all can add a problem for nearly every byte; past this many they are
// skipped without being recorded.
constexpr int MaxProblems = 50;

// Each row is packed eight dots to a byte with the leftmost dot in the highest bit: dot 10 is bit
// 5 of byte 1. A set bit prints black.
QImage CopyImage(const QList<QByteArray>& rows, int width)
{
    // A cut with no band before it gives a null image, which still goes into Copies, so that
    // Copies and Cuts stay in step.
    if (rows.isEmpty() || width <= 0)
        return {};
    QImage image(width, int(rows.size()), QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < rows.size(); ++y) {
        uchar* line = image.scanLine(y);
        const QByteArray& row = rows.at(y);
        for (int x = 0; x < width; ++x) {
            if ((uchar(row.at(x / 8)) >> (7 - x % 8)) & 1)
                line[x] = 0;
        }
    }
    return image;
}

// The printer's answer to DLE EOT n.
char Answer(FakeEscPosPrinter::Status status, int n)
{
    using S = FakeEscPosPrinter::Status;
    // Every answer is 0x12, the bits that are always set, plus the bits for the condition: 0x1A
    // adds bit 3, 0x16 bit 2, 0x32 bit 5, 0x72 bits 5 and 6, 0x1E bits 2 and 3. Silent never gets
    // here, since Run leaves its queries unanswered.
    switch (n) {
    case 1: // printer status: bit 3 off-line
        return status == S::PaperOut || status == S::CoverOpen ? char(0x1A) : char(0x12);
    case 2: // off-line cause: bit 2 cover open, bit 5 stopped at paper end
        return status == S::CoverOpen ? char(0x16) : status == S::PaperOut ? char(0x32) : char(0x12);
    case 4: // roll paper sensor: bits 2 and 3 near end, bits 5 and 6 paper end
        return status == S::PaperOut ? char(0x72) : status == S::PaperNearEnd ? char(0x1E) : char(0x12);
    default:
        return char(0x12);
    }
}

// Resetting to -1 lets the destructor call this again for a descriptor that Run has closed
// already.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// Works through m_pending one whole command at a time. A command whose end has not arrived stops
// the loop with i at its first byte, so it stays in m_pending and is read again from there when
// more bytes come.
QList<int> EscPosStreamDecoder::Feed(const QByteArray& bytes)
{
    QList<int> queries;
    m_pending.append(bytes);
    const auto* p = reinterpret_cast<const uchar*>(m_pending.constData());
    const qsizetype size = m_pending.size();
    qsizetype i = 0;
    // Steps over one byte only, so that decoding picks up again at the next known command. ESC 'a'
    // 1 therefore gives three problems: the ESC pair, then byte 0x61, then byte 0x01.
    auto problem = [&](const QString& what) {
        if (Problems.size() < MaxProblems)
            Problems << what;
        ++i;
    };
    while (i < size) {
        const uchar c = p[i];
        const qsizetype left = size - i;
        if (c == 0x1B) {
            if (left < 2)
                break;
            if (p[i + 1] == '@') {
                ++Inits;
                i += 2;
            } else if (p[i + 1] == 'd' || p[i + 1] == 'J') {
                if (left < 3)
                    break;
                ++Feeds;
                i += 3;
            } else {
                problem(QStringLiteral("ESC 0x%1").arg(p[i + 1], 2, 16, QLatin1Char('0')));
            }
        } else if (c == 0x10) {
            if (left < 3)
                break;
            if (p[i + 1] != 0x04) {
                problem(QStringLiteral("DLE 0x%1").arg(p[i + 1], 2, 16, QLatin1Char('0')));
                continue;
            }
            ++StatusQueries;
            queries << p[i + 2];
            i += 3;
        } else if (c == 0x1D) {
            if (left < 3)
                break;
            if (p[i + 1] == 'v') {
                if (left < 8)
                    break;
                // Both sizes come low byte first: x is the bytes in a row, y the number of rows.
                // The bytes 0x30 0x00 for x mean 48 bytes, or 384 dots.
                const int x = p[i + 4] | (p[i + 5] << 8);
                const int y = p[i + 6] | (p[i + 7] << 8);
                if (p[i + 2] != '0' || x == 0) {
                    problem(QStringLiteral("GS v with m %1, %2 bytes a row").arg(p[i + 3]).arg(x));
                    continue;
                }
                // A band is taken only when all of it is here: 48 bytes by 24 rows needs 8 + 1152
                // = 1160 bytes. The product is widened first because two 16-bit sizes can overflow
                // an int.
                if (left < 8 + qsizetype(x) * y)
                    break;
                // Noted directly and not through problem(), which would move i off the band's
                // header; the band itself is still taken.
                if (m_width != 0 && m_width != x * 8 && Problems.size() < MaxProblems)
                    Problems << QStringLiteral("band %1 dots wide after %2").arg(x * 8).arg(m_width);
                m_width = x * 8;
                for (int row = 0; row < y; ++row)
                    m_rows << m_pending.mid(i + 8 + qsizetype(row) * x, x);
                RasterBytes += qint64(x) * y;
                BandRows << y;
                i += 8 + qsizetype(x) * y;
            } else if (p[i + 1] == 'V') {
                const uchar m = p[i + 2];
                // Cut modes 65 and 66 carry one more byte, the feed before the cut. Left unread,
                // it would be decoded as the start of the next command.
                const qsizetype length = (m == 65 || m == 66) ? 4 : 3;
                if (left < length)
                    break;
                ++Cuts;
                // Only a cut turns rows into a copy; rows received after the last cut show up in
                // RasterBytes and BandRows but in no image.
                Copies << CopyImage(m_rows, m_width);
                m_rows.clear();
                m_width = 0;
                i += length;
            } else {
                problem(QStringLiteral("GS 0x%1").arg(p[i + 1], 2, 16, QLatin1Char('0')));
            }
        } else if (c == 0x0A) {
            ++Feeds;
            ++i;
        } else {
            problem(QStringLiteral("byte 0x%1").arg(c, 2, 16, QLatin1Char('0')));
        }
    }
    m_pending.remove(0, i);
    return queries;
}

FakeEscPosPrinter::FakeEscPosPrinter()
{
    // Both ends are non-blocking, so that Run can drain the pipe until it is empty without hanging
    // there.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

FakeEscPosPrinter::~FakeEscPosPrinter()
{
    // The flag is set before the wake byte, so that the thread finds it when poll returns. The
    // descriptors are closed only after the join, because the thread uses them until then.
    m_stop = true;
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    CloseFd(m_listenFd);
    CloseFd(m_ptyMaster);
    CloseFd(m_ptySlave);
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
}

quint16 FakeEscPosPrinter::ListenTcp()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return 0;
    // A printer that is to stall or drop the link gets a printer's small buffer, so that the job
    // it stops reading fills it soon; otherwise the loopback's own buffer keeps timings free of
    // this fake's scheduling.
    bool small;
    {
        QMutexLocker lock(&m_mutex);
        small = m_dropAfter > 0 || m_stallMs > 0;
    }
    // Set before listen, since an accepted connection takes its buffer size from the listening
    // socket.
    if (small) {
        const int receiveBuffer = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // The port is left at 0, so the system picks a free one and getsockname tells which.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return 0;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_listenFd = fd;
    }
    // The descriptor is stored before the thread starts. If OpenPty has started it already, the
    // wake byte makes it look at m_listenFd again.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    (void)!::write(m_wake[1], "x", 1);
    return ntohs(addr.sin_port);
}

QString FakeEscPosPrinter::OpenPty()
{
    // O_NOCTTY keeps the terminal from becoming the test program's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return {};
    }
    const QString path = QString::fromLocal8Bit(::ptsname(master));
    // The terminal stays as it opens: a line in cooked mode, as a serial port is before anyone
    // sets it up. A program that writes to it without making it raw has its line feeds turned
    // into CR LF and this printer's answers echoed back, which the decoder reports as problems.
    const int slave = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    {
        QMutexLocker lock(&m_mutex);
        m_ptyMaster = master;
        m_ptySlave = slave;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    (void)!::write(m_wake[1], "x", 1);
    return path;
}

FakeEscPosPrinter::LineSettings FakeEscPosPrinter::PtySettings() const
{
    LineSettings line;
    int fd;
    {
        QMutexLocker lock(&m_mutex);
        fd = m_ptySlave;
    }
    termios tio {};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return line;
    line.Valid = true;
    // The B constants are codes and not rates on every system, so the table translates them; a
    // speed missing from it leaves Baud at 0.
    const std::pair<speed_t, int> speeds[]
        = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},    {B19200, 19200},
           {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    for (const auto& [code, baud] : speeds) {
        if (::cfgetospeed(&tio) == code)
            line.Baud = baud;
    }
    // What cfmakeraw clears, and 8 data bits without parity.
    line.Raw = !(tio.c_oflag & OPOST) && !(tio.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN))
        && !(tio.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON))
        && (tio.c_cflag & CSIZE) == CS8 && !(tio.c_cflag & PARENB);
    return line;
}

void FakeEscPosPrinter::SetStatus(Status status)
{
    // Run reads the status anew for each chunk of input, so a change in the middle of a job
    // applies to the queries that arrive after it.
    QMutexLocker lock(&m_mutex);
    m_status = status;
}

void FakeEscPosPrinter::SetDropAfter(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_dropAfter = bytes;
}

void FakeEscPosPrinter::SetMuteAfter(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_muteAfter = bytes;
}

void FakeEscPosPrinter::SetAnswerDelays(const QList<int>& delays)
{
    QMutexLocker lock(&m_mutex);
    m_answerDelays = delays;
}

void FakeEscPosPrinter::SetStallAfter(qint64 bytes, int ms)
{
    // Run copies the stall and mute values before it waits in poll, and these setters do not wake
    // it. Set them before the job starts; a change made during a wait counts from the next pass
    // on.
    QMutexLocker lock(&m_mutex);
    m_stallAfter = bytes;
    m_stallMs = ms;
}

EscPosStreamDecoder FakeEscPosPrinter::Decoded() const
{
    // The decoder is fed under the same lock, so the copy never shows a chunk half decoded, though
    // a command may still be incomplete in it.
    QMutexLocker lock(&m_mutex);
    return m_decoder;
}

qint64 FakeEscPosPrinter::Received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

void FakeEscPosPrinter::Reset()
{
    QMutexLocker lock(&m_mutex);
    // Also discards an unfinished command and the rows not cut yet. Run's own count of the link's
    // bytes goes on, so the drop, stall and mute points do not move.
    m_decoder = EscPosStreamDecoder();
    m_received = 0;
}

void FakeEscPosPrinter::Run()
{
    using Clock = std::chrono::steady_clock;
    int client = -1;
    // The client and the terminal share these counters, and accepting a connection sets them back
    // to zero, so limits and delays are meant for one link in use at a time.
    qint64 linkBytes = 0; // of the current connection, or of the terminal since it opened
    bool stallDone = false;
    bool muted = false;
    Clock::time_point stalledUntil {};
    int queriesAsked = 0; // status queries of the current connection, or of the terminal
    struct LateAnswer
    {
        Clock::time_point Due;
        int Fd;
        char Byte;
    };
    std::deque<LateAnswer> late; // in the order they were asked
    // Due times never decrease along the queue, so looking at the front is enough.
    auto sendDue = [&] {
        while (!late.empty() && late.front().Due <= Clock::now()) {
            (void)!::write(late.front().Fd, &late.front().Byte, 1);
            late.pop_front();
        }
    };
    // Needed before a descriptor is closed: the next connection may get the same number and would
    // receive answers meant for the old one.
    auto dropLate = [&](int fd) { std::erase_if(late, [fd](const LateAnswer& a) { return a.Fd == fd; }); };

    while (!m_stop) {
        int listenFd, master;
        qint64 stallAfter;
        int stallMs;
        qint64 muteAfter;
        {
            // Copied and released before poll, so that a setter never waits for a sleeping thread.
            QMutexLocker lock(&m_mutex);
            listenFd = m_listenFd;
            master = m_ptyMaster;
            stallAfter = m_stallAfter;
            stallMs = m_stallMs;
            muteAfter = m_muteAfter;
        }
        if (muteAfter > 0 && linkBytes >= muteAfter)
            muted = true;
        if (muted)
            listenFd = -1;
        // A stalled link is left out of poll altogether. Its bytes pile up in the system's buffers
        // until the sender can write no more.
        const bool stalled = muted || Clock::now() < stalledUntil;
        pollfd fds[4];
        int n = 0;
        fds[n++] = {m_wake[0], POLLIN, 0};
        // One client is served at a time; another connection waits in the listen backlog until
        // this one is closed.
        const int listenAt = (listenFd >= 0 && client < 0) ? n : -1;
        if (listenAt >= 0)
            fds[n++] = {listenFd, POLLIN, 0};
        const int clientAt = (client >= 0 && !stalled) ? n : -1;
        if (clientAt >= 0)
            fds[n++] = {client, POLLIN, 0};
        const int masterAt = (master >= 0 && !stalled) ? n : -1;
        if (masterAt >= 0)
            fds[n++] = {master, POLLIN, 0};
        // The cast cuts off fractions, so 1 is added: 2.7 ms left waits 3 ms. Without it the last
        // part of a millisecond would be spent in polls that return at once.
        auto msUntil = [](Clock::time_point t) {
            return int(std::max<qint64>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count() + 1));
        };
        // With nothing timed the wait has no end and only a descriptor ends it; otherwise it ends
        // at the earlier of the stall's end and the first late answer.
        int timeout = -1;
        if (stalled && !muted)
            timeout = msUntil(stalledUntil);
        if (!late.empty())
            timeout = timeout < 0 ? msUntil(late.front().Due) : std::min(timeout, msUntil(late.front().Due));
        // An interrupted wait goes on with every revents still 0, so nothing is read by mistake.
        if (::poll(fds, nfds_t(n), timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) { }
        }
        sendDue();
        if (listenAt >= 0 && (fds[listenAt].revents & POLLIN)) {
            client = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            linkBytes = 0;
            stallDone = false;
            queriesAsked = 0;
        }
        for (int at : {clientAt, masterAt}) {
            if (at < 0 || !(fds[at].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int fd = fds[at].fd;
            const bool isPty = at == masterAt;
            qint64 dropAfter;
            Status status;
            QList<int> delays;
            {
                QMutexLocker lock(&m_mutex);
                dropAfter = m_dropAfter;
                status = m_status;
                delays = m_answerDelays;
            }
            // Read no further than a drop or stall point, so that the rest stays unread.
            qint64 room = 4096;
            // With a drop at 5000, a first read of 4096 bytes leaves room for 904, so the count
            // stops exactly on the point.
            if (dropAfter > 0)
                room = std::min(room, dropAfter - linkBytes);
            // A stall point of 0 sets no limit here: the first chunk is read and the stall follows
            // it.
            if (!stallDone && stallMs > 0 && stallAfter > linkBytes)
                room = std::min(room, stallAfter - linkBytes);
            if (muteAfter > 0)
                room = std::min(room, muteAfter - linkBytes);
            char buf[4096];
            const ssize_t got = room > 0 ? ::read(fd, buf, size_t(room)) : 0;
            if (got > 0) {
                linkBytes += got;
                QList<int> queries;
                {
                    QMutexLocker lock(&m_mutex);
                    m_received += got;
                    queries = m_decoder.Feed(QByteArray(buf, got));
                }
                // A silent printer still decodes and counts the queries, but they use up none of
                // the delays.
                if (status != Status::Silent) {
                    QByteArray answers;
                    for (int q : queries) {
                        const int delay = queriesAsked < delays.size() ? delays.at(queriesAsked) : 0;
                        ++queriesAsked;
                        // A query without a delay also queues while an older answer waits. With
                        // delays of 300 and 0 for two queries read together, both answers come
                        // after 300 ms, in order.
                        if (delay > 0 || !late.empty()) {
                            const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delay);
                            late.push_back(
                                {late.empty() ? due : std::max(due, late.back().Due), fd, Answer(status, q)});
                        } else {
                            answers.append(Answer(status, q));
                        }
                    }
                    if (!answers.isEmpty())
                        (void)!::write(fd, answers.constData(), size_t(answers.size()));
                }
            }
            // got is also 0 when there was no room and nothing was read, so only a 0 with room
            // means that the client closed. The terminal is dropped only by its byte limit.
            const bool drop = (dropAfter > 0 && linkBytes >= dropAfter) || (!isPty && got == 0 && room > 0)
                || (!isPty && got < 0 && errno != EAGAIN && errno != EINTR);
            if (drop) {
                dropLate(fd);
                // m_ptyMaster is shared with OpenPty and needs the lock; client belongs to this
                // thread alone.
                if (isPty) {
                    QMutexLocker lock(&m_mutex);
                    CloseFd(m_ptyMaster);
                } else {
                    CloseFd(client);
                }
                continue;
            }
            // stallDone makes this happen once for a connection; otherwise every later chunk would
            // stall again.
            if (!stallDone && stallMs > 0 && linkBytes >= stallAfter) {
                stallDone = true;
                stalledUntil = Clock::now() + std::chrono::milliseconds(stallMs);
            }
        }
    }
    CloseFd(client);
}
