// The scanner device on Windows: serial mode on a COM port is the one kind there; an input-device
// setting is a setting error, and a port that is not there is said once while it is tried again.
// (What the port reads is the serial reader's, checked on Linux: under wine a COM port linked to a
// pseudo-terminal gives an event-driven serial port nothing to read.)
#include "ScannerDevice.h"

#include <QSignalSpy>
#include <QtTest>

using Kind = ScannerDevice::Kind;

class TestScannerDeviceWindows : public QObject
{
    Q_OBJECT
private slots:
    void settings_data();
    void settings();
    void missingPortSaidOnce();
};

void TestScannerDeviceWindows::settings_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("error");
    QTest::newRow("COM port") << QStringLiteral("serial:COM4?baud=9600") << int(Kind::Serial) << QStringLiteral("COM4")
                              << 9600 << QString();
    QTest::newRow("COM port past 9, fast") << QStringLiteral("serial:COM12?baud=115200") << int(Kind::Serial)
                                           << QStringLiteral("COM12") << 115200 << QString();
    QTest::newRow("input device") << QStringLiteral("evdev:/dev/input/event3") << int(Kind::None) << QString() << 9600
                                  << QStringLiteral("Windows 上扫码枪应设为串口模式：serial:COM4?baud=9600");
    QTest::newRow("speed no port runs") << QStringLiteral("serial:COM4?baud=12345") << int(Kind::None) << QString()
                                        << 12345
                                        << QStringLiteral(
                                               "波特率 12345 不支持，可用 "
                                               "1200、2400、4800、9600、19200、38400、57600、115200、230400");
}

void TestScannerDeviceWindows::settings()
{
    QFETCH(QString, spec);
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(int, baud);
    QFETCH(QString, error);
    ScannerDevice d(spec);
    QCOMPARE(d.settingError(), error);
    QCOMPARE(int(d.kind()), kind);
    QCOMPARE(d.path(), path);
    QCOMPARE(d.baud(), baud);
    QVERIFY(!d.grabbed());
    d.start(); // nothing to open for a setting that cannot be used
    QVERIFY(!d.isOpen());
}

void TestScannerDeviceWindows::missingPortSaidOnce()
{
    ScannerDevice d(QStringLiteral("serial:COM199?baud=9600"));
    QSignalSpy failed(&d, &ScannerDevice::failed);
    d.start();
    QVERIFY(!d.isOpen());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(),
             QStringLiteral("扫码枪 COM199 无法打开：设备不存在，请检查扫码枪是否已连接"));
    // Tried again every RetryMs, and not said again while the reason stays.
    QTest::qWait(ScannerDevice::RetryMs * 2 + 500);
    QCOMPARE(failed.size(), 1);
}

QTEST_GUILESS_MAIN(TestScannerDeviceWindows)
#include "tst_scannerdevice_windows.moc"
