// The links of EscPosLinks.h on Windows: a Winsock socket for a network printer, a COM port
// through the Win32 communications calls for a serial one. Both are used blocking on the print
// worker's thread, each wait in slices of a tenth of a second so that an abort is seen; a COM
// port's answers are read with ReadFile, which (unlike an event-driven serial port) also reads a
// port that wine links to a pseudo-terminal.
#include "EscPosLinks.h"

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

namespace EscPosLinks {
namespace {

constexpr int SliceMs = 100;
// As on Linux: a small send buffer, so that "written" means the printer has nearly taken it.
constexpr int SocketSendBuffer = 16 * 1024;

bool StartWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

QString SystemText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n > 0 ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    if (text)
        LocalFree(text);
    return message.isEmpty() ? QStringLiteral("系统错误 %1").arg(error) : message;
}

// What a Windows or Winsock error means to someone who set up the printer.
QString ErrorText(DWORD error)
{
    switch (error) {
    case WSAECONNREFUSED:
        return QStringLiteral("连接被拒绝");
    case WSAETIMEDOUT:
        return QStringLiteral("连接超时");
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
        return QStringLiteral("网络不通");
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case ERROR_OPERATION_ABORTED:
        return QStringLiteral("连接中断");
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
        return QStringLiteral("设备不存在或未连接");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A COM port is opened by one program at a time.
        return QStringLiteral("设备被占用");
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
        return QStringLiteral("设备读写错误");
    default:
        return SystemText(error);
    }
}

SOCKET SocketOf(const TEscPosLink& link)
{
    return SOCKET(link.get());
}

HANDLE HandleOf(const TEscPosLink& link)
{
    return reinterpret_cast<HANDLE>(link.get());
}

// select() on one socket for at most ms, in slices; 1 ready, 0 time out, -1 error, -2 aborted.
int WaitSocket(SOCKET s, bool forWrite, int ms, const TEscPosTimeouts& t)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (Aborted(t))
            return -2;
        const int left = Left(timer, ms);
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        timeval tv {0, std::min(left, SliceMs) * 1000};
        const int n = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &tv);
        if (n != 0 || left <= SliceMs)
            return n < 0 ? -1 : (n > 0 ? 1 : 0);
    }
}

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

TEscPosOutcome Overdue(const TJobClock& clock)
{
    return Fail(Result::Stalled, QStringLiteral("%1 秒内没有打完").arg((clock.DeadlineMs + 999) / 1000));
}

TEscPosOutcome StalledFor(int stallMs)
{
    return Fail(Result::Stalled, QStringLiteral("%1 秒内没有接收数据").arg(stallMs / 1000));
}

// Writes some of data; the count written, 0 when the link took nothing within a slice, -1 on an
// error (in *error).
qint64 WriteSome(const TEscPosLink& link, const char* data, qsizetype size, const TEscPosTimeouts& t, int ms,
                 DWORD* error)
{
    const int chunk = int(std::min<qsizetype>(size, 64 * 1024));
    if (link.IsSocket()) {
        const int n = ::send(SocketOf(link), data, chunk, 0);
        if (n > 0)
            return n;
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            *error = DWORD(WSAGetLastError());
            return -1;
        }
        const int ready = WaitSocket(SocketOf(link), true, ms, t);
        if (ready < 0) {
            *error = ready == -2 ? ERROR_OPERATION_ABORTED : DWORD(WSAGetLastError());
            return -1;
        }
        return 0;
    }
    // The port's write time-out is one slice (set when it was opened).
    DWORD written = 0;
    if (!WriteFile(HandleOf(link), data, DWORD(chunk), &written, nullptr)) {
        *error = GetLastError();
        return -1;
    }
    return qint64(written);
}

} // namespace

TEscPosOutcome WriteAll(const TEscPosLink& link, const QByteArray& data, const TEscPosTimeouts& t,
                        const TJobClock& clock)
{
    const int stallMs = t.StallMs;
    qsizetype done = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (done < data.size()) {
        if (Aborted(t))
            return Fail(Result::Aborted, PrintAbortedText());
        const int left = Left(sinceProgress, stallMs);
        if (left == 0)
            return StalledFor(stallMs);
        if (clock.Left() == 0)
            return Overdue(clock);
        DWORD error = 0;
        const qint64 n
            = WriteSome(link, data.constData() + done, data.size() - done, t, std::min(left, clock.Left()), &error);
        if (n < 0 && error == ERROR_OPERATION_ABORTED && Aborted(t))
            return Fail(Result::Aborted, PrintAbortedText());
        if (n < 0)
            return Fail(Result::WriteFailed, ErrorText(error));
        if (n > 0) {
            done += n;
            sinceProgress.restart();
        }
    }
    return {};
}

TEscPosOutcome Drain(const TEscPosLink& link, const TEscPosTimeouts& t, const TJobClock& clock)
{
    if (link.IsSocket()) {
        // Winsock tells nothing of what is still unsent; an error the link has met it does tell.
        int soError = 0;
        int len = sizeof soError;
        if (::getsockopt(SocketOf(link), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) == 0
            && soError != 0)
            return Fail(Result::WriteFailed, ErrorText(DWORD(soError)));
        return {};
    }
    const int stallMs = t.StallMs;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    DWORD last = MAXDWORD;
    for (;;) {
        DWORD errors = 0;
        COMSTAT status {};
        if (!ClearCommError(HandleOf(link), &errors, &status))
            return {};
        if (status.cbOutQue == 0)
            return {};
        if (status.cbOutQue != last) {
            last = status.cbOutQue;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() >= stallMs) {
            return StalledFor(stallMs);
        }
        if (clock.Left() == 0)
            return Overdue(clock);
        if (Aborted(t))
            return Fail(Result::Aborted, PrintAbortedText());
        Sleep(2);
    }
}

QByteArray ReadAnswers(const TEscPosLink& link, int wanted, int ms, const TEscPosTimeouts& timeouts)
{
    QByteArray answers;
    QElapsedTimer timer;
    timer.start();
    while (answers.size() < wanted) {
        const int left = Left(timer, ms);
        if (left == 0 || Aborted(timeouts))
            break;
        char buf[8];
        const int want = int(wanted - answers.size());
        if (link.IsSocket()) {
            const int ready = WaitSocket(SocketOf(link), false, left, timeouts);
            if (ready <= 0)
                break;
            const int got = ::recv(SocketOf(link), buf, want, 0);
            if (got > 0)
                answers.append(buf, got);
            else if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
                break; // closed or gone: no answer; a link that is gone shows when the job is written
            continue;
        }
        // The port's read time-out is one slice: ReadFile returns with what came within it.
        DWORD got = 0;
        if (!ReadFile(HandleOf(link), buf, DWORD(want), &got, nullptr))
            break;
        answers.append(buf, int(got));
    }
    return answers;
}

void DiscardStaleInput(const TEscPosLink& link)
{
    if (!link.CanRead())
        return;
    if (!link.IsSocket()) {
        PurgeComm(HandleOf(link), PURGE_RXCLEAR);
        return;
    }
    // What has come on the socket is read and dropped; bounded, so that a device that never stops
    // talking cannot hold the job.
    char buf[256];
    for (int i = 0; i < 64; ++i) {
        if (::recv(SocketOf(link), buf, sizeof buf, 0) <= 0)
            break;
    }
}

TEscPosLink OpenTcpLink(const TEscPosTarget& t, const TEscPosTimeouts& timeouts, QString* why)
{
    if (!StartWinsock()) {
        *why = QStringLiteral("网络不可用");
        return {};
    }
    QElapsedTimer timer;
    timer.start();
    addrinfo* list = nullptr;
    const int rc = LookUpHost(t, timeouts, &list);
    if (rc != 0) {
        *why = rc == EAI_AGAIN ? QStringLiteral("找不到主机 %1（查询超时）").arg(t.Host)
                               : QStringLiteral("找不到主机 %1").arg(t.Host);
        return {};
    }
    DWORD lastError = WSAETIMEDOUT;
    TEscPosLink result;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const SOCKET raw = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (raw == INVALID_SOCKET) {
            lastError = DWORD(WSAGetLastError());
            continue;
        }
        TEscPosLink s {qintptr(raw)};
        u_long nonBlocking = 1;
        ::ioctlsocket(raw, FIONBIO, &nonBlocking);
        const int sendBuffer = SocketSendBuffer;
        ::setsockopt(raw, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer);
        // The question after the job must not wait behind Nagle's rule for the job's last
        // acknowledgement.
        const BOOL noDelay = TRUE;
        ::setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        if (::connect(raw, a->ai_addr, int(a->ai_addrlen)) != 0) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                lastError = DWORD(WSAGetLastError());
                continue;
            }
            if (WaitSocket(raw, true, Left(timer, timeouts.ConnectMs), timeouts) <= 0) {
                lastError = WSAETIMEDOUT;
                continue;
            }
            int soError = 0;
            int len = sizeof soError;
            ::getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
            if (soError != 0) {
                lastError = DWORD(soError);
                continue;
            }
        }
        result = std::move(s);
        break;
    }
    freeaddrinfo(list);
    if (!result.IsOpen())
        *why = ErrorText(lastError);
    return result;
}

TEscPosLink OpenSerialLink(const TEscPosTarget& target, QString* why)
{
    // Ports past COM9 open only by their device path; the short form works for all.
    QString device = target.Path;
    if (!device.startsWith(QLatin1String("\\\\.\\")))
        device.prepend(QLatin1String("\\\\.\\"));
    const HANDLE port = CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        *why = ErrorText(GetLastError());
        return {};
    }
    TEscPosLink link(reinterpret_cast<qintptr>(port));
    // Raw 8N1 at the asked speed without flow control: the raster's 0x0A bytes go as they are and
    // no byte is taken for XON/XOFF.
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        *why = QStringLiteral("%1 不是串口").arg(target.Path);
        return {};
    }
    dcb.BaudRate = DWORD(target.Baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    // A read returns as soon as a byte is there, else after one slice; a write takes what the
    // port accepts within one slice.
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = SliceMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = SliceMs;
    if (!SetCommState(port, &dcb) || !SetCommTimeouts(port, &timeouts)) {
        *why = QStringLiteral("%1 无法设为 %2 波特").arg(target.Path).arg(target.Baud);
        return {};
    }
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return link;
}

TEscPosLink OpenDeviceLink(const TEscPosTarget& target, QString* why)
{
    // Settings never parse to a device file here; one carried over from a Linux till says so.
    *why = QStringLiteral("%1 是 Linux 的设备文件，Windows 上请用 COM 口或 winspool:打印机名").arg(target.Path);
    return {};
}

} // namespace EscPosLinks

TEscPosLink::TEscPosLink(qintptr handle, bool canRead)
    : m_fd(handle)
    , m_canRead(canRead)
{ }

TEscPosLink::~TEscPosLink()
{
    if (m_fd == -1)
        return;
    if (IsSocket())
        ::closesocket(SOCKET(m_fd));
    else
        CloseHandle(reinterpret_cast<HANDLE>(m_fd));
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
    int type = 0;
    int len = sizeof type;
    return m_fd != -1 && ::getsockopt(SOCKET(m_fd), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0;
}

qintptr TEscPosLink::release()
{
    const qintptr handle = m_fd;
    m_fd = -1;
    return handle;
}
