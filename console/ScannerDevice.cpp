#include "ScannerDevice.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrlQuery>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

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

// The clock the kernel stamps input records with once asked to (CLOCK_MONOTONIC), in ms; the
// pauses of a pipe or a serial line are timed by it too. Not the injectable clock: a device's
// pauses are real ones.
qint64 DeviceNowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString ErrnoReason(ScannerDevice::Kind kind, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return kind == ScannerDevice::Kind::Serial ? QStringLiteral("权限不足，请把收银员加入 dialout 组")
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

// The device as the cashier is shown it: the last part of its path, which names the scanner
// in /dev/input/by-id/ and /dev/serial/by-id/ alike.
QString ShortName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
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

} // namespace

ScannerDevice::ScannerDevice(const QString& spec, QObject* parent)
    : QObject(parent)
{
    const qsizetype colon = spec.indexOf(u':');
    const QString scheme = spec.left(colon).trimmed();
    QString rest = colon < 0 ? QString() : spec.mid(colon + 1).trimmed();
    QString query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    if (rest.isEmpty() || (scheme != u"evdev" && scheme != u"serial")) {
        if (!spec.trimmed().isEmpty())
            m_settingError = QStringLiteral("应为 evdev:设备 或 serial:设备?baud=9600");
        return;
    }
    if (scheme == u"serial") {
        const QUrlQuery items(query);
        if (items.hasQueryItem(QStringLiteral("baud"))) {
            const QString value = items.queryItemValue(QStringLiteral("baud"));
            bool ok = false;
            m_baud = value.toInt(&ok);
            if (!ok || !Bauds().contains(m_baud)) {
                QStringList known;
                for (const int b : Bauds())
                    known << QString::number(b);
                m_settingError = QStringLiteral("波特率 %1 不支持，可用 %2").arg(value, known.join(u'、'));
                return;
            }
        }
    }
    m_kind = scheme == u"evdev" ? Kind::Evdev : Kind::Serial;
    m_path = rest;
    if (m_kind == Kind::Evdev)
        m_evdevReader = std::make_unique<EvdevScanReader>();
    m_retry = new QTimer(this);
    m_retry->setInterval(RetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (open())
            m_retry->stop();
    });
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setTimerType(Qt::PreciseTimer);
    connect(m_pause, &QTimer::timeout, this, &ScannerDevice::pauseCheck);
}

ScannerDevice::~ScannerDevice()
{
    // The descriptor and the libevdev handle have no QObject parent to free them; the timers go
    // with this object.
    close();
}

const QList<int>& ScannerDevice::Bauds()
{
    static const QList<int> bauds {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    return bauds;
}

QString ScannerDevice::OpenFailureText(Kind kind, const QString& device, int error)
{
    return QStringLiteral("扫码枪 %1 无法打开：%2").arg(device, ErrnoReason(kind, error));
}

QString ScannerDevice::GrabFailureText(const QString& device, int error)
{
    return QStringLiteral("扫码枪 %1 无法独占：%2").arg(device, ErrnoReason(Kind::Evdev, error));
}

QString ScannerDevice::OnlyKeyboardText(const QString& device)
{
    return QStringLiteral("扫码枪 %1 是唯一的键盘，不能独占").arg(device);
}

void ScannerDevice::start()
{
    if (m_kind == Kind::None || isOpen())
        return;
    if (!open())
        m_retry->start();
}

void ScannerDevice::fail(const std::function<QString(const QString& device)>& text)
{
    // Said once, and again only when the reason changes (a scanner now plugged in but taken by
    // another program).
    const QString message = text(ShortName(m_path));
    if (message == m_failureSaid)
        return;
    m_failureSaid = message;
    emit failed(message, text(m_path));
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
        if (!setUpEvdev(fd, &refused)) {
            fail(refused);
            ::close(fd);
            return false;
        }
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ScannerDevice::readReady);
    m_failureSaid.clear();
    emit opened();
    return true;
}

bool ScannerDevice::setUpEvdev(int fd, std::function<QString(const QString& device)>* refused)
{
    libevdev* dev = nullptr;
    if (libevdev_new_from_fd(fd, &dev) != 0) {
        // A file or pipe of records (no input device): read as it is, timed as it comes.
        m_evdevReader = std::make_unique<EvdevScanReader>(false);
        return true;
    }
    // Taken for this program alone, the scanner is read only here and the keyboard is typing
    // only. Taking the only keyboard would leave the cashier none; a scanner that cannot be
    // taken would type into the desktop as well, so it is not read here and the keyboard path
    // goes on telling its scans by their speed.
    if (!AnotherKeyboard(fd, dev)) {
        *refused = &OnlyKeyboardText;
        libevdev_free(dev);
        return false;
    }
    if (const int rc = libevdev_grab(dev, LIBEVDEV_GRAB); rc != 0) {
        *refused = [rc](const QString& device) { return GrabFailureText(device, -rc); };
        libevdev_free(dev);
        return false;
    }
    // The device's own times, on the clock the pauses are judged by: a busy thread that reads
    // keys late does not see a pause that was not there, nor miss one that was.
    const bool stamped = libevdev_set_clock_id(dev, CLOCK_MONOTONIC) == 0;
    m_evdevReader = std::make_unique<EvdevScanReader>(stamped);
    m_evdev = dev;
    return true;
}

void ScannerDevice::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_pause)
        m_pause->stop();
    if (m_evdev) {
        libevdev_grab(m_evdev, LIBEVDEV_UNGRAB);
        libevdev_free(m_evdev);
        m_evdev = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_serial.gone();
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
    while (m_fd >= 0) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            hand(m_serial.feed(buf, n, DeviceNowMs()));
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
    while (m_fd >= 0) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            hand(m_evdevReader->feed(buf, n, DeviceNowMs()));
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

void ScannerDevice::pauseCheck()
{
    // What the device sent before the pause ran out may still wait unread behind this timer.
    readReady();
    if (!isOpen())
        return;
    const qint64 now = DeviceNowMs();
    if (m_kind == Kind::Serial)
        m_serial.idle(now);
    else
        hand(m_evdevReader->idle(now));
    rearmPause();
}

void ScannerDevice::rearmPause()
{
    const qint64 deadline = m_kind == Kind::Serial ? m_serial.deadline() : m_evdevReader->deadline();
    if (deadline < 0 || !isOpen()) {
        m_pause->stop();
        return;
    }
    m_pause->start(int(std::clamp<qint64>(deadline - DeviceNowMs(), 0, DeviceScan::PauseMs)));
}

void ScannerDevice::hand(const QList<DeviceScan>& scans)
{
    for (const DeviceScan& scan : scans)
        emit scanRead(scan);
}
