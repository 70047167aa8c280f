// The counter price display: the bytes of each state, as a display on a pseudo-terminal receives
// them over a raw serial line, and a display that is missing or set wrongly.
#include "PriceDisplay.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

Q_DECLARE_METATYPE(TCustomerState)

namespace {

using Step = TCustomerState::Step;

// The master side of a pseudo-terminal; the display opens the slave as its serial line.
struct TPty
{
    int Master = -1;
    QString Slave;
    TPty()
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master >= 0 && ::grantpt(Master) == 0 && ::unlockpt(Master) == 0)
            Slave = QString::fromLocal8Bit(::ptsname(Master));
    }
    ~TPty()
    {
        if (Master >= 0)
            ::close(Master);
    }
    // What the display wrote, read until `size` bytes came or 10 s passed.
    QByteArray Read(qsizetype size) const
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < size && t.elapsed() < 10000) {
            pollfd p {Master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(Master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
        }
        return got;
    }
    // Whether anything more comes within ms.
    QByteArray ReadMore(int ms) const
    {
        QByteArray got;
        pollfd p {Master, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            char buf[256];
            const ssize_t n = ::read(Master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got;
    }
};

QByteArray Clear()
{
    return QByteArray("\x1b@");
}

QByteArray Lit(char lamp, const char* number)
{
    return QByteArray("\x1bs") + lamp + QByteArray("\x1bQA") + number + '\r';
}

} // namespace

class TestPriceDisplay : public QObject
{
    Q_OBJECT
private slots:
    void bytes_data();
    void bytes();
    void overSerialLine_data() { bytes_data(); }
    void overSerialLine();
    void wholeSale();
    void settings_data();
    void settings();
    void missingDisplaySaidOnce();
};

void TestPriceDisplay::bytes_data()
{
    QTest::addColumn<TCustomerState>("state");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("rest: clear") << TCustomerState() << Clear();
    QTest::newRow("waiting: 总计") << TCustomerState {Step::Waiting, 1234} << Lit('2', "12.34");
    QTest::newRow("waiting one fen") << TCustomerState {Step::Waiting, 1} << Lit('2', "0.01");
    QTest::newRow("waiting whole yuan") << TCustomerState {Step::Waiting, 1000} << Lit('2', "10.00");
    QTest::newRow("waiting large") << TCustomerState {Step::Waiting, 10000000} << Lit('2', "100000.00");
    QTest::newRow("paid: 收款") << TCustomerState {Step::Paid, 1234} << Lit('3', "12.34");
    QTest::newRow("failed: still owed") << TCustomerState {Step::Failed, 500} << Lit('2', "5.00");
    QTest::newRow("unknown: still owed") << TCustomerState {Step::Unknown, 500} << Lit('2', "5.00");
}

void TestPriceDisplay::bytes()
{
    QFETCH(TCustomerState, state);
    QFETCH(QByteArray, expected);
    QCOMPARE(PriceDisplayBytes(state).toHex(' '), expected.toHex(' '));
}

// The same bytes reach a display on a serial line, which is set raw, 8N1, at the baud asked for:
// no byte is changed on the way (a CR stays a CR).
void TestPriceDisplay::overSerialLine()
{
    QFETCH(TCustomerState, state);
    QFETCH(QByteArray, expected);
    TPty pty;
    QVERIFY(!pty.Slave.isEmpty());
    PriceDisplay display(QStringLiteral("serial:%1?baud=2400").arg(pty.Slave));
    QCOMPARE(display.SettingError(), QString());
    display.Show(state);
    QCOMPARE(pty.Read(expected.size()).toHex(' '), expected.toHex(' '));
    termios tio {};
    QVERIFY(::tcgetattr(pty.Master, &tio) == 0);
    QCOMPARE(::cfgetospeed(&tio), speed_t(B2400));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(!(tio.c_cflag & (PARENB | CSTOPB)));
    QVERIFY(!(tio.c_oflag & OPOST));
}

// A sale as the payment panel tells it, with a repeated state in between: each change reaches
// the display once, in order.
void TestPriceDisplay::wholeSale()
{
    TPty pty;
    QVERIFY(!pty.Slave.isEmpty());
    PriceDisplay display(QStringLiteral("serial:%1").arg(pty.Slave));
    const QList<QPair<TCustomerState, QByteArray>> steps = {
        {TCustomerState(), Clear()},
        {TCustomerState {Step::Waiting, 880}, Lit('2', "8.80")},
        {TCustomerState {Step::Waiting, 880}, QByteArray()},
        {TCustomerState {Step::Failed, 880}, QByteArray()}, // still owed: shown as it is
        {TCustomerState {Step::Paid, 880}, Lit('3', "8.80")},
        {TCustomerState(), Clear()},
    };
    for (const auto& [state, bytes] : steps) {
        display.Show(state);
        QCOMPARE(pty.Read(bytes.size()).toHex(' '), bytes.toHex(' '));
    }
    QCOMPARE(pty.ReadMore(200), QByteArray());
    termios tio {};
    QVERIFY(::tcgetattr(pty.Master, &tio) == 0);
    QCOMPARE(::cfgetospeed(&tio), speed_t(B2400)); // the displays' usual speed when none is given
}

void TestPriceDisplay::settings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("error");
    QTest::newRow("serial") << QStringLiteral("serial:/dev/ttyUSB0?baud=9600") << QString();
    QTest::newRow("device file") << QStringLiteral("/dev/ttyUSB0") << QString();
    QTest::newRow("network") << QStringLiteral("tcp://10.0.0.7:4001") << QString();
    QTest::newRow("relative serial") << QStringLiteral("serial:ttyUSB0")
                                     << QStringLiteral("串口应写作 serial:/dev/ttyUSB0?baud=2400");
    QTest::newRow("odd baud") << QStringLiteral("serial:/dev/ttyUSB0?baud=2500") << QStringLiteral("波特率 2500 无效");
    QTest::newRow("cups queue") << QStringLiteral("cups:shop") << QStringLiteral("顾客显示屏应接串口、设备文件或网络");
    QTest::newRow("printer form") << QStringLiteral("escpos:serial:/dev/ttyUSB0")
                                  << QStringLiteral("应写作 tcp://主机、/dev/设备、serial:/dev/串口 或 cups:队列");
}

void TestPriceDisplay::settings()
{
    QFETCH(QString, setting);
    QFETCH(QString, error);
    const PriceDisplay display(setting);
    QCOMPARE(display.SettingError(), error);
}

// A display that is not there is said once, naming it and why; the states go on being taken.
void TestPriceDisplay::missingDisplaySaidOnce()
{
    const QString path = QStringLiteral("/dev/no-such-display-%1").arg(::getpid());
    PriceDisplay display(QStringLiteral("serial:") + path);
    QSignalSpy said(&display, &PriceDisplay::failed);
    display.Show(TCustomerState());
    QTRY_COMPARE_WITH_TIMEOUT(said.count(), 1, 10000);
    QCOMPARE(said.at(0).at(0).toString(), QStringLiteral("顾客显示屏 %1 无法打开：设备不存在或未连接").arg(path));
    display.Show(TCustomerState {Step::Waiting, 100});
    display.Show(TCustomerState {Step::Paid, 100});
    display.Show(TCustomerState());
    QCOMPARE(display.Asked(), TCustomerState());
    QCOMPARE(said.count(), 1);
}

QTEST_GUILESS_MAIN(TestPriceDisplay)
#include "tst_pricedisplay.moc"
