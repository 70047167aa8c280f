// The single-instance guard: the first terminal of a config.ini holds the lock beside it and is
// asked forward by a later start, which is refused; another config.ini is another terminal; a
// lock left by a process that died does not block the next start; a lock another computer left
// is said as such and taken over only when the cashier agrees.
#include "DeadOwner.h"
#include "SingleInstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void secondStartBringsTheFirstForward();
    void otherSettingsFileIsAnotherTerminal();
    void lockGoesWithTheTerminal();
    void lockOfADeadProcessDoesNotBlock();
    void lockNeverGoesStaleByAge();
    void lockOfAnotherComputer_data();
    void lockOfAnotherComputer();

private:
    QString config(const QString& folder = QStringLiteral("a")) const;
    // This computer as QLockFile names it in a lock (on Windows not the host name QSysInfo gives).
    QString thisComputerInLocks() const;
    // A take-over question that must not be asked: it counts, and says no.
    SingleInstance::TakeOverQuestion neverAsked();
    int m_asked = 0;
    QTemporaryDir m_dir;
};

void TestSingleInstance::init()
{
    m_asked = 0;
    QVERIFY(m_dir.isValid());
    for (const char* folder : {"a", "b"})
        QVERIFY(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
}

QString TestSingleInstance::config(const QString& folder) const
{
    return m_dir.filePath(folder + QStringLiteral("/config.ini"));
}

QString TestSingleInstance::thisComputerInLocks() const
{
    QLockFile probe(m_dir.filePath(QStringLiteral("probe.lock")));
    qint64 pid = 0;
    QString host, app;
    return probe.tryLock(0) && probe.getLockInfo(&pid, &host, &app) ? host : QString();
}

SingleInstance::TakeOverQuestion TestSingleInstance::neverAsked()
{
    return [this](const QString&) {
        ++m_asked;
        return false;
    };
}

void TestSingleInstance::secondStartBringsTheFirstForward()
{
    SingleInstance first(config());
    QVERIFY(first.Acquire(neverAsked()));
    QVERIFY(QFile::exists(SingleInstance::LockFilePath(config())));
    QCOMPARE(QFileInfo(SingleInstance::LockFilePath(config())).absolutePath(), QFileInfo(config()).absolutePath());
    QSignalSpy forward(&first, &SingleInstance::ActivationRequested);

    SingleInstance second(config());
    QVERIFY(!second.Acquire(neverAsked()));
    QTRY_COMPARE(forward.count(), 1);
    // A terminal of this computer is running: nothing to take over, nothing asked.
    QCOMPARE(second.Refusal(), SingleInstance::RunningText);
    QVERIFY(!second.RefusalSeen());
    QCOMPARE(m_asked, 0);
    // And again: every later start is refused while the first runs.
    SingleInstance third(config());
    QVERIFY(!third.Acquire());
    QTRY_COMPARE(forward.count(), 2);
}

void TestSingleInstance::otherSettingsFileIsAnotherTerminal()
{
    SingleInstance first(config(QStringLiteral("a")));
    QVERIFY(first.Acquire());
    SingleInstance other(config(QStringLiteral("b")));
    QVERIFY(other.Acquire());
    QVERIFY(SingleInstance::ServerName(config(QStringLiteral("a")))
            != SingleInstance::ServerName(config(QStringLiteral("b"))));
}

void TestSingleInstance::lockGoesWithTheTerminal()
{
    {
        SingleInstance first(config());
        QVERIFY(first.Acquire());
    }
    QVERIFY(!QFile::exists(SingleInstance::LockFilePath(config())));
    SingleInstance next(config());
    QVERIFY(next.Acquire());
}

// A terminal killed outright leaves its lock file (and its socket) behind; the process it names
// is gone, so the next start takes over at once.
void TestSingleInstance::lockOfADeadProcessDoesNotBlock()
{
    const QString lockPath = SingleInstance::LockFilePath(config());
    QVERIFY(LeaveLockOfDeadProcess(lockPath));
    QVERIFY(QFile::exists(lockPath));

    SingleInstance next(config());
    QVERIFY(next.Acquire(neverAsked()));
    QCOMPARE(m_asked, 0);
    QSignalSpy forward(&next, &SingleInstance::ActivationRequested);
    SingleInstance later(config());
    QVERIFY(!later.Acquire());
    QTRY_COMPARE(forward.count(), 1);
}

// A terminal runs for days: its lock is as good after an hour as at once.
void TestSingleInstance::lockNeverGoesStaleByAge()
{
    SingleInstance first(config());
    QVERIFY(first.Acquire());
    QFile lockFile(SingleInstance::LockFilePath(config()));
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    lockFile.close();
    SingleInstance second(config());
    QVERIFY(!second.Acquire());
}

void TestSingleInstance::lockOfAnotherComputer_data()
{
    QTest::addColumn<int>("answer"); // 1 yes, 0 no, -1 no one to ask
    QTest::newRow("taken over after yes") << 1;
    QTest::newRow("kept after no") << 0;
    QTest::newRow("kept with no one to ask") << -1;
}

// A till on a roaming home that lost its power left a lock naming itself: from here it cannot be
// told alive or dead, so the start says whose lock it is and when it was taken, and takes it over
// only when the cashier agrees.
void TestSingleInstance::lockOfAnotherComputer()
{
    QFETCH(int, answer);
    const QString lockPath = SingleInstance::LockFilePath(config());
    QFile left(lockPath);
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write("4242\nscanpay\ntill-7.shop.example\n"); // as QLockFile writes it: pid, program, host
    QVERIFY(left.flush());
    const QDateTime lockedAt(QDate(2026, 12, 13), QTime(8, 30, 5));
    QVERIFY(left.setFileTime(lockedAt, QFileDevice::FileModificationTime));
    left.close();

    QStringList asked;
    SingleInstance::TakeOverQuestion question = [&](const QString& text) {
        asked << text;
        return answer == 1;
    };
    SingleInstance start(config());
    const bool acquired = start.Acquire(answer < 0 ? SingleInstance::TakeOverQuestion() : question);
    QCOMPARE(acquired, answer == 1);
    const QString whose
        = QStringLiteral("配置目录被另一台电脑 till-7.shop.example 的收银程序占用（锁于 2026-12-13 08:30:05）");
    QCOMPARE(SingleInstance::OtherHostText(QStringLiteral("till-7.shop.example"), lockedAt), whose);
    QCOMPARE(asked, answer < 0 ? QStringList() : QStringList {whose + SingleInstance::TakeOverText});
    qint64 pid = 0;
    QString host, app;
    QVERIFY(QLockFile(lockPath).getLockInfo(&pid, &host, &app));
    if (answer == 1) {
        QVERIFY(start.Refusal().isEmpty());
        // The lock is this terminal's now: a later start here is refused as running.
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QCOMPARE(host, thisComputerInLocks());
        QVERIFY(!host.isEmpty());
        SingleInstance later(config());
        QVERIFY(!later.Acquire(neverAsked()));
        QCOMPARE(later.Refusal(), SingleInstance::RunningText);
        QCOMPARE(m_asked, 0);
    } else {
        // Refused, with the same words; left as it was for the other computer.
        QCOMPARE(start.Refusal(), whose);
        QCOMPARE(start.RefusalSeen(), answer == 0);
        QCOMPARE(pid, qint64(4242));
        QCOMPARE(host, QStringLiteral("till-7.shop.example"));
    }
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
