/*
 * Splits the scanner setting into kind, path and speed, and runs the part of the device's life
 * that is the same on each platform. The constructor creates the timers only for a setting it
 * accepts; otherwise the kind stays None and start() does nothing. Once the device is open, what
 * it sends goes through a reader to hand(), and the pause timer follows the reader's deadline so
 * that a part without its terminator gets ended. A failed open() leaves the retry timer running
 * until one succeeds.
 */
#include "ScannerDevice.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

// The device as the cashier is shown it: the last part of its path, which names the scanner
// in /dev/input/by-id/ and /dev/serial/by-id/ alike.
QString ShortName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

ScannerDevice::ScannerDevice(const QString& spec, QObject* parent)
    : QObject(parent)
{
    // Only the first colon splits, so a path may hold more of them. Without one, left(-1) gives
    // the whole text and `rest` stays empty, which is refused below.
    const qsizetype colon = spec.indexOf(u':');
    const QString scheme = spec.left(colon).trimmed();
    QString rest = colon < 0 ? QString() : spec.mid(colon + 1).trimmed();
    QString query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    if (rest.isEmpty() || (scheme != u"evdev" && scheme != u"serial")) {
        // A blank setting means no scanner is wanted: no error, and the kind stays None.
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
    const Kind kind = scheme == u"evdev" ? Kind::Evdev : Kind::Serial;
    m_settingError = UnsupportedText(kind);
    if (!m_settingError.isEmpty())
        return;
    m_kind = kind;
    m_path = rest;
    // The deadline and idle calls need a reader to ask; on Linux open() replaces it once it knows
    // whether the records carry times.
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
    close();
}

const QList<int>& ScannerDevice::Bauds()
{
    static const QList<int> bauds {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    return bauds;
}

QString ScannerDevice::OpenFailureText(Kind kind, const QString& device, int error)
{
    return QStringLiteral("扫码枪 %1 无法打开：%2").arg(device, Reason(kind, error));
}

QString ScannerDevice::GrabFailureText(const QString& device, int error)
{
    return QStringLiteral("扫码枪 %1 无法独占：%2").arg(device, Reason(Kind::Evdev, error));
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
    // Retries every 2 s would repeat the message; open() clears it on success, so a later loss is
    // said anew.
    if (message == m_failureSaid)
        return;
    m_failureSaid = message;
    emit failed(message, text(m_path));
}

void ScannerDevice::close()
{
    m_port.reset();
    if (m_pause)
        m_pause->stop();
    m_serial.gone();
}

void ScannerDevice::pauseCheck()
{
    // What the device sent before the pause ran out may still wait unread behind this timer.
    readReady();
    // That read may have found the device gone and closed it.
    if (!isOpen())
        return;
    readerIdle(NowMs());
    rearmPause();
}

void ScannerDevice::rearmPause()
{
    const qint64 deadline = readerDeadline();
    if (deadline < 0 || !isOpen()) {
        m_pause->stop();
        return;
    }
    // Last byte at 5000, now 5030: the deadline 5100 gives 70 ms. An overdue deadline gives 0, and
    // the upper bound keeps the cast within int.
    m_pause->start(int(std::clamp<qint64>(deadline - NowMs(), 0, DeviceScan::PauseMs)));
}

void ScannerDevice::hand(const QList<DeviceScan>& scans)
{
    for (const DeviceScan& scan : scans)
        emit scanRead(scan);
}
