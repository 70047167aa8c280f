// The counter price display: the bytes of each state, as a display on a pseudo-terminal receives
// them over a raw serial line; amounts of more digits than the display has; a display that is
// missing or set wrongly; and one unplugged and plugged in again, which then shows what the
// terminal shows now.
#include "PriceDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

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
    void amountOnTheDigits_data();
    void amountOnTheDigits();
    void settings_data();
    void settings();
    void missingDisplaySaidOnce();
    void pluggedBackIn_data();
    void pluggedBackIn();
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
    QTest::newRow("refund: as at rest") << TCustomerState {Step::Refunded, 400} << Clear();
    QTest::newRow("eight digits whole") << TCustomerState {Step::Paid, 99999999} << Lit('3', "999999.99");
    QTest::newRow("nine digits: to 角") << TCustomerState {Step::Waiting, 123456789} << Lit('2', "1234567.9");
    QTest::newRow("the largest amount") << TCustomerState {Step::Waiting, 999999999} << Lit('2', "10000000");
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

void TestPriceDisplay::amountOnTheDigits_data()
{
    QTest::addColumn<qint64>("fen");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("fits") << qint64(1234) << 8 << QByteArray("12.34");
    QTest::newRow("one fen") << qint64(1) << 8 << QByteArray("0.01");
    QTest::newRow("fills the digits") << qint64(99999999) << 8 << QByteArray("999999.99");
    QTest::newRow("one digit over: 角, half up") << qint64(123456785) << 8 << QByteArray("1234567.9");
    QTest::newRow("one digit over: 角, down") << qint64(123456784) << 8 << QByteArray("1234567.8");
    QTest::newRow("carried into a digit more") << qint64(999999995) << 8 << QByteArray("10000000");
    QTest::newRow("two digits over: whole yuan") << qint64(1234567890) << 8 << QByteArray("12345679");
    QTest::newRow("a small display") << qint64(1234) << 3 << QByteArray("12.3");
    QTest::newRow("rounded to nothing") << qint64(5) << 1 << QByteArray("0");
    QTest::newRow("too long even as yuan") << qint64(123456789012) << 8 << QByteArray();
}

// What the display can hold: all of the amount, or its leading digits rounded, never its tail.
void TestPriceDisplay::amountOnTheDigits()
{
    QFETCH(qint64, fen);
    QFETCH(int, digits);
    QFETCH(QByteArray, shown);
    QCOMPARE(DisplayAmount(fen, digits), shown);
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

void TestPriceDisplay::pluggedBackIn_data()
{
    QTest::addColumn<TCustomerState>("later");
    QTest::newRow("the terminal moved on") << TCustomerState();
    QTest::newRow("the same state asked again") << TCustomerState {Step::Paid, 880};
}

// A display whose cable is pulled while it shows 总计: the state the terminal shows next cannot be
// written, the terminal moves on (or asks the same state again) at once; once the display is
// back under its name it shows what the terminal shows now, without waiting for another change,
// and nothing older.
void TestPriceDisplay::pluggedBackIn()
{
    QFETCH(TCustomerState, later);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("display"));
    auto first = std::make_unique<TPty>();
    QVERIFY(QFile::link(first->Slave, link));
    PriceDisplay display(QStringLiteral("serial:") + link);
    QSignalSpy failed(&display, &PriceDisplay::failed);
    display.Show(TCustomerState {Step::Waiting, 880});
    QCOMPARE(first->Read(Lit('2', "8.80").size()).toHex(' '), Lit('2', "8.80").toHex(' '));

    first.reset(); // unplugged: the line hangs up and its name goes
    QVERIFY(QFile::remove(link));
    display.Show(TCustomerState {Step::Paid, 880});
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    display.Show(later);

    TPty second;
    QVERIFY(!second.Slave.isEmpty());
    QVERIFY(QFile::link(second.Slave, link));
    const QByteArray expected = PriceDisplayBytes(later);
    QCOMPARE(second.Read(expected.size()).toHex(' '), expected.toHex(' '));
    QCOMPARE(second.ReadMore(PriceDisplay::RetryMs + 500), QByteArray());
    QCOMPARE(failed.count(), 1);
}

QTEST_GUILESS_MAIN(TestPriceDisplay)
#include "tst_pricedisplay.moc"
