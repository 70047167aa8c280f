// The scanner device on Windows: a scanner in serial mode on a COM port (USB virtual serial or
// a real one), through QSerialPort, raw 8N1 without flow control, read as its bytes come, timed by
// the steady clock. Windows has no input devices to grab, so an evdev: setting is refused when it
// is read.
#include "ScannerDevice.h"

#include <QSerialPort>
#include <QTimer>

#include <chrono>

struct TDevicePort
{
    QSerialPort* Port = nullptr;
};

void TDevicePortClose::operator()(TDevicePort* port) const
{
    if (port->Port) {
        port->Port->disconnect();
        port->Port->close();
        port->Port->deleteLater();
    }
    delete port;
}

qint64 ScannerDevice::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString ScannerDevice::Reason(Kind, int error)
{
    switch (QSerialPort::SerialPortError(error)) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("设备不存在，请检查扫码枪是否已连接");
    case QSerialPort::PermissionError:
        // Windows opens a COM port for one program at a time: a refusal means another holds it.
        return QStringLiteral("设备正被其他程序使用");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("串口不支持所设的波特率");
    default:
        return QStringLiteral("串口错误（%1）").arg(error);
    }
}

QString ScannerDevice::UnsupportedText(Kind kind)
{
    if (kind == Kind::Evdev)
        return QStringLiteral("Windows 上扫码枪应设为串口模式：serial:COM4?baud=9600");
    return QString();
}

bool ScannerDevice::grabbed() const
{
    return false;
}

bool ScannerDevice::open()
{
    auto* port = new QSerialPort(m_path, this);
    const auto refuse = [&](int error) {
        fail([&](const QString& device) { return OpenFailureText(m_kind, device, error); });
        delete port;
        return false;
    };
    if (!port->open(QIODevice::ReadOnly))
        return refuse(port->error());
    // Raw 8N1 at the asked speed, without flow control: a scanner's bytes are taken as they come,
    // CR and LF untouched.
    if (!port->setBaudRate(m_baud) || !port->setDataBits(QSerialPort::Data8) || !port->setParity(QSerialPort::NoParity)
        || !port->setStopBits(QSerialPort::OneStop) || !port->setFlowControl(QSerialPort::NoFlowControl))
        return refuse(port->error());
    port->clear(QSerialPort::Input);
    m_port.reset(new TDevicePort);
    m_port->Port = port;
    connect(port, &QSerialPort::readyRead, this, &ScannerDevice::readReady);
    connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // The port went away (unplugged): what it sent last is lost. Try again later.
        if (error == QSerialPort::ResourceError && m_port) {
            close();
            m_retry->start();
        }
    });
    m_failureSaid.clear();
    emit opened();
    return true;
}

void ScannerDevice::readReady()
{
    readSerial();
}

void ScannerDevice::readSerial()
{
    if (!m_port)
        return;
    const QByteArray bytes = m_port->Port->readAll();
    if (!bytes.isEmpty())
        hand(m_serial.feed(bytes.constData(), bytes.size(), NowMs()));
    rearmPause();
}

void ScannerDevice::readEvdev() { }

qint64 ScannerDevice::readerDeadline() const
{
    return m_serial.deadline();
}

void ScannerDevice::readerIdle(qint64 nowMs)
{
    m_serial.idle(nowMs);
}
