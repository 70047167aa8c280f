// Data safety from outside the process: config.ini under SIGKILL mid-write, the trade log when
// the file system refuses it, and the remembered password in a whole session's output.
#include "AuthApi.h"
#include "Clock.h"
#include "HttpPost.h"
#include "OrderJournal.h"
#include "SandboxProcess.h"
#include "TradeLog.h"
#include "UserInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <csignal>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ConfigText(int prnNum, const char* isPrint)
{
    // The printer name in GBK, as the terminal keeps it, so a rewrite must carry non-ASCII bytes over.
    return "[General]\r\nUserID=test\r\nTimeOut=30\r\n; kept as it is\r\n[Set]\r\nIsPrint=" + QByteArray(isPrint)
        + "\r\nPrnNum=" + QByteArray::number(prnNum) + "\r\nPrinterName=\xca\xd5\xd2\xf8\r\n";
}

int g_messages = 0;
void CountMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
    ++g_messages;
}

} // namespace

class TestDataSafety : public QObject
{
    Q_OBJECT
private slots:
    void configSurvivesKill();
    void journalSurvivesKill();
    void terminationSignalsEndCleanly_data();
    void terminationSignalsEndCleanly();
    void tradeLogRefusedSilently_data();
    void tradeLogRefusedSilently();
    void passwordNeverShown();
};

// A writer rewrites config.ini in a loop and is killed at random moments: each time the file is
// one of the states the setters can leave, byte for byte, never a mixture or a cut.
void TestDataSafety::configSurvivesKill()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    QSet<QByteArray> whole;
    for (int n = 1; n <= 3; ++n)
        for (const char* p : {"0", "1"})
            whole.insert(ConfigText(n, p));

    constexpr int Rounds = 40;
    for (int round = 0; round < Rounds; ++round) {
        QVERIFY(WriteAll(ini, ConfigText(1, "0")));
        QProcess writer;
        writer.start(QStringLiteral(SCANPAY_BIN_DIR "/safety_config_writer"), {ini});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        const QByteArray now = ReadAll(ini);
        QVERIFY2(whole.contains(now),
                 qPrintable(QStringLiteral("round %1 left:\n%2").arg(round).arg(QString::fromUtf8(now))));
        QVERIFY(QFile(ini).permissions() & QFileDevice::ReadOwner);
        // The next start reads the settings as written.
        TUserInfoAndParam& settings = ResetUserInfoAndParam(ini);
        QVERIFY(settings.PrnNum >= 1 && settings.PrnNum <= 3);
        QCOMPARE(settings.UserID, QStringLiteral("test"));
    }
}

// A writer records orders in the journal and is killed at random moments: the journal always
// opens afterwards and holds every order whose record had returned, so none sent is forgotten.
void TestDataSafety::journalSurvivesKill()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orders.db"));
    constexpr int Rounds = 30;
    for (int round = 0; round < Rounds; ++round) {
        QProcess writer;
        const QString prefix = QStringLiteral("R%1-").arg(round);
        writer.start(QStringLiteral(SCANPAY_BIN_DIR "/safety_journal_writer"), {path, prefix});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
        QThread::usleep(QRandomGenerator::global()->bounded(30000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        // Only whole lines were acknowledged; a cut last line names no order.
        QList<QByteArray> acknowledged = writer.readAllStandardOutput().split('\n');
        acknowledged.removeLast();
        QVERIFY(!acknowledged.isEmpty());

        OrderJournal journal;
        QString error;
        QVERIFY2(journal.open(path, &error), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(error)));
        for (const QByteArray& outNo : std::as_const(acknowledged)) {
            const JournalEntry e = journal.entry(QString::fromLatin1(outNo));
            QVERIFY2(!e.State.isEmpty(), qPrintable(QStringLiteral("round %1 lost %2").arg(round).arg(outNo)));
            QCOMPARE(e.MaskedCode, QStringLiteral("280000********0001"));
        }
    }
}

void TestDataSafety::terminationSignalsEndCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("loop");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QString();
    QTest::newRow("SIGINT") << int(SIGINT) << QString();
    QTest::newRow("SIGTERM under a modal box") << int(SIGTERM) << QStringLiteral("nested");
}

// A till shut down while the terminal runs: the event loop ends at once and the normal exit path
// runs, whatever loop was running, instead of the process dying mid-write.
void TestDataSafety::terminationSignalsEndCleanly()
{
    QFETCH(int, signal);
    QFETCH(QString, loop);
    QProcess child;
    child.start(QStringLiteral(SCANPAY_BIN_DIR "/safety_signal_child"), loop.isEmpty() ? QStringList() : QStringList {loop});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    QVERIFY(child.waitForReadyRead(10000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
    ::kill(pid_t(child.processId()), signal);
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("clean exit"));
}

void TestDataSafety::tradeLogRefusedSilently_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::newRow("a folder where the log file belongs") << "folder";
    QTest::newRow("working folder removed") << "gone";
}

// Logging goes on after the obstacle goes away; while it lasts, entries are lost without a word
// or a throw.
void TestDataSafety::tradeLogRefusedSilently()
{
    QFETCH(QString, blocker);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(WriteAll(ini, "[General]\r\nLogPrint=1\r\n"));
    ResetUserInfoAndParam(ini);
    Clock::SetFixedNow(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QString oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    const QString log = work + QStringLiteral("/20260304.txt");
    if (blocker == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(log));
    else
        QVERIFY(QDir(work).removeRecursively());

    g_messages = 0;
    const QtMessageHandler previous = qInstallMessageHandler(CountMessages);
    WriteTradeLog(QStringLiteral("发送数据:{\"total_fee\":\"1\"}"));
    qInstallMessageHandler(previous);
    const int messages = g_messages;

    QDir::setCurrent(oldCwd);
    QCOMPARE(messages, 0);
    if (blocker == QLatin1String("folder"))
        QVERIFY(QFileInfo(log).isDir());
    else
        QVERIFY(!QFileInfo::exists(work));

    // Once the folder is usable again the log carries on.
    QVERIFY(QDir(work).removeRecursively());
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QDir::setCurrent(work));
    WriteTradeLog(QStringLiteral("reply:ok"));
    QDir::setCurrent(oldCwd);
    Clock::SetFixedNow(QDateTime());
    QCOMPARE(ReadAll(log), QByteArray("2026-03-04 10:00:00 reply:ok\r\n"));
}

// A whole session with the password remembered and the trade log on: the password is in no line
// printed, in no file the terminal wrote (log, settings, pictures), in no usual encoding.
void TestDataSafety::passwordNeverShown()
{
    SandboxProcess sandbox;
    QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(sandbox.writeConfig(ini,
                                {{QStringLiteral("General/LogPrint"), QStringLiteral("1")},
                                 {QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
                                 {QStringLiteral("General/TimeOut"), QStringLiteral("5")}}));
    // A password that no other text of the session could hold by chance.
    const QString user = SandboxProcess::plainCashierId();
    const QString password = QStringLiteral("Qz7&Kp=9 #wv");
    ResetUserInfoAndParam(ini);
    InitHttpTransport();
    const TAuthResult changed = ResetPassword(user, sandbox.password(user), password);
    QVERIFY2(changed.Ok(), qPrintable(changed.Message));

    QProcess session;
    session.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    session.setProcessEnvironment(env);
    session.start(QStringLiteral(SCANPAY_BIN_DIR "/safety_session"),
                  {ini, user, password, SandboxProcess::alipayCode()});
    QVERIFY(session.waitForFinished(60000));
    const QByteArray out = session.readAllStandardOutput();
    const QByteArray err = session.readAllStandardError();
    QVERIFY2(session.exitCode() == 0 && out.contains("paid"), (out + err).constData());

    const QByteArray plain = password.toUtf8();
    const QList<QByteArray> forms = {plain,
                                     QUrl::toPercentEncoding(password),
                                     QUrl::toPercentEncoding(password).replace("%20", "+"),
                                     plain.toHex(),
                                     plain.toHex().toUpper(),
                                     plain.toBase64(),
                                     QByteArray("Qz7")};
    QStringList files;
    for (QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    bool sawLog = false;
    for (const QString& file : files) {
        const QByteArray bytes = ReadAll(file);
        sawLog = sawLog || (file.endsWith(QStringLiteral(".txt")) && bytes.contains("total_fee"));
        for (const QByteArray& form : forms)
            QVERIFY2(!bytes.contains(form), qPrintable(file + QStringLiteral(" holds ") + QString::fromUtf8(form)));
    }
    QVERIFY2(sawLog, qPrintable(files.join(u' '))); // the trade log was written, so it was checked
    for (const QByteArray& form : forms) {
        QVERIFY(!out.contains(form));
        QVERIFY(!err.contains(form));
    }
    // The password was remembered, in its encrypted form.
    TUserInfoAndParam& settings = ResetUserInfoAndParam(ini);
    QCOMPARE(settings.KeepPwd, QStringLiteral("1"));
    QCOMPARE(settings.Password, password);
}

QTEST_GUILESS_MAIN(TestDataSafety)
#include "tst_datasafety.moc"
