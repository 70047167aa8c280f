// The single-instance guard: the first terminal of a config.ini holds the lock beside it and is
// asked forward by a later start, which is refused; another config.ini is another terminal; a
// lock left by a process that died does not block the next start.
#include "SingleInstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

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

private:
    QString config(const QString& folder = QStringLiteral("a")) const;
    QTemporaryDir m_dir;
};

void TestSingleInstance::init()
{
    QVERIFY(m_dir.isValid());
    for (const char* folder : {"a", "b"})
        QVERIFY(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
}

QString TestSingleInstance::config(const QString& folder) const
{
    return m_dir.filePath(folder + QStringLiteral("/config.ini"));
}

void TestSingleInstance::secondStartBringsTheFirstForward()
{
    SingleInstance first(config());
    QVERIFY(first.Acquire());
    QVERIFY(QFile::exists(SingleInstance::LockFilePath(config())));
    QCOMPARE(QFileInfo(SingleInstance::LockFilePath(config())).absolutePath(), QFileInfo(config()).absolutePath());
    QSignalSpy forward(&first, &SingleInstance::ActivationRequested);

    SingleInstance second(config());
    QVERIFY(!second.Acquire());
    QTRY_COMPARE(forward.count(), 1);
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
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0);
        const bool locked = lock.tryLock(0);
        ::_exit(locked ? 0 : 1); // no destructor runs: the file stays, as after a kill
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFile::exists(lockPath));

    SingleInstance next(config());
    QVERIFY(next.Acquire());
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

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
