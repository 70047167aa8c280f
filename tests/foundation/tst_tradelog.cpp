// The trade log on a real folder: only with LogPrint "1", one CRLF line per call, GBK text, and
// silence when the file cannot be written.
#include "Clock.h"
#include "GbkCodec.h"
#include "TradeLog.h"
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
