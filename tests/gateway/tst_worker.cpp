// The trade worker: one request, one notice carrying its own reply, clean exit with requests outstanding.

#include "TestHttpsServer.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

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
        m_server.setHandler([](const TestHttpsServer::Request& r) {
            TestHttpsServer::Reply reply(200, "reply to " + r.body);
            if (r.body.startsWith("slow"))
                reply.delayMs = 700;
            if (r.body.startsWith("stall"))
                reply.delayMs = 60000;
            return reply;
        });
    }
    void cleanup()
    {
        if (qstrcmp(QTest::currentTestFunction(), "quitWithARequestOutstanding") != 0)
            QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 15000);
    }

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
        TestHttpsServer gone;
        QVERIFY(gone.start());
        const QString url = gone.baseUrl() + QStringLiteral("order");
        gone.stop();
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

    void quitWithARequestOutstanding()
    {
        // Left running on purpose against a server that outlives the application object: its
        // destruction must cancel and wait for the worker, so the program ends at once, without
        // a crash, a notice to a dead window or a thread still running.
        static TestHttpsServer stalling;
        QVERIFY(stalling.start());
        stalling.setReply([] {
            TestHttpsServer::Reply r(200, "{}");
            r.delayMs = 60000;
            return r;
        }());
        GetUserInfoAndParam().TimeOut = QStringLiteral("30");
        GetUserInfoAndParam().CaFile = stalling.caFile();
        static Receiver window;
        QCOMPARE(TTradeProcess::Start(&window, stalling.baseUrl() + QStringLiteral("order"), "{}", KindTrade),
                 QString());
        QTRY_VERIFY(!stalling.requests().isEmpty());
        QCOMPARE(TTradeProcess::Outstanding(), 1);
    }
};

QTEST_GUILESS_MAIN(TstWorker)
#include "tst_worker.moc"
