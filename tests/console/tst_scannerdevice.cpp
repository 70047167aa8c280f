// The scanner read as its own device: a serial scanner through a real pseudo-terminal, an input
// device through files and pipes of input_event records, and what the cashier is told when the
// device cannot be opened.
#include "ScannerDevice.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

QByteArray Event(int type, int code, int value)
{
    input_event ev {};
    ev.type = static_cast<__u16>(type);
    ev.code = static_cast<__u16>(code);
    ev.value = value;
    return QByteArray(reinterpret_cast<const char*>(&ev), sizeof ev);
}

// A key pressed and released, as a scanner's keyboard interface reports it.
QByteArray Key(int code, bool shift = false)
{
    QByteArray out;
    if (shift)
        out += Event(EV_KEY, KEY_LEFTSHIFT, 1);
    out += Event(EV_MSC, MSC_SCAN, 0x70000) + Event(EV_KEY, code, 1) + Event(EV_SYN, SYN_REPORT, 0);
    out += Event(EV_KEY, code, 0) + Event(EV_SYN, SYN_REPORT, 0);
    if (shift)
        out += Event(EV_KEY, KEY_LEFTSHIFT, 0);
    return out;
}

QByteArray Digits(const QByteArray& digits)
{
    static const int codes[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    QByteArray out;
    for (const char c : digits)
        out += Key(codes[c - '0']);
    return out;
}

} // namespace

class TestScannerDevice : public QObject
{
    Q_OBJECT
private slots:
    void spec_data();
    void spec();
    void keyMap();
    void serialPort();
    void evdevFile();
    void evdevPipe();
    void failureText_data();
    void failureText();
    void failureSaidOnceThenRetried();
};

void TestScannerDevice::spec_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("baud");
    using K = ScannerDevice::Kind;
    QTest::newRow("empty") << QString() << int(K::None) << QString() << 9600;
    QTest::newRow("evdev") << QStringLiteral("evdev:/dev/input/by-id/usb-Scanner-event-kbd") << int(K::Evdev)
                           << QStringLiteral("/dev/input/by-id/usb-Scanner-event-kbd") << 9600;
    QTest::newRow("serial") << QStringLiteral("serial:/dev/ttyACM0?baud=115200") << int(K::Serial)
                            << QStringLiteral("/dev/ttyACM0") << 115200;
    QTest::newRow("serial without speed")
        << QStringLiteral("serial:/dev/ttyACM0") << int(K::Serial) << QStringLiteral("/dev/ttyACM0") << 9600;
    QTest::newRow("unknown kind") << QStringLiteral("usb:/dev/hidraw0") << int(K::None) << QString() << 9600;
    QTest::newRow("no path") << QStringLiteral("serial:") << int(K::None) << QString() << 9600;
}

void TestScannerDevice::spec()
{
    QFETCH(QString, spec);
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(int, baud);
    ScannerDevice d(spec);
    QCOMPARE(int(d.kind()), kind);
    QCOMPARE(d.path(), path);
    QCOMPARE(d.baud(), baud);
    d.start(); // nothing to open: nothing happens
    QVERIFY(!d.isOpen());
}

// US layout with Shift; releases, repeats and other events add nothing; Enter and Tab end a code.
void TestScannerDevice::keyMap()
{
    ScanKeyDecoder dec;
    QString code;
    QByteArray stream = Key(KEY_A, true) + Key(KEY_B) + Key(KEY_3, true) + Key(KEY_EQUAL, true) + Key(KEY_KP7)
        + Key(KEY_SLASH) + Key(KEY_MINUS, true);
    stream += Event(EV_KEY, KEY_C, 2); // a repeat
    stream += Key(KEY_ENTER);
    QStringList codes;
    for (qsizetype i = 0; i + qsizetype(sizeof(input_event)) <= stream.size(); i += sizeof(input_event)) {
        input_event ev {};
        memcpy(&ev, stream.constData() + i, sizeof ev);
        if (dec.feed(ev.type, ev.code, ev.value, &code))
            codes.append(code);
    }
    QCOMPARE(codes, QStringList {QStringLiteral("Ab#+7/_")});
    QVERIFY(!dec.feed(EV_KEY, KEY_TAB, 1, &code)); // Tab with nothing read ends nothing
    QVERIFY(dec.pending().isEmpty());
}

// A serial scanner through a pseudo-terminal: each code ends at CR, LF or Tab; empty lines and
// control bytes add nothing; a code split over several writes is still one.
void TestScannerDevice::serialPort()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    ScannerDevice d(QStringLiteral("serial:%1?baud=9600").arg(slave));
    QSignalSpy codes(&d, &ScannerDevice::codeRead);
    QSignalSpy failed(&d, &ScannerDevice::failed);
    d.start();
    QVERIFY(d.isOpen());
    const QByteArray first = "280000000000000001\r\n";
    QCOMPARE(write(master, first.constData(), size_t(first.size())), ssize_t(first.size()));
    QTRY_COMPARE(codes.size(), 1);
    const QByteArray split1 = "\x01"
                              "13000000";
    const QByteArray split2 = "0000000001\tAbC-12\n";
    QCOMPARE(write(master, split1.constData(), size_t(split1.size())), ssize_t(split1.size()));
    QTest::qWait(20);
    QCOMPARE(write(master, split2.constData(), size_t(split2.size())), ssize_t(split2.size()));
    QTRY_COMPARE(codes.size(), 3);
    QCOMPARE(codes.at(0).at(0).toString(), QStringLiteral("280000000000000001"));
    QCOMPARE(codes.at(1).at(0).toString(), QStringLiteral("130000000000000001"));
    QCOMPARE(codes.at(2).at(0).toString(), QStringLiteral("AbC-12"));
    QVERIFY(failed.isEmpty());
    ::close(master);
}

// A file of input_event records stands in for the device (the grab fails there: not an error).
// Enter ends a code; the end of the data ends the last one.
void TestScannerDevice::evdevFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(Digits("280000000000000001") + Key(KEY_ENTER) + Key(KEY_X, true) + Key(KEY_Y) + Key(KEY_TAB)
            + Digits("42"));
    f.close();
    ScannerDevice d(QStringLiteral("evdev:") + path);
    QSignalSpy codes(&d, &ScannerDevice::codeRead);
    QSignalSpy failed(&d, &ScannerDevice::failed);
    d.start();
    QTRY_COMPARE(codes.size(), 3);
    QCOMPARE(codes.at(0).at(0).toString(), QStringLiteral("280000000000000001"));
    QCOMPARE(codes.at(1).at(0).toString(), QStringLiteral("Xy"));
    QCOMPARE(codes.at(2).at(0).toString(), QStringLiteral("42"));
    QVERIFY(!d.grabbed());
    QVERIFY(failed.isEmpty());
}

// Through a pipe, records split anywhere: a pause of 100 ms ends a code without Enter.
void TestScannerDevice::evdevPipe()
{
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    ScannerDevice d(QStringLiteral("evdev:/proc/self/fd/%1").arg(fds[0]));
    QSignalSpy codes(&d, &ScannerDevice::codeRead);
    d.start();
    QVERIFY(d.isOpen());
    const QByteArray data = Digits("12345678") + Key(KEY_ENTER) + Digits("9876");
    const qsizetype cut = 13; // inside the first record
    QCOMPARE(write(fds[1], data.constData(), size_t(cut)), ssize_t(cut));
    QTest::qWait(10);
    QCOMPARE(write(fds[1], data.constData() + cut, size_t(data.size() - cut)), ssize_t(data.size() - cut));
    QTRY_COMPARE(codes.size(), 2);
    QCOMPARE(codes.at(0).at(0).toString(), QStringLiteral("12345678"));
    QCOMPARE(codes.at(1).at(0).toString(), QStringLiteral("9876"));
    ::close(fds[1]);
    ::close(fds[0]);
}

void TestScannerDevice::failureText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    using K = ScannerDevice::Kind;
    QTest::newRow("input device, no permission")
        << int(K::Evdev) << EACCES << QStringLiteral("扫码枪 /dev/x 无法打开：权限不足，请把收银员加入 input 组");
    QTest::newRow("serial port, no permission")
        << int(K::Serial) << EACCES << QStringLiteral("扫码枪 /dev/x 无法打开：权限不足，请把收银员加入 dialout 组");
    QTest::newRow("missing") << int(K::Evdev) << ENOENT
                             << QStringLiteral("扫码枪 /dev/x 无法打开：设备不存在，请检查扫码枪是否已连接");
}

void TestScannerDevice::failureText()
{
    QFETCH(int, kind);
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(ScannerDevice::OpenFailureText(ScannerDevice::Kind(kind), QStringLiteral("/dev/x"), error), text);
}

// A device that is not there is said once, tried again every 2 s, and read once it appears.
void TestScannerDevice::failureSaidOnceThenRetried()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scanner"));
    ScannerDevice d(QStringLiteral("serial:") + path);
    QSignalSpy failed(&d, &ScannerDevice::failed);
    QSignalSpy opened(&d, &ScannerDevice::opened);
    d.start();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(),
             QStringLiteral("扫码枪 %1 无法打开：设备不存在，请检查扫码枪是否已连接").arg(path));
    QVERIFY(!d.isOpen());
    QTest::qWait(ScannerDevice::RetryMs + 500); // at least one retry, which fails again silently
    QCOMPARE(failed.size(), 1);
    QVERIFY(mkfifo(path.toLocal8Bit().constData(), 0600) == 0); // the scanner is plugged in
    const int writer = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK); // keeps the fifo open
    QVERIFY(writer >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(d.isOpen(), 3 * ScannerDevice::RetryMs);
    QCOMPARE(opened.size(), 1);
    QSignalSpy codes(&d, &ScannerDevice::codeRead);
    QCOMPARE(write(writer, "6901234567892\r", 14), ssize_t(14));
    QTRY_COMPARE(codes.size(), 1);
    QCOMPARE(codes.first().first().toString(), QStringLiteral("6901234567892"));
    ::close(writer);
}

QTEST_GUILESS_MAIN(TestScannerDevice)
#include "tst_scannerdevice.moc"
