// One terminal at a time, with the real program under a virtual X server: a second start while
// one runs says "程序已在运行" and ends, the command line's own options still answer, a
// terminal killed outright does not keep the next one from starting, and a lock another computer
// left is said as such and taken over only when the cashier says so.

#include "CiSkip.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

class TestSingleTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondStartIsRefused();
    void lockOfAnotherComputer();

private:
    void start(QProcess& p, const QStringList& args = {});
    void screenshot(const QString& name, const QString& window = QString());

    QTemporaryDir m_dir;
    XSession m_x;
    QProcess m_first;
    QProcess m_second;
    QProcess m_third;
    QProcess m_declined;
    QProcess m_takesOver;
};

void TestSingleTerminal::initTestCase()
{
    const QString program = QStringLiteral(SCANPAY_BIN_DIR "/scanpay");
    QVERIFY2(QFile::exists(program), "build/bin/scanpay is missing: build the target scanpay first");
    QVERIFY(m_dir.isValid());
    // The terminal reads the config.ini beside its executable: a copy in the test's own folder.
    const QString terminal = m_dir.filePath(QStringLiteral("scanpay"));
    QVERIFY(QFile::copy(program, terminal));
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(m_dir.filePath(QStringLiteral("config.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\r\n");
    ini.close();
    QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
}

void TestSingleTerminal::cleanupTestCase()
{
    for (QProcess* p : {&m_first, &m_second, &m_third, &m_declined, &m_takesOver}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    m_x.stop();
}

void TestSingleTerminal::start(QProcess& p, const QStringList& args)
{
    QProcessEnvironment env = m_x.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    p.start(m_dir.filePath(QStringLiteral("scanpay")), args);
    QVERIFY(p.waitForStarted(5000));
}

// Kept with the notes when SCANPAY_SHOTS names a folder.
void TestSingleTerminal::screenshot(const QString& name, const QString& window)
{
    const QString folder = qEnvironmentVariable("SCANPAY_SHOTS");
    if (!folder.isEmpty())
        m_x.screenshot(QDir(folder).filePath(name + QStringLiteral(".png")), window);
}

void TestSingleTerminal::secondStartIsRefused()
{
    start(m_first);
    const QString logon = m_x.waitWindow(m_first, QStringLiteral("^扫码支付终端"), 20000);
    QVERIFY2(!logon.isEmpty(), "the first terminal did not show its logon window");
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("scanpay.lock"))));

    // The command line's own options answer while a terminal runs.
    QProcess version;
    start(version, {QStringLiteral("--version")});
    QVERIFY(version.waitForFinished(10000));
    QCOMPARE(version.exitCode(), 0);
    QVERIFY(version.readAllStandardOutput().startsWith("scanpay "));

    // A second start says so in a box of its own, then ends once the box is dismissed.
    start(m_second);
    const QString box = m_x.waitWindow(m_second, QStringLiteral("^扫码支付$"), 20000);
    QVERIFY2(!box.isEmpty(), "the second start showed no box");
    screenshot(QStringLiteral("second-start"));
    QVERIFY(m_first.state() == QProcess::Running);
    m_x.typeAsCashier(box, {QStringLiteral("key:Return")});
    QVERIFY(m_second.waitForFinished(10000));
    QCOMPARE(m_second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_second.exitCode(), 0);
    QVERIFY(QString::fromUtf8(m_second.readAllStandardError()).contains(QStringLiteral("程序已在运行")));
    QVERIFY(m_first.state() == QProcess::Running);

    // The first killed outright: its lock is left behind, yet the next start comes up.
    m_first.kill();
    QVERIFY(m_first.waitForFinished(5000));
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("scanpay.lock"))));
    start(m_third);
    const QString next = m_x.waitWindow(m_third, QStringLiteral("^扫码支付终端"), 20000);
    QVERIFY2(!next.isEmpty(), "no terminal came up after the first was killed");
    QVERIFY(!QString::fromUtf8(m_third.readAllStandardError()).contains(QStringLiteral("程序已在运行")));
    m_third.terminate();
    QVERIFY(m_third.waitForFinished(10000));
}

// A till whose config folder is on a roaming home lost its power and left a lock naming itself.
// A start here says whose lock it is and when it was taken, and ends on No (the default); on Yes
// it takes the lock over and comes up.
void TestSingleTerminal::lockOfAnotherComputer()
{
    const QString lockPath = m_dir.filePath(QStringLiteral("scanpay.lock"));
    QFile left(lockPath);
    QVERIFY(left.open(QIODevice::WriteOnly | QIODevice::Truncate));
    left.write("4242\nscanpay\ntill-7\n"); // as QLockFile writes it: pid, program, host
    left.close();

    start(m_declined);
    QString box = m_x.waitWindow(m_declined, QStringLiteral("^扫码支付$"), 20000);
    QVERIFY2(!box.isEmpty(), "the start showed no box");
    screenshot(QStringLiteral("lock-of-another-computer"));
    m_x.typeAsCashier(box, {QStringLiteral("key:Return")});
    QVERIFY(m_declined.waitForFinished(10000));
    QCOMPARE(m_declined.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_declined.exitCode(), 0);
    const QString said = QString::fromUtf8(m_declined.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("配置目录被另一台电脑 till-7 的收银程序占用（锁于 ")), qPrintable(said));
    QVERIFY(!said.contains(QStringLiteral("程序已在运行")));
    QVERIFY(left.open(QIODevice::ReadOnly));
    QVERIFY(left.readAll().contains("till-7"));
    left.close();

    start(m_takesOver);
    box = m_x.waitWindow(m_takesOver, QStringLiteral("^扫码支付$"), 20000);
    QVERIFY2(!box.isEmpty(), "the second start showed no box");
    m_x.typeAsCashier(box, {QStringLiteral("key:y")}); // 是(Y)
    const QString logon = m_x.waitWindow(m_takesOver, QStringLiteral("^扫码支付终端"), 20000);
    QVERIFY2(!logon.isEmpty(), "the terminal did not come up after taking the lock over");
    QVERIFY(left.open(QIODevice::ReadOnly));
    const QByteArray now = left.readAll();
    left.close();
    QVERIFY2(!now.contains("till-7") && now.startsWith(QByteArray::number(m_takesOver.processId()) + '\n'),
             now.constData());
    m_takesOver.terminate();
    QVERIFY(m_takesOver.waitForFinished(10000));
    QVERIFY(!QFile::exists(lockPath));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList missing;
    for (const QString& tool : {QStringLiteral("Xvfb"), QStringLiteral("xdotool")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    if (!missing.isEmpty())
        return CiSkip::WholeTestSkipped(
            QStringLiteral("the single-terminal test needs %1 (packages xvfb, xdotool; scripts/setup installs them)")
                .arg(missing.join(QStringLiteral(" and "))));
    TestSingleTerminal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single.moc"
