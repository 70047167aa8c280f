// Code tables, time texts with a pinned clock, and the reset of the trade snapshot.
#include "Clock.h"
#include "Codes.h"
#include "TradeData.h"
#include "UserInfo.h"

#include <QtTest>

// Checks code-to-text lookups, time texts, order and terminal numbers, and the partial reset of
// trade data, mostly as tables of input and expected text. Each row starts with settings loaded
// from a new temporary folder, and tests that depend on time pin the process-wide clock before
// calling the function under test. Clock pins, the default locale and the loaded settings are
// shared by the whole process, so cleanup releases the pins and restores the locale after each
// row, while the next init replaces the settings.
class TestCodes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds init and cleanup by name and runs them around each data row, not once per
    // function. It pairs a test with its table by the suffix _data, so a rename has to change
    // both.
    void init();
    void cleanup();
    void channelName_data();
    void channelName();
    void stateName_data();
    void stateName();
    void errorText_data();
    void errorText();
    void errorTextWithCode_data();
    void errorTextWithCode();
    void formatStamp14_data();
    void formatStamp14();
    void formatStamp14EmptyIsNow();
    void newOrderNo_data();
    void newOrderNo();
    void defaultTerminalNo_data();
    void defaultTerminalNo();
    void epochMillis();
    void dateSeparator_data();
    void dateSeparator();
    void clockPins();
    void resetTradeData();

private:
    // Replaced in init, which deletes the previous row's folder. It has to outlive the test body,
    // since newOrderNo writes its config.ini there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCodes::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // No config.ini exists in the new folder yet, so a row starts without stored settings and
    // without touching those of the machine's user.
    ResetUserInfoAndParam(m_dir->filePath(QStringLiteral("config.ini")));
}

void TestCodes::cleanup()
{
    // An invalid date-time releases the wall clock and -1 the monotonic one. Doing it here rather
    // than at the end of each test matters because a failed QCOMPARE returns from the test at
    // once, and the pin would leak into the next row.
    Clock::SetFixedNow(QDateTime());
    Clock::SetFixedMonotonic(-1);
    QLocale::setDefault(QLocale::c());
}

void TestCodes::channelName_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << "1" << QStringLiteral("支付宝");
    QTest::newRow("2") << "2" << QStringLiteral("微信");
    QTest::newRow("3") << "3" << QStringLiteral("花呗分期");
    // From here on the rows pin the fallback: whatever is not exactly "1" or "2" gets the third
    // name, the empty code included. The match is on text, not on the number, so "01" and "1 "
    // fall through as well.
    QTest::newRow("0") << "0" << QStringLiteral("花呗分期");
    QTest::newRow("empty") << QString() << QStringLiteral("花呗分期");
    QTest::newRow("01 is not 1") << "01" << QStringLiteral("花呗分期");
    QTest::newRow("blank is no match") << "1 " << QStringLiteral("花呗分期");
}

void TestCodes::channelName()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(ChannelName(code), name);
}

void TestCodes::stateName_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    // The position in the array is the code, so the order must not change. Codes 9 and 12 share
    // one text, which means a name cannot be turned back into its code.
    const char16_t* names[]
        = {u"待付款", u"已付款",   u"已撤单", u"申请撤单", u"部分退款", u"已退款",   u"交易关闭", u"系统保留状态",
           u"退款中", u"退款失败", u"待退款", u"退款成功", u"退款失败", u"退款取消", u"撤单成功"};
    // The bound matches the 15 names above; a name added to the array needs it raised, and the
    // "15" row below changed.
    for (int i = 0; i < 15; ++i)
        QTest::addRow("%d", i) << QString::number(i) << QString::fromUtf16(names[i]);
    // Unlike the channel names, an unknown state gives an empty text. "01" shows that the code is
    // compared as text, without being read as a number.
    QTest::newRow("15") << "15" << QString();
    QTest::newRow("01") << "01" << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("-1") << "-1" << QString();
}

void TestCodes::stateName()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(StateName(code), name);
}

void TestCodes::errorText_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("ILLEGAL_PARAMETER") << "ILLEGAL_PARAMETER" << QStringLiteral("参数错误");
    QTest::newRow("INVALID_SIGN") << "INVALID_SIGN" << QStringLiteral("签名错误");
    QTest::newRow("AMT_ERROR") << "AMT_ERROR" << QStringLiteral("金额错误");
    QTest::newRow("DATABASE_ERROR") << "DATABASE_ERROR" << QStringLiteral("数据库连接异常");
    QTest::newRow("INVALID_CONTRACT") << "INVALID_CONTRACT" << QStringLiteral("无效的签约状态");
    QTest::newRow("UNREGISTERED_BUSI") << "UNREGISTERED_BUSI" << QStringLiteral("未注册的商户");
    QTest::newRow("EXCEPTION") << "EXCEPTION" << QStringLiteral("未知异常");
    QTest::newRow("CHARGE_NONEXISTENT") << "CHARGE_NONEXISTENT" << QStringLiteral("交易记录不存在");
    QTest::newRow("SERVICE_UNAVAILABLE") << "SERVICE_UNAVAILABLE" << QStringLiteral("服务不可用");
    QTest::newRow("HTTP_EXCEPTION") << "HTTP_EXCEPTION" << QStringLiteral("HTTP请求异常");
    QTest::newRow("IO_EXCEPTION") << "IO_EXCEPTION" << QStringLiteral("IO异常");
    QTest::newRow("CREATE_SECURITY_CONNECTION_ERROR")
        << "CREATE_SECURITY_CONNECTION_ERROR" << QStringLiteral("创建安全链接失败");
    QTest::newRow("AREADY_REVOKED") << "AREADY_REVOKED" << QStringLiteral("该订单已经撤销");
    QTest::newRow("SERIAL_REPEAT") << "SERIAL_REPEAT" << QStringLiteral("上行流水号与系统中重复");
    QTest::newRow("empty") << QString() << QString();
    // What the table does not know comes back unchanged, so a message that is already readable
    // reaches the user as it is. The lookup is case-sensitive, hence the lower-case row.
    QTest::newRow("FAIL passes") << "FAIL"
                                 << "FAIL";
    QTest::newRow("free text passes") << QStringLiteral("余额不足") << QStringLiteral("余额不足");
    QTest::newRow("lower case is not a code") << "invalid_sign"
                                              << "invalid_sign";
}

void TestCodes::errorText()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(ErrorText(code), text);
}

void TestCodes::errorTextWithCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    // The code is added in full-width brackets when the table has a translation for it. Text that
    // passes through untranslated stays bare, as "SYSTEMERROR" does below, so it is not shown
    // twice.
    QTest::newRow("known code") << "AMT_ERROR" << QStringLiteral("金额错误（AMT_ERROR）");
    QTest::newRow("free text") << QStringLiteral("余额不足") << QStringLiteral("余额不足");
    QTest::newRow("unknown code") << "SYSTEMERROR"
                                  << "SYSTEMERROR";
    QTest::newRow("empty") << QString() << QString();
}

void TestCodes::errorTextWithCode()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(ErrorTextWithCode(code), text);
}

void TestCodes::formatStamp14_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("text");
    QTest::newRow("full") << "20170905120000"
                          << "2017-09-05 12:00:00";
    // The stamp is cut at fixed positions (4, 2, 2, 2, 2, 2) and the separators are put in whether
    // or not digits are left. "201709051" has one digit for the hour, which gives "1::", and
    // characters after the 14th are dropped.
    QTest::newRow("date only") << "20170905"
                               << "2017-09-05 ::";
    QTest::newRow("cut in the hour") << "201709051"
                                     << "2017-09-05 1::";
    QTest::newRow("three characters") << "201"
                                      << "201-- ::";
    QTest::newRow("longer keeps 14") << "2017090512000099"
                                     << "2017-09-05 12:00:00";
}

void TestCodes::formatStamp14()
{
    QFETCH(QString, stamp);
    QFETCH(QString, text);
    QCOMPARE(FormatStamp14(stamp), text);
}

void TestCodes::formatStamp14EmptyIsNow()
{
    // An empty stamp stands for the current time, written in the default locale's short date form
    // rather than with the fixed dashes. The same pinned moment under two locales gives two texts,
    // which shows that the locale decides.
    Clock::SetFixedNow(QDateTime(QDate(2017, 9, 5), QTime(12, 0, 0)));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QCOMPARE(FormatStamp14(QString()), QStringLiteral("2017/9/5 12:00:00"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(FormatStamp14(QString()), QStringLiteral("05.09.2017 12:00:00"));
}

void TestCodes::newOrderNo_data()
{
    QTest::addColumn<QString>("merchant");
    QTest::addColumn<QString>("terminalNo");
    QTest::addColumn<QString>("orderNo");
    // The number is the 14-digit local time, three digits of milliseconds, the merchant's last
    // five characters and the terminal number: 20170905120000 + 123 + 67890 + 042, 25 characters.
    // A shorter merchant id is used whole, without padding.
    QTest::newRow("ten digits") << "1234567890"
                                << "042"
                                << "2017090512000012367890042";
    QTest::newRow("five") << "ABCDE"
                          << "042"
                          << "20170905120000123ABCDE042";
    QTest::newRow("three letters") << "XYZ"
                                   << "042"
                                   << "20170905120000123XYZ042";
    QTest::newRow("none yet") << QString() << "042"
                              << "20170905120000123042";
    // Another till of the same merchant in the same millisecond.
    QTest::newRow("another till") << "1234567890"
                                  << "043"
                                  << "2017090512000012367890043";
}

void TestCodes::newOrderNo()
{
    QFETCH(QString, merchant);
    QFETCH(QString, terminalNo);
    QFETCH(QString, orderNo);
    // The date-time carries no zone, so it is local time and the expected 12:00:00 holds in
    // whatever zone the test runs.
    Clock::SetFixedNow(QDateTime(QDate(2017, 9, 5), QTime(12, 0, 0, 123)));
    QFile ini(m_dir->filePath(QStringLiteral("config.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Set]\r\nTerminalNo=" + terminalNo.toLatin1() + "\r\n");
    // Closing flushes the text to disk; the reset below reads the file by name and could otherwise
    // miss it.
    ini.close();
    // The terminal number comes from the file, while the merchant is set in memory on the object
    // the reset returns. The reset has to come first, as it loads the settings anew.
    ResetUserInfoAndParam(ini.fileName()).MerchantId = merchant;
    QCOMPARE(NewOrderNo(), orderNo);
    QCOMPARE(NewOrderNo(), orderNo); // the same millisecond on the same till gives the same number
    QVERIFY(orderNo.size() <= 32); // the channels' limit for a merchant's order number
}

void TestCodes::defaultTerminalNo_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("terminalNo");
    // The expected values are the address read as one hexadecimal number, modulo 1000.
    // FFFFFFFFFFFF is 281474976710655, which gives 655, so the highest address does not give the
    // highest number. Adjacent addresses differ by one, but addresses 1000 apart share a number.
    QTest::newRow("an address") << "00163E0A0001"
                                << "265";
    QTest::newRow("the next address") << "00163E0A0002"
                                      << "266";
    QTest::newRow("below 100, padded") << "0A1B2C3D4E5F"
                                       << "015";
    QTest::newRow("the highest") << "FFFFFFFFFFFF"
                                 << "655";
    // A missing or malformed address gives "000" rather than an error, so tills without a usable
    // adapter all get the same default.
    QTest::newRow("no adapter") << QString() << "000";
    QTest::newRow("not 12 hex digits") << "00163E0A00"
                                       << "000";
    QTest::newRow("not hex") << "00163E0A00GG"
                             << "000";
}

void TestCodes::defaultTerminalNo()
{
    QFETCH(QString, mac);
    QFETCH(QString, terminalNo);
    QCOMPARE(DefaultTerminalNo(mac), terminalNo);
}

void TestCodes::epochMillis()
{
    // Pinned in UTC so that the expected count does not depend on the machine's zone.
    Clock::SetFixedNow(QDateTime(QDate(2017, 9, 5), QTime(4, 0, 0, 123), QTimeZone::utc()));
    QCOMPARE(EpochMillis(), QStringLiteral("1504584000123"));
    Clock::SetFixedNow(QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 7), QTimeZone::utc()));
    // The count is written without leading zeros.
    QCOMPARE(EpochMillis(), QStringLiteral("7"));

    Clock::SetFixedNow(QDateTime());
    // Read before the call, so the result cannot be smaller unless the system clock is set back in
    // between. A text that is no number would convert to 0 and fail the check below.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = EpochMillis().toLongLong();
    QVERIFY(now >= before && now - before < 5000);
    QCOMPARE(EpochMillis().size(), 13);
}

void TestCodes::dateSeparator_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("separator");
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << "/";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << ".";
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "/";
    QTest::newRow("nl_NL") << QLocale(QLocale::Dutch, QLocale::Netherlands) << "-";
    // The default locale is C after cleanup, so this is also the separator in effect when no
    // locale has been set.
    QTest::newRow("C falls back") << QLocale::c() << "/";
}

void TestCodes::dateSeparator()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, separator);
    QLocale::setDefault(locale);
    QCOMPARE(DateSeparator(), separator);
}

void TestCodes::clockPins()
{
    // The 6 ms make the comparisons below fail if the clock drops the milliseconds.
    const QDateTime pinned(QDate(2030, 1, 2), QTime(3, 4, 5, 6));
    Clock::SetFixedNow(pinned);
    QCOMPARE(Clock::Now(), pinned);
    QCOMPARE(Clock::UtcMillis(), pinned.toMSecsSinceEpoch());
    Clock::SetFixedNow(QDateTime());
    QVERIFY(qAbs(Clock::Now().msecsTo(QDateTime::currentDateTime())) < 5000);

    Clock::SetFixedMonotonic(42);
    QCOMPARE(Clock::MonotonicMillis(), 42);
    QTest::qSleep(20);
    QCOMPARE(Clock::MonotonicMillis(), 42);
    // Zero is a valid pin; -1 is the value that releases the clock.
    Clock::SetFixedMonotonic(0);
    QCOMPARE(Clock::MonotonicMillis(), 0);
    // Let go, it runs again in milliseconds with the machine's monotonic time, which the scan
    // rules compare with the timers' elapsed time: over a wait it moves by what a timer measured
    // inside the wait, and by no more than a timer measured around it.
    Clock::SetFixedMonotonic(-1);
    // The order of the readings makes the bounds hold: outer starts before a and is read after b,
    // inner starts after a and is read before b. So slept <= b - a <= around, however long the
    // sleep overruns, with 1 ms allowed for rounding to whole milliseconds.
    QElapsedTimer outer;
    outer.start();
    const qint64 a = Clock::MonotonicMillis();
    QElapsedTimer inner;
    inner.start();
    QTest::qSleep(50);
    const qint64 slept = inner.elapsed();
    const qint64 b = Clock::MonotonicMillis();
    const qint64 around = outer.elapsed();
    QVERIFY2(b - a >= slept - 1 && b - a <= around + 1,
             qPrintable(
                 QStringLiteral("the clock moved %1 ms over a wait of %2 to %3 ms").arg(b - a).arg(slept).arg(around)));
}

void TestCodes::resetTradeData()
{
    TTradeData d;
    // The order matters, since the checks below go by index: 0 to 13 are reset, 14 to 16 are kept.
    // Distinct values v1 to v17 show that a kept member still holds its own text.
    QString* members[]
        = {&d.TradeType,  &d.TotalFee, &d.ChannelType,    &d.AuthCode,       &d.FeeType,       &d.Subject,
           &d.OutTradeNo, &d.TradeNo,  &d.ChannelTradeNo, &d.OrigOutTradeNo, &d.RefundTradeNo, &d.BeginTime,
           &d.EndTime,    &d.State,    &d.Reprint,        &d.CheckLaterNm,   &d.ServiceCharges};
    for (int i = 0; i < 17; ++i)
        *members[i] = QStringLiteral("v%1").arg(i + 1);

    ResetTradeData(d);
    // Index 4 is FeeType, which is reset to "CNY" instead of to empty.
    for (int i = 0; i < 14; ++i)
        QCOMPARE(*members[i], i == 4 ? QStringLiteral("CNY") : QString());
    QCOMPARE(d.Reprint, QStringLiteral("v15"));
    QCOMPARE(d.CheckLaterNm, QStringLiteral("v16"));
    QCOMPARE(d.ServiceCharges, QStringLiteral("v17"));
}

// Supplies a main with a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCodes)
#include "tst_codes.moc"
