#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Runs a private scanpay-sandbox for one test: HTTPS on a free loopback port, an in-memory store,
// its own certificate in a temporary folder, and the admin port turned on. The sandbox is a Linux
// program: a Windows test (under wine) has the Linux test host (scanpay-testhost, named by
// SCANPAY_TEST_HOST) run it, reaches it by the name localhost and keeps a copy of its certificate.
//
//   SandboxProcess sandbox;
//   QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));
//   sandbox.writeConfig(dir.filePath("config.ini"));          // Server/Host, AuthHost, CaFile
//   sandbox.setFault("/gateway/pay/order", 1, {.delayMs = 3000});
//   ... drive the terminal ...
//   const auto sent = sandbox.journal("/gateway/pay/order");   // the exact requests received
//
// Admin protocol (plain HTTP on 127.0.0.1:adminPort(), JSON bodies; this class wraps every call):
//   POST /fault          {"path": "/gateway/pay/order", "count": 1, "delay_ms": 0, "status": 0,
//                         "body": "...", "body_hex": "efbbbf7b7d", "content_type": "...",
//                         "drop": false, "skip": false, "location": "https://...",
//                         "fail": {"return_msg": "DATABASE_ERROR", "in": "result" | "data"}}
//                        The next `count` requests whose path equals `path` (or starts with it, when
//                        `path` ends in "/") wait `delay_ms`, then are processed as usual unless
//                        `skip`; then the connection is closed without an answer (`drop`), or the
//                        reply is replaced by `body`/`body_hex` (status 200 unless `status`), or only
//                        its status is replaced (`status`); `location` adds a Location header;
//                        `fail` replaces the reply by a gateway failure with that return_msg in the
//                        `result` object, or in `data` under a successful `result`.
//   POST /faults/clear   forget every fault
//   GET  /journal        [{"seq", "time_ms", "method", "target", "version", "request_line",
//                          "headers": [[name, value], ...], "body", "body_hex"}, ...], oldest first;
//                        headers in the server's (alphabetical) order, body_hex the exact bytes
//   POST /journal/clear  empty the journal
//   POST /settings       {"pendingSeconds": 2, "appVer": "1.08"} (either member may be left out)
//   POST /trade/state    {"key": trade_no or out_trade_no, "state": 1, "busi_id": optional}
//   GET  /health         {"ok": true, "trades": N}
class SandboxProcess
{
public:
    struct Fault
    {
        int delayMs = 0;
        int status = 0; // 0: keep the normal status
        std::optional<QByteArray> body; // replaces the reply body (any bytes)
        bool drop = false; // close the connection without an answer
        bool skip = false; // do not act on the request at all
        QString contentType; // with body; empty: application/json
        QString location; // a Location header (with a 3xx status, a redirect)
        QString failMsg; // not empty: answer with a gateway failure carrying this return_msg
        bool failInData = false; // the failure in data (result SUCCESS) rather than in result
    };
    struct JournalEntry
    {
        QString method;
        QString target; // path and raw query string, as received
        QString version;
        QString requestLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body; // exact bytes
        QByteArray header(const QByteArray& name) const; // first value, name without regard to case
        QString path() const; // target without the query
    };
    struct HttpReply
    {
        int status = 0; // 0: no answer (see error)
        QByteArray body;
        QByteArray location; // the Location header, when the reply has one
        QString error;
    };

    SandboxProcess();
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // Starts the sandbox and waits until it has printed its addresses. extraArgs are appended to
    // the defaults (for example {"--pending-seconds", "2"}). On failure returns false; see errorString().
    bool start(const QStringList& extraArgs = {}, int timeoutMs = 20000);
    // Runs another scanpay-sandbox (an installed one) instead of the build's. It is started without
    // --seed; seedPath names the seed it finds by itself, read here for the accounts' passwords.
    void setProgram(const QString& program, const QString& seedPath);
    // Ends the process (SIGTERM, then kill); also done by the destructor.
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    QString baseUrl() const { return m_baseUrl; } // "https://127.0.0.1:PORT/", on Windows localhost
    QString gatewayHost() const { return m_baseUrl + QStringLiteral("gateway/pay/"); }
    QString authHost() const { return m_baseUrl + QStringLiteral("authapi/"); }
    QString caFile() const { return m_caFile; } // the self-signed certificate (PEM)
    QString adminUrl() const { return m_adminUrl; } // "http://127.0.0.1:PORT/"
    int port() const { return m_port; }
    int adminPort() const { return m_adminPort; }

    // Writes a config.ini whose Server/Host, Server/AuthHost and Server/CaFile point at this sandbox,
    // plus extra "Section/Key" = value pairs (for example {"General/TimeOut", "5"}).
    bool writeConfig(const QString& iniPath, const QList<QPair<QString, QString>>& extra = {}) const;

    // The seed's accounts. The demo merchant offers instalments; the plain one does not.
    static QString demoCashierId() { return QStringLiteral("test"); }
    static QString supervisorId() { return QStringLiteral("boss"); }
    static QString plainCashierId() { return QStringLiteral("test2"); }
    static QString plainSupervisorId() { return QStringLiteral("boss2"); }
    QString demoPassword() const { return password(demoCashierId()); }
    QString supervisorPassword() const { return password(supervisorId()); }
    QString password(const QString& userId) const; // as the seed has it
    QByteArray seed() const { return m_seed; } // the seed file the sandbox was started with
    QString merchantOf(const QString& userId) const; // merchant code of a seed user
    QString busiKey(const QString& merchantCode) const; // signing key of a seed merchant
    QString demoMerchantId() const { return merchantOf(demoCashierId()); }

    // Test payment codes (valid codes of their channel): paid at once, pending then paid after the
    // pending seconds, pending for ever, pending then closed (state 6), refused by the channel.
    static QString alipayCode() { return QStringLiteral("280000000000000001"); }
    static QString wechatCode() { return QStringLiteral("130000000000000001"); }
    static QString pendingCode() { return QStringLiteral("289999000000000001"); }
    static QString neverPaidCode() { return QStringLiteral("288888000000000001"); }
    static QString closedCode() { return QStringLiteral("287777000000000001"); }
    static QString refusedCode() { return QStringLiteral("286666000000000001"); }

    // Admin commands; each returns false when the sandbox did not accept it.
    bool setFault(const QString& path, int count, const Fault& fault);
    bool clearFaults();
    QList<JournalEntry> journal(const QString& path = {}); // only requests to path when given
    bool clearJournal();
    bool setPendingSeconds(int seconds);
    bool setAppVer(const QString& version);
    bool setTradeState(const QString& tradeNoOrOutTradeNo, int state);

    // HTTPS POST to this sandbox, trusting its certificate (HTTP/1.1, exact body bytes).
    HttpReply post(const QString& pathAndQuery, const QByteArray& body) const;
    // A signed gateway request: members in order, all texts; busiKey empty: the demo merchant's key.
    HttpReply gateway(const QString& endpoint, const QList<QPair<QString, QString>>& members,
                      const QString& busiKey = {}) const;
    static QByteArray bodyText(const QList<QPair<QString, QString>>& members);
    // An order the demo cashier's till (dev01) sends straight to the gateway, as the terminal
    // would, for a test that needs a trade to exist. Returns the gateway's trade_no, or an empty
    // string when the gateway took no trade.
    QString payOrder(const QString& outTradeNo, const QString& fen, const QString& authCode = alipayCode()) const;
    // A refund of `fen` of the trade `tradeNo`, sent straight to the gateway by the demo cashier.
    HttpReply refundTrade(const QString& tradeNo, const QString& outRefundNo, const QString& fen) const;

private:
    bool adminPost(const char* path, const QByteArray& json);
    std::optional<QByteArray> adminGet(const char* path) const; // the body of a 200 answer
    QString seedValue(const QString& userId, const char* what) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QString m_error;
    QString m_baseUrl;
    QString m_adminUrl;
    QString m_caFile;
    QByteArray m_seed;
    QString m_program;
    QString m_seedPath;
    int m_port = 0;
    int m_adminPort = 0;
    int m_hostId = 0; // on Windows: the test host's number for the sandbox it runs for this one
};
