#pragma once

#include "ScanReaders.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
// The device as the platform holds it open (ScannerDevice<Platform>.cpp), and how it lets it go.
struct TDevicePort;
struct TDevicePortClose
{
    void operator()(TDevicePort* port) const;
};

// A barcode scanner read directly, not as a keyboard: the setting Set/ScannerDevice names it.
//   evdev:/dev/input/by-id/...-event-kbd  its own input device, grabbed so that its keys never
//                                        reach the desktop; a code ends at Enter or Tab.
//   serial:/dev/ttyACM0?baud=9600         a USB virtual serial port or a serial scanner, raw
//                                        8N1 without flow control; a code ends at CR, LF or Tab.
//                                        On Windows serial:COM4?baud=9600, the only kind there.
// What a code is, and what is only part of one, the readers of ScanReaders.h decide; this class
// only reads the device, on the thread that owns it, through a socket notifier, never blocking,
// and hands out what they give. A device that cannot be opened, or grabbed, is said by failed
// (naming it and the fix; once for each reason) and tried again every 2 s, so a scanner plugged
// in later works; one that goes away is tried again the same way.
class ScannerDevice : public QObject
{
    Q_OBJECT
public:
    enum class Kind { None, Evdev, Serial };

    // `spec` as in the setting; an empty or unknown one gives Kind None (nothing is opened).
    explicit ScannerDevice(const QString& spec, QObject* parent = nullptr);
    ~ScannerDevice() override;

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }
    int baud() const { return m_baud; }
    // Why the setting cannot be used (an unknown kind, no device, a speed the line cannot run
    // at), or empty: then nothing is opened.
    QString settingError() const { return m_settingError; }
    bool isOpen() const { return m_port != nullptr; }
    // True when the input device is grabbed for this program alone (evdev only).
    bool grabbed() const;

    // Opens the device now (and keeps trying every 2 s when it cannot).
    void start();

    // The message for a device that cannot be opened, for errno `error`; `device` is its path or
    // the last part of it.
    static QString OpenFailureText(Kind kind, const QString& device, int error);
    // `error` is the platform's: an errno on Linux, a QSerialPort::SerialPortError on Windows.
    // The same for an input device that opened but could not be taken for this program alone.
    static QString GrabFailureText(const QString& device, int error);
    // The same for an input device that is the only keyboard there is.
    static QString OnlyKeyboardText(const QString& device);

    // The serial speeds a scanner may be set to.
    static const QList<int>& Bauds();

    static constexpr int RetryMs = 2000;

signals:
    void scanRead(const DeviceScan& scan);
    void opened();
    // `message` names the device by the last part of its path, `detail` by the whole path.
    void failed(const QString& message, const QString& detail);

private:
    // The platform's part (ScannerDevice<Platform>.cpp): opening the device, reading what it
    // sent, the clock its pauses are timed by, and what an error number of its calls means.
    bool open();
    void readReady();
    void readSerial();
    void readEvdev();
    // The reader's pause: when it falls due, and what it hands out once it has.
    qint64 readerDeadline() const;
    void readerIdle(qint64 nowMs);
    static qint64 NowMs();
    static QString Reason(Kind kind, int error);
    // Why this platform cannot read a scanner of that kind, or empty.
    static QString UnsupportedText(Kind kind);

    // Says once why the device cannot be used, in the words `text` gives for its name.
    void fail(const std::function<QString(const QString& device)>& text);
    void close();
    void pauseCheck();
    void rearmPause();
    void hand(const QList<DeviceScan>& scans);

    Kind m_kind = Kind::None;
    QString m_path;
    int m_baud = 9600;
    QString m_settingError;
    std::unique_ptr<TDevicePort, TDevicePortClose> m_port;
    QTimer* m_retry = nullptr;
    QTimer* m_pause = nullptr; // wakes at the reader's deadline: a pause ends a part
    SerialScanReader m_serial;
    std::unique_ptr<EvdevScanReader> m_evdevReader;
    QString m_failureSaid; // the last reason said, until the device opens
};
