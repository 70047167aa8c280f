// Drives a real scanpay-sandbox over HTTPS on loopback: signatures, the channel rules, instalments,
// duplicate numbers, queries, refunds, lists, statistics, the account service, faults and a burst.

#include "Admin.h"
#include "SandboxProcess.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

using nlohmann::json;
using Members = QList<QPair<QString, QString>>;

// Runs one sandbox process for nearly the whole suite: initTestCase() starts it, the helpers below
// post JSON to its gateway and account service, and the test slots check the parsed replies.
// Trades, passwords and the journal live in that process and outlast a single test, so tests take
// fresh numbers from orderNo(), and those that count trades use an operator id of their own.
// cleanup() undoes faults and the pending time after each test. Two tests start further processes
// for certificates and stored data, and the fault command test calls the parser directly without
// any process.
class TestSandbox : public QObject
{
    Q_OBJECT

private:
    SandboxProcess sb;
    // Runs on through the whole suite and is not reset between tests, so two numbers drawn in the
    // same millisecond still differ in their last digits.
    std::atomic<int> serial {0};

    // A fresh order number of the terminal's shape: 17 digits of time and the merchant's last five.
    QString orderNo()
    {
        // The counter is mapped to 10000..99999 so the suffix has five digits at any count: the
        // first call ends in 10000, the second in 10001, and call 90001 is back at 10000. The
        // whole number is therefore 22 characters long, and serialForms() relies on the first 17
        // being the time.
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"))
            + QString::number(10000 + (serial++ % 90000));
    }
    QString merchant() const { return sb.demoMerchantId(); }

    // The last argument turns parse exceptions off. A body that is not JSON, such as the empty one
    // after a dropped connection, becomes a discarded value, and indexing that by name then
    // throws.
    static json parse(const SandboxProcess::HttpReply& r) { return json::parse(r.body.toStdString(), nullptr, false); }
    // Reads the outer envelope, which tells whether the gateway took the request. The outcome at
    // the payment channel is a second return_code inside "data", and the two can differ: a refused
    // payment code gives SUCCESS here and FAIL there. The member must exist, because indexing a
    // const json with a missing key is undefined.
    static std::string resultCode(const json& j) { return j["result"]["return_code"].get<std::string>(); }
    static std::string resultMsg(const json& j) { return j["result"]["return_msg"].get<std::string>(); }

    // The list is ordered, and callers depend on that: instalmentOrder() reaches channel_type by
    // its index 5, and faultsAndJournal() compares the body byte for byte. The amount is in fen
    // and travels as text. Channel type "0" leaves the choice of channel to the payment code, and
    // an empty busi stands for the demo merchant.
    Members orderMembers(const QString& outTradeNo, const QString& code, const QString& fen,
                         const QString& op = QStringLiteral("test"), const QString& busi = {})
    {
        return {{"busi_id", busi.isEmpty() ? merchant() : busi},
                {"operator_id", op},
                {"terminal_id", "dev01"},
                {"store_id", "02016"},
                {"total_fee", fen},
                {"channel_type", "0"},
                {"auth_code", code},
                {"out_trade_no", outTradeNo},
                {"pay_subject", QStringLiteral("扫码支付")},
                {"fee_type", "CNY"}};
    }
    json order(const QString& outTradeNo, const QString& code, const QString& fen,
               const QString& op = QStringLiteral("test"))
    {
        return parse(sb.gateway(QStringLiteral("order"), orderMembers(outTradeNo, code, fen, op)));
    }
    // The merchant comes first and the caller adds the number to look for, as trade_no,
    // out_trade_no or both.
    json query(const Members& keys)
    {
        Members m {{"busi_id", merchant()}};
        m += keys;
        return parse(sb.gateway(QStringLiteral("query"), m));
    }
    // Despite its name, tradeNo may also be the terminal's order number, since the service finds
    // the trade by either. The refund carries its own number, which must be new each time; a
    // repeated one is refused with SERIAL_REPEAT.
    json refund(const QString& tradeNo, const QString& outRefundNo, const QString& fen)
    {
        return parse(sb.gateway(QStringLiteral("refund"),
                                {{"busi_id", merchant()},
                                 {"operator_id", "test"},
                                 {"out_refund_no", outRefundNo},
                                 {"refund_fee", fen},
                                 {"terminal_id", "dev01"},
                                 {"trade_no", tradeNo},
                                 {"refund_subject", QStringLiteral("退货")},
                                 {"fee_type", "CNY"}}));
    }
    // Dates are 14 digits and count as whole days, both ends included. Channel "0" matches every
    // channel, while the state is matched as the list sees it: a partly refunded trade is still
    // listed under "1".
    json listTrades(const QString& op, const QString& state, const QString& channel, const QString& from,
                    const QString& to, const QString& pageNum = "1", const QString& pageSize = "100")
    {
        return parse(sb.gateway(QStringLiteral("queryTrades"),
                                {{"pageNum", pageNum},
                                 {"pageSize", pageSize},
                                 {"busi_id", merchant()},
                                 {"operator_id", op},
                                 {"beginDate", from},
                                 {"endDate", to},
                                 {"state", state},
                                 {"channel_type", channel}}));
    }
    // The account service takes its parameters in the query string and gets an empty body. The
    // text goes into the target as it stands, so the caller must percent-encode values that
    // contain characters such as '&'.
    json account(const QString& request) { return parse(sb.post(QStringLiteral("/authapi/") + request, {})); }
    // Midnight at the start of the day. Passed as both ends of a range it still finds trades made
    // later in the day, because the service goes by the date.
    static QString today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + "000000"; }

    // A gateway post with a chosen time stamp and key, to check the signature rules.
    SandboxProcess::HttpReply signedAt(const QByteArray& body, qint64 stampMs, const QByteArray& key,
                                       const QString& endpoint = QStringLiteral("query"))
    {
        const QByteArray stamp = QByteArray::number(stampMs);
        // The digest covers stamp, key and body in this order with nothing between them. The stamp
        // hashed here must be the same text that goes into the URL, otherwise the service computes
        // a different digest.
        const QByteArray sign = QCryptographicHash::hash(stamp + key + body, QCryptographicHash::Md5).toHex();
        return sb.post(QStringLiteral("/gateway/pay/") + endpoint + "?sign=" + sign + ":" + stamp, body);
    }

private slots:
    // A failed check here makes Qt Test skip the test functions, so the tests need not ask whether
    // the sandbox is running.
    void initTestCase()
    {
        QVERIFY2(sb.start(), qPrintable(sb.errorString()));
        QVERIFY(!sb.demoPassword().isEmpty());
    }
    void cleanupTestCase() { sb.stop(); }
    // Qt Test calls this after every test function and every data row, also when a check failed. A
    // fault that was not used up would otherwise hit the next test's requests, and the one second
    // set by pendingRanges() would let later orders leave their pending state early.
    void cleanup()
    {
        sb.clearFaults();
        sb.setPendingSeconds(20);
    }

    void startsWithPrintedConfigAndReusesItsCertificate()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Starts the program, waits for it to report ready, ends it, and returns all it printed
        // together with whether it ended normally with code 0. Both runs share the certificate
        // folder. Port 0 lets the system pick a free port, so the checks below stop at the colon
        // before the number.
        auto run = [&dir]() {
            QProcess p;
            p.start(QStringLiteral(SCANPAY_BIN_DIR "/scanpay-sandbox"),
                    {"--port", "0", "--cert-dir", dir.path(), "--print-config"});
            bool ready = p.waitForStarted(5000);
            QByteArray out;
            // Output may arrive in pieces, so it is gathered until the ready line is complete.
            // waitForReadyRead() also returns false when the process ends or ten seconds pass,
            // which ends the loop, and the checks then fail on the incomplete text.
            while (ready && !out.contains("ready\n") && p.waitForReadyRead(10000))
                out += p.readAllStandardOutput();
            p.terminate();
            // The process must have finished before its exit status means anything, and the read
            // after this picks up what it printed while shutting down.
            p.waitForFinished(5000);
            out += p.readAllStandardOutput();
            return std::make_pair(out, p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0);
        };
        const auto [first, firstClean] = run();
        QVERIFY2(first.contains("[Server]\nHost=https://127.0.0.1:"), first.constData());
        QVERIFY(first.contains("/gateway/pay/\nAuthHost=https://127.0.0.1:"));
        QVERIFY(first.contains("CaFile=" + dir.filePath("sandbox-cert.pem").toUtf8()));
        QVERIFY(first.contains("demo cashier: test / "));
        QVERIFY2(firstClean, "SIGTERM ends the sandbox with exit code 0");
        QFile cert(dir.filePath("sandbox-cert.pem"));
        QVERIFY(cert.open(QIODevice::ReadOnly));
        const QByteArray pem = cert.readAll();
        // Closed so that the open after the second run starts at the beginning and sees a file
        // that may have been replaced meanwhile.
        cert.close();
        QVERIFY(QFile(dir.filePath("sandbox-key.pem")).permissions() & QFile::ReadOwner);
        // The private key must be readable by its owner alone; group and others get no read
        // permission.
        QVERIFY(!(QFile(dir.filePath("sandbox-key.pem")).permissions() & (QFile::ReadOther | QFile::ReadGroup)));
        run();
        QVERIFY(cert.open(QIODevice::ReadOnly));
        // The second run must leave the certificate byte for byte unchanged. A new one would break
        // clients whose CaFile is a copy of the first.
        QCOMPARE(cert.readAll(), pem);
    }

    void signature_data()
    {
        QTest::addColumn<int>("stampOffsetMs");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("busi");
        QTest::addColumn<QString>("expected");
        const QString good = QStringLiteral("d3m0k3y5a1ndb0x7e5t1ngk3y0000001");
        // The order asked for does not exist, so CHARGE_NONEXISTENT is the sign of success here:
        // the request got past the signature check and reached the lookup.
        QTest::newRow("accepted") << 0 << good << "8800000001"
                                  << "CHARGE_NONEXISTENT";
        QTest::newRow("four minutes old") << -240000 << good << "8800000001"
                                          << "CHARGE_NONEXISTENT";
        // The offsets are in milliseconds: 240000 is four minutes and passes, 360000 is six and
        // fails. The tolerance therefore ends somewhere between the two, and a stamp from the
        // future is held to a limit as well.
        QTest::newRow("six minutes old") << -360000 << good << "8800000001"
                                         << "INVALID_SIGN";
        QTest::newRow("six minutes ahead") << 360000 << good << "8800000001"
                                           << "INVALID_SIGN";
        QTest::newRow("wrong key") << 0 << "not-the-key"
                                   << "8800000001"
                                   << "INVALID_SIGN";
        QTest::newRow("empty key") << 0 << ""
                                   << "8800000001"
                                   << "INVALID_SIGN";
        QTest::newRow("other merchant's key") << 0 << "d3m0k3y5a1ndb0x7e5t1ngk3y0000002"
                                              << "8800000001"
                                              << "INVALID_SIGN";
        // The key belongs to a merchant, so for an unregistered one there is nothing to check the
        // signature against, and the reply names that cause instead of INVALID_SIGN.
        QTest::newRow("unknown merchant") << 0 << good << "9999999999"
                                          << "UNREGISTERED_BUSI";
    }
    void signature()
    {
        QFETCH(int, stampOffsetMs);
        QFETCH(QString, key);
        QFETCH(QString, busi);
        QFETCH(QString, expected);
        const QByteArray body = SandboxProcess::bodyText({{"busi_id", busi}, {"out_trade_no", "nothing-here"}});
        const auto reply = signedAt(body, QDateTime::currentMSecsSinceEpoch() + stampOffsetMs, key.toUtf8());
        // Refusals of the gateway travel in the envelope with HTTP status 200. Only requests it
        // cannot read or route get an error status, as malformedRequests() shows.
        QCOMPARE(reply.status, 200);
        const json j = parse(reply);
        QCOMPARE(resultCode(j), std::string("FAIL"));
        QCOMPARE(QString::fromStdString(resultMsg(j)), expected);
    }

    void malformedRequests_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Well formed except that total_fee is a bare number while the gateway expects text. The
        // first row sends it unchanged; the amount rows replace the number with a text, so that
        // the type check passes and the amount itself is judged.
        const QByteArray orderBody
            = R"({"busi_id":"8800000001","operator_id":"test","terminal_id":"dev01","store_id":"02016","total_fee":1,)"
              R"("channel_type":"0","auth_code":"280000000000000001","out_trade_no":"x1","pay_subject":"a","fee_type":"CNY"})";
        QTest::newRow("number where a text belongs") << "order" << orderBody << 200 << "ILLEGAL_PARAMETER";
        QTest::newRow("missing member") << "order" << QByteArray(R"({"busi_id":"8800000001","operator_id":"test"})")
                                        << 200 << "ILLEGAL_PARAMETER";
        QTest::newRow("zero amount") << "order"
                                     << QByteArray(orderBody).replace("\"total_fee\":1", "\"total_fee\":\"0\"") << 200
                                     << "AMT_ERROR";
        QTest::newRow("signed amount") << "order"
                                       << QByteArray(orderBody).replace("\"total_fee\":1", "\"total_fee\":\"-5\"")
                                       << 200 << "AMT_ERROR";
        // From here on the request never gets as far as an envelope: a body that is not a JSON
        // object gives 400 and an unknown endpoint 404. The empty code tells the test that there
        // is no return_msg to compare.
        QTest::newRow("not JSON") << "order" << QByteArray("busi_id=8800000001") << 400 << "";
        QTest::newRow("JSON array") << "query" << QByteArray("[]") << 400 << "";
        QTest::newRow("unknown endpoint") << "cancel" << QByteArray("{}") << 404 << "";
    }
    void malformedRequests()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Signed with the merchant's real key and the current time, so a refusal comes from the
        // body or the endpoint and not from the signature.
        const auto reply = signedAt(body, QDateTime::currentMSecsSinceEpoch(), sb.busiKey(merchant()).toUtf8(), target);
        QCOMPARE(reply.status, status);
        if (!code.isEmpty())
            QCOMPARE(QString::fromStdString(resultMsg(parse(reply))), code);
        // Nothing a client sends stops the service.
        QCOMPARE(resultMsg(query({{"out_trade_no", "still-alive"}})), std::string("CHARGE_NONEXISTENT"));
    }

    void unknownPathsAndOversizedBodies_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<int>("status");
        // Journal and fault commands belong to the admin port. The service port must answer as if
        // they did not exist, or a client of the service could change how it behaves.
        QTest::newRow("admin command on the service port") << "/journal" << 0 << 404;
        QTest::newRow("fault command on the service port") << "/fault" << 2 << 404;
        QTest::newRow("outside both services") << "/gateway/other/order" << 2 << 404;
        QTest::newRow("account request below a folder") << "/authapi/x/login?username=test" << 0 << 404;
        // 2 << 20 is 2097152 bytes, twice the limit of 1048576. The signature is wrong too, yet
        // the answer is 413 and no envelope, so the size is judged first.
        QTest::newRow("body above one MiB") << "/gateway/pay/order?sign=0:0" << (2 << 20) << 413;
    }
    void unknownPathsAndOversizedBodies()
    {
        QFETCH(QString, target);
        QFETCH(int, bodyBytes);
        QFETCH(int, status);
        // A run of opening braces is not valid JSON, so the 404 rows also show that the path is
        // judged before the body is parsed.
        QCOMPARE(sb.post(target, QByteArray(bodyBytes, '{')).status, status);
    }

    // Two processes, one after the other, open the same database file. They are separate from sb
    // because the test changes the cashier's password, and other tests still log in to sb with the
    // original one.
    void fileStoreKeepsTradesAndPasswords()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList args {QStringLiteral("--db"), dir.filePath(QStringLiteral("trades.sqlite"))};
        SandboxProcess first;
        QVERIFY2(first.start(args), qPrintable(first.errorString()));
        const QString no = orderNo();
        QCOMPARE(parse(first.gateway(QStringLiteral("order"),
                                     orderMembers(no, SandboxProcess::alipayCode(), "42")))["data"]["state"]
                     .get<int>(),
                 1);
        const QString reset
            = QStringLiteral("/authapi/reset?username=test&password=%1&newPassword=changed").arg(first.demoPassword());
        QVERIFY(first.post(reset, {}).body.contains("\"success\":\"true\""));
        // The first process has to be gone before the second opens the file; only then does the
        // second see nothing but what was stored on disk.
        first.stop();

        SandboxProcess second;
        QVERIFY2(second.start(args), qPrintable(second.errorString()));
        // The amount of 42 fen and the new password can only come from the file, since the second
        // process took no order and no reset.
        const json q = parse(second.gateway(QStringLiteral("query"), {{"busi_id", merchant()}, {"out_trade_no", no}}));
        QCOMPARE(q["data"]["total_fee"].get<int>(), 42);
        QVERIFY(second.post(QStringLiteral("/authapi/login?username=test&password=changed"), {})
                    .body.contains("\"success\":\"true\""));
    }

    // The rows mark the edges of two rules. A 支付宝 code starts with 25 to 30 and has 16 to 24
    // digits; a 微信 code starts with 10 to 15 and has exactly 18.
    void channelByCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("channel"); // 0: refused as no channel's code
        QTest::newRow("支付宝 16 digits from 25") << "2500000000000001" << 1;
        QTest::newRow("支付宝 24 digits from 30") << "300000000000000000000001" << 1;
        QTest::newRow("支付宝 18 digits from 28") << "280000000000000002" << 1;
        QTest::newRow("微信 18 digits from 10") << "100000000000000001" << 2;
        QTest::newRow("微信 18 digits from 15") << "150000000000000001" << 2;
        // Each numeric row from here misses a rule by one step: 15 and 25 digits lie just outside
        // 16 to 24, 17 just below 18, and the prefixes 16 and 31 just above their ranges.
        QTest::newRow("15 digits from 25") << "250000000000001" << 0;
        QTest::newRow("25 digits from 25") << "2500000000000000000000001" << 0;
        QTest::newRow("18 digits from 16") << "160000000000000001" << 0;
        QTest::newRow("17 digits from 13") << "13000000000000001" << 0;
        QTest::newRow("18 digits from 31") << "310000000000000001" << 0;
        QTest::newRow("letters") << "28000000000000000A" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void channelByCode()
    {
        QFETCH(QString, code);
        QFETCH(int, channel);
        const json j = order(orderNo(), code, "100");
        // The envelope reports success even for a code no channel takes, because the request
        // itself was in order. The refusal stands in "data", with a message for the cashier.
        QCOMPARE(resultCode(j), std::string("SUCCESS"));
        const json& data = j["data"];
        if (channel == 0) {
            QCOMPARE(data["return_code"].get<std::string>(), std::string("FAIL"));
            QVERIFY(!data["return_msg"].get<std::string>().empty());
            return;
        }
        QCOMPARE(data["return_code"].get<std::string>(), std::string("SUCCESS"));
        // Requests carry channel_type as text, replies as a JSON integer. The type is checked
        // before the value because get<int>() would also accept a floating-point number.
        QVERIFY(data["channel_type"].is_number_integer());
        QCOMPARE(data["channel_type"].get<int>(), channel);
        QCOMPARE(data["state"].get<int>(), 1);
        QVERIFY(data["trade_no"].is_string() && data["channel_trade_no"].is_string());
        // Times are 14 digits, from the year down to the second.
        QCOMPARE(data["begin_time"].get<std::string>().size(), size_t(14));
        QCOMPARE(data["end_time"].get<std::string>().size(), size_t(14));
    }

    void instalmentOrder_data()
    {
        QTest::addColumn<QString>("busi");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("periods");
        QTest::addColumn<QString>("payer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("charges"); // yuan, for 1000.00 yuan
        // The order is 100000 fen, that is 1000.00 yuan. Charges of 18.0 yuan amount to 1.8
        // percent for three periods borne by the merchant; the next row's 80.0 yuan are 8 percent
        // for twelve periods borne by the customer.
        QTest::newRow("merchant bears 3") << "8800000001"
                                          << "280000000000000003"
                                          << "3"
                                          << "MERCHANT" << true << 18.0;
        QTest::newRow("customer bears 12") << "8800000001"
                                           << "280000000000000003"
                                           << "12"
                                           << "CUSTOMER" << true << 80.0;
        QTest::newRow("period not offered") << "8800000001"
                                            << "280000000000000003"
                                            << "9"
                                            << "CUSTOMER" << false << 0.0;
        // Instalments are asked for with a code of the wrong channel. The explicit channel type
        // does not override what the code says, so the order is refused.
        QTest::newRow("微信 code") << "8800000001"
                                   << "130000000000000003"
                                   << "3"
                                   << "MERCHANT" << false << 0.0;
        QTest::newRow("merchant without instalments") << "8800000002"
                                                      << "280000000000000003"
                                                      << "3"
                                                      << "MERCHANT" << false << 0.0;
    }
    void instalmentOrder()
    {
        QFETCH(QString, busi);
        QFETCH(QString, code);
        QFETCH(QString, periods);
        QFETCH(QString, payer);
        QFETCH(bool, accepted);
        QFETCH(double, charges);
        const QString no = orderNo();
        // The operator has to go with the merchant: "test" belongs to the demo merchant and
        // "test2" to the one without instalments.
        const QString op = busi == merchant() ? QStringLiteral("test") : QStringLiteral("test2");
        Members m = orderMembers(no, code, "100000", op, busi);
        // Index 5 is channel_type in the list from orderMembers(); "3" asks for instalments
        // instead of leaving the channel to the code. The two instalment members are then inserted
        // right behind it, at 6 and 7, so a change to that list's order must be followed here.
        m[5].second = "3";
        m.insert(6, {"check_later_nm", periods});
        m.insert(7, {"interest_taker", payer});
        const json j = parse(sb.gateway(QStringLiteral("order"), m, sb.busiKey(busi)));
        QCOMPARE(resultCode(j), std::string("SUCCESS"));
        QCOMPARE(j["data"]["return_code"].get<std::string>(), std::string(accepted ? "SUCCESS" : "FAIL"));
        // Refused orders leave nothing to look up. The query below also asks for the demo merchant
        // only, which fits because both accepted rows are that merchant's.
        if (!accepted)
            return;
        QCOMPARE(j["data"]["channel_type"].get<int>(), 3);
        const json q = query({{"out_trade_no", no}});
        QCOMPARE(q["data"]["channel_type"].get<int>(), 3);
        QVERIFY(q["data"]["check_later_nm"].is_number_integer());
        // The number of periods was sent as text and comes back as an integer.
        QCOMPARE(q["data"]["check_later_nm"].get<int>(), periods.toInt());
        QVERIFY(q["data"]["service_charges"].is_number());
        QCOMPARE(q["data"]["service_charges"].get<double>(), charges);
    }

    void duplicateNumbers()
    {
        const QString no = orderNo();
        QCOMPARE(order(no, SandboxProcess::alipayCode(), "500")["data"]["return_code"].get<std::string>(),
                 std::string("SUCCESS"));
        // The repeat differs in code and amount, so the number alone must cause the refusal. It is
        // refused in the envelope, and the query after it shows the first order's 500 fen and not
        // 700.
        const json again = order(no, SandboxProcess::wechatCode(), "700");
        QCOMPARE(resultCode(again), std::string("FAIL"));
        QCOMPARE(resultMsg(again), std::string("SERIAL_REPEAT"));
        QCOMPARE(query({{"out_trade_no", no}})["data"]["total_fee"].get<int>(), 500);

        const QString refundNo = orderNo();
        QCOMPARE(resultCode(refund(no, refundNo, "100")), std::string("SUCCESS"));
        const json twice = refund(no, refundNo, "100");
        QCOMPARE(resultMsg(twice), std::string("SERIAL_REPEAT"));
        // refund_fee adds up what was refunded, so 100 and not 200 shows that the repeated refund
        // moved no money.
        QCOMPARE(query({{"out_trade_no", no}})["data"]["refund_fee"].get<int>(), 100);
    }

    // A merchant's order and refund numbers as the payment channels take them: 1 to 32 letters,
    // digits or underscores. The terminal's own form (17 digits of time, five of the merchant,
    // three of the till) is one of them.
    void serialForms_data()
    {
        QTest::addColumn<QString>("suffix"); // after 17 digits of time
        QTest::addColumn<bool>("taken");
        QTest::newRow("the terminal's form") << "00001042" << true;
        // 17 digits of time and 15 letters make 32 characters, the longest form taken. The later
        // row with 16 letters makes 33 and is refused.
        QTest::newRow("32 characters") << "ABCDEFGHIJKLMNO" << true;
        QTest::newRow("underscore") << "A_1" << true;
        QTest::newRow("33 characters") << "ABCDEFGHIJKLMNOP" << false;
        QTest::newRow("hyphen") << "A-1" << false;
        QTest::newRow("blank") << "A 1" << false;
        QTest::newRow("non-ASCII") << QStringLiteral("收银") << false;
    }
    void serialForms()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, taken);
        // Cuts off the counter that orderNo() adds, so that the row's suffix alone decides the
        // length and the characters.
        const QString time = orderNo().left(17);
        const json paid = order(time + suffix, SandboxProcess::alipayCode(), "100");
        QCOMPARE(resultCode(paid), std::string(taken ? "SUCCESS" : "FAIL"));
        // A refused order returns no trade number, so a dummy stands in. The refund is still
        // expected to fail with ILLEGAL_PARAMETER and not CHARGE_NONEXISTENT, which means the form
        // of the refund number is checked before the trade is looked up.
        const QString tradeNo = taken ? QString::fromStdString(paid["data"]["trade_no"].get<std::string>()) : "x";
        // Swapping the last digit of the time for a 9 keeps the prefix at 17 characters, so the
        // limits of 32 and 33 apply to the refund number just as they do to the order number.
        const json refunded = refund(tradeNo, time.left(16) + QLatin1Char('9') + suffix, "1");
        QCOMPARE(resultCode(refunded), std::string(taken ? "SUCCESS" : "FAIL"));
        if (!taken) {
            QCOMPARE(resultMsg(paid), std::string("ILLEGAL_PARAMETER"));
            QCOMPARE(resultMsg(refunded), std::string("ILLEGAL_PARAMETER"));
        }
    }

    void queryByEitherNumber()
    {
        const QString no = orderNo();
        const json placed = order(no, SandboxProcess::wechatCode(), "1234");
        const QString tradeNo = QString::fromStdString(placed["data"]["trade_no"].get<std::string>());
        // The service's number alone, the terminal's number alone, and either of them in both
        // members must all find the same trade. The service may therefore not take a member's name
        // as proof of which kind of number it holds.
        const QList<Members> forms {{{"out_trade_no", no}},
                                    {{"trade_no", tradeNo}},
                                    {{"trade_no", tradeNo}, {"out_trade_no", tradeNo}},
                                    {{"trade_no", no}, {"out_trade_no", no}}};
        for (const Members& form : forms) {
            const json q = query(form);
            QCOMPARE(resultCode(q), std::string("SUCCESS"));
            const json& d = q["data"];
            QCOMPARE(d["return_code"].get<std::string>(), std::string("SUCCESS"));
            QVERIFY(d["channel_type"].is_number_integer() && d["total_fee"].is_number_integer()
                    && d["state"].is_number_integer());
            QCOMPARE(d["channel_type"].get<int>(), 2);
            QCOMPARE(d["total_fee"].get<int>(), 1234);
            QCOMPARE(d["state"].get<int>(), 1);
            QCOMPARE(QString::fromStdString(d["trade_no"].get<std::string>()), tradeNo);
            QCOMPARE(QString::fromStdString(d["out_trade_no"].get<std::string>()), no);
            QVERIFY(d["end_time"].is_string());
            // The number of periods appears only for instalment orders, so a reader of the reply
            // must test for the member first.
            QVERIFY(!d.contains("check_later_nm"));
        }
        QCOMPARE(resultMsg(query({{"out_trade_no", "20000101000000000nope"}})), std::string("CHARGE_NONEXISTENT"));
    }

    void pendingRanges_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("later"); // state once the pending time has passed; -1: refused at once
        QTest::newRow("pending then paid") << SandboxProcess::pendingCode() << 1;
        QTest::newRow("微信 pending then paid") << "139999000000000001" << 1;
        QTest::newRow("pending then closed") << SandboxProcess::closedCode() << 6;
        QTest::newRow("never paid") << SandboxProcess::neverPaidCode() << 0;
        QTest::newRow("refused by the channel") << SandboxProcess::refusedCode() << -1;
    }
    void pendingRanges()
    {
        QFETCH(QString, code);
        QFETCH(int, later);
        // Shortens the pending time before the order is placed, so that the wait below can stay
        // short. cleanup() sets it back to 20 seconds.
        QVERIFY(sb.setPendingSeconds(1));
        const QString no = orderNo();
        const json j = order(no, code, "300");
        // A refusal by the channel is final and comes with the order's own reply, so there is no
        // state to follow up.
        if (later < 0) {
            QCOMPARE(j["data"]["return_code"].get<std::string>(), std::string("FAIL"));
            QVERIFY(
                QString::fromStdString(j["data"]["return_msg"].get<std::string>()).contains(QStringLiteral("失败")));
            return;
        }
        QCOMPARE(j["data"]["return_code"].get<std::string>(), std::string("SUCCESS"));
        QCOMPARE(j["data"]["state"].get<int>(), 0);
        const json before = query({{"out_trade_no", no}});
        // Asked at once, well within the pending second, so that even the codes which are paid or
        // closed later must still show 0.
        QCOMPARE(before["data"]["state"].get<int>(), 0);
        QVERIFY2(!before["data"].contains("end_time"), "no end time while unpaid");
        // 1300 ms is the pending second plus a margin of 300 ms.
        QTest::qWait(1300);
        const json after = query({{"out_trade_no", no}});
        QCOMPARE(after["data"]["state"].get<int>(), later);
        // The end time appears exactly when the order leaves state 0, whether it ends paid (1) or
        // closed (6). The code that is never paid stays at 0 and gets none.
        QCOMPARE(after["data"].contains("end_time"), later != 0);
    }

    void partialThenFullRefund()
    {
        const QString no = orderNo();
        const json placed = order(no, SandboxProcess::alipayCode(), "1000");
        const QString tradeNo = QString::fromStdString(placed["data"]["trade_no"].get<std::string>());

        const json part = refund(tradeNo, orderNo(), "300");
        QCOMPARE(part["data"]["return_code"].get<std::string>(), std::string("SUCCESS"));
        QCOMPARE(QString::fromStdString(part["data"]["out_trade_no"].get<std::string>()), no);
        QVERIFY(part["data"]["refund_no"].is_string() && part["data"]["begin_time"].is_string()
                && part["data"]["end_time"].is_string());
        QCOMPARE(query({{"out_trade_no", no}})["data"]["state"].get<int>(), 4);

        // After 300 of 1000 fen, 700 are left, so 701 is one too many. The refusal must leave the
        // trade partly refunded in state 4, and the 700 that follow then bring it to state 5.
        const json tooMuch = refund(no, orderNo(), "701");
        QCOMPARE(resultMsg(tooMuch), std::string("AMT_ERROR"));
        QCOMPARE(query({{"out_trade_no", no}})["data"]["state"].get<int>(), 4);

        // The rest, found by the terminal's order number this time.
        QCOMPARE(refund(no, orderNo(), "700")["data"]["return_code"].get<std::string>(), std::string("SUCCESS"));
        QCOMPARE(query({{"out_trade_no", no}})["data"]["state"].get<int>(), 5);
        // Nothing is left to refund, and this refusal stands in "data", unlike the excessive
        // amount above and the unknown trade below, which both fail in the envelope.
        QCOMPARE(refund(no, orderNo(), "1")["data"]["return_code"].get<std::string>(), std::string("FAIL"));
        QCOMPARE(resultMsg(refund("no-such-trade", orderNo(), "1")), std::string("CHARGE_NONEXISTENT"));
    }

    void listFiltersAndPaging()
    {
        // An operator id with the current milliseconds in it keeps the counts below free of orders
        // from other tests, since the sandbox holds those too.
        const QString op = QStringLiteral("list-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        QStringList paid;
        for (const QString& code :
             {SandboxProcess::alipayCode(), SandboxProcess::alipayCode(), SandboxProcess::alipayCode(),
              SandboxProcess::wechatCode(), SandboxProcess::wechatCode()}) {
            paid << orderNo();
            QCOMPARE(order(paid.last(), code, "100", op)["data"]["state"].get<int>(), 1);
        }
        // Left unpaid, it must show up under state "0" only.
        order(orderNo(), SandboxProcess::neverPaidCode(), "100", op);
        QCOMPARE(refund(paid.first(), orderNo(), "100")["data"]["return_code"].get<std::string>(),
                 std::string("SUCCESS"));
        QCOMPARE(refund(paid.last(), orderNo(), "50")["data"]["return_code"].get<std::string>(),
                 std::string("SUCCESS"));

        struct Case
        {
            const char* state;
            const char* channel;
            int count;
        };
        // Five orders were paid. The fully refunded 支付宝 one moves to state 5, which leaves 3 - 1 =
        // 2 of that channel and 2 of 微信, so 4 in all. The partly refunded 微信 order still counts
        // under "1", although a query would report it as 4.
        for (const Case& c : {Case {"1", "0", 4}, Case {"1", "1", 2}, Case {"1", "2", 2}, Case {"1", "3", 0},
                              Case {"0", "0", 1}, Case {"5", "0", 1}, Case {"3", "0", 0}}) {
            const json j = listTrades(op, c.state, c.channel, today(), today());
            QCOMPARE(resultCode(j), std::string("SUCCESS"));
            QVERIFY(j["data"]["count"].is_number_integer());
            QCOMPARE(j["data"]["count"].get<int>(), c.count);
            QCOMPARE(int(j["data"]["list"].size()), c.count);
        }
        // Page 2 with three rows to a page holds the fourth trade alone. "count" stays at 4, as it
        // gives all matches and not the rows on the page.
        const json page = listTrades(op, "1", "0", today(), today(), "2", "3");
        QCOMPARE(page["data"]["count"].get<int>(), 4);
        QCOMPARE(int(page["data"]["list"].size()), 1);
        const json& row = page["data"]["list"][0];
        QVERIFY(row["out_trade_no"].is_string() && row["begin_time"].is_string() && row["channel_type"].is_number()
                && row["total_fee"].is_number());

        const QString yesterday = QDate::currentDate().addDays(-1).toString("yyyyMMdd") + "000000";
        QCOMPARE(listTrades(op, "1", "0", yesterday, yesterday)["data"]["count"].get<int>(), 0);
        QCOMPARE(listTrades(op, "1", "0", yesterday, today())["data"]["count"].get<int>(), 4);

        // A search by order number needs no dates, state or channel. paid[2] is the third 支付宝
        // order, which no refund has touched.
        const json byNumber = parse(sb.gateway(QStringLiteral("queryTrades"),
                                               {{"pageNum", "1"},
                                                {"pageSize", "100"},
                                                {"busi_id", merchant()},
                                                {"operator_id", op},
                                                {"out_trade_no", paid[2]}}));
        QCOMPARE(byNumber["data"]["count"].get<int>(), 1);
        QCOMPARE(QString::fromStdString(byNumber["data"]["list"][0]["out_trade_no"].get<std::string>()), paid[2]);
    }

    void statisticsSums()
    {
        const QString op = QStringLiteral("stat-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        order(orderNo(), SandboxProcess::alipayCode(), "100", op);
        order(orderNo(), SandboxProcess::alipayCode(), "250", op);
        // Kept in a variable because the refund needs the same number. The refund of 1 fen must
        // not lower the amount summed up later.
        const QString partlyRefunded = orderNo();
        order(partlyRefunded, SandboxProcess::wechatCode(), "1000", op);
        refund(partlyRefunded, orderNo(), "1");
        const QString fullyRefunded = orderNo();
        order(fullyRefunded, SandboxProcess::wechatCode(), "7000", op);
        refund(fullyRefunded, orderNo(), "7000");
        order(orderNo(), SandboxProcess::neverPaidCode(), "9000", op);

        // Asks for channel type "1", yet the reply is expected to hold rows for both channels, so
        // this member does not narrow the result.
        auto stats = [&](const QString& from, const QString& to) {
            return parse(sb.gateway(QStringLiteral("tradeStatistics"),
                                    {{"busi_id", merchant()},
                                     {"beginDate", from},
                                     {"endDate", to},
                                     {"channel_type", "1"},
                                     {"operator_id", op}}));
        };
        const QDate now = QDate::currentDate();
        // The last day comes from the calendar, because the service refuses a day the month does
        // not have; a fixed 31 would fail in June.
        const QDate last(now.year(), now.month(), now.daysInMonth());
        const json j = stats(now.toString("yyyyMM") + "01000000", last.toString("yyyyMMdd") + "000000");
        QCOMPARE(resultCode(j), std::string("SUCCESS"));
        QVERIFY(j["data"].is_array());
        // One row per day and channel, in the order of the channel number. 支付宝 gives 100 + 250 =
        // 350 fen from two trades. 微信 gives 1000 from one: the partly refunded order counts in
        // full, the fully refunded 7000 and the unpaid 9000 not at all.
        QCOMPARE(int(j["data"].size()), 2);
        const std::string day = now.toString("yyyy-MM-dd").toStdString();
        QCOMPARE(j["data"][0]["date"].get<std::string>(), day);
        QCOMPARE(j["data"][0]["channel_type"].get<int>(), 1);
        QCOMPARE(j["data"][0]["num"].get<int>(), 2);
        QCOMPARE(j["data"][0]["amount"].get<int>(), 350);
        QCOMPARE(j["data"][1]["channel_type"].get<int>(), 2);
        QCOMPARE(j["data"][1]["num"].get<int>(), 1);
        QCOMPARE(j["data"][1]["amount"].get<int>(), 1000);
        const QString yesterday = now.addDays(-1).toString("yyyyMMdd") + "000000";
        // Days without trades give an empty array, not rows with zeros.
        QCOMPARE(int(stats(yesterday, yesterday)["data"].size()), 0);
        // Days that do not exist are refused; the last real day of a month is taken.
        for (const char* day : {"20240230", "20230229", "20230631", "20231301", "20230100"}) {
            const json refused = stats(QString::fromLatin1(day) + "000000", QString::fromLatin1(day) + "000000");
            QCOMPARE(resultCode(refused), std::string("FAIL"));
            QCOMPARE(resultMsg(refused), std::string("ILLEGAL_PARAMETER"));
        }
        // 2024 is a leap year, so 29 February exists, while the same day of 2023 is among those
        // refused above.
        QCOMPARE(resultCode(stats("20240201000000", "20240229000000")), std::string("SUCCESS"));
    }

    void accountService_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("message"); // expected on refusal
        // %1 and %2 stand for the cashier's and the supervisor's password, which accountService()
        // fills in from the running sandbox.
        QTest::newRow("login") << "login?username=test&password=%1&imei=00-11&appVer=1.0&teType=1"
                               << "true"
                               << "";
        QTest::newRow("login, wrong password") << "login?username=test&password=nope&imei=x&appVer=1.0&teType=1"
                                               << "false"
                                               << "用户名或密码错误";
        // An unknown user gets the same message as a wrong password, so the reply does not tell
        // which of the two was at fault.
        QTest::newRow("login, unknown user") << "login?username=ghost&password=x"
                                             << "false"
                                             << "用户名或密码错误";
        QTest::newRow("auth, supervisor") << "auth?username=boss&password=%2&code=8800000001"
                                          << "true"
                                          << "";
        // The password is right here, and so it is in the next row; what is missing is the right
        // to approve refunds, or the tie to the merchant given as "code". Each cause has its own
        // message.
        QTest::newRow("auth, cashier") << "auth?username=test&password=%1&code=8800000001"
                                       << "false"
                                       << "该用户没有退款授权权限";
        QTest::newRow("auth, other merchant's supervisor") << "auth?username=boss&password=%2&code=8800000002"
                                                           << "false"
                                                           << "该用户不属于本商户";
        QTest::newRow("auth, wrong password") << "auth?username=boss&password=x&code=8800000001"
                                              << "false"
                                              << "用户名或密码错误";
        QTest::newRow("logout") << "logout?username=test"
                                << "true"
                                << "";
        QTest::newRow("reset, wrong old password") << "reset?username=test&password=x&newPassword=y"
                                                   << "false"
                                                   << "原密码错误";
    }
    void accountService()
    {
        QFETCH(QString, request);
        QFETCH(QString, success);
        QFETCH(QString, message);
        request.replace(QStringLiteral("%1"), sb.demoPassword()).replace(QStringLiteral("%2"), sb.supervisorPassword());
        const json j = account(request);
        // This service writes success as the text "true" or "false" and not as a JSON boolean, so
        // clients must compare strings.
        QVERIFY(j["success"].is_string());
        QCOMPARE(QString::fromStdString(j["success"].get<std::string>()), success);
        if (success != "true")
            QCOMPARE(QString::fromStdString(j["message"].get<std::string>()), message);
    }

    void loginReplyCarriesTheMerchant()
    {
        const json j = account("login?username=test&password=" + sb.demoPassword() + "&imei=x&appVer=1.0&teType=1");
        // The key handed out at login must be the one the gateway checks signatures with,
        // otherwise a terminal could log in but not place an order.
        QCOMPARE(QString::fromStdString(j["remote"]["busiKey"].get<std::string>()), sb.busiKey(merchant()));
        QVERIFY(j["remote"]["isVaild"].is_string() && j["user"]["name"].is_string());
        QCOMPARE(QString::fromStdString(j["user"]["company"]["code"].get<std::string>()), merchant());
        // The demo merchant has a third channel for instalments, with three periods on offer.
        // test2's merchant has none and gets two channels, in line with the order refused in
        // instalmentOrder().
        QCOMPARE(j["channels"].size(), size_t(3));
        QCOMPARE(j["channels"][2]["channel"]["paymentName"].get<std::string>(), std::string("花呗分期"));
        QCOMPARE(j["supportStageRate"][0]["type"].get<std::string>(), std::string("MERCHANT"));
        QCOMPARE(j["supportStageRate"][0]["rate"].size(), size_t(3));
        QCOMPARE(j["supportStageRate"][0]["rate"][2]["key"].get<std::string>(), std::string("12"));

        const json plain = account("login?username=test2&password=" + sb.password("test2"));
        QCOMPARE(plain["channels"].size(), size_t(2));

        // cleanup() does not undo this setting, so the version stays 2.01 for the rest of the run.
        QVERIFY(sb.setAppVer("2.01"));
        QCOMPARE(account("getUpdateInfo?type=11")["appVer"].get<std::string>(), std::string("2.01"));
    }

    void passwordResetAndDecoding()
    {
        // Read before the change, because the last but one step uses it to put the original
        // password back for other tests that log in as test2.
        const QString old = sb.password("test2");
        // "%26" decodes to '&': the value is percent-decoded before it is stored.
        QCOMPARE(account("reset?username=test2&password=" + old + "&newPassword=a%26b")["success"].get<std::string>(),
                 std::string("true"));
        QCOMPARE(account("login?username=test2&password=" + old)["success"].get<std::string>(), std::string("false"));
        QCOMPARE(account("login?username=test2&password=a%26b")["success"].get<std::string>(), std::string("true"));
        // Sent unencoded, the '&' cuts the password short: the service sees "a" and an extra parameter.
        QCOMPARE(account("login?username=test2&password=a&b")["success"].get<std::string>(), std::string("false"));
        QCOMPARE(account("reset?username=test2&password=a%26b&newPassword=" + old)["success"].get<std::string>(),
                 std::string("true"));
        // An empty new password is refused although the old one is right.
        QCOMPARE(account("reset?username=test2&password=" + old + "&newPassword=")["success"].get<std::string>(),
                 std::string("false"));
    }

    void faultsAndJournal()
    {
        // The journal counts at the end are meant for this test alone, so entries of earlier tests
        // must go first.
        QVERIFY(sb.clearJournal());
        const QString authPath = QStringLiteral("/authapi/logout");
        SandboxProcess::Fault raw;
        // A byte order mark in front of the JSON. Setting the body replaces the service's reply as
        // a whole, and the client must get these bytes unaltered.
        raw.body = QByteArray("\xEF\xBB\xBF{\"success\":\"true\"}");
        QVERIFY(sb.setFault(authPath, 2, raw));
        QCOMPARE(sb.post(authPath + "?username=test", {}).body, *raw.body);
        QCOMPARE(sb.post(authPath + "?username=test", {}).body, *raw.body);
        QVERIFY2(sb.post(authPath + "?username=test", {}).body.startsWith("{\"success\":\"true\",\"message\""),
                 "the fault is used up after its count");

        SandboxProcess::Fault status;
        // Only the status is set, so the service's usual body still goes out under it; the check
        // below finds "success" next to a 500.
        status.status = 500;
        QVERIFY(sb.setFault(authPath, 1, status));
        const auto failed = sb.post(authPath + "?username=test", {});
        QCOMPARE(failed.status, 500);
        QVERIFY(failed.body.contains("\"success\":\"true\""));

        SandboxProcess::Fault redirect;
        redirect.status = 302;
        redirect.location = QStringLiteral("https://localhost:1/elsewhere");
        QVERIFY(sb.setFault(authPath, 1, redirect));
        const auto moved = sb.post(authPath + "?username=test", {});
        // The helper reports the redirect instead of following it, so status and location can be
        // checked as they were sent.
        QCOMPARE(moved.status, 302);
        QCOMPARE(moved.location, QByteArray("https://localhost:1/elsewhere"));
        redirect.location = QStringLiteral("https://x/\r\nSet-Cookie: a=b");
        QVERIFY2(!sb.setFault(authPath, 1, redirect), "a location that would break the header line is refused");

        SandboxProcess::Fault drop;
        drop.drop = true;
        // The path of a fault is a prefix: "/gateway/pay/" also hits the query endpoint used next.
        QVERIFY(sb.setFault(QStringLiteral("/gateway/pay/"), 1, drop));
        const auto dropped = sb.gateway(QStringLiteral("query"), {{"busi_id", merchant()}, {"out_trade_no", "x"}});
        // Without a reply there is no HTTP status, so the helper gives 0 and says why in error.
        QCOMPARE(dropped.status, 0);
        QVERIFY(!dropped.error.isEmpty());

        SandboxProcess::Fault delay;
        delay.delayMs = 400;
        QVERIFY(sb.setFault(authPath, 1, delay));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(sb.post(authPath + "?username=test", {}).status, 200);
        QVERIFY(timer.elapsed() >= 400);

        // The journal holds the exact bytes received, non-ASCII text included.
        const QString no = orderNo();
        // Built apart from the call to order() but with the same arguments, so both lists give the
        // same body and can be compared byte for byte.
        const Members members = orderMembers(no, SandboxProcess::alipayCode(), "1");
        order(no, SandboxProcess::alipayCode(), "1");
        const auto orders = sb.journal(QStringLiteral("/gateway/pay/order"));
        // The query dropped above also went to the gateway but under another path, so only the one
        // order is found.
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders[0].method, QStringLiteral("POST"));
        QCOMPARE(orders[0].body, SandboxProcess::bodyText(members));
        QVERIFY(orders[0].body.contains("扫码支付"));
        QVERIFY(orders[0].target.contains("?sign="));
        QCOMPARE(orders[0].header("content-type"), QByteArray("application/json"));
        // Three posts around the raw body, one with status 500, one redirected and one delayed
        // make six. Requests answered by a fault are recorded too, and the refused location
        // command caused none.
        QCOMPARE(sb.journal(authPath).size(), 6);
    }

    void concurrentBurstLosesNothing()
    {
        const QString op = QStringLiteral("burst-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        constexpr int kThreads = 8;
        constexpr int kPerThread = 6;
        // Sized in full before the threads start, with one slot per order. Thread t writes only
        // slots t * 6 to t * 6 + 5, for example 12 to 17 for t = 2, so no lock is needed and the
        // vector never moves.
        std::vector<std::string> tradeNos(kThreads * kPerThread);
        std::vector<QString> numbers;
        for (int i = 0; i < kThreads * kPerThread; ++i)
            numbers.push_back(orderNo());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const int n = t * kPerThread + i;
                    const auto r = sb.gateway(QStringLiteral("order"),
                                              orderMembers(numbers[n], SandboxProcess::wechatCode(), "10", op));
                    const json j = json::parse(r.body.toStdString(), nullptr, false);
                    // The threads make no Qt Test checks. A reply that is broken or lacks a trade
                    // number just leaves its slot empty, and the main thread judges that after the
                    // join.
                    if (!j.is_discarded() && j.contains("data") && j["data"].contains("trade_no"))
                        tradeNos[n] = j["data"]["trade_no"].get<std::string>();
                }
            });
        for (auto& t : threads)
            t.join();
        const std::set<std::string> distinct(tradeNos.begin(), tradeNos.end());
        // 8 * 6 = 48 different numbers are expected. A single failed order would still give 48,
        // its empty string being one of them, so the next check for "" is needed as well.
        QCOMPARE(int(distinct.size()), kThreads * kPerThread);
        QVERIFY(!distinct.count(""));
        // The service's own count confirms that each order was stored once, not merely answered.
        QCOMPARE(listTrades(op, "1", "0", today(), today())["data"]["count"].get<int>(), kThreads * kPerThread);
    }

    // The admin port's fault commands: a number that is not an int in range is refused, never
    // converted (a double beyond int's range has no int value at all).
    void faultCommandsRefused_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QByteArray(R"({"path":"/a","count":3,"delay_ms":10,"status":500})") << true;
        QTest::newRow("count far beyond int")
            << QByteArray(R"({"path":"/a","count":120261213125722000000000100})") << false;
        // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1, a valid count, so the
        // range must be checked before any conversion.
        QTest::newRow("count beyond int") << QByteArray(R"({"path":"/a","count":4294967297})") << false;
        QTest::newRow("count with a fraction") << QByteArray(R"({"path":"/a","count":1.5})") << false;
        QTest::newRow("count zero") << QByteArray(R"({"path":"/a","count":0})") << false;
        QTest::newRow("negative delay") << QByteArray(R"({"path":"/a","delay_ms":-1})") << false;
        // One millisecond above ten minutes.
        QTest::newRow("delay too long") << QByteArray(R"({"path":"/a","delay_ms":600001})") << false;
        QTest::newRow("status 1e30") << QByteArray(R"({"path":"/a","status":1e30})") << false;
        QTest::newRow("status 99") << QByteArray(R"({"path":"/a","status":99})") << false;
        QTest::newRow("status as text") << QByteArray(R"({"path":"/a","status":"500"})") << false;
        // Three hex digits do not make whole bytes.
        QTest::newRow("odd body_hex") << QByteArray(R"({"path":"/a","body_hex":"abc"})") << false;
        // The doubled backslashes put the JSON escapes \r\n into the command, so the line break
        // only appears once the parser has decoded the text. The check must look at the decoded
        // value.
        QTest::newRow("location on two lines") << QByteArray("{\"path\":\"/a\",\"location\":\"x\\r\\ny\"}") << false;
        QTest::newRow("no path") << QByteArray(R"({"count":1})") << false;
        QTest::newRow("not an object") << QByteArray("[1]") << false;
        QTest::newRow("fail in data") << QByteArray(
            R"({"path":"/a","fail":{"return_msg":"SERIAL_REPEAT","in":"data"}})")
                                      << true;
        QTest::newRow("fail elsewhere") << QByteArray(R"({"path":"/a","fail":{"return_msg":"X","in":"header"}})")
                                        << false;
        QTest::newRow("fail without a code") << QByteArray(R"({"path":"/a","fail":{"in":"data"}})") << false;
    }
    void faultCommandsRefused()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, accepted);
        // Calls the parser in this process, without a sandbox or a port.
        sandbox::Fault fault;
        std::string error;
        QCOMPARE(sandbox::parseFault(command.toStdString(), fault, error), accepted);
        // The error text must be filled exactly when the command is refused, so a caller always
        // has a reason to pass on.
        QCOMPARE(error.empty(), accepted);
        // A failure command answers with the gateway's envelope, the code where it was asked for.
        if (accepted && command.contains("fail")) {
            QVERIFY(fault.hasBody);
            // With "in" set to "data" the envelope stays at SUCCESS and OK, and only the inner
            // part carries the failure and its code. The text is compared as a whole, so the order
            // of the members counts too.
            QCOMPARE(QByteArray::fromStdString(fault.body),
                     QByteArray(R"({"result":{"return_code":"SUCCESS","return_msg":"OK"},)"
                                R"("data":{"return_code":"FAIL","return_msg":"SERIAL_REPEAT"}})"));
        }
    }
};

// Gives the test a QCoreApplication without a window system; qWait() needs its event loop.
QTEST_GUILESS_MAIN(TestSandbox)
#include "tst_sandbox.moc"
