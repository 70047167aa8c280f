// The trade log on a real folder: only with LogPrint "1", one CRLF line per call, GBK text,
// payment codes masked, and silence when the file cannot be written.
#include "Clock.h"
#include "GatewayApi.h"
#include "GbkCodec.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QtTest>

class TestTradeLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void logPrintSwitch_data();
    void logPrintSwitch();
    void createThenAppend();
    void newLogIsOwnerOnly();
    void followsTheDate();
    void paymentCodesMasked();
    void refusedFileIsSilent();
    void goneWorkingDirectoryIsSilent();

private:
    QByteArray logBytes(const QString& name = QStringLiteral("20170905.txt")) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
};

void TestTradeLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    Clock::SetFixedNow(QDateTime(QDate(2017, 9, 5), QTime(12, 0, 1)));
    ResetUserInfoAndParam(m_dir->filePath(QStringLiteral("config.ini")));
}

void TestTradeLog::cleanup()
{
    Clock::SetFixedNow(QDateTime());
    QDir::setCurrent(m_oldCwd);
}

QByteArray TestTradeLog::logBytes(const QString& name) const
{
    QFile file(m_dir->filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestTradeLog::logPrintSwitch_data()
{
    QTest::addColumn<QString>("logPrint");
    QTest::addColumn<bool>("written");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("true") << "true" << false;
    QTest::newRow("11") << "11" << false;
    QTest::newRow("1 with blank") << " 1" << false;
}

void TestTradeLog::logPrintSwitch()
{
    QFETCH(QString, logPrint);
    QFETCH(bool, written);
    GetUserInfoAndParam().LogPrint = logPrint;
    WriteTradeLog(QStringLiteral("发送地址:https://gw/pay"));
    QCOMPARE(QFile::exists(m_dir->filePath(QStringLiteral("20170905.txt"))), written);
}

void TestTradeLog::createThenAppend()
{
    GetUserInfoAndParam().LogPrint = QStringLiteral("1");
    WriteTradeLog(QStringLiteral("发送数据:{\"a\":\"€한\"}\nsecond line"));
    Clock::SetFixedNow(QDateTime(QDate(2017, 9, 5), QTime(12, 0, 2)));
    WriteTradeLog(QStringLiteral("接收数据:"));
    QCOMPARE(logBytes(),
             ToGbk(QStringLiteral("2017-09-05 12:00:01 发送数据:{\"a\":\"€?\"}\nsecond line\r\n"
                                  "2017-09-05 12:00:02 接收数据:\r\n")));
    // Plain GBK bytes, no byte order mark.
    QVERIFY(logBytes().startsWith("2017-09-05 12:00:01 \xB7\xA2\xCB\xCD"));
}

void TestTradeLog::newLogIsOwnerOnly()
{
    GetUserInfoAndParam().LogPrint = QStringLiteral("1");
    WriteTradeLog(QStringLiteral("发送数据:{}"));
    // Signed requests and masked payment codes: owner-only, whatever the umask.
    QCOMPARE(
        QFile::permissions(m_dir->filePath(QStringLiteral("20170905.txt")))
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
        QFileDevice::Permissions());
}

void TestTradeLog::followsTheDate()
{
    // Settings loaded from a file turn the log on just as the member does.
    QFile config(m_dir->filePath(QStringLiteral("config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[General]\r\nLogPrint=1\r\n");
    config.close();
    ResetUserInfoAndParam(config.fileName());

    Clock::SetFixedNow(QDateTime(QDate(2017, 12, 31), QTime(23, 59, 59)));
    WriteTradeLog(QStringLiteral("a"));
    Clock::SetFixedNow(QDateTime(QDate(2018, 1, 1), QTime(0, 0, 0)));
    WriteTradeLog(QStringLiteral("b"));
    QCOMPARE(logBytes(QStringLiteral("20171231.txt")), QByteArray("2017-12-31 23:59:59 a\r\n"));
    QCOMPARE(logBytes(QStringLiteral("20180101.txt")), QByteArray("2018-01-01 00:00:00 b\r\n"));
}

// An order's body goes to the log with its payment code masked as the journal keeps it, and so
// does a reply that echoes the code, however its writer spaced it; other members stay as they are.
void TestTradeLog::paymentCodesMasked()
{
    TUserInfoAndParam& u = GetUserInfoAndParam();
    u.LogPrint = QStringLiteral("1");
    u.MerchantId = QStringLiteral("8800000001");
    TTradeData d;
    d.TotalFee = QStringLiteral("1234");
    d.AuthCode = QStringLiteral("284512345678901234");
    d.OutTradeNo = QStringLiteral("2017090512000112300001042");
    d.Subject = QStringLiteral("扫码支付");
    d.FeeType = QStringLiteral("CNY");
    LogRequest(BuildOrderRequest(d, -1, false));
    WriteTradeLog(QStringLiteral("接收数据:{\"data\": {\"auth_code\" : \"134567890123456789\", \"state\": 1}}"));
    WriteTradeLog(QStringLiteral("发送数据:{\"auth_code\":\"12345678\"}"));

    const QString log = FromGbk(logBytes());
    const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].contains(QStringLiteral("\"auth_code\":\"284512********1234\",\"out_trade_no\":"
                                              "\"2017090512000112300001042\"")),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(QStringLiteral("{\"data\": {\"auth_code\" : \"134567********6789\", \"state\": 1}}")),
             qPrintable(lines[2]));
    QVERIFY2(lines[3].endsWith(QStringLiteral("{\"auth_code\":\"******78\"}")), qPrintable(lines[3]));
    for (const char* whole : {"284512345678901234", "134567890123456789", "12345678"})
        QVERIFY2(!log.contains(QLatin1String(whole)), whole);
}

void TestTradeLog::refusedFileIsSilent()
{
    GetUserInfoAndParam().LogPrint = QStringLiteral("1");
    // A folder in place of the day's file cannot be opened for writing, whoever runs the test.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("20170905.txt")));
    WriteTradeLog(QStringLiteral("lost"));
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("20170905.txt"))).isDir());
}

void TestTradeLog::goneWorkingDirectoryIsSilent()
{
    GetUserInfoAndParam().LogPrint = QStringLiteral("1");
    // A working directory that has gone away (Linux lets one be removed) is silent too.
    QTemporaryDir gone;
    QVERIFY(QDir::setCurrent(gone.path()));
    QVERIFY(QDir().rmdir(gone.path()));
    WriteTradeLog(QStringLiteral("lost as well"));
}

QTEST_GUILESS_MAIN(TestTradeLog)
#include "tst_tradelog.moc"
