// The trade worker: one request, one notice carrying its own reply, clean exit with requests outstanding.

#include "ClosedPort.h"
#include "TestHttpsServer.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

// Stands in for a window: records every notice it is given.
class Receiver : public QObject
{
public:
    struct Got
    {
        QEvent::Type type;
        QByteArray reply;
        int kind;
    };
    QList<Got> got;

protected:
    bool event(QEvent* e) override
    {
        if (auto* n = dynamic_cast<TTradeNotice*>(e)) {
            got.append({n->type(), n->Reply, n->Kind});
            return true;
        }
        return QObject::event(e);
    }
};

// A window that starts its next request from the handler of each notice, as the payment flow
// starts a query straight after an order reply that does not tell.
class ChainReceiver : public Receiver
{
public:
    QString url;
    int chain = 0; // requests in all
    QString refused; // what a refused start said

protected:
    bool event(QEvent* e) override
    {
        const bool taken = Receiver::event(e);
        if (taken && got.size() < chain)
            refused += TTradeProcess::Start(this, url, "next " + QByteArray::number(got.size()), KindTrade);
        return taken;
    }
};

// The worker threads of this process, as the kernel lists them (by the name Qt gives them).
int WorkerThreads()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int n = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "TTradeProcess")
            ++n;
    }
    return n;
}

} // namespace

class TstWorker : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestHttpsServer m_server;

    QString Url(const char* endpoint) const { return m_server.baseUrl() + QLatin1String(endpoint); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
    }
    void init()
    {
        TUserInfoAndParam& u = ResetUserInfoAndParam(m_dir.filePath(QStringLiteral("config.ini")));
        u.TimeOut = QStringLiteral("5");
        u.CaFile = m_server.caFile();
        m_server.clearRequests();
        // "reply to " and the request's body, late for a body "slow...", never for "stall...".
        TestHttpsServer::Reply reply(200, "reply to ");
        reply.echo = true;
        TestHttpsServer::Reply slow = reply;
        slow.delayMs = 700;
        TestHttpsServer::Reply stall = reply;
        stall.delayMs = 60000;
        m_server.setRules({{{}, "slow", slow}, {{}, "stall", stall}}, reply);
    }
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 15000); }

    void everyStartGetsExactlyOneNotice_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("type");
        QTest::newRow("order or query") << int(KindTrade) << 4024;
        QTest::newRow("queryTrades") << int(KindList) << 4064;
        QTest::newRow("tradeStatistics") << int(KindStat) << 4074;
        QTest::newRow("refund") << int(KindRefund) << 4044;
    }
    void everyStartGetsExactlyOneNotice()
    {
        QFETCH(int, kind);
        QFETCH(int, type);
        Receiver window;
        QCOMPARE(TTradeProcess::Start(&window, Url("query"), "{\"n\":\"1\"}", kind), QString());
        QTRY_COMPARE(window.got.size(), 1);
        QTRY_COMPARE(TTradeProcess::Outstanding(), 0);
        QTest::qWait(100);
        QCoreApplication::processEvents();
        QCOMPARE(window.got.size(), 1);
        QCOMPARE(int(window.got[0].type), type);
        QCOMPARE(window.got[0].kind, kind);
        QCOMPARE(window.got[0].reply, QByteArray("reply to {\"n\":\"1\"}"));
        QCOMPARE(m_server.requests().size(), 1);
    }

    void overlappingRequestsKeepTheirReplies()
    {
        Receiver window;
        QCOMPARE(TTradeProcess::Start(&window, Url("queryTrades"), "slow list", KindList), QString());
        QCOMPARE(TTradeProcess::Start(&window, Url("query"), "fast query", KindTrade), QString());
        QTRY_COMPARE(window.got.size(), 2);
        // The quick one finishes first; each notice holds the reply of its own request.
        QCOMPARE(window.got[0].kind, int(KindTrade));
        QCOMPARE(window.got[0].reply, QByteArray("reply to fast query"));
        QCOMPARE(window.got[1].kind, int(KindList));
        QCOMPARE(window.got[1].reply, QByteArray("reply to slow list"));
    }

    void unreachableGatewayStillNotifies()
    {
        const QString url = QStringLiteral("https://127.0.0.1:%1/order").arg(ClosedPort());
        GetUserInfoAndParam().TimeOut = QStringLiteral("2");
        Receiver window;
        QCOMPARE(TTradeProcess::Start(&window, url, "{}", KindTrade), QString());
        QTRY_COMPARE_WITH_TIMEOUT(window.got.size(), 1, 10000);
        QVERIFY(window.got[0].reply.isEmpty());
        QCOMPARE(int(window.got[0].type), 4024);
    }

    void timeOutSetting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds"); // -1: not an integer
        QTest::newRow("decimal") << QStringLiteral("30") << 30;
        QTest::newRow("blanks around") << QStringLiteral(" 7 ") << 7;
        QTest::newRow("hex with $") << QStringLiteral("$1E") << 30;
        QTest::newRow("hex with 0x") << QStringLiteral("0x1E") << 30;
        QTest::newRow("letters") << QStringLiteral("abc") << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("fraction") << QStringLiteral("1.5") << -1;
        QTest::newRow("unit") << QStringLiteral("30s") << -1;
        QTest::newRow("beyond 32 bits") << QStringLiteral("4294967296") << -1;
    }
    void timeOutSetting()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        int got = 0;
        QCOMPARE(TTradeProcess::TimeOutSeconds(text, got), seconds >= 0);
        if (seconds >= 0) {
            QCOMPARE(got, seconds);
            return;
        }
        // Not an integer: no thread starts and the caller gets the conversion error to show.
        GetUserInfoAndParam().TimeOut = text;
        Receiver window;
        QCOMPARE(TTradeProcess::Start(&window, Url("order"), "{}", KindTrade),
                 QStringLiteral("'%1' is not a valid integer value").arg(text));
        QCOMPARE(TTradeProcess::Outstanding(), 0);
        QTest::qWait(50);
        QCOMPARE(m_server.requests().size(), 0);
        QVERIFY(window.got.isEmpty());
    }

    void refusesWhatCannotBeAnswered()
    {
        Receiver window;
        QVERIFY(!TTradeProcess::Start(nullptr, Url("order"), "{}", KindTrade).isEmpty());
        QVERIFY(!TTradeProcess::Start(&window, Url("order"), "{}", 7).isEmpty());
        QCOMPARE(TTradeProcess::Outstanding(), 0);
    }

    void windowGoneBeforeTheReply()
    {
        Receiver survivor;
        auto* window = new Receiver;
        QCOMPARE(TTradeProcess::Start(window, Url("refund"), "slow refund", KindRefund), QString());
        QCOMPARE(TTradeProcess::Start(&survivor, Url("query"), "slow query", KindTrade), QString());
        delete window;
        QTRY_COMPARE(TTradeProcess::Outstanding(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(survivor.got.size(), 1);
        QCOMPARE(survivor.got[0].reply, QByteArray("reply to slow query"));
        QCOMPARE(m_server.requests().size(), 2);
    }

    // A worker thread that finished its request takes the next one: requests one after another
    // do not start a thread each, a burst leaves only a few threads waiting, and ShutdownAll ends
    // them all. A request whose window went away leaves the thread fit for the next window.
    void workersServeOneRequestAfterAnother()
    {
        TTradeProcess::ShutdownAll();
        QTRY_COMPARE(WorkerThreads(), 0); // a thread ends a moment after it says it has finished
        {
            auto* gone = new Receiver;
            QCOMPARE(TTradeProcess::Start(gone, Url("refund"), "slow refund", KindRefund), QString());
            delete gone;
            QTRY_COMPARE(TTradeProcess::Outstanding(), 0);
        }
        for (int i = 0; i < 5; ++i) {
            Receiver window;
            const QByteArray body = "one after another " + QByteArray::number(i);
            QCOMPARE(TTradeProcess::Start(&window, Url("query"), body, KindTrade), QString());
            QTRY_COMPARE(window.got.size(), 1);
            QCOMPARE(window.got[0].reply, "reply to " + body);
            QTRY_COMPARE(TTradeProcess::Outstanding(), 0);
            QCOMPARE(WorkerThreads(), 1);
        }

        // A request started from a notice's handler, while the worker that posted it may still be
        // freeing its connection, is handed to that worker too.
        {
            ChainReceiver chained;
            chained.url = Url("query");
            chained.chain = 5;
            QCOMPARE(TTradeProcess::Start(&chained, chained.url, "first", KindTrade), QString());
            QTRY_COMPARE(chained.got.size(), 5);
            QCOMPARE(chained.refused, QString());
            QCOMPARE(chained.got[4].reply, QByteArray("reply to next 4"));
            QTRY_COMPARE(TTradeProcess::Outstanding(), 0);
            QCOMPARE(WorkerThreads(), 1);
        }

        Receiver window;
        for (int i = 0; i < 6; ++i)
            QCOMPARE(TTradeProcess::Start(&window, Url("query"), "slow " + QByteArray::number(i), KindTrade),
                     QString());
        QCOMPARE(TTradeProcess::Outstanding(), 6);
        QTRY_COMPARE(window.got.size(), 6);
        QTRY_COMPARE(WorkerThreads(), 3); // the idle ones kept for the next requests

        TTradeProcess::ShutdownAll();
        QTRY_COMPARE(WorkerThreads(), 0); // a thread ends a moment after it says it has finished
        QCOMPARE(TTradeProcess::Start(&window, Url("query"), "after", KindTrade), QString());
        QTRY_COMPARE(window.got.size(), 7);
        QCOMPARE(window.got[6].reply, QByteArray("reply to after"));
    }

    void shutdownCancelsOutstandingWorkers()
    {
        GetUserInfoAndParam().TimeOut = QStringLiteral("30");
        Receiver window;
        QCOMPARE(TTradeProcess::Start(&window, Url("order"), "stall 1", KindTrade), QString());
        QCOMPARE(TTradeProcess::Start(&window, Url("tradeStatistics"), "stall 2", KindStat), QString());
        QTRY_COMPARE(m_server.requests().size(), 2); // both transfers are under way
        QElapsedTimer timer;
        timer.start();
        TTradeProcess::ShutdownAll();
        // Cancelled, not waited out: the server would stall for a minute and the time-out is 30 s.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(TTradeProcess::Outstanding(), 0);
        QCoreApplication::processEvents();
        QVERIFY(window.got.isEmpty());

        // Workers can run again afterwards.
        QCOMPARE(TTradeProcess::Start(&window, Url("order"), "again", KindTrade), QString());
        QTRY_COMPARE(window.got.size(), 1);
        QCOMPARE(window.got[0].reply, QByteArray("reply to again"));
    }

    // The program quits while a request is outstanding against a server that stalls for a
    // minute (with a 30 s time-out): destroying the application object must cancel and wait for
    // the worker, so the program ends at once, with exit code 0, without a crash, a notice to a
    // window that is gone or a thread still running. Run as a child process of this program.
    void quitWithARequestOutstanding()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SCANPAY_WORKER_QUIT_CHILD"), m_dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        // The child says when its request is under way; from then on it quits.
        QByteArray said;
        QDeadlineTimer deadline(30000);
        while (!said.contains("outstanding") && child.state() == QProcess::Running && !deadline.hasExpired()) {
            child.waitForReadyRead(1000);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.contains("outstanding"), qPrintable(QString::fromLocal8Bit(said + child.readAllStandardError())));
        QElapsedTimer quitting;
        quitting.start();
        const bool ended = child.waitForFinished(30000);
        const qint64 took = quitting.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        const QString output
            = QString::fromLocal8Bit(said + child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(ended, "the program did not end with a request outstanding");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(took < 2000, qPrintable(QStringLiteral("the program took %1 ms to end").arg(took)));
    }
};

// The child of quitWithARequestOutstanding: starts a request against a stalling server, says
// "outstanding" once the server has it, then returns from main with the request still running.
// The server and the window outlive the application object.
int QuitWithRequestOutstanding(int argc, char** argv, const QString& folder)
{
    static TestHttpsServer stalling;
    static Receiver window;
    QCoreApplication app(argc, argv);
    if (!stalling.start())
        return 3;
    stalling.setReply([] {
        TestHttpsServer::Reply r(200, "{}");
        r.delayMs = 60000;
        return r;
    }());
    TUserInfoAndParam& u = ResetUserInfoAndParam(QDir(folder).filePath(QStringLiteral("quit-child.ini")));
    u.TimeOut = QStringLiteral("30");
    u.CaFile = stalling.caFile();
    if (!TTradeProcess::Start(&window, stalling.baseUrl() + QStringLiteral("order"), "{}", KindTrade).isEmpty())
        return 4;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!stalling.requests().isEmpty() && TTradeProcess::Outstanding() == 1) {
            std::fputs("outstanding\n", stdout);
            std::fflush(stdout);
            app.exit(0);
        } else if (waited.elapsed() > 20000) {
            app.exit(5);
        }
    });
    poll.start(10);
    return app.exec();
}

int main(int argc, char** argv)
{
    const QString child = qEnvironmentVariable("SCANPAY_WORKER_QUIT_CHILD");
    if (!child.isEmpty())
        return QuitWithRequestOutstanding(argc, argv, child);
    QCoreApplication app(argc, argv);
    TstWorker test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_worker.moc"
