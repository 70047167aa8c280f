/*
 * Reads a barcode scanner from an evdev node or a serial port and emits each finished code as one
 * string. The constructor only parses the spec and builds the timers; start() makes the first
 * attempt to open, and a retry timer repeats it after a failure. Once open, a socket notifier
 * leads to a read loop that drains the descriptor: serial bytes are split at their terminators
 * there, while evdev records go through ScanKeyDecoder. A read error closes the device and starts
 * the retry timer; an end of data does so for serial only.
 */
#include "ScannerDevice.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QUrlQuery>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The US layout: a key code's character, plain and with Shift.
struct KeyChars
{
    int code;
    char plain;
    char shifted;
};

// Searched by key code from the front. A key without an entry, such as a function key, adds no
// character to the code.
constexpr KeyChars UsLayout[] = {
    {KEY_1, '1', '!'},          {KEY_2, '2', '@'},         {KEY_3, '3', '#'},           {KEY_4, '4', '$'},
    {KEY_5, '5', '%'},          {KEY_6, '6', '^'},         {KEY_7, '7', '&'},           {KEY_8, '8', '*'},
    {KEY_9, '9', '('},          {KEY_0, '0', ')'},         {KEY_MINUS, '-', '_'},       {KEY_EQUAL, '=', '+'},
    {KEY_Q, 'q', 'Q'},          {KEY_W, 'w', 'W'},         {KEY_E, 'e', 'E'},           {KEY_R, 'r', 'R'},
    {KEY_T, 't', 'T'},          {KEY_Y, 'y', 'Y'},         {KEY_U, 'u', 'U'},           {KEY_I, 'i', 'I'},
    {KEY_O, 'o', 'O'},          {KEY_P, 'p', 'P'},         {KEY_LEFTBRACE, '[', '{'},   {KEY_RIGHTBRACE, ']', '}'},
    {KEY_A, 'a', 'A'},          {KEY_S, 's', 'S'},         {KEY_D, 'd', 'D'},           {KEY_F, 'f', 'F'},
    {KEY_G, 'g', 'G'},          {KEY_H, 'h', 'H'},         {KEY_J, 'j', 'J'},           {KEY_K, 'k', 'K'},
    {KEY_L, 'l', 'L'},          {KEY_SEMICOLON, ';', ':'}, {KEY_APOSTROPHE, '\'', '"'}, {KEY_GRAVE, '`', '~'},
    {KEY_BACKSLASH, '\\', '|'}, {KEY_Z, 'z', 'Z'},         {KEY_X, 'x', 'X'},           {KEY_C, 'c', 'C'},
    {KEY_V, 'v', 'V'},          {KEY_B, 'b', 'B'},         {KEY_N, 'n', 'N'},           {KEY_M, 'm', 'M'},
    {KEY_COMMA, ',', '<'},      {KEY_DOT, '.', '>'},       {KEY_SLASH, '/', '?'},       {KEY_SPACE, ' ', ' '},
    {KEY_KP0, '0', '0'},        {KEY_KP1, '1', '1'},       {KEY_KP2, '2', '2'},         {KEY_KP3, '3', '3'},
    {KEY_KP4, '4', '4'},        {KEY_KP5, '5', '5'},       {KEY_KP6, '6', '6'},         {KEY_KP7, '7', '7'},
    {KEY_KP8, '8', '8'},        {KEY_KP9, '9', '9'},       {KEY_KPMINUS, '-', '-'},     {KEY_KPPLUS, '+', '+'},
    {KEY_KPDOT, '.', '.'},      {KEY_KPSLASH, '/', '/'},   {KEY_KPASTERISK, '*', '*'},
};

// A speed outside this table, say 14400, is opened as 9600; baud() still returns the number from
// the spec.
speed_t BaudConstant(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

} // namespace

// Builds the code one key press at a time. For example Shift down, A, Shift up, 1, Enter leaves
// "A1" in `out` and returns true; each event before the Enter returns false.
bool ScanKeyDecoder::feed(int type, int code, int value, QString* out)
{
    if (type != EV_KEY)
        return false;
    // Handled before the test for presses below, because a release (0) has to clear the flag and a
    // repeat (2) keeps it set. With one flag for each side, letting go of one Shift while the
    // other is down still gives shifted characters.
    if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT) {
        (code == KEY_LEFTSHIFT ? m_shiftLeft : m_shiftRight) = value != 0;
        return false;
    }
    if (value != 1) // releases and repeats add nothing
        return false;
    if (code == KEY_ENTER || code == KEY_KPENTER || code == KEY_TAB) {
        // Enter or Tab with nothing read is dropped, so a scanner that sends both after a code
        // ends it only once.
        if (m_code.isEmpty())
            return false;
        *out = take();
        return true;
    }
    const bool shift = m_shiftLeft || m_shiftRight;
    for (const KeyChars& k : UsLayout) {
        if (k.code == code) {
            m_code.append(QLatin1Char(shift ? k.shifted : k.plain));
            break;
        }
    }
    return false;
}

// Only the characters are cleared. The Shift flags stay, since they follow the press and release
// of the keys themselves.
QString ScanKeyDecoder::take()
{
    QString code = m_code;
    m_code.clear();
    return code;
}

// Splits a spec such as "serial:/dev/ttyACM0?baud=19200" into scheme, path and query. Each early
// return leaves Kind None and both timers null, so code that uses the timers has to check the kind
// first, as start() does.
ScannerDevice::ScannerDevice(const QString& spec, QObject* parent)
    : QObject(parent)
{
    const qsizetype colon = spec.indexOf(u':');
    const QString scheme = spec.left(colon).trimmed();
    QString rest = colon < 0 ? QString() : spec.mid(colon + 1).trimmed();
    QString query;
    // The part from the first '?' is cut from the path for both schemes, but only serial looks at
    // it.
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    if (rest.isEmpty())
        return;
    if (scheme == u"evdev") {
        m_kind = Kind::Evdev;
    } else if (scheme == u"serial") {
        m_kind = Kind::Serial;
        bool ok = false;
        const int baud = QUrlQuery(query).queryItemValue(QStringLiteral("baud")).toInt(&ok);
        // A missing, malformed, zero or negative baud keeps the default of 9600.
        if (ok && baud > 0)
            m_baud = baud;
    } else {
        return;
    }
    m_path = rest;
    m_retry = new QTimer(this);
    m_retry->setInterval(RetryMs);
    // The timer repeats by itself, so a failed attempt needs no restart; only a successful one
    // stops it.
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (open())
            m_retry->stop();
    });
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(PauseEndsCodeMs);
    connect(m_pause, &QTimer::timeout, this, &ScannerDevice::endCode);
}

ScannerDevice::~ScannerDevice()
{
    // The descriptor and the libevdev handle have no QObject parent to free them; the timers go
    // with this object.
    close();
}

// Only the permission message depends on the kind, as it names the group to join: dialout for
// serial, input otherwise. An errno without a case of its own gets the system's text.
QString ScannerDevice::OpenFailureText(Kind kind, const QString& path, int error)
{
    QString reason;
    switch (error) {
    case EACCES:
    case EPERM:
        reason = kind == Kind::Serial ? QStringLiteral("权限不足，请把收银员加入 dialout 组")
                                      : QStringLiteral("权限不足，请把收银员加入 input 组");
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        reason = QStringLiteral("设备不存在，请检查扫码枪是否已连接");
        break;
    case EBUSY:
        reason = QStringLiteral("设备正被其他程序使用");
        break;
    default:
        reason = QString::fromLocal8Bit(std::strerror(error));
        break;
    }
    return QStringLiteral("扫码枪 %1 无法打开：%2").arg(path, reason);
}

void ScannerDevice::start()
{
    if (m_kind == Kind::None || isOpen())
        return;
    if (!open())
        m_retry->start();
}

bool ScannerDevice::open()
{
    const QByteArray path = m_path.toLocal8Bit();
    // O_NONBLOCK is what ends the read loops: without it the last read would wait and freeze the
    // owning thread. O_NOCTTY keeps a serial port from becoming the controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs started from here.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Only a successful open clears this flag, so the attempts that follow a reported failure
        // stay silent.
        if (!m_failureSaid) {
            m_failureSaid = true;
            emit failed(OpenFailureText(m_kind, m_path, error));
        }
        return false;
    }
    m_fd = fd;
    if (m_kind == Kind::Serial) {
        // Raw 8N1 at the asked speed; a file or pipe standing in for the port has no terminal
        // settings, and is read as it is.
        termios t {};
        if (tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            // cfmakeraw does not touch the stop bits or hardware flow control, so they are cleared
            // here. CLOCAL makes the port ignore the modem control lines.
            t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
            t.c_cflag |= CS8 | CLOCAL | CREAD;
            cfsetispeed(&t, BaudConstant(m_baud));
            cfsetospeed(&t, BaudConstant(m_baud));
            tcsetattr(fd, TCSANOW, &t);
            // Drops input that arrived before these settings applied, so it cannot end up in front
            // of the first code.
            tcflush(fd, TCIFLUSH);
        }
    } else if (libevdev_new_from_fd(fd, &m_evdev) == 0) {
        // Taken for this program alone, so its keys never type into another window too. A file
        // or pipe of events (no input device) is read without.
        if (libevdev_grab(m_evdev, LIBEVDEV_GRAB) != 0) {
            // Freeing the handle does not close fd, so the events are still read below, only
            // without the grab.
            libevdev_free(m_evdev);
            m_evdev = nullptr;
        }
    } else {
        m_evdev = nullptr;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ScannerDevice::readReady);
    m_failureSaid = false;
    emit opened();
    return true;
}

// The order matters: the notifier must go before its descriptor is closed, and the ungrab needs
// the descriptor still open. Handles are reset, so a second call does nothing more. Characters
// pending in m_decoder are not dropped here; readEvdev() hands them out before it calls this.
void ScannerDevice::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_evdev) {
        libevdev_grab(m_evdev, LIBEVDEV_UNGRAB);
        libevdev_free(m_evdev);
        m_evdev = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_serialBuffer.clear();
    m_eventBuffer.clear();
}

void ScannerDevice::readReady()
{
    if (m_kind == Kind::Serial)
        readSerial();
    else
        readEvdev();
}

// A code that arrives in several reads is joined in m_serialBuffer until its terminator. Other
// control bytes and non-ASCII bytes are skipped, and so is anything past 4096 characters, which
// bounds the buffer when no terminator comes.
void ScannerDevice::readSerial()
{
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buf[i];
                if (c == '\r' || c == '\n' || c == '\t') {
                    // For CR LF the CR emits the code and the LF finds the buffer empty.
                    if (!m_serialBuffer.isEmpty())
                        emit codeRead(QString::fromLatin1(m_serialBuffer));
                    m_serialBuffer.clear();
                } else if (c >= 0x20 && c < 0x7f && m_serialBuffer.size() < 4096) {
                    m_serialBuffer.append(c);
                }
            }
            continue;
        }
        // Drained for now, or interrupted by a signal: the notifier fires again when there is
        // something to read.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // End of data or an error: the port went away (unplugged). Try again later.
        close();
        m_retry->start();
        return;
    }
}

void ScannerDevice::readEvdev()
{
    char buf[sizeof(input_event) * 64];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            m_eventBuffer.append(buf, n);
            qsizetype used = 0;
            // A read may stop inside a record. With records of 24 bytes, 60 bytes give two events
            // and the last 12 wait in m_eventBuffer for the next read.
            while (m_eventBuffer.size() - used >= qsizetype(sizeof(input_event))) {
                input_event ev {};
                // Copied out instead of cast, since the position in the buffer need not be aligned
                // for the struct.
                std::memcpy(&ev, m_eventBuffer.constData() + used, sizeof ev);
                used += sizeof ev;
                QString code;
                if (m_decoder.feed(ev.type, ev.code, ev.value, &code)) {
                    m_pause->stop();
                    emit codeRead(code);
                } else if (!m_decoder.pending().isEmpty()) {
                    // Any event that arrives while characters are pending restarts the time, key
                    // releases included, so the pause is measured from the last event and not from
                    // the last character.
                    m_pause->start();
                }
            }
            m_eventBuffer.remove(0, used);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // End of data (a file read to its end, a pipe closed) or the device went away.
        endCode();
        close();
        // Only an error is retried. After a plain end of data a reopened file would be read from
        // its start and its codes emitted again.
        if (n < 0)
            m_retry->start();
        return;
    }
}

// Ends a code that got no Enter or Tab, either when the pause timer fires or when the input ends.
// With nothing pending no signal goes out.
void ScannerDevice::endCode()
{
    const QString code = m_decoder.take();
    if (!code.isEmpty())
        emit codeRead(code);
}
