#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// A throw-away certificate authority and one server certificate it issued, generated in memory
// (EC P-256) for the tests; nothing is read from or written to disk unless asked.
struct TestPki
{
    QByteArray caPem; // the CA certificate, PEM
    QByteArray certPem; // the server certificate, PEM
    QByteArray keyPem; // the server key, PEM

    // A new CA (RSA) and a server certificate (EC) for the given names (IP addresses or DNS names).
    static TestPki Make(const QStringList& hosts = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
};

// An HTTPS server on 127.0.0.1 (cpp-httplib, a free port) that records every request it gets and
// answers as the test says. Requests are handled on the server's own threads. On Linux it runs in
// the test's own process; a Windows test (under wine) asks the Linux test host that its harness
// started (scanpay-testhost, named by SCANPAY_TEST_HOST) to run it, and reaches it by the name
// localhost, which is what curl with Schannel checks a certificate against.
class TestHttpsServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // raw request target: path and query as sent
        QByteArray version; // "HTTP/1.0" or "HTTP/1.1"
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const; // first value, case-insensitive name
        int headerCount(const QByteArray& name) const;
    };

    struct Reply
    {
        Reply(int status = 200, const QByteArray& body = {})
            : status(status)
            , body(body)
        { }
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QByteArray location; // sent as Location when not empty
        QByteArray date; // sent as Date when not empty
        int delayMs = 0; // wait this long before answering (cut short when the server stops)
        bool echo = false; // the request's body follows `body`
    };

    // The reply to a request whose target and body start with these (empty: any).
    struct Rule
    {
        QByteArray target;
        QByteArray body;
        Reply reply;
    };

    explicit TestHttpsServer(const TestPki& pki = TestPki::Make());
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    // Binds a free port and serves; false when that failed.
    bool start();
    void stop();

    int port() const;
    QString baseUrl() const; // "https://127.0.0.1:<port>/", on Windows "https://localhost:<port>/"

    // Every request gets this reply (default 200 with "{}").
    void setReply(const Reply& reply);
    // A request gets the reply of the first rule it matches, else `otherwise`.
    void setRules(const QList<Rule>& rules, const Reply& otherwise = Reply {200, "{}"});

    QList<Request> requests() const;
    void clearRequests();

    // Path of a PEM file holding the CA certificate (written on first call, removed with the server).
    QString caFile();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    TestPki m_pki; // what the server was made with
    std::unique_ptr<QTemporaryDir> m_caDir; // holds caFile() once it is written
    QString m_caFile;
};
