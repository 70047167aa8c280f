// The scanner device on Linux: a serial line through termios, raw 8N1; its own input device
// through libevdev, grabbed for this program alone; both read through a socket notifier, never
// blocking, and timed by the kernel's monotonic clock.
#include "ScannerDevice.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

struct TDevicePort
{
    int Fd = -1;
    libevdev* Evdev = nullptr; // the input device, grabbed; null for a serial line, a file or a pipe
    QSocketNotifier* Notifier = nullptr;
};

void TDevicePortClose::operator()(TDevicePort* port) const
{
    delete port->Notifier;
    if (port->Evdev) {
        libevdev_grab(port->Evdev, LIBEVDEV_UNGRAB);
        libevdev_free(port->Evdev);
    }
    if (port->Fd >= 0)
        ::close(port->Fd);
    delete port;
}

namespace {

speed_t SpeedOf(int baud)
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
    case 230400:
        return B230400;
    default:
        return B9600;
    }
}

// A full keyboard has every key from Esc to D, as udev judges it; a scanner's own interface
// that carries only Enter, or a power button, has not.
bool IsFullKeyboard(const libevdev* dev)
{
    if (!libevdev_has_event_type(dev, EV_KEY))
        return false;
    for (unsigned code = KEY_ESC; code <= KEY_D; ++code)
        if (!libevdev_has_event_code(dev, EV_KEY, code))
            return false;
    return true;
}

// The physical device an input node belongs to: its "phys" without the interface part
// ("usb-0000:00:14.0-2/input0" and "…/input1" are one scanner).
QString PhysicalDevice(const libevdev* dev)
{
    const QString phys = QString::fromLocal8Bit(libevdev_get_phys(dev));
    const qsizetype slash = phys.lastIndexOf(u'/');
    return slash > 0 ? phys.left(slash) : phys;
}

// True unless the input device open on `fd` is known to be the only keyboard there is: another
// full keyboard, or an input device that cannot be read (it may be one), lets it be taken.
bool AnotherKeyboard(int fd, const libevdev* scanner)
{
    struct stat own
    {
    };
    if (fstat(fd, &own) != 0)
        return true;
    const QString scannerDevice = PhysicalDevice(scanner);
    const QDir dir(QStringLiteral("/dev/input"));
    const QStringList nodes = dir.entryList({QStringLiteral("event*")}, QDir::System);
    for (const QString& node : nodes) {
        const QByteArray path = QFile::encodeName(dir.filePath(node));
        struct stat st
        {
        };
        if (stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev == own.st_rdev)
            continue;
        const int other = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (other < 0)
            return true;
        libevdev* dev = nullptr;
        bool keyboard = false;
        if (libevdev_new_from_fd(other, &dev) == 0) {
            keyboard = IsFullKeyboard(dev) && (scannerDevice.isEmpty() || PhysicalDevice(dev) != scannerDevice);
            libevdev_free(dev);
        }
        ::close(other);
        if (keyboard)
            return true;
    }
    return false;
}

// Sets up the input device open on fd: grabbed for this program alone (*grabbed), or, for a file
// or pipe of records that is no input device, read as it is (*grabbed null). *stamped: its
// records carry the times the pauses are judged by. False, with the words in *refused, when it
// may not be taken.
bool SetUpEvdev(int fd, libevdev** grabbed, bool* stamped, std::function<QString(const QString& device)>* refused)
{
    *grabbed = nullptr;
    *stamped = false;
    libevdev* dev = nullptr;
    if (libevdev_new_from_fd(fd, &dev) != 0)
        return true; // a file or pipe of records: read as it is, timed as it comes
    // Taken for this program alone, the scanner is read only here and the keyboard is typing
    // only. Taking the only keyboard would leave the cashier none; a scanner that cannot be
    // taken would type into the desktop as well, so it is not read here and the keyboard path
    // goes on telling its scans by their speed.
    if (!AnotherKeyboard(fd, dev)) {
        *refused = &ScannerDevice::OnlyKeyboardText;
        libevdev_free(dev);
        return false;
    }
    if (const int rc = libevdev_grab(dev, LIBEVDEV_GRAB); rc != 0) {
        *refused = [rc](const QString& device) { return ScannerDevice::GrabFailureText(device, -rc); };
        libevdev_free(dev);
        return false;
    }
    // The device's own times, on the clock the pauses are judged by: a busy thread that reads
    // keys late does not see a pause that was not there, nor miss one that was.
    *stamped = libevdev_set_clock_id(dev, CLOCK_MONOTONIC) == 0;
    *grabbed = dev;
    return true;
}

} // namespace

// The clock the kernel stamps input records with once asked to (CLOCK_MONOTONIC), in ms; the
// pauses of a pipe or a serial line are timed by it too. Not the injectable clock: a device's
// pauses are real ones.
qint64 ScannerDevice::NowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString ScannerDevice::Reason(Kind kind, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return kind == Kind::Serial ? QStringLiteral("权限不足，请把收银员加入 dialout 组")
                                    : QStringLiteral("权限不足，请把收银员加入 input 组");
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("设备不存在，请检查扫码枪是否已连接");
    case EBUSY:
        return QStringLiteral("设备正被其他程序使用");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString ScannerDevice::UnsupportedText(Kind)
{
    return QString();
}

bool ScannerDevice::grabbed() const
{
    return m_port && m_port->Evdev;
}

bool ScannerDevice::open()
{
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        fail([&](const QString& device) { return OpenFailureText(m_kind, device, error); });
        return false;
    }
    libevdev* evdev = nullptr;
    if (m_kind == Kind::Serial) {
        // Raw 8N1 at the asked speed, without flow control: a scanner's bytes are never taken
        // for XON/XOFF. A file or pipe standing in for the port has no terminal settings, and
        // is read as it is.
        termios t {};
        if (tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
            t.c_cflag |= CS8 | CLOCAL | CREAD;
            t.c_iflag &= ~(IXON | IXOFF | IXANY);
            // cfmakeraw's one byte at least, no time-out: a read with nothing there says EAGAIN,
            // and 0 means the line went away.
            cfsetispeed(&t, SpeedOf(m_baud));
            cfsetospeed(&t, SpeedOf(m_baud));
            if (tcsetattr(fd, TCSANOW, &t) != 0) {
                const int error = errno;
                fail([&](const QString& device) { return OpenFailureText(m_kind, device, error); });
                ::close(fd);
                return false;
            }
            tcflush(fd, TCIFLUSH);
        }
    } else {
        std::function<QString(const QString&)> refused;
        bool stamped = false;
        if (!SetUpEvdev(fd, &evdev, &stamped, &refused)) {
            fail(refused);
            ::close(fd);
            return false;
        }
        m_evdevReader = std::make_unique<EvdevScanReader>(stamped);
    }
    m_port.reset(new TDevicePort);
    m_port->Fd = fd;
    m_port->Evdev = evdev;
    m_port->Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_port->Notifier, &QSocketNotifier::activated, this, &ScannerDevice::readReady);
    m_failureSaid.clear();
    emit opened();
    return true;
}

void ScannerDevice::readReady()
{
    if (m_kind == Kind::Serial)
        readSerial();
    else
        readEvdev();
}

void ScannerDevice::readSerial()
{
    char buf[256];
    while (m_port) {
        const ssize_t n = ::read(m_port->Fd, buf, sizeof buf);
        if (n > 0) {
            hand(m_serial.feed(buf, n, NowMs()));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        // End of data or an error: the port went away (unplugged); what it sent last is lost.
        // Try again later.
        close();
        m_retry->start();
        return;
    }
    rearmPause();
}

void ScannerDevice::readEvdev()
{
    char buf[sizeof(input_event) * 64];
    while (m_port) {
        const ssize_t n = ::read(m_port->Fd, buf, sizeof buf);
        if (n > 0) {
            hand(m_evdevReader->feed(buf, n, NowMs()));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        // End of data (a file read to its end, a pipe closed) or the device went away: what
        // was pending is a part, not a code.
        const int error = n < 0 ? errno : 0;
        const QList<DeviceScan> cut = m_evdevReader->gone();
        close();
        if (error != 0)
            m_retry->start();
        hand(cut);
        return;
    }
    rearmPause();
}

qint64 ScannerDevice::readerDeadline() const
{
    return m_kind == Kind::Serial ? m_serial.deadline() : m_evdevReader->deadline();
}

void ScannerDevice::readerIdle(qint64 nowMs)
{
    if (m_kind == Kind::Serial)
        m_serial.idle(nowMs);
    else
        hand(m_evdevReader->idle(nowMs));
}
