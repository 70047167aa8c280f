// The ESC/POS links as this platform opens them: a job over a network socket to a printer on
// loopback (silent, ready, out of paper), and links that cannot open (a port that refuses, a
// serial port and a raw queue that do not exist). The same test runs on Linux and under wine.
#include "ClosedPort.h"
#include "EscPosForms.h"
#include "EscPosLink.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

using Result = TEscPosOutcome::Result;

// A printer on a loopback port: keeps what it is sent and answers each status query (DLE EOT n)
// with the status bytes it is given (none: it never answers).
class LoopbackPrinter : public QObject
{
public:
    explicit LoopbackPrinter(const QByteArray& answers)
        : m_answers(answers)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection())
                connect(peer, &QTcpSocket::readyRead, this, [this, peer] { take(peer); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray received() const { return m_received; }

private:
    void take(QTcpSocket* peer)
    {
        const qsizetype from = m_received.size();
        m_received += peer->readAll();
        // The job is written without DLE EOT in it, so every one that comes is a query.
        for (qsizetype at = std::max<qsizetype>(0, from - 2); at + 2 < m_received.size(); ++at) {
            if (m_received.at(at) != '\x10' || m_received.at(at + 1) != '\x04' || m_answers.isEmpty())
                continue;
            const int n = m_received.at(at + 2);
            peer->write(m_answers.mid(n == 1 ? 0 : n == 2 ? 1 : 2, 1));
        }
    }

    QTcpServer m_server;
    QByteArray m_answers;
    QByteArray m_received;
};

// A job larger than any socket buffer, with no DLE EOT in it.
QByteArray LargeJob()
{
    QByteArray job("\x1b@");
    for (int i = 0; i < 200 * 1024; ++i)
        job += char('A' + i % 26);
    return job;
}

QString MissingSerialPort()
{
    return EscPosForms::IsSerialPort(QStringLiteral("COM199")) ? QStringLiteral("COM199")
                                                               : QStringLiteral("/dev/scanpay-no-such-port");
}

} // namespace

class TestLinks : public QObject
{
    Q_OBJECT
private slots:
    void jobOverNetwork_data();
    void jobOverNetwork();
    void cannotOpen_data();
    void cannotOpen();
};

void TestLinks::jobOverNetwork_data()
{
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("jobSent");
    QTest::addColumn<int>("onlineQueries");
    QTest::newRow("silent printer") << QByteArray() << int(Result::Printed) << true << 0;
    QTest::newRow("ready, asked again after the job")
        << QByteArray("\x12\x12\x12") << int(Result::Printed) << true << 1;
    QTest::newRow("out of paper") << QByteArray("\x12\x32\x72") << int(Result::PaperOut) << false << 0;
}

void TestLinks::jobOverNetwork()
{
    QFETCH(QByteArray, answers);
    QFETCH(int, outcome);
    QFETCH(bool, jobSent);
    QFETCH(int, onlineQueries);
    ForgetEscPosAnswers();
    LoopbackPrinter printer(answers);
    QVERIFY(printer.port() != 0);
    const TEscPosTarget target = ParseEscPosTarget(QStringLiteral("escpos:tcp://127.0.0.1:%1").arg(printer.port()));
    QVERIFY2(target.Valid(), qPrintable(target.Error));
    TEscPosTimeouts timeouts;
    timeouts.StatusMs = 300;
    const QByteArray job = LargeJob();

    // The link blocks, as on the print worker: it runs on a thread while the printer answers here.
    std::atomic<bool> done {false};
    TEscPosOutcome result;
    std::thread worker([&] {
        result = SendEscPosJob(target, job, QStringLiteral("tst_links"), timeouts);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
    worker.join();

    QCOMPARE(int(result.Outcome), outcome);
    const QByteArray query = EscPosStatusQuery();
    QByteArray expected = query;
    if (jobSent)
        expected += job;
    for (int i = 0; i < onlineQueries; ++i)
        expected += EscPosOnlineQuery();
    QTRY_COMPARE_WITH_TIMEOUT(printer.received().size(), expected.size(), 5000);
    QVERIFY(printer.received() == expected);
}

void TestLinks::cannotOpen_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("reason"); // empty: whatever the system says
    QTest::newRow("port refuses") << QStringLiteral("escpos:tcp://127.0.0.1:%1").arg(ClosedPort())
                                  << QStringLiteral("连接被拒绝");
    QTest::newRow("no such serial port") << QStringLiteral("escpos:serial:%1?baud=9600").arg(MissingSerialPort())
                                         << QStringLiteral("设备不存在或未连接");
    QTest::newRow("no such raw queue")
        << QStringLiteral("escpos:%1scanpay-no-such-queue").arg(EscPosForms::QueuePrefix()) << QString();
}

void TestLinks::cannotOpen()
{
    QFETCH(QString, setting);
    QFETCH(QString, reason);
    const TEscPosTarget target = ParseEscPosTarget(setting);
    QVERIFY2(target.Valid(), qPrintable(target.Error));
    TEscPosTimeouts timeouts;
    timeouts.ConnectMs = 3000;
    timeouts.QueueMs = 5000;
    const TEscPosOutcome result = SendEscPosJob(target, QByteArray("\x1b@"), QStringLiteral("tst_links"), timeouts);
    QCOMPARE(int(result.Outcome), int(Result::OpenFailed));
    QVERIFY(!result.Reason.isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(result.Reason, reason);
}

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
