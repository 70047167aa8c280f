#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;
struct libevdev;

// Turns the key events of a scanner read as its own input device into characters: key codes
// with a US layout, Shift for capitals and symbols; Enter or Tab ends a code. Plain logic, fed
// one event (type, code, value as in struct input_event) at a time.
class ScanKeyDecoder
{
public:
    // Returns true when the event ended a code; the code is then in `code` (never empty).
    bool feed(int type, int code, int value, QString* out);
    // The characters read since the last code (a pause ends them as a code too).
    QString pending() const { return m_code; }
    // Takes the characters read so far as a code, leaving nothing pending.
    QString take();

private:
    QString m_code;
    bool m_shiftLeft = false;
    bool m_shiftRight = false;
};

// A barcode scanner read directly, not as a keyboard: the setting Set/ScannerDevice names it.
//   evdev:/dev/input/by-id/...-event-kbd  its own input device, grabbed so that its keys never
//                                        reach the desktop; a code ends at Enter, Tab or a
//                                        pause of 100 ms.
//   serial:/dev/ttyACM0?baud=9600         a USB virtual serial port or a serial scanner, raw
//                                        8N1; a code ends at CR, LF or Tab.
// The device is read on the thread that owns this object through a socket notifier, never
// blocking. Each code is handed out whole by codeRead. A device that cannot be opened is said
// once by failed (naming it and the fix) and tried again every 2 s, so a scanner plugged in
// later works; one that goes away is tried again the same way.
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
    bool isOpen() const { return m_fd >= 0; }
    // True when the input device could be grabbed for this program alone (evdev only).
    bool grabbed() const { return m_evdev != nullptr; }

    // Opens the device now (and keeps trying every 2 s when it cannot).
    void start();

    // The message for a device that cannot be opened, for errno `error`.
    static QString OpenFailureText(Kind kind, const QString& path, int error);

    static constexpr int RetryMs = 2000;
    static constexpr int PauseEndsCodeMs = 100;

signals:
    void codeRead(const QString& code);
    void opened();
    void failed(const QString& message);

private:
    bool open();
    void close();
    void readReady();
    void readSerial();
    void readEvdev();
    void endCode();

    Kind m_kind = Kind::None;
    QString m_path;
    int m_baud = 9600;
    int m_fd = -1;
    libevdev* m_evdev = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    QTimer* m_pause = nullptr; // evdev: a pause ends a code
    QByteArray m_serialBuffer;
    QByteArray m_eventBuffer; // a partial input_event record
    ScanKeyDecoder m_decoder;
    bool m_failureSaid = false;
};
