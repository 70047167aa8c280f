// The scanner read as its own device: the readers' rules as tables of what a serial scanner or an
// input device sends and when, then the device itself through a real pseudo-terminal, files and
// pipes of input_event records, and what the cashier is told when it cannot be used.
#include "InputRecords.h"
#include "ScannerDevice.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using namespace inputrecords;

namespace {

// One scan as text: "[code]" acted on, "[code|-]" a part ended by a pause or the device's
// going, "[^code|E]" / "[^code|-]" the rest of such a part, "[?]" unreadable. Codes longer than
// 32 characters show as their length.
QString Render(const QList<DeviceScan>& scans)
{
    QString text;
    for (const DeviceScan& s : scans) {
        if (s.unreadable) {
            text += QStringLiteral("[?]");
            continue;
        }
        const QString code = s.code.size() > 32 ? QStringLiteral("%1 chars").arg(s.code.size()) : s.code;
        if (s.rest)
            text += QStringLiteral("[^%1|%2]").arg(code, s.ended ? QStringLiteral("E") : QStringLiteral("-"));
        else if (!s.ended)
            text += QStringLiteral("[%1|-]").arg(code);
        else
            text += QStringLiteral("[%1]").arg(code);
    }
    return text;
}

// Feeds the chunks to a reader, each `delays[i]` ms after the one before, as the device's timer
// does: at each deadline that passes between chunks, or (`busy`) never, as on a thread too busy
// to run it; at the end the device goes away (`gone`) or its timer runs out.
template<typename Reader>
QString Feed(Reader& reader, const QList<int>& delays, const QByteArrayList& chunks, bool busy, bool gone)
{
    QList<DeviceScan> out;
    const auto idle = [&](qint64 now) {
        if constexpr (std::is_same_v<Reader, SerialScanReader>)
            reader.idle(now);
        else
            out += reader.idle(now);
    };
    qint64 now = 1000;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        now += delays.value(i);
        for (int calls = 0; !busy && reader.deadline() >= 0 && reader.deadline() <= now && calls < 4; ++calls)
            idle(reader.deadline());
        out += reader.feed(chunks.at(i).constData(), chunks.at(i).size(), now);
    }
    if (gone) {
        if constexpr (std::is_same_v<Reader, SerialScanReader>)
            reader.gone();
        else
            out += reader.gone();
    } else {
        for (int calls = 0; reader.deadline() >= 0 && calls < 4; ++calls)
            idle(reader.deadline());
    }
    return Render(out);
}

const QByteArray Code = "280000000000000001";
const QString CodeText = QString::fromLatin1(Code);

} // namespace

class TestScannerDevice : public QObject
{
    Q_OBJECT
private slots:
    void spec_data();
    void spec();
    void serialReader_data();
    void serialReader();
    void evdevReader_data();
    void evdevReader();
    void evdevRecordTimes();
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
    QTest::addColumn<QString>("error");
    using K = ScannerDevice::Kind;
    QTest::newRow("empty") << QString() << int(K::None) << QString() << 9600 << QString();
    QTest::newRow("evdev") << QStringLiteral("evdev:/dev/input/by-id/usb-Scanner-event-kbd") << int(K::Evdev)
                           << QStringLiteral("/dev/input/by-id/usb-Scanner-event-kbd") << 9600 << QString();
    QTest::newRow("serial") << QStringLiteral("serial:/dev/ttyACM0?baud=115200") << int(K::Serial)
                            << QStringLiteral("/dev/ttyACM0") << 115200 << QString();
    QTest::newRow("serial without speed") << QStringLiteral("serial:/dev/ttyACM0") << int(K::Serial)
                                          << QStringLiteral("/dev/ttyACM0") << 9600 << QString();
    const QString speeds = QStringLiteral("可用 1200、2400、4800、9600、19200、38400、57600、115200、230400");
    QTest::newRow("a speed a serial line does not run at")
        << QStringLiteral("serial:/dev/ttyACM0?baud=14400") << int(K::None) << QString() << 14400
        << QStringLiteral("波特率 14400 不支持，") + speeds;
    QTest::newRow("a speed that is no number") << QStringLiteral("serial:/dev/ttyACM0?baud=fast") << int(K::None)
                                               << QString() << 0 << QStringLiteral("波特率 fast 不支持，") + speeds;
    const QString kinds = QStringLiteral("应为 evdev:设备 或 serial:设备?baud=9600");
    QTest::newRow("unknown kind") << QStringLiteral("usb:/dev/hidraw0") << int(K::None) << QString() << 9600 << kinds;
    QTest::newRow("no path") << QStringLiteral("serial:") << int(K::None) << QString() << 9600 << kinds;
}

void TestScannerDevice::spec()
{
    QFETCH(QString, spec);
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(int, baud);
    QFETCH(QString, error);
    ScannerDevice d(spec);
    QCOMPARE(int(d.kind()), kind);
    QCOMPARE(d.path(), path);
    QCOMPARE(d.baud(), baud);
    QCOMPARE(d.settingError(), error);
    d.start(); // nothing to open: nothing happens
    QVERIFY(!d.isOpen());
}

void TestScannerDevice::serialReader_data()
{
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QString>("scans");
    QTest::newRow("a code and CR") << QList<int> {0} << QByteArrayList {Code + "\r"} << u'[' + CodeText + u']';
    QTest::newRow("CR LF, then a code ended by Tab")
        << QList<int> {0, 20} << QByteArrayList {"AbC-12\r\n", "X9\t"} << QStringLiteral("[AbC-12][X9]");
    QTest::newRow("a code over several reads")
        << QList<int> {0, 40, 99} << QByteArrayList {"1300", "0000", "0001\n"} << QStringLiteral("[130000000001]");
    QTest::newRow("empty lines") << QList<int> {0} << QByteArrayList {"\r\n\r\n\t"} << QString();
    // Bytes without their terminator are dropped at a pause, and never glued to the next code;
    // a code within 3 s of them may be their rest, and is not read either.
    QTest::newRow("noise, then a code after 3 s")
        << QList<int> {0, 3200} << QByteArrayList {"x~", Code + "\r"} << u'[' + CodeText + u']';
    QTest::newRow("noise, then a code at once")
        << QList<int> {0, 150} << QByteArrayList {"x~", Code + "\r"} << QStringLiteral("[?]");
    QTest::newRow("a code cut before its CR, then the next")
        << QList<int> {0, 400, 100} << QByteArrayList {"2800000013", "0000000000000001\r", Code + "\r"}
        << QStringLiteral("[?][") + CodeText + u']';
    QTest::newRow("a pause of 100 ms inside a code")
        << QList<int> {0, 100} << QByteArrayList {"2800", "00000001\r"} << QStringLiteral("[?]");
    QTest::newRow("a pause before CR") << QList<int> {0, 150} << QByteArrayList {"12345678", "\r"} << QString();
    // A byte outside printable ASCII, or too many characters: the code is not read.
    QTest::newRow("a control byte") << QList<int> {0, 20}
                                    << QByteArrayList {"\x01"
                                                       "1300000000",
                                                       "00000001\r" + Code + "\r"}
                                    << QStringLiteral("[?][") + CodeText + u']';
    QTest::newRow("a byte above ASCII") << QList<int> {0}
                                        << QByteArrayList {"2800\xe9"
                                                           "0001\r"}
                                        << QStringLiteral("[?]");
    QTest::newRow("a control byte alone")
        << QList<int> {0} << QByteArrayList {QByteArray("\x00\r", 2)} << QStringLiteral("[?]");
    QTest::newRow("4096 characters") << QList<int> {0} << QByteArrayList {QByteArray(4096, '7') + "\r"}
                                     << QStringLiteral("[4096 chars]");
    QTest::newRow("4097 characters") << QList<int> {0} << QByteArrayList {QByteArray(4097, '7') + "\r" + Code + "\r"}
                                     << QStringLiteral("[?][") + CodeText + u']';
}

void TestScannerDevice::serialReader()
{
    QFETCH(QList<int>, delays);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QString, scans);
    for (const bool busy : {false, true}) {
        SerialScanReader reader;
        QCOMPARE(Feed(reader, delays, chunks, busy, false), scans);
    }
}

void TestScannerDevice::evdevReader_data()
{
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QString>("scans");
    QTest::newRow("a code and Enter") << QList<int> {0} << QByteArrayList {Typed(Code + "\r")} << false
                                      << u'[' + CodeText + u']';
    QTest::newRow("US layout with Shift, repeats add nothing")
        << QList<int> {0}
        << QByteArrayList {Key(KEY_A, KEY_LEFTSHIFT) + Key(KEY_3, KEY_RIGHTSHIFT) + Key(KEY_EQUAL, KEY_LEFTSHIFT)
                           + Key(KEY_KP7) + Key(KEY_SLASH) + Event(EV_KEY, KEY_C, 2) + Key(KEY_MINUS, KEY_LEFTSHIFT)
                           + Typed("\t")}
        << false << QStringLiteral("[A#+7/_]");
    // A scanner that ends its codes with CR LF types Enter, then LF as Ctrl+J.
    QTest::newRow("Enter, then Ctrl+J") << QList<int> {0, 10} << QByteArrayList {Typed("Xy\r\n"), Typed("42\r\n")}
                                        << false << QStringLiteral("[Xy][42]");
    QTest::newRow("Ctrl+J alone ends a code")
        << QList<int> {0} << QByteArrayList {Typed("12345678\n")} << false << QStringLiteral("[12345678]");
    QTest::newRow("Ctrl+C inside a code")
        << QList<int> {0} << QByteArrayList {Typed("1234^5678\r")} << false << QStringLiteral("[?]");
    QTest::newRow("a character typed by its number with Alt")
        << QList<int> {0} << QByteArrayList {Typed("ab@cd\r")} << false << QStringLiteral("[?]");
    QTest::newRow("keys the kernel dropped")
        << QList<int> {0} << QByteArrayList {Typed("1234") + Event(EV_SYN, SYN_DROPPED, 0) + Typed("5678\r42\r")}
        << false << QStringLiteral("[?][42]");
    // A pause, or the device's going, ends a part that is never a code; what follows within 3 s
    // is its rest.
    QTest::newRow("a pause ends a part") << QList<int> {0} << QByteArrayList {Typed("2800000000")} << false
                                         << QStringLiteral("[2800000000|-]");
    QTest::newRow("the device gone after 10 of 18 digits")
        << QList<int> {0} << QByteArrayList {Typed("2800000000")} << true << QStringLiteral("[2800000000|-]");
    QTest::newRow("the rest after a pause")
        << QList<int> {0, 150, 900} << QByteArrayList {Typed("2800000000"), Typed("00000001\r"), Typed("42\r")} << false
        << QStringLiteral("[2800000000|-][^00000001|E][42]");
    QTest::newRow("a rest without Enter") << QList<int> {0, 120} << QByteArrayList {Typed("28000"), Typed("0000")}
                                          << false << QStringLiteral("[28000|-][^0000|-]");
    QTest::newRow("a code 3 s after a part") << QList<int> {0, 3100} << QByteArrayList {Typed("123"), Typed("456\r")}
                                             << false << QStringLiteral("[123|-][456]");
    QTest::newRow("Enter after a pause ends nothing")
        << QList<int> {0, 100} << QByteArrayList {Typed("12345678"), Typed("\r")} << false
        << QStringLiteral("[12345678|-]");
    QTest::newRow("records cut anywhere")
        << QList<int> {0, 30} << QByteArrayList {Typed("1234\r").left(13), Typed("1234\r").mid(13)} << false
        << QStringLiteral("[1234]");
    QTest::newRow("4097 characters") << QList<int> {0} << QByteArrayList {Typed(QByteArray(4097, '7') + "\r")} << false
                                     << QStringLiteral("[?]");
}

void TestScannerDevice::evdevReader()
{
    QFETCH(QList<int>, delays);
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, gone);
    QFETCH(QString, scans);
    for (const bool busy : {false, true}) {
        EvdevScanReader reader;
        QCOMPARE(Feed(reader, delays, chunks, busy, gone), scans);
    }
}

// An input device stamps its records: a thread that reads them late or in one go does not move
// the pauses between them.
void TestScannerDevice::evdevRecordTimes()
{
    EvdevScanReader reader(true);
    QByteArray all = Typed("1234", 5000) + Typed("5678\r", 5200);
    QCOMPARE(Render(reader.feed(all.constData(), all.size(), 5300)), QStringLiteral("[1234|-][^5678|E]"));
    const QByteArray front = Typed("8765", 9000), rest = Typed("4321\r", 9010);
    QVERIFY(reader.feed(front.constData(), front.size(), 9000).isEmpty());
    QCOMPARE(reader.deadline(), 9100);
    QCOMPARE(Render(reader.feed(rest.constData(), rest.size(), 9400)), QStringLiteral("[87654321]"));
}

// A serial scanner through a pseudo-terminal: raw mode at the asked speed, no flow control; a
// code is read whole when its terminator comes, and a part without one is dropped at the pause,
// its rest with it.
void TestScannerDevice::serialPort()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    termios t {};
    QVERIFY(tcgetattr(master, &t) == 0);
    t.c_iflag |= IXON | IXOFF | IXANY;
    QVERIFY(tcsetattr(master, TCSANOW, &t) == 0);
    ScannerDevice d(QStringLiteral("serial:%1?baud=115200").arg(slave));
    QSignalSpy scans(&d, &ScannerDevice::scanRead);
    QSignalSpy failed(&d, &ScannerDevice::failed);
    d.start();
    QVERIFY(d.isOpen());
    QVERIFY(tcgetattr(master, &t) == 0);
    QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
    QCOMPARE(cfgetispeed(&t), speed_t(B115200));
    const auto send = [&](const QByteArray& bytes) {
        QCOMPARE(write(master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    };
    const auto seen = [&] {
        QList<DeviceScan> all;
        for (const auto& args : std::as_const(scans))
            all.append(args.first().value<DeviceScan>());
        return Render(all);
    };
    send(Code + "\r\n");
    QTRY_COMPARE(scans.size(), 1);
    send("\x01"
         "13000000");
    QTest::qWait(20);
    send("0000000001\tAbC-12\n");
    QTRY_COMPARE(scans.size(), 3);
    send("2800000013");
    QTest::qWait(300); // the pause drops the part
    send("00000001\r");
    QTRY_COMPARE(scans.size(), 4);
    QCOMPARE(seen(), u'[' + CodeText + QStringLiteral("][?][AbC-12][?]"));
    QVERIFY(failed.isEmpty());
    ::close(master);
}

// A file of input_event records stands in for the device (no input device: nothing is grabbed).
// Enter and Tab end codes; the end of the data ends the last part, which is no code.
void TestScannerDevice::evdevFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(Typed(Code + "\rXy\t42"));
    f.close();
    ScannerDevice d(QStringLiteral("evdev:") + path);
    QSignalSpy scans(&d, &ScannerDevice::scanRead);
    QSignalSpy failed(&d, &ScannerDevice::failed);
    d.start();
    QTRY_COMPARE(scans.size(), 3);
    QList<DeviceScan> all;
    for (const auto& args : std::as_const(scans))
        all.append(args.first().value<DeviceScan>());
    QCOMPARE(Render(all), u'[' + CodeText + QStringLiteral("][Xy][42|-]"));
    QVERIFY(!d.grabbed());
    QVERIFY(failed.isEmpty());
}

// Through a pipe, records cut anywhere: the device's timer ends a part at a pause of 100 ms, and
// what comes soon after is its rest.
void TestScannerDevice::evdevPipe()
{
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    ScannerDevice d(QStringLiteral("evdev:/proc/self/fd/%1").arg(fds[0]));
    QSignalSpy scans(&d, &ScannerDevice::scanRead);
    d.start();
    QVERIFY(d.isOpen());
    const QByteArray data = Typed("12345678\r9876");
    const qsizetype cut = 13; // inside the first record
    QCOMPARE(write(fds[1], data.constData(), size_t(cut)), ssize_t(cut));
    QTest::qWait(10);
    QCOMPARE(write(fds[1], data.constData() + cut, size_t(data.size() - cut)), ssize_t(data.size() - cut));
    QTRY_COMPARE(scans.size(), 2);
    const QByteArray rest = Typed("5432\r");
    QCOMPARE(write(fds[1], rest.constData(), size_t(rest.size())), ssize_t(rest.size()));
    QTRY_COMPARE(scans.size(), 3);
    QList<DeviceScan> all;
    for (const auto& args : std::as_const(scans))
        all.append(args.first().value<DeviceScan>());
    QCOMPARE(Render(all), QStringLiteral("[12345678][9876|-][^5432|E]"));
    ::close(fds[1]);
    ::close(fds[0]);
}

void TestScannerDevice::failureText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    using K = ScannerDevice::Kind;
    const QString x = QStringLiteral("x");
    QTest::newRow("input device, no permission")
        << ScannerDevice::OpenFailureText(K::Evdev, x, EACCES)
        << QStringLiteral("扫码枪 x 无法打开：权限不足，请把收银员加入 input 组");
    QTest::newRow("serial port, no permission")
        << ScannerDevice::OpenFailureText(K::Serial, x, EACCES)
        << QStringLiteral("扫码枪 x 无法打开：权限不足，请把收银员加入 dialout 组");
    QTest::newRow("missing") << ScannerDevice::OpenFailureText(K::Evdev, x, ENOENT)
                             << QStringLiteral("扫码枪 x 无法打开：设备不存在，请检查扫码枪是否已连接");
    QTest::newRow("taken by another program")
        << ScannerDevice::GrabFailureText(x, EBUSY) << QStringLiteral("扫码枪 x 无法独占：设备正被其他程序使用");
    QTest::newRow("the only keyboard") << ScannerDevice::OnlyKeyboardText(x)
                                       << QStringLiteral("扫码枪 x 是唯一的键盘，不能独占");
}

void TestScannerDevice::failureText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// A device that is not there is said once, named by the last part of its path (the whole path
// goes with it), tried again every 2 s, and read once it appears.
void TestScannerDevice::failureSaidOnceThenRetried()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scanner"));
    ScannerDevice d(QStringLiteral("serial:") + path);
    QSignalSpy failed(&d, &ScannerDevice::failed);
    QSignalSpy opened(&d, &ScannerDevice::opened);
    d.start();
    QCOMPARE(failed.size(), 1);
    const QString reason = QStringLiteral(" 无法打开：设备不存在，请检查扫码枪是否已连接");
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("扫码枪 scanner") + reason);
    QCOMPARE(failed.first().at(1).toString(), QStringLiteral("扫码枪 ") + path + reason);
    QVERIFY(!d.isOpen());
    QTest::qWait(ScannerDevice::RetryMs + 500); // at least one retry, which fails again silently
    QCOMPARE(failed.size(), 1);
    QVERIFY(mkfifo(path.toLocal8Bit().constData(), 0600) == 0); // the scanner is plugged in
    const int writer = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK); // keeps the fifo open
    QVERIFY(writer >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(d.isOpen(), 3 * ScannerDevice::RetryMs);
    QCOMPARE(opened.size(), 1);
    QSignalSpy scans(&d, &ScannerDevice::scanRead);
    QCOMPARE(write(writer, "6901234567892\r", 14), ssize_t(14));
    QTRY_COMPARE(scans.size(), 1);
    QCOMPARE(scans.first().first().value<DeviceScan>().code, QStringLiteral("6901234567892"));
    ::close(writer);
}

QTEST_GUILESS_MAIN(TestScannerDevice)
#include "tst_scannerdevice.moc"
