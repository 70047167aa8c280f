// Account-service and gateway messages: URLs, request bodies, reply readers, login application.

#include "AuthApi.h"
#include "Clock.h"
#include "Codes.h"
#include "GatewayApi.h"
#include "HttpPost.h"
#include "SandboxProcess.h"
#include "TestHttpsServer.h"
#include "UserInfo.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using Reply = TestHttpsServer::Reply;

// Copies the literal up to its first null byte. Rows need it because QTest stores a bare literal
// as a QString, which does not fit a column declared as QByteArray.
static QByteArray U8(const char* text)
{
    return QByteArray(text);
}

// Checks the messages in both directions: what the builders put into URLs and bodies, and what the
// readers make of replies. A slot named X_data fills the table for X, which then runs once per
// row. The settings are one process-wide object, so init() sets them afresh before each row and a
// test may change them freely; two tests talk to a running server, the others work on text alone.
class TstMessages : public QObject
{
    Q_OBJECT

private:
    // Holds the ini files whose paths the tests hand to the settings. The directory goes away with
    // the test object.
    QTemporaryDir m_dir;

    // Resets the process-wide settings and then overwrites the fields that the expected URLs and
    // bodies spell out. The terminal_id "dev01" and store_id "02016" in those bodies are not set
    // here, so they rest on what ResetUserInfoAndParam() leaves behind.
    TUserInfoAndParam& FreshSettings()
    {
        TUserInfoAndParam& u = ResetUserInfoAndParam(m_dir.filePath(QStringLiteral("config.ini")));
        u.GatewayHost = QStringLiteral("https://gw.test/gateway/pay/");
        u.AuthHost = QStringLiteral("https://auth.test/authapi/");
        // VerifySigned() has this key written out as "KEY", so the two must change together.
        u.BusiKey = QStringLiteral("KEY");
        u.MerchantId = QStringLiteral("M100012345");
        u.OperatorId = QStringLiteral("op1");
        u.UserID = QStringLiteral("user1");
        u.TerminalMac = QStringLiteral("0A1B2C3D4E5F");
        return u;
    }

    // The body must be the signed text, and the URL must carry its signature.
    static void VerifySigned(const TSignedRequest& r, const QString& endpoint)
    {
        // The endpoint goes into the pattern unescaped, so it must hold no regular expression
        // characters. The first group is the MD5 sum in lower-case hex, the second the 13 digits
        // that were signed along with the body.
        const QRegularExpression shape(QStringLiteral("^https://gw\\.test/gateway/pay/") + endpoint
                                       + QStringLiteral("\\?sign=([0-9a-f]{32}):(\\d{13})$"));
        const auto m = shape.match(r.Url);
        // On a failure the macro returns from this helper only. The test is marked as failed, but
        // its caller goes on to its next line.
        QVERIFY2(m.hasMatch(), qPrintable(r.Url));
        // The signature is worked out again from the URL's own digits, the key and the exact body
        // bytes, in that order. A body changed by one byte after signing, or re-encoded on the
        // way, gives another sum.
        QCOMPARE(m.captured(1).toLatin1(),
                 QCryptographicHash::hash(m.captured(2).toLatin1() + "KEY" + r.Body, QCryptographicHash::Md5).toHex());
    }

private slots:
    // Runs once before the tests. If it fails, QTest runs none of them, which is right, as the
    // settings paths would lead nowhere.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Runs before each row, not just each test, so that a row which switches on instalments or
    // applies a login does not affect the next.
    void init() { FreshSettings(); }
    // Replaces the time that twoTillsInOneMillisecond() or statisticsPeriods() has fixed. QTest
    // calls this after a failed test as well, so the fixed time does not reach the next one.
    void cleanup() { Clock::SetFixedNow(QDateTime()); }

    // ---- account service ----

    void accountUrls_data()
    {
        // The URLs are built here, while the table is filled, so they are made from the settings
        // as they stand at that moment.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        FreshSettings(); // rows are built before init() runs
        const QString h = QStringLiteral("https://auth.test/authapi/");
        // The imei value is TerminalMac from FreshSettings(), not an argument of LoginUrl().
        QTest::newRow("login") << LoginUrl(QStringLiteral("cashier"), QStringLiteral("pw"))
                               << h
                + QStringLiteral("login?username=cashier&password=pw&imei=0A1B2C3D4E5F&appVer=1.0&teType=1");
        // Left as they are, & would start a new parameter and # would cut off the rest of the URL
        // as a fragment. Each is escaped instead, and the blank becomes %20 rather than +:
        // "p&x=1#y z" turns into "p%26x%3D1%23y%20z".
        QTest::newRow("login, password with & = # blank")
            << LoginUrl(QStringLiteral("a b"), QStringLiteral("p&x=1#y z"))
            << h
                + QStringLiteral(
                    "login?username=a%20b&password=p%26x%3D1%23y%20z&imei=0A1B2C3D4E5F&appVer=1.0&teType=1");
        // Non-ASCII characters are escaped byte by byte from their UTF-8 form, three bytes for
        // each of the two here, while - _ . ~ stay. The + must become %2B, since a server that
        // reads the query as form data would take a bare + for a blank.
        QTest::newRow("login, non-ASCII and unreserved kept")
            << LoginUrl(QStringLiteral("收银-1_a.b~"), QStringLiteral("+/?"))
            << h
                + QStringLiteral("login?username=%E6%94%B6%E9%93%B6-1_a.b~&password=%2B%2F%3F&imei=0A1B2C3D4E5F&appVer="
                                 "1.0&teType=1");
        QTest::newRow("update check") << UpdateInfoUrl() << h + QStringLiteral("getUpdateInfo?type=11");
        QTest::newRow("logout") << LogoutUrl(QStringLiteral("u&1")) << h + QStringLiteral("logout?username=u%261");
        QTest::newRow("password change") << ResetPasswordUrl(
            QStringLiteral("user1"), QStringLiteral("old&"),
            QStringLiteral("new=")) << h + QStringLiteral("reset?username=user1&password=old%26&newPassword=new%3D");
        // The code parameter is the MerchantId of the running session; only the name and password
        // are passed in.
        QTest::newRow("authorisation") << AuthUrl(QStringLiteral("boss"), QStringLiteral("p w"))
                                       << h + QStringLiteral("auth?username=boss&password=p%20w&code=M100012345");
    }
    // Only compares, since both texts were finished when the table was filled.
    void accountUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(url, expected);
    }

    // An empty message column on a failure row means that the exact words are left open;
    // accountReplies() then asks only that there are some.
    void accountReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // Result codes travel as int, which QTest can store and print without a meta-type
        // declaration for the enum.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << U8(R"({"success":"true"})") << int(TAuthResult::Success) << QString();
        QTest::newRow("refused") << QStringLiteral(R"({"success":"false","message":"密码错误"})").toUtf8()
                                 << int(TAuthResult::Refused) << QStringLiteral("密码错误");
        // The service sends success as a string. The JSON value true is therefore not taken for a
        // login but makes the reply unreadable.
        QTest::newRow("success as JSON true")
            << U8(R"({"success":true,"message":"x"})") << int(TAuthResult::Unreadable) << QString();
        // The comparison is case-sensitive: "TRUE" is a string, so the reply is readable, but it
        // is not "true", so it counts as a refusal and its message is used.
        QTest::newRow("success \"TRUE\"")
            << U8(R"({"success":"TRUE","message":"no"})") << int(TAuthResult::Refused) << QStringLiteral("no");
        // A refusal has to say why. Without a message, or with a number in its place as in the
        // next row, the reply counts as unreadable instead of refused.
        QTest::newRow("refused without message")
            << U8(R"({"success":"false"})") << int(TAuthResult::Unreadable) << QString();
        QTest::newRow("message a number")
            << U8(R"({"success":"false","message":5})") << int(TAuthResult::Unreadable) << QString();
        QTest::newRow("not JSON") << U8("<html>busy</html>") << int(TAuthResult::Unreadable) << QString();
        QTest::newRow("JSON array") << U8("[1]") << int(TAuthResult::Unreadable) << QString();
        // A UTF-8 byte order mark before the object is skipped. In the literal the brace ends the
        // last hex escape; a hex digit straight after it would be read as part of the escape.
        QTest::newRow("BOM") << U8("\xEF\xBB\xBF{\"success\":\"true\"}") << int(TAuthResult::Success) << QString();
        // No bytes at all mean Timeout, unlike text that cannot be read, and this result has fixed
        // words of its own.
        QTest::newRow("empty") << QByteArray() << int(TAuthResult::Timeout) << QStringLiteral("超时");
    }
    void accountReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QFETCH(QString, message);
        const TAuthResult r = ReadAuthReply(reply);
        QCOMPARE(int(r.Code), code);
        // Rows with an empty message column skip this and rely on the next check, which also
        // demands that a success carries no message.
        if (!message.isEmpty())
            QCOMPARE(r.Message, message);
        QCOMPARE(r.Message.isEmpty(), r.Ok()); // every failure comes with words for the cashier
    }

    // The two key lists also give the expected rate counts. On rows that fail, the last three
    // columns are fillers, because loginReplies() returns before it looks at them.
    void loginReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("instalments");
        QTest::addColumn<QStringList>("merchantKeys");
        QTest::addColumn<QStringList>("customerKeys");

        // Puts a login reply together around the parts that vary. The channels argument is a whole
        // JSON array; stages goes straight in front of the closing brace, so it must be empty or
        // begin with a comma.
        const auto login = [](const QString& channels, const QString& stages) {
            return (QStringLiteral(R"({"success":"true","remote":{"busiKey":"BK","isVaild":"1"},)"
                                   R"("user":{"name":"测试商户","company":{"code":"M20001"}},"channels":)")
                    + channels + stages + QStringLiteral("}"))
                .toUtf8();
        };
        const QString three = QStringLiteral(
            R"([{"channel":{"paymentName":"支付宝"}},{"channel":{"paymentName":"微信"}},{"channel":{"paymentName":"花呗分期"}}])");
        // The OTHER entry has no rate list, which must not make the reply unreadable, as the row
        // that uses this text expects success.
        const QString stages = QStringLiteral(
            R"(,"supportStageRate":[{"type":"MERCHANT","rate":[{"key":"3","value":"1.8"},{"key":"6","value":"4.5"},{"key":"12","value":"7.5"}]},{"type":"OTHER"}])");

        // Without instalments the reply may leave out supportStageRate altogether; compare the row
        // "instalments without rate list", where the same gap is an error.
        QTest::newRow("no instalments") << login(QStringLiteral("[]"), {}) << int(TAuthResult::Success) << false
                                        << QStringList() << QStringList();
        QTest::newRow("third channel enables, MERCHANT rates")
            << login(three, stages) << int(TAuthResult::Success) << true
            << QStringList {QStringLiteral("3"), QStringLiteral("6"), QStringLiteral("12")} << QStringList();
        // The name alone does not switch instalments on: here it stands first of two channels, and
        // the flag stays false. No rate list is needed then.
        QTest::newRow("name in the first of two channels does not")
            << login(QStringLiteral(R"([{"channel":{"paymentName":"花呗分期"}},{"channel":{"paymentName":"微信"}}])"),
                     {})
            << int(TAuthResult::Success) << false << QStringList() << QStringList();
        // A later list of the same type replaces the earlier one instead of adding to it. The
        // first CUSTOMER entry gives keys 3 and 6, the second leaves 12 alone, and the empty third
        // one does not clear it, so the count ends at 1.
        QTest::newRow("second CUSTOMER entry overwrites, empty one is skipped") << login(
            three,
            QStringLiteral(
                R"(,"supportStageRate":[{"type":"CUSTOMER","rate":[{"key":"3","value":"a"},{"key":"6","value":"b"}]},)"
                R"({"type":"CUSTOMER","rate":[{"key":"12","value":"c"}]},{"type":"CUSTOMER","rate":[]}])"))
                                                                                << int(TAuthResult::Success) << true
                                                                                << QStringList()
                                                                                << QStringList {QStringLiteral("12")};
        QTest::newRow("busiKey missing") << QByteArray(R"({"success":"true","remote":{"isVaild":"1"}})")
                                         << int(TAuthResult::Unreadable) << false << QStringList() << QStringList();
        // The key 3 is a number here, and the reader does not turn it into text. One such entry
        // makes the whole reply unreadable.
        QTest::newRow("rate key a number") << login(
            three, QStringLiteral(R"(,"supportStageRate":[{"type":"MERCHANT","rate":[{"key":3,"value":"1"}]}])"))
                                           << int(TAuthResult::Unreadable) << false << QStringList() << QStringList();
        // The third channel switches instalments on, and from then on a missing rate list is an
        // error.
        QTest::newRow("instalments without rate list")
            << login(three, {}) << int(TAuthResult::Unreadable) << false << QStringList() << QStringList();
        QTest::newRow("refused") << QStringLiteral(R"({"success":"false","message":"用户不存在"})").toUtf8()
                                 << int(TAuthResult::Refused) << false << QStringList() << QStringList();
    }
    void loginReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QFETCH(bool, instalments);
        QFETCH(QStringList, merchantKeys);
        QFETCH(QStringList, customerKeys);

        // This is the same object that init() has just reset and that ApplyLoginReply() fills
        // below.
        TUserInfoAndParam& u = GetUserInfoAndParam();
        TLoginReply l;
        // Login is split in two: this step reads the reply into l, and the session is expected to
        // change only when the result is applied.
        const TAuthResult r = ReadLoginReply(reply, l);
        QCOMPARE(int(r.Code), code);
        // A reply that failed must not be applied, so such rows end here, once it is sure that the
        // cashier gets some words.
        if (!r.Ok()) {
            QVERIFY(!r.Message.isEmpty());
            return;
        }
        ApplyLoginReply(l, QStringLiteral("cashier2"), QStringLiteral("secret"));
        QCOMPARE(u.BusiKey, QStringLiteral("BK"));
        QCOMPARE(u.IsValid, QStringLiteral("1"));
        // The shop's name fills both UserName and CompanyName; the company object of the reply
        // supplies only the merchant code.
        QCOMPARE(u.UserName, QStringLiteral("测试商户"));
        QCOMPARE(u.CompanyName, QStringLiteral("测试商户"));
        QCOMPARE(u.MerchantId, QStringLiteral("M20001"));
        // OperatorId and UserID both come from the name typed at login, not from the reply.
        QCOMPARE(u.OperatorId, QStringLiteral("cashier2"));
        QCOMPARE(u.UserID, QStringLiteral("cashier2"));
        QCOMPARE(u.Password, QStringLiteral("secret"));
        QCOMPARE(u.InstalmentEnabled, instalments);
        // The counts come before the loops because QCOMPARE returns on a mismatch, so the loops
        // then read only entries that the login has filled.
        QCOMPARE(u.MerchantRateCount, int(merchantKeys.size()));
        QCOMPARE(u.CustomerRateCount, int(customerKeys.size()));
        for (int i = 0; i < merchantKeys.size(); ++i)
            QCOMPARE(u.MerchantRates[i].Key, merchantKeys[i]);
        for (int i = 0; i < customerKeys.size(); ++i)
            QCOMPARE(u.CustomerRates[i].Key, customerKeys[i]);
    }

    // Makes sure that reading a bad reply leaves the running session alone, even where the members
    // before the bad one were fine.
    void failedLoginLeavesTheSessionAsItWas()
    {
        TUserInfoAndParam& u = GetUserInfoAndParam();
        // FreshSettings() does not set these two, so they get values here that a reader clearing
        // them too early would visibly change.
        u.InstalmentEnabled = true;
        u.MerchantRateCount = 2;
        TLoginReply l;
        // Everything readable except the merchant code: nothing may be stored.
        const QByteArray reply = R"({"success":"true","remote":{"busiKey":"NEW","isVaild":"1"},)"
                                 R"("user":{"name":"x","company":{"code":7}},"channels":[]})";
        QCOMPARE(int(ReadLoginReply(reply, l).Code), int(TAuthResult::Unreadable));
        // The reply's busiKey "NEW" was readable, so finding "KEY" here shows that it was not
        // stored before the merchant code failed.
        QCOMPARE(u.BusiKey, QStringLiteral("KEY"));
        QVERIFY(u.InstalmentEnabled);
        QCOMPARE(u.MerchantRateCount, 2);
        QCOMPARE(u.UserID, QStringLiteral("user1"));
    }

    // The login itself succeeds in each row. When the version cannot be read, LatestVersion ends
    // as "1.00", and the cashier is logged in all the same.
    void loginOverHttps_data()
    {
        QTest::addColumn<QByteArray>("updateReply");
        QTest::addColumn<QString>("latest");
        QTest::newRow("update offered") << U8(R"({"appVer":"1.08"})") << QStringLiteral("1.08");
        QTest::newRow("update reply not JSON") << U8("oops") << QStringLiteral("1.00");
        // The number 1.08 is not taken for the string "1.08"; the row ends like a reply that is no
        // JSON.
        QTest::newRow("appVer a number") << U8(R"({"appVer":1.08})") << QStringLiteral("1.00");
    }
    void loginOverHttps()
    {
        QFETCH(QByteArray, updateReply);
        QFETCH(QString, latest);
        TestHttpsServer server;
        QVERIFY(server.start());
        // The rule answers the update check, and the default reply after it answers the login, the
        // only other request expected.
        server.setRules({{"/authapi/getUpdateInfo", {}, Reply(200, updateReply)}},
                        Reply(200,
                              R"({"success":"true","remote":{"busiKey":"BK2","isVaild":"1"},)"
                              R"("user":{"name":"shop","company":{"code":"M777"}},"channels":[]})"));
        TUserInfoAndParam& u = GetUserInfoAndParam();
        // The address and the server's CA file must be in the settings before Login(), which makes
        // its own connections from them.
        u.AuthHost = server.baseUrl() + QStringLiteral("authapi/");
        u.CaFile = server.caFile();

        // One call makes two requests: the login, then, after its success, the update check.
        const TAuthResult r = Login(QStringLiteral("c1"), QStringLiteral("a&b"));
        QVERIFY2(r.Ok(), qPrintable(r.Message));
        QCOMPARE(u.BusiKey, QStringLiteral("BK2"));
        QCOMPARE(u.MerchantId, QStringLiteral("M777"));
        QCOMPARE(u.LatestVersion, latest);

        const auto requests = server.requests();
        // Fixes the number of requests before the list is indexed, and the lines below fix their
        // order.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].target,
                 QByteArray("/authapi/login?username=c1&password=a%26b&imei=0A1B2C3D4E5F&appVer=1.0&teType=1"));
        // Name and password travel in the query, so the request has no body.
        QVERIFY(requests[0].body.isEmpty());
        QCOMPARE(requests[1].target, QByteArray("/authapi/getUpdateInfo?type=11"));
    }

    // The body would read as a successful login, but it comes with status 500. The status decides:
    // the result is Timeout, the key stays "KEY" and nothing further is sent.
    void loginTimeoutSendsNoUpdateCheck()
    {
        TestHttpsServer server;
        QVERIFY(server.start());
        server.setReply(Reply(500, R"({"success":"true"})"));
        GetUserInfoAndParam().AuthHost = server.baseUrl() + QStringLiteral("authapi/");
        GetUserInfoAndParam().CaFile = server.caFile();
        const TAuthResult r = Login(QStringLiteral("c1"), QStringLiteral("pw"));
        QCOMPARE(int(r.Code), int(TAuthResult::Timeout));
        QCOMPARE(r.Message, QStringLiteral("超时"));
        // One request means that the login was not repeated and that no update check followed it.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(GetUserInfoAndParam().BusiKey, QStringLiteral("KEY"));
    }

    // ---- gateway requests ----

    void yuanToFen_data()
    {
        // Several of these amounts have no exact binary form. 0.29 * 100 gives 28.999999999999996
        // and 1.15 * 100 gives 114.99999999999999, so cutting off the fraction would yield 28 and
        // 114; the conversion has to round.
        QTest::addColumn<double>("yuan");
        QTest::addColumn<QString>("fen");
        QTest::newRow("12.34") << 12.34 << QStringLiteral("1234");
        QTest::newRow("0.01") << 0.01 << QStringLiteral("1");
        QTest::newRow("0.29") << 0.29 << QStringLiteral("29");
        QTest::newRow("1.15") << 1.15 << QStringLiteral("115");
        QTest::newRow("99999.99") << 99999.99 << QStringLiteral("9999999");
    }
    void yuanToFen()
    {
        QFETCH(double, yuan);
        QFETCH(QString, fen);
        QCOMPARE(YuanToFen(yuan), fen);
    }

    // The plan is an index into the rate list of whoever bears the fee, and -1 means that none was
    // chosen. The middle column has no comma at either end, since the text around it brings them.
    void orderBody_data()
    {
        QTest::addColumn<bool>("instalments");
        QTest::addColumn<int>("plan");
        QTest::addColumn<bool>("merchantPays");
        QTest::addColumn<QByteArray>("middle"); // members between total_fee and auth_code
        // Plan 1 is given but has no effect, because the merchant has no instalments: the body
        // keeps channel type 0.
        QTest::newRow("no instalments") << false << 1 << true << U8(R"("channel_type":"0")");
        QTest::newRow("instalments, no plan chosen") << true << -1 << true << U8(R"("channel_type":"0")");
        // Plan 1 of the merchant's list has key "6", which becomes check_later_nm; its rate 4.5 is
        // not sent.
        QTest::newRow("merchant bears the fee")
            << true << 1 << true << U8(R"("channel_type":"3","check_later_nm":"6","interest_taker":"MERCHANT")");
        // Plan 0 of the customer's list has key "3", so both the key and interest_taker differ
        // from the row before.
        QTest::newRow("customer bears the fee")
            << true << 0 << false << U8(R"("channel_type":"3","check_later_nm":"3","interest_taker":"CUSTOMER")");
    }
    void orderBody()
    {
        QFETCH(bool, instalments);
        QFETCH(int, plan);
        QFETCH(bool, merchantPays);
        QFETCH(QByteArray, middle);
        TUserInfoAndParam& u = GetUserInfoAndParam();
        u.InstalmentEnabled = instalments;
        // The two lists are filled at different indexes with different keys, so taking the wrong
        // list or the wrong index shows in the body.
        u.MerchantRates[1] = {QStringLiteral("6"), QStringLiteral("4.5")};
        u.CustomerRates[0] = {QStringLiteral("3"), QStringLiteral("2.3")};
        TTradeData d;
        // 12.34 yuan become "1234", the total_fee expected below.
        d.TotalFee = YuanToFen(12.34);
        d.AuthCode = QStringLiteral("284512345678901234");
        d.OutTradeNo = QStringLiteral("2024010112000012312345");
        d.Subject = QStringLiteral("扫码支付");
        d.FeeType = QStringLiteral("CNY");
        const TSignedRequest r = BuildOrderRequest(d, plan, merchantPays);
        VerifySigned(r, QStringLiteral("order"));
        // Compared as bytes: the order of the members, the missing blanks and the unescaped UTF-8
        // are all fixed here, because the signature covers exactly this text.
        QCOMPARE(r.Body,
                 R"({"busi_id":"M100012345","operator_id":"op1","terminal_id":"dev01","store_id":"02016",)"
                 R"("total_fee":"1234",)"
                     + middle
                     + QStringLiteral(R"(,"auth_code":"284512345678901234","out_trade_no":"2024010112000012312345",)"
                                      R"("pay_subject":"扫码支付","fee_type":"CNY"})")
                           .toUtf8());
    }

    // Two tills of one merchant number an order in the same millisecond: each has its own number
    // and the gateway takes both; a number sent again is refused as a repeat and its trade keeps
    // its own amount.
    void twoTillsInOneMillisecond()
    {
        // The orders go to a sandbox gateway in a process of its own, which keeps the trades that
        // amountOf() asks for later.
        SandboxProcess sandbox;
        QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));
        const QString merchant = sandbox.demoMerchantId();
        // The clock stands still from here until cleanup(), so the order numbers below are made
        // from one and the same time.
        Clock::SetFixedNow(QDateTime::currentDateTime()); // near now: the gateway checks the signature's time
        // Turns this process into the till with the given number: writes an ini file for it and
        // resets the settings from that file. As the settings are process-wide, the tills take
        // turns, and till() must run before each change of till.
        const auto till = [&](const QString& terminalNo) {
            const QString ini = m_dir.filePath(QStringLiteral("till%1.ini").arg(terminalNo));
            QVERIFY(sandbox.writeConfig(ini, {{QStringLiteral("Set/TerminalNo"), terminalNo}}));
            TUserInfoAndParam& u = ResetUserInfoAndParam(ini);
            // No login runs in this test, so the merchant, its key and the cashier are entered by
            // hand. The reset has just dropped those of the previous till.
            u.MerchantId = merchant;
            u.BusiKey = sandbox.busiKey(merchant);
            u.OperatorId = SandboxProcess::demoCashierId();
        };
        // Sends one order without an instalment plan and reads the reply into the same d, which
        // afterwards holds the order number for the caller's checks.
        const auto order = [](const QString& fen, TTradeData& d) {
            d.OutTradeNo = NewOrderNo();
            d.TotalFee = fen;
            d.AuthCode = SandboxProcess::alipayCode();
            d.Subject = QStringLiteral("扫码支付");
            d.FeeType = QStringLiteral("CNY");
            const TSignedRequest r = BuildOrderRequest(d, -1, false);
            return ReadOrderReply(PostJson(r.Url, r.Body, 10), d);
        };
        // Asks the gateway for the amount it has stored. The query starts from empty trade data,
        // so the amount can only come from the reply; a failed query gives an empty string, which
        // equals none of the amounts expected.
        const auto amountOf = [](const QString& outTradeNo) {
            TTradeData q;
            q.OrigOutTradeNo = outTradeNo;
            const TSignedRequest r = BuildQueryRequest(TQueryForm::FromList, q);
            return ReadQueryReply(PostJson(r.Url, r.Body, 10), TQueryForm::FromList, q).Ok() ? q.TotalFee : QString();
        };

        till(QStringLiteral("001"));
        TTradeData a;
        const TReplyResult first = order(QStringLiteral("100"), a);
        QVERIFY2(first.Ok(), qPrintable(a.OutTradeNo + QStringLiteral(" refused: ") + first.ReturnMsg));
        till(QStringLiteral("002"));
        TTradeData b;
        const TReplyResult second = order(QStringLiteral("999"), b);
        QVERIFY2(second.Ok(), qPrintable(b.OutTradeNo + QStringLiteral(" refused: ") + second.ReturnMsg));
        // Together with the next line this places the difference behind the first 22 characters,
        // which the time and the merchant make equal for both tills.
        QVERIFY2(a.OutTradeNo != b.OutTradeNo, qPrintable(a.OutTradeNo));
        QCOMPARE(a.OutTradeNo.left(22), b.OutTradeNo.left(22)); // the same millisecond and merchant

        // Back at till 001 with the clock unmoved, NewOrderNo() gives the number of the first
        // order again. The amount 555 differs from 100, so a repeat that overwrote the trade would
        // show in amountOf().
        till(QStringLiteral("001"));
        TTradeData again;
        const TReplyResult repeated = order(QStringLiteral("555"), again);
        QCOMPARE(again.OutTradeNo, a.OutTradeNo);
        // The repeat is refused in the outer result part of the reply, hence ResultFailed and not
        // DataFailed.
        QCOMPARE(int(repeated.Code), int(TReplyResult::ResultFailed));
        QCOMPARE(repeated.ReturnMsg, QStringLiteral("SERIAL_REPEAT"));
        QCOMPARE(amountOf(a.OutTradeNo), QStringLiteral("100"));
        QCOMPARE(amountOf(b.OutTradeNo), QStringLiteral("999"));
    }

    // The which column chooses the builder in the switch of otherBodies(); a new row needs a
    // number of its own there, or it falls to the default, queryTrades.
    void otherBodies_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("body");
        // RefundTradeNo is sent twice, as trade_no and as out_trade_no, while the two other forms
        // send only OrigOutTradeNo.
        QTest::newRow("query by refund code")
            << QStringLiteral("query") << 0 << U8(R"({"busi_id":"M100012345","trade_no":"T9","out_trade_no":"T9"})");
        QTest::newRow("query from the list")
            << QStringLiteral("query") << 1 << U8(R"({"busi_id":"M100012345","out_trade_no":"O7"})");
        QTest::newRow("reconciliation query")
            << QStringLiteral("query") << 2 << U8(R"({"busi_id":"M100012345","out_trade_no":"O7"})");
        // The names change on the way: OutTradeNo goes out as out_refund_no, RefundTradeNo as
        // trade_no and TotalFee as refund_fee.
        QTest::newRow("refund") << QStringLiteral("refund") << 3
                                << QStringLiteral(R"({"busi_id":"M100012345","operator_id":"op1","out_refund_no":"R1",)"
                                                  R"("refund_fee":"500","terminal_id":"dev01","trade_no":"T9",)"
                                                  R"("refund_subject":"退货","fee_type":"CNY"})")
                                       .toUtf8();
        // Here operator_id is UserID ("user1"), whereas the refund above sends OperatorId ("op1").
        // Both dates are sent as midnight, the end date too.
        QTest::newRow("queryTrades by date")
            << QStringLiteral("queryTrades") << 4
            << U8(R"({"pageNum":"1","pageSize":"100","busi_id":"M100012345","operator_id":"user1",)"
                  R"("beginDate":"20240131000000","endDate":"20240201000000","state":"5","channel_type":"3"})");
    }
    void otherBodies()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, which);
        QFETCH(QByteArray, body);
        // One set of trade data serves all the builders. The order numbers differ from field to
        // field (T9, O7, R1), so a builder that takes the wrong one is caught.
        TTradeData d;
        d.RefundTradeNo = QStringLiteral("T9");
        d.OrigOutTradeNo = QStringLiteral("O7");
        d.OutTradeNo = QStringLiteral("R1");
        d.TotalFee = QStringLiteral("500");
        d.Subject = QStringLiteral("退货");
        d.FeeType = QStringLiteral("CNY");
        TSignedRequest r;
        switch (which) {
        case 0:
            r = BuildQueryRequest(TQueryForm::ByRefundCode, d);
            break;
        case 1:
            r = BuildQueryRequest(TQueryForm::FromList, d);
            break;
        case 2:
            r = BuildQueryRequest(TQueryForm::Reconcile, d);
            break;
        case 3:
            r = BuildRefundRequest(d);
            break;
        default:
            r = BuildQueryTradesByDate(QDate(2024, 1, 31), QDate(2024, 2, 1), QStringLiteral("5"), QStringLiteral("3"));
            break;
        }
        VerifySigned(r, endpoint);
        QCOMPARE(r.Body, body);
    }

    // The periods are 0 today, 1 yesterday, 2 this month up to today and 3 the whole last month;
    // the numbers are cast to TStatPeriod, so they must match its values. The end is the last day
    // counted, written as midnight.
    void statisticsPeriods_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("end");
        const QDate mar1(2024, 3, 1), jan1(2025, 1, 1), jun15(2023, 6, 15);
        QTest::newRow("today") << jun15 << 0 << QStringLiteral("20230615000000") << QStringLiteral("20230615000000");
        // 2024 is a leap year, so the day before 1 March is 29 February.
        QTest::newRow("yesterday on 1 March")
            << mar1 << 1 << QStringLiteral("20240229000000") << QStringLiteral("20240229000000");
        QTest::newRow("yesterday on 1 January")
            << jan1 << 1 << QStringLiteral("20241231000000") << QStringLiteral("20241231000000");
        QTest::newRow("this month") << jun15 << 2 << QStringLiteral("20230601000000")
                                    << QStringLiteral("20230615000000");
        // On the first day of a month, the month so far is that one day, so begin and end are
        // equal.
        QTest::newRow("this month on the 1st")
            << mar1 << 2 << QStringLiteral("20240301000000") << QStringLiteral("20240301000000");
        QTest::newRow("last month on 1 March")
            << mar1 << 3 << QStringLiteral("20240201000000") << QStringLiteral("20240229000000");
        // Going back a month from January must change the year as well: 1 to 31 December 2024 for
        // a day in 2025.
        QTest::newRow("last month on 1 January")
            << jan1 << 3 << QStringLiteral("20241201000000") << QStringLiteral("20241231000000");
        // June has no 31st. The period must run from the 1st to the 30th, whatever the day of the
        // month it is asked on.
        QTest::newRow("last month on 31 July")
            << QDate(2023, 7, 31) << 3 << QStringLiteral("20230601000000") << QStringLiteral("20230630000000");
        QTest::newRow("last month in a leap-free year")
            << QDate(2023, 3, 15) << 3 << QStringLiteral("20230201000000") << QStringLiteral("20230228000000");
    }
    void statisticsPeriods()
    {
        QFETCH(QDate, today);
        QFETCH(int, period);
        QFETCH(QString, begin);
        QFETCH(QString, end);
        // The last second of the day, so that a time carried over into the next day would show as
        // a wrong date.
        Clock::SetFixedNow(QDateTime(today, QTime(23, 59, 59)));
        const TSignedRequest r = BuildTradeStatistics(TStatPeriod(period));
        VerifySigned(r, QStringLiteral("tradeStatistics"));
        // The operator is UserID here, as in queryTrades. The two-argument arg() fills both places
        // in one pass.
        QCOMPARE(r.Body,
                 QStringLiteral(R"({"busi_id":"M100012345","beginDate":"%1","endDate":"%2",)"
                                R"("channel_type":"1","operator_id":"user1"})")
                     .arg(begin, end)
                     .toUtf8());
    }

    // ---- gateway replies ----

    void orderReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("returnMsg");
        QTest::addColumn<QString>("tradeNo"); // TradeNo afterwards ("-" = untouched)
        QTest::addColumn<QString>("state"); // State afterwards ("-" = untouched)

        // The other rows are made from this reply by replacing text. The replaced text must match
        // it to the letter: a replace() that finds nothing would quietly leave a plain success.
        const QByteArray ok = R"({"result":{"return_code":"SUCCESS"},"data":{"return_code":"SUCCESS",)"
                              R"("channel_type":2,"trade_no":"T1","channel_trade_no":"C1",)"
                              R"("begin_time":"20240301101112","end_time":"20240301101120","state":1}})";
        QTest::newRow("success") << ok << int(TReplyResult::Success) << QString() << QString() << "T1"
                                 << "1";
        QTest::newRow("BOM") << "\xEF\xBB\xBF" + ok << int(TReplyResult::Success) << QString() << QString() << "T1"
                             << "1";
        QByteArray stateText = ok;
        stateText.replace("\"state\":1", "\"state\":\"1\"");
        // A state of the wrong type is emptied, not left as it was, so an old state cannot pass
        // for the gateway's answer. trade_no has been read by then and stays "T1".
        QTest::newRow("state as a string")
            << stateText << int(TReplyResult::Unreadable) << "data.state" << QString() << "T1"
            << "";
        QByteArray noTradeNo = ok;
        noTradeNo.replace("\"trade_no\":\"T1\",", "");
        // Reading stops at the missing trade_no, so TradeNo keeps its marker, yet the state is
        // still taken from the reply.
        QTest::newRow("trade_no missing")
            << noTradeNo << int(TReplyResult::Unreadable) << "data.trade_no" << QString() << "-"
            << "1";
        QByteArray noEndTime = ok;
        noEndTime.replace(R"("end_time":"20240301101120",)", "");
        // The state is changed to 0 as well, so this row shows a value of its own read despite the
        // missing end_time.
        noEndTime.replace("\"state\":1", "\"state\":0");
        QTest::newRow("end_time missing, state read")
            << noEndTime << int(TReplyResult::Unreadable) << "data.end_time" << QString() << "T1"
            << "0";
        QByteArray channelText = ok;
        channelText.replace("\"channel_type\":2", "\"channel_type\":\"2\"");
        // channel_type is read before trade_no: when it fails, TradeNo is still untouched, but the
        // state arrives all the same.
        QTest::newRow("channel_type as a string")
            << channelText << int(TReplyResult::Unreadable) << "data.channel_type" << QString() << "-"
            << "1";
        QTest::newRow("result failure") << U8(R"({"result":{"return_code":"FAIL","return_msg":"SIGN_ERROR"}})")
                                        << int(TReplyResult::ResultFailed) << QString() << "SIGN_ERROR"
                                        << "-"
                                        << "-";
        // Only "SUCCESS" in capitals counts, as with the account service's "true".
        QTest::newRow("result code lower case")
            << U8(R"({"result":{"return_code":"success","return_msg":"x"},"data":{}})")
            << int(TReplyResult::ResultFailed) << QString() << "x"
            << "-"
            << "-";
        // The outer result succeeded and the inner data failed, which has a code of its own; the
        // message then comes from the data part.
        QTest::newRow("data failure") << U8(
            R"({"result":{"return_code":"SUCCESS"},"data":{"return_code":"FAIL","return_msg":"USERPAYING"}})")
                                      << int(TReplyResult::DataFailed) << QString() << "USERPAYING"
                                      << "-"
                                      << "-";
        QTest::newRow("data missing") << U8(R"({"result":{"return_code":"SUCCESS"}})") << int(TReplyResult::Unreadable)
                                      << "data" << QString() << "-"
                                      << "-";
        // The opening brace makes the difference: broken text with one is NoObject, while the next
        // row's text without one counts as Timeout, like an empty reply.
        QTest::newRow("not JSON") << U8("{oops") << int(TReplyResult::NoObject) << QString() << QString() << "-"
                                  << "-";
        QTest::newRow("no brace") << U8("Service Unavailable") << int(TReplyResult::Timeout) << QString() << QString()
                                  << "-"
                                  << "-";
        QTest::newRow("empty") << QByteArray() << int(TReplyResult::Timeout) << QString() << QString() << "-"
                               << "-";
    }
    void orderReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QFETCH(QString, member);
        QFETCH(QString, returnMsg);
        QFETCH(QString, tradeNo);
        QFETCH(QString, state);
        TTradeData d;
        // The markers stand for "not touched" and tell a field left alone from one that the reader
        // has emptied.
        d.TradeNo = QStringLiteral("-");
        d.State = QStringLiteral("-");
        const TReplyResult r = ReadOrderReply(reply, d);
        QCOMPARE(int(r.Code), code);
        QCOMPARE(r.Member, member);
        QCOMPARE(r.ReturnMsg, returnMsg);
        QCOMPARE(d.TradeNo, tradeNo);
        QCOMPARE(d.State, state);
        // Exactly the replies whose return codes both said SUCCESS speak of a trade, and their
        // state is read (or emptied) even where an earlier member is missing.
        QCOMPARE(r.Answered, state != QLatin1String("-"));
        // The numeric channel type becomes text, and times are respelled: "20240301101112" turns
        // into "2024-03-01 10:11:12".
        if (r.Ok()) {
            QCOMPARE(d.ChannelType, QStringLiteral("2"));
            QCOMPARE(d.ChannelTradeNo, QStringLiteral("C1"));
            QCOMPARE(d.BeginTime, QStringLiteral("2024-03-01 10:11:12"));
            QCOMPARE(d.EndTime, QStringLiteral("2024-03-01 10:11:20"));
        }
    }

    void queryReplies_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("fromList");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("fields"); // CheckLaterNm, ServiceCharges, RefundTradeNo, EndTime, InterestTaker
        // Holds no end_time, as the rows differ in it, and has no comma at either end, so each row
        // adds its own.
        const QByteArray common = R"("total_fee":1234,"state":1,"trade_no":"T5","out_trade_no":"O5",)"
                                  R"("begin_time":"20240102030405")";
        // The reply has no interest_taker, so that field is emptied from "old" to "" and the
        // result is still a success.
        QTest::newRow("instalment trade")
            << R"("channel_type":3,"check_later_nm":6,"service_charges":12.5,)" + common
                + R"(,"end_time":"20240102030410")"
            << false << int(TReplyResult::Success) << QStringList {"6", "12.5", "keep", "2024-01-02 03:04:10", ""};
        QTest::newRow("instalment trade with who bears the fee")
            << R"("channel_type":3,"check_later_nm":6,"service_charges":12.5,"interest_taker":"MERCHANT",)" + common
                + R"(,"end_time":"20240102030410")"
            << false << int(TReplyResult::Success)
            << QStringList {"6", "12.5", "keep", "2024-01-02 03:04:10", "MERCHANT"};
        // check_later_nm has the wrong type here, but on a channel other than 3 it is not looked
        // at. The instalment fields are emptied so that nothing of an earlier trade remains.
        QTest::newRow("other channel empties instalment members")
            << R"("channel_type":1,"check_later_nm":"ignored",)" + common + R"(,"end_time":"20240102030410")" << false
            << int(TReplyResult::Success) << QStringList {"", "", "keep", "2024-01-02 03:04:10", ""};
        // The list form puts trade_no, "T5", into RefundTradeNo; the refund-code form leaves that
        // field at "keep".
        QTest::newRow("list form copies trade_no, end_time may be missing") << R"("channel_type":2,)"
                + common << true << int(TReplyResult::Success) << QStringList {"", "", "T5", "", ""};
        QTest::newRow("an empty end_time stays empty, never now")
            << R"("channel_type":2,)" + common + R"(,"end_time":"")" << false << int(TReplyResult::Success)
            << QStringList {"", "", "keep", "", ""};
        // The same reply without end_time passes in the list form but fails here. The instalment
        // fields are already emptied by then, while EndTime is still "old": a failed read may
        // leave the trade data half changed.
        QTest::newRow("refund-code form needs end_time")
            << R"("channel_type":2,)" + common << false << int(TReplyResult::Unreadable)
            << QStringList {"", "", "keep", "old", ""};
        // Shows how far reading gets: check_later_nm is stored as "6", then the text in place of a
        // number stops it, and the fields after it keep "old".
        QTest::newRow("service_charges as a string")
            << R"("channel_type":3,"check_later_nm":6,"service_charges":"12.5",)" + common << false
            << int(TReplyResult::Unreadable) << QStringList {"6", "old", "keep", "old", "old"};
    }
    void queryReplies()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, fromList);
        QFETCH(int, code);
        QFETCH(QStringList, fields);
        TTradeData d;
        // The old values are there to be emptied or kept, so that each row shows which of the two
        // happens.
        d.CheckLaterNm = d.ServiceCharges = d.EndTime = d.InterestTaker = QStringLiteral("old");
        d.RefundTradeNo = QStringLiteral("keep");
        const QByteArray reply
            = R"({"result":{"return_code":"SUCCESS"},"data":{"return_code":"SUCCESS",)" + data + "}}";
        const TReplyResult r = ReadQueryReply(reply, fromList ? TQueryForm::FromList : TQueryForm::ByRefundCode, d);
        QCOMPARE(int(r.Code), code);
        // Compared for failed replies as well, because the rows also fix what a failure leaves in
        // the trade data.
        QCOMPARE(QStringList({d.CheckLaterNm, d.ServiceCharges, d.RefundTradeNo, d.EndTime, d.InterestTaker}), fields);
        if (r.Ok()) {
            QCOMPARE(d.TotalFee, QStringLiteral("1234"));
            QCOMPARE(d.OutTradeNo, QStringLiteral("O5"));
        }
    }

    void reconcileAndRefundReplies()
    {
        // Starts from a state other than the reply's 1, so the new value must come from the reply.
        TTradeData found;
        found.State = QStringLiteral("0");
        QCOMPARE(int(ReadReconcileReply(R"({"result":{"return_code":"SUCCESS"},"data":{"return_code":"SUCCESS",)"
                                        R"("state":1,"out_trade_no":"O1","total_fee":250}})",
                                        found)
                         .Code),
                 int(TReplyResult::Success));
        QCOMPARE(QStringList({found.State, found.OutTradeNo, found.TotalFee}), QStringList({"1", "O1", "250"}));
        // true is no number, so it is not read as state 1.
        QCOMPARE(int(ReadReconcileReply(
                         R"({"result":{"return_code":"SUCCESS"},"data":{"return_code":"SUCCESS","state":true}})", found)
                         .Code),
                 int(TReplyResult::Unreadable));
        // A state alone does not say whose trade it is.
        const TReplyResult stateOnly = ReadReconcileReply(
            R"({"result":{"return_code":"SUCCESS"},"data":{"return_code":"SUCCESS","state":1}})", found);
        QCOMPARE(int(stateOnly.Code), int(TReplyResult::Unreadable));
        // The trade data still holds "O1" from the first reply, but the number must come with this
        // one, and its absence is named in Member.
        QCOMPARE(stateOnly.Member, QStringLiteral("data.out_trade_no"));

        TTradeData d;
        const TReplyResult ok = ReadRefundReply(
            R"({"result":{"return_code":"SUCCESS"},"data":{"return_code":"SUCCESS","refund_no":"RF1",)"
            R"("out_trade_no":"O1","begin_time":"20240101000001","end_time":"20240101000002"}})",
            d);
        QVERIFY(ok.Ok());
        // A refund reply is stored under other names: refund_no becomes TradeNo, and out_trade_no,
        // the order being refunded, becomes OrigOutTradeNo.
        QCOMPARE(d.TradeNo, QStringLiteral("RF1"));
        QCOMPARE(d.OrigOutTradeNo, QStringLiteral("O1"));
        QCOMPARE(d.EndTime, QStringLiteral("2024-01-01 00:00:02"));
        // The refund dialog does not read data.return_msg, so its absence is no parsing error.
        QCOMPARE(int(ReadRefundReply(R"({"result":{"return_code":"SUCCESS"},"data":{"return_code":"FAIL"}})", d).Code),
                 int(TReplyResult::DataFailed));
    }

    void listReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("orders");
        QTest::newRow("two trades") << U8(
            R"({"result":{"return_code":"SUCCESS"},"data":{"count":2,"list":[)"
            R"({"out_trade_no":"A","begin_time":"20240101120000","channel_type":1,"total_fee":100},)"
            R"({"out_trade_no":"B","begin_time":"20240101130000","channel_type":3,"total_fee":250}]}})")
                                    << int(TReplyResult::Success) << QStringList {"A", "B"};
        // The count decides, not the list: with 0 the entry is not read, and so its missing
        // members do no harm.
        QTest::newRow("count 0 with a list shows nothing")
            << U8(R"({"result":{"return_code":"SUCCESS"},"data":{"count":0,"list":[{"out_trade_no":"A"}]}})")
            << int(TReplyResult::Success) << QStringList();
        QTest::newRow("result failure is silent, no message read")
            << U8(R"({"result":{"return_code":"FAIL"}})") << int(TReplyResult::ResultFailed) << QStringList();
        // Lines are added as they are read. A stays in the list, B fails at its total_fee and is
        // left out, and the reply as a whole is unreadable.
        QTest::newRow("total_fee as a string stops at that line")
            << U8(R"({"result":{"return_code":"SUCCESS"},"data":{"count":2,"list":[)"
                  R"({"out_trade_no":"A","begin_time":"20240101120000","channel_type":1,"total_fee":100},)"
                  R"({"out_trade_no":"B","begin_time":"20240101130000","channel_type":3,"total_fee":"250"}]}})")
            << int(TReplyResult::Unreadable) << QStringList {"A"};
        QTest::newRow("count as a string") << U8(R"({"result":{"return_code":"SUCCESS"},"data":{"count":"2"}})")
                                           << int(TReplyResult::Unreadable) << QStringList();
    }
    void listReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QFETCH(QStringList, orders);
        QList<TTradeLine> lines;
        // The list is checked after failures too, since a caller may find lines in it although the
        // code is not Success.
        QCOMPARE(int(ReadQueryTradesReply(reply, lines).Code), code);
        QStringList got;
        for (const auto& l : lines)
            got << l.OutTradeNo;
        QCOMPARE(got, orders);
    }

    void statisticsReplies()
    {
        QList<TStatLine> lines;
        const TReplyResult r = ReadTradeStatisticsReply(
            R"({"result":{"return_code":"SUCCESS"},"data":[{"date":"2024-03-01","channel_type":1,"num":3,"amount":1500},)"
            R"({"date":"2024-03-01","channel_type":2,"num":1,"amount":99}]})",
            lines);
        QVERIFY(r.Ok());
        // Must hold before lines[1] is read. The second line is the one examined, so a reader that
        // repeated the first would be caught.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1].Date, QStringLiteral("2024-03-01"));
        QCOMPARE(lines[1].ChannelType, QStringLiteral("2"));
        // Numbers from the reply are kept as text, and the date stays as it was sent.
        QCOMPARE(lines[1].Num, QStringLiteral("1"));
        QCOMPARE(lines[1].Amount, QStringLiteral("99"));
        // The data of this reply has to be an array; an object there is unreadable, while a reply
        // whose outermost value is an array is NoObject.
        QCOMPARE(int(ReadTradeStatisticsReply(R"({"result":{"return_code":"SUCCESS"},"data":{"x":1}})", lines).Code),
                 int(TReplyResult::Unreadable));
        QCOMPARE(int(ReadTradeStatisticsReply("[]", lines).Code), int(TReplyResult::NoObject));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstMessages)
#include "tst_messages.moc"
