// PostJson, the body writer, Md5Hex and the signature, against a real HTTPS server on loopback.

#include "ClosedPort.h"
#include "CurlStandIn.h"
#include "HttpPost.h"
#include "JsonWriter.h"
#include "ServerClock.h"
#include "Signing.h"
#include "TestHttpsServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <curl/curl.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

// Each test sets the loopback server's behaviour, makes a client call and compares both ends: what
// the call returned or reported, and what the server recorded. One server is started in
// initTestCase() and shared; init() runs before each test function and each data row, so a row
// starts with an empty request list and a plain 200 reply. The failure reason comes back through a
// TPostFailure out-parameter, which OutcomeOf() reduces to sent, not sent or unknown. The later
// tests check the digest, the JSON text and the signed URL that such a post carries. The
// declaration here lets TPostFailure be a column of the data tables.
Q_DECLARE_METATYPE(TPostFailure)

class TstTransport : public QObject
{
    Q_OBJECT

private:
    // Members are initialised in the order they are declared, so this must stay above m_server,
    // which is built from it.
    TestPki m_pki = TestPki::Make();
    TestHttpsServer m_server {m_pki};
    TestHttpsServer m_stranger {TestPki::Make()}; // never started: only its CA is used

private slots:
    void initTestCase()
    {
        // Done once, before any test posts and before the tests that post from several threads.
        InitHttpTransport();
        // A failure in initTestCase() makes Qt Test skip the test functions, so they do not each
        // fail on a server that never came up.
        QVERIFY(m_server.start());
    }
    void init()
    {
        // Several tests compare the number of recorded requests with 1 or 0, which only holds if
        // earlier rows leave none behind.
        m_server.clearRequests();
        m_server.setReply({200, "{\"ok\":\"1\"}"});
    }

    void requestOnTheWire()
    {
        // "=" and non-ASCII text must arrive byte for byte; the header values are exact.
        const QByteArray body = QStringLiteral("{\"a\":\"x=y&z\",\"s\":\"扫码支付\"}").toUtf8();
        const QByteArray reply
            = PostJson(m_server.baseUrl() + QStringLiteral("order?sign=ab:12"), body, 5, m_server.caFile());
        QCOMPARE(reply, QByteArray("{\"ok\":\"1\"}"));

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        const auto& r = requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.version, QByteArray("HTTP/1.0"));
        QCOMPARE(r.target, QByteArray("/order?sign=ab:12"));
        // Counting matters as much as the value: libcurl adds a form Content-Type of its own to a
        // POST unless it is replaced, and two headers would be wrong even if one of them were
        // right.
        QCOMPARE(r.headerCount("Content-Type"), 1);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.headerCount("Connection"), 1);
        // The value is pinned literally, header name and equals sign included; a plain
        // "keep-alive" fails here.
        QCOMPARE(r.header("Connection"), QByteArray("Connection=keep-alive"));
        // The length counts UTF-8 bytes, not characters. The four Chinese characters take 12
        // bytes, so this body of 24 characters is announced as 32.
        QCOMPARE(r.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(r.body, body);
    }

    void emptyBodySendsContentLengthZero()
    {
        // A request without a body still has to state its length: the header must be there with
        // the value 0, and the reply must come back as for any other post.
        QCOMPARE(PostJson(m_server.baseUrl() + QStringLiteral("logout?username=a"), {}, 5, m_server.caFile()),
                 QByteArray("{\"ok\":\"1\"}"));
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("Content-Length"), QByteArray("0"));
        QVERIFY(requests.first().body.isEmpty());
    }

    void statusDecidesTheReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<TPostFailure>("failure");
        // The same JSON is served in every row, so an empty expected value shows that the body was
        // dropped because of the status, not because there was none.
        const QByteArray json = "{\"result\":{\"return_code\":\"FAIL\"}}";
        QTest::newRow("200") << 200 << QByteArray() << json << TPostFailure::None;
        QTest::newRow("201") << 201 << QByteArray() << json << TPostFailure::None;
        QTest::newRow("302 not followed")
            << 302 << QByteArray("/elsewhere") << QByteArray() << TPostFailure::HttpStatus;
        QTest::newRow("404 with JSON") << 404 << QByteArray() << QByteArray() << TPostFailure::HttpStatus;
        QTest::newRow("500 with JSON") << 500 << QByteArray() << QByteArray() << TPostFailure::HttpStatus;
    }
    void statusDecidesTheReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, expected);
        QFETCH(TPostFailure, failure);
        TestHttpsServer::Reply reply {status, "{\"result\":{\"return_code\":\"FAIL\"}}"};
        reply.location = location;
        m_server.setReply(reply);
        // No row expects Other, so a call that left the out-parameter untouched would fail the
        // comparison below.
        TPostFailure why = TPostFailure::Other;
        QCOMPARE(PostJson(m_server.baseUrl() + QStringLiteral("query"), "{}", 5, m_server.caFile(), nullptr, &why),
                 expected);
        QCOMPARE(why, failure);
        QCOMPARE(m_server.requests().size(), 1); // a redirect is not followed
    }

    // The Date of an answer tells the servers' clock, whatever the status; nothing else does.
    void answersTellTheServersClock_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<qint64>("serverMs"); // -1: nothing learnt
        const qint64 nov1994 = 784111777000; // Sun, 06 Nov 1994 08:49:37 GMT
        QTest::newRow("200") << 200 << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << nov1994;
        QTest::newRow("500 is an answer too") << 500 << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << nov1994;
        QTest::newRow("no Date") << 200 << QByteArray() << qint64(-1);
        QTest::newRow("not an HTTP date") << 200 << QByteArray("yesterday") << qint64(-1);
        // An older HTTP date form of the same moment as the first row; only the form with the
        // comma and GMT is taken.
        QTest::newRow("asctime form") << 200 << QByteArray("Sun Nov  6 08:49:37 1994") << qint64(-1);
        // The shape is right but the day does not exist. It must be turned down, not rolled over
        // to 3 March.
        QTest::newRow("no such day") << 200 << QByteArray("Sun, 31 Feb 1994 08:49:37 GMT") << qint64(-1);
    }
    void answersTellTheServersClock()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, date);
        QFETCH(qint64, serverMs);
        // The learnt time is shared state that outlives a call. Without the reset, the rows that
        // expect nothing would see the time learnt in the rows before them.
        ServerClock::Reset();
        TestHttpsServer::Reply reply {status, "{}"};
        reply.date = date;
        m_server.setReply(reply);
        // The reply is ignored on purpose: the 500 row has none, and what counts is what the call
        // leaves in ServerClock.
        PostJson(m_server.baseUrl() + QStringLiteral("query"), "{}", 5, m_server.caFile());
        const std::optional<qint64> now = ServerClock::Now();
        if (serverMs < 0) {
            QVERIFY(!now);
            return;
        }
        // This has to come before the dereference below: QVERIFY leaves the function on an empty
        // optional, and reading one is undefined.
        QVERIFY(now);
        // The servers' clock runs on from the answer's time at this machine's pace.
        QVERIFY2(*now >= serverMs && *now - serverMs < 5000, qPrintable(QString::number(*now - serverMs)));
    }

    void stalledServerGivesEmptyAfterTheTimeOut()
    {
        TestHttpsServer::Reply reply {200, "{}"};
        // Eight seconds against a limit of one: the answer cannot arrive in time, and the gap
        // leaves room for the upper bound below.
        reply.delayMs = 8000;
        m_server.setReply(reply);
        QElapsedTimer timer;
        timer.start();
        // Starts as None, the value that means success, so the call itself has to report the
        // time-out.
        TPostFailure why = TPostFailure::None;
        QVERIFY(PostJson(m_server.baseUrl() + QStringLiteral("order"), "{}", 1, m_server.caFile(), nullptr, &why)
                    .isEmpty());
        QCOMPARE(why, TPostFailure::Timeout);
        // The call gave up on its own time-out, well before the server would have answered.
        QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
        // The two bounds bracket the one-second limit: 900 ms allows for coarse timers, and 6000
        // ms is loose enough for a slow machine yet well under the server's 8000 ms.
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    }

    void refusedPortGivesEmpty()
    {
        // A port that was free a moment ago and has nobody listening now.
        TestHttpsServer probe(m_pki);
        QVERIFY(probe.start());
        const int port = probe.port();
        // Starting and stopping a real server yields a port number the system has just handed out
        // and released.
        probe.stop();
        TPostFailure why = TPostFailure::None;
        // The CA file can be left empty because a refused connection ends before any certificate
        // is looked at.
        QVERIFY(PostJson(QStringLiteral("https://127.0.0.1:%1/order").arg(port), "{}", 2, {}, nullptr, &why).isEmpty());
        // Nothing was sent, and the caller can tell.
        QCOMPARE(why, TPostFailure::NoConnection);
    }

    // Only a request that certainly never left is "not sent": no connection was made. Anything
    // after a connection (a status, a stall, a TLS failure) may have reached the peer.
    void outcomeTellsWhetherTheRequestLeft_data()
    {
        QTest::addColumn<QString>("target"); // "refused", "no such host", "answer", "stall", "untrusted"
        // Used by the "answer" rows only; 0 is a filler in the others.
        QTest::addColumn<int>("status");
        // TPostOutcome is not declared as a metatype here, so the table carries it as an int and
        // the comparison casts back.
        QTest::addColumn<int>("outcome");
        QTest::newRow("connection refused") << "refused" << 0 << int(TPostOutcome::NotSent);
        QTest::newRow("host not found") << "no such host" << 0 << int(TPostOutcome::NotSent);
        QTest::newRow("200") << "answer" << 200 << int(TPostOutcome::Answered);
        QTest::newRow("500") << "answer" << 500 << int(TPostOutcome::Answered);
        QTest::newRow("stalled after connecting") << "stall" << 0 << int(TPostOutcome::Unknown);
        QTest::newRow("TLS refused after connecting") << "untrusted" << 0 << int(TPostOutcome::Unknown);
    }
    void outcomeTellsWhetherTheRequestLeft()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(int, outcome);
        // These defaults describe a post that succeeds; each branch below changes only what its
        // case needs.
        QString url = m_server.baseUrl() + QStringLiteral("order");
        QString caFile = m_server.caFile();
        int seconds = 5;
        if (target == QLatin1String("refused")) {
            QVERIFY(ClosedPort() != 0);
            url = QStringLiteral("https://127.0.0.1:%1/order").arg(ClosedPort());
        } else if (target == QLatin1String("no such host")) {
            url = QStringLiteral("https://gateway.invalid/order"); // the .invalid domain never resolves
        } else if (target == QLatin1String("answer")) {
            m_server.setReply({status, "{}"});
        } else if (target == QLatin1String("stall")) {
            TestHttpsServer::Reply reply {200, "{}"};
            reply.delayMs = 8000;
            m_server.setReply(reply);
            // With the answer 8 seconds away, a one-second limit expires after the connection is
            // made, so the request may have arrived and the outcome must be Unknown.
            seconds = 1;
        } else {
            caFile = m_stranger.caFile(); // a CA that did not issue the server's certificate
        }
        TPostFailure got = TPostFailure::None;
        PostJson(url, "{}", seconds, caFile, nullptr, &got);
        // The post reports a precise reason and OutcomeOf() sorts it. A refused port and an
        // unknown host both become NotSent, while a time-out and a TLS failure both become
        // Unknown.
        QCOMPARE(int(OutcomeOf(got)), outcome);
    }

    // A gated request connects, then writes nothing until its gate opens; a gate that never opens
    // (it stays shut past the time-out, or the caller aborts) ends the call with nothing written.
    void gateHoldsTheRequestUntilOpened_data()
    {
        QTest::addColumn<QString>("end"); // "open", "time-out", "abort"
        QTest::addColumn<TPostFailure>("failure");
        QTest::newRow("opened") << "open" << TPostFailure::None;
        QTest::newRow("shut past the time-out") << "time-out" << TPostFailure::Timeout;
        QTest::newRow("aborted while held") << "abort" << TPostFailure::Other;
        // Refusing through the gate is told apart from aborting: the caller's abort flag gives
        // Other, Refuse() gives Refused.
        QTest::newRow("refused while held") << "refuse" << TPostFailure::Refused;
    }
    void gateHoldsTheRequestUntilOpened()
    {
        QFETCH(QString, end);
        QFETCH(TPostFailure, failure);
        TSendGate gate;
        // Atomic because this thread sets it while the posting thread is reading it.
        std::atomic<bool> abort {false};
        QByteArray reply;
        TPostFailure why = TPostFailure::Other;
        // PostJson blocks while the gate is shut, so it runs in a thread of its own and the test
        // plays the caller who decides. The gate, the flag and the results are captured by
        // reference and must outlive the thread.
        std::thread post([&] {
            reply = PostJson(m_server.baseUrl() + QStringLiteral("order"), "{\"held\":\"1\"}", 1, m_server.caFile(),
                             &abort, &why, &gate);
        });
        // Waits for the post to be connected and held. Checking the server's list before that
        // point would prove nothing, as no request could have been sent yet.
        QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), 10000);
        QVERIFY(m_server.requests().isEmpty()); // connected, and not one byte of the request sent
        // The "time-out" row matches no branch: the gate is left shut and the post's own
        // one-second limit ends the call.
        if (end == QLatin1String("open"))
            gate.Open();
        else if (end == QLatin1String("abort"))
            abort = true;
        else if (end == QLatin1String("refuse"))
            gate.Refuse();
        // reply and why are written by the other thread, so they may be read only after the join.
        post.join();
        QCOMPARE(why, failure);
        // Whoever refuses a held request can rely on it not having left.
        if (failure == TPostFailure::Refused)
            QCOMPARE(OutcomeOf(why), TPostOutcome::NotSent);
        if (failure == TPostFailure::None) {
            QCOMPARE(reply, QByteArray("{\"ok\":\"1\"}"));
            QCOMPARE(m_server.requests().size(), 1);
            QCOMPARE(m_server.requests().first().body, QByteArray("{\"held\":\"1\"}"));
        } else {
            QVERIFY(reply.isEmpty());
            QVERIFY(m_server.requests().isEmpty());
        }
    }

    // A libcurl without an option the post needs: the post is not started at all, nothing
    // reaches the server, and the failure says nothing was sent. Above all a gate that cannot be
    // set must never let a request out before its caller opens it.
    void missingOptionRefusesThePost_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("name");
        // True only for the gate option, which matters to a post that has a gate. The other two
        // options must be demanded of an ungated post as well.
        QTest::addColumn<bool>("gated");
        QTest::newRow("the gate (7.80.0)") << int(CURLOPT_PREREQFUNCTION) << "CURLOPT_PREREQFUNCTION" << true;
        QTest::newRow("HTTPS only (7.85.0)") << int(CURLOPT_PROTOCOLS_STR) << "CURLOPT_PROTOCOLS_STR" << false;
        QTest::newRow("the silence limit") << int(CURLOPT_XFERINFOFUNCTION) << "CURLOPT_XFERINFOFUNCTION" << false;
    }
    void missingOptionRefusesThePost()
    {
        QFETCH(int, option);
        QFETCH(QString, name);
        QFETCH(bool, gated);
        // The reason is said where a maintainer looks: which option, of which libcurl.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("libcurl [0-9.]+ refused ") + name + QStringLiteral(";")));
        TSendGate gate;
        TPostFailure why = TPostFailure::None;
        SetMissingCurlOption(option);
        const QByteArray reply = PostJson(m_server.baseUrl() + QStringLiteral("order"), "{}", 1, m_server.caFile(),
                                          nullptr, &why, gated ? &gate : nullptr);
        // Restored before the first check: a failing check returns from the function at once and
        // would leave the option missing for the tests that follow.
        SetMissingCurlOption(-1);
        QVERIFY2(m_server.requests().isEmpty(), "the request went out although libcurl refused an option");
        QVERIFY(reply.isEmpty());
        // Setup is a reason of its own, distinct from a failed connection, though both count as
        // NotSent.
        QCOMPARE(why, TPostFailure::Setup);
        QCOMPARE(OutcomeOf(why), TPostOutcome::NotSent);
        // In the gated row this shows that the post stopped before it even connected; the other
        // rows do not hand the gate over.
        QVERIFY(!gate.Reached());
        // The same post goes once the option is there.
        QCOMPARE(PostJson(m_server.baseUrl() + QStringLiteral("order"), "{}", 5, m_server.caFile()),
                 QByteArray("{\"ok\":\"1\"}"));
    }

    void certificateIsVerified_data()
    {
        QTest::addColumn<QStringList>("certHosts");
        QTest::addColumn<QString>("trust"); // "test CA", "system", "other CA"
        QTest::addColumn<bool>("works");
        const QStringList loopback {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};
        QTest::newRow("issued by the CaFile CA") << loopback << QStringLiteral("test CA") << true;
        QTest::newRow("CaFile names another CA") << loopback << QStringLiteral("other CA") << false;
        // The CA is the right one here, so only the host name check can fail. With the row above,
        // where the name fits and the CA does not, each check is covered separately.
        QTest::newRow("issued for another host")
            << QStringList {QStringLiteral("pay.example.com")} << QStringLiteral("test CA") << false;
    }
    void certificateIsVerified()
    {
        QFETCH(QStringList, certHosts);
        QFETCH(QString, trust);
        QFETCH(bool, works);
        // Each row needs its own server, since the certificate is made for that row's hosts. The
        // shared one keeps a single certificate for the whole run.
        TestHttpsServer server(TestPki::Make(certHosts));
        QVERIFY(server.start());
        QString caFile;
        if (trust == QLatin1String("test CA"))
            caFile = server.caFile();
        else if (trust == QLatin1String("other CA"))
            caFile = m_stranger.caFile();
        TPostFailure why = TPostFailure::Other;
        const QByteArray reply = PostJson(server.baseUrl() + QStringLiteral("order"), "{}", 5, caFile, nullptr, &why);
        // This server is never given a reply, so the "{}" is its default, not the text init() sets
        // on the shared server.
        QCOMPARE(reply, works ? QByteArray("{}") : QByteArray());
        QCOMPARE(why, works ? TPostFailure::None : TPostFailure::Tls);
    }

    void systemStoreDoesNotTrustTheTestCa()
    {
        TPostFailure why = TPostFailure::Other;
        // With no CA file named, the system's store decides, and the CA made for this run is not
        // in it. An empty setting therefore does not switch verification off.
        QCOMPARE(PostJson(m_server.baseUrl() + QStringLiteral("order"), "{}", 5, {}, nullptr, &why), QByteArray());
        QCOMPARE(why, TPostFailure::Tls);
    }

    void plainHttpIsRefused()
    {
        // The signed requests never leave in the clear, whatever the configured host says.
        QVERIFY(PostJson(QStringLiteral("http://127.0.0.1:%1/order").arg(m_server.port()), "{}", 2, {}).isEmpty());
        QCOMPARE(m_server.requests().size(), 0);
    }

    void concurrentCallsKeepTheirReplies()
    {
        constexpr int n = 6;
        // Each request "i" answers "echo:i", the later ones first.
        QList<TestHttpsServer::Rule> rules;
        for (int i = 0; i < n; ++i) {
            TestHttpsServer::Reply reply {200, "echo:"};
            reply.echo = true;
            // The delays are 0, 100, 200, 0, 100 and 200 ms for requests 0 to 5, so answers
            // overlap and finish in another order than they were started. A buffer shared between
            // calls would show up as a swapped reply.
            reply.delayMs = i % 3 * 100;
            // The rule carries the same digit that one thread sends as its body, and the echo adds
            // that body to "echo:", which ties each reply to its request.
            rules.append({{}, QByteArray::number(i), reply});
        }
        m_server.setRules(rules);
        // Sized before the threads start: each thread writes only its own element and the vector
        // never reallocates, so no lock is needed.
        std::vector<QByteArray> replies(n);
        std::vector<std::thread> threads;
        const QString url = m_server.baseUrl() + QStringLiteral("query");
        const QString ca = m_server.caFile();
        // The index is captured by value because the loop changes it while earlier threads may
        // still be starting.
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] { replies[size_t(i)] = PostJson(url, QByteArray::number(i), 5, ca); });
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < n; ++i)
            QCOMPARE(replies[size_t(i)], "echo:" + QByteArray::number(i));
    }

    void md5Hex_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("digest");
        // Empty input has a digest like any other; it does not give an empty string.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message digest") << QByteArray("message digest")
                                        << QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0");
    }
    void md5Hex()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, digest);
        QCOMPARE(Md5Hex(input), digest);
    }

    void bodyWriter_data()
    {
        QTest::addColumn<QString>("value");
        // Only the text between the quotes; the test adds the key and the braces around it.
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QStringLiteral("1234") << QByteArray("1234");
        QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray("a\\\"b\\\\c");
        // JSON allows a bare slash too, but the exact bytes matter here because the body is part
        // of what gets signed.
        QTest::newRow("solidus") << QStringLiteral("a/b") << QByteArray("a\\/b");
        QTest::newRow("named controls") << QStringLiteral("\b\t\n\f\r") << QByteArray("\\b\\t\\n\\f\\r");
        QTest::newRow("other controls") << QString(QChar(0x01)) + QChar(0x1F) + QChar(0x00)
                                        << QByteArray("\\u0001\\u001F\\u0000");
        QTest::newRow("DEL unchanged") << QString(QChar(0x7F)) << QByteArray("\x7F");
        QTest::newRow("non-ASCII raw UTF-8")
            << QStringLiteral("扫码支付") << QByteArray("\xE6\x89\xAB\xE7\xA0\x81\xE6\x94\xAF\xE4\xBB\x98");
        QTest::newRow("equals and ampersand") << QStringLiteral("a=b&c") << QByteArray("a=b&c");
    }
    void bodyWriter()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        TJsonObject o;
        o.Add(QStringLiteral("k"), value);
        const QByteArray text = o.ToJson();
        QCOMPARE(text, "{\"k\":\"" + written + "\"}");
        // Any JSON reader gets the value back.
        const auto parsed = nlohmann::json::parse(text.toStdString());
        QCOMPARE(QString::fromStdString(parsed.at("k").get<std::string>()), value);
    }

    void bodyWriterKeepsInsertionOrder()
    {
        TJsonObject o;
        // The keys are deliberately out of alphabetical order; a writer that sorted them would put
        // "a" first and "z" last.
        o.Add(QStringLiteral("z"), QStringLiteral("1"));
        o.Add(QStringLiteral("a"), QStringLiteral("2"));
        // A null QString is written as an empty string: the key is neither dropped nor given a
        // JSON null.
        o.Add(QStringLiteral("m"), QString());
        QCOMPARE(o.ToJson(), QByteArray("{\"z\":\"1\",\"a\":\"2\",\"m\":\"\"}"));
        QCOMPARE(TJsonObject().ToJson(), QByteArray("{}"));
    }

    void signatureCheckedByTheServer_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("with key") << QStringLiteral("0123456789abcdef");
        QTest::newRow("no key yet") << QString();
    }
    void signatureCheckedByTheServer()
    {
        QFETCH(QString, key);
        TJsonObject o;
        o.Add(QStringLiteral("busi_id"), QStringLiteral("M0001"));
        o.Add(QStringLiteral("pay_subject"), QStringLiteral("扫码支付 a=b/c"));
        // A fixed time makes the URL predictable; it has the 13 digits that the pattern below asks
        // for.
        const qint64 t = 1700000000123;
        const TSignedRequest signedRequest = SignRequestWith(m_server.baseUrl(), key, QStringLiteral("order"), o, t);
        QVERIFY(!PostJson(signedRequest.Url, signedRequest.Body, 5, m_server.caFile()).isEmpty());

        // value(0) gives a default-constructed request if the list is empty, so a lost request
        // fails at the pattern match instead of reading past the end.
        const auto r = m_server.requests().value(0);
        // The digest must be 32 lower-case hex digits, and the colon before the time must arrive
        // unescaped.
        const QRegularExpression shape(QStringLiteral("^/order\\?sign=([0-9a-f]{32}):(\\d{13})$"));
        const auto m = shape.match(QString::fromLatin1(r.target));
        QVERIFY2(m.hasMatch(), r.target.constData());
        QCOMPARE(m.captured(2), QStringLiteral("1700000000123"));
        // Recomputed as the receiving side would do it, from the time and body that arrived and
        // not from the object that was signed. The order is time, key, body; a byte changed on the
        // way, or a different order, gives another digest.
        const QByteArray expected
            = QCryptographicHash::hash(m.captured(2).toLatin1() + key.toUtf8() + r.body, QCryptographicHash::Md5)
                  .toHex();
        QCOMPARE(m.captured(1).toLatin1(), expected);
        // Signing puts its data in the URL only and adds nothing to the body.
        QCOMPARE(r.body, o.ToJson());
    }

    void sameMillisecondSameUrl()
    {
        TJsonObject o;
        o.Add(QStringLiteral("busi_id"), QStringLiteral("M0001"));
        // The time is passed in, so equal input must give an equal URL: nothing random and no
        // counter goes into the signature.
        const auto a = SignRequestWith(QStringLiteral("https://h/gateway/pay/"), QStringLiteral("k"),
                                       QStringLiteral("query"), o, 42);
        const auto b = SignRequestWith(QStringLiteral("https://h/gateway/pay/"), QStringLiteral("k"),
                                       QStringLiteral("query"), o, 42);
        QCOMPARE(a.Url, b.Url);
        QCOMPARE(a.Body, b.Body);
    }
};

// The tests need no window system, so this main creates a core application only. The moc include
// after it is required because a Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstTransport)
#include "tst_transport.moc"
