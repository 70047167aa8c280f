// The end of the program when the system asks for it (a shutdown, a log-off, Ctrl+C, taskkill),
// through each of this platform's requests: the event loop ends, the last work runs exactly once
// and with nothing new allowed to start, and the exit path follows. A child program is asked.
#include "EndRequest.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

namespace {

QStringList Lines(const QByteArray& output)
{
    QStringList lines = QString::fromLocal8Bit(output).remove(u'\r').split(u'\n');
    lines.removeAll(QString());
    return lines;
}

// Starts the child and waits until its event loop runs.
bool StartChild(QProcess& child, const QStringList& arguments, QByteArray& said)
{
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/foundation_ending_child"), arguments);
    if (!child.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(20000);
    while (!said.contains("ready") && child.state() == QProcess::Running && !deadline.hasExpired()) {
        child.waitForReadyRead(500);
        said += child.readAllStandardOutput();
    }
    return said.contains("ready");
}

} // namespace

class TestEnding : public QObject
{
    Q_OBJECT

private slots:
    void requestEndsTheProgram_data();
    void requestEndsTheProgram();
};

void TestEnding::requestEndsTheProgram_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("outcome");
    for (const EndRequest& r : EndRequests())
        QTest::newRow(qPrintable(r.name)) << r.name << int(r.outcome);
}

void TestEnding::requestEndsTheProgram()
{
    QFETCH(QString, request);
    QFETCH(int, outcome);
    QProcess child;
    QByteArray said;
    // Where the system may end the process once it is answered, the child's own exit path is too
    // slow to run the last work before the kill below.
    const QStringList arguments
        = outcome == EndRequest::EndsOnceAnswered ? QStringList {QStringLiteral("slow-exit")} : QStringList();
    QVERIFY2(StartChild(child, arguments, said),
             qPrintable(QString::fromLocal8Bit(said + child.readAllStandardError())));
    QVERIFY(RequestEnd(child, request));

    if (outcome == EndRequest::KeepsRunning) {
        QVERIFY(!child.waitForFinished(500));
        said += child.readAllStandardOutput();
        QCOMPARE(Lines(said), QStringList {QStringLiteral("ready")});
        QVERIFY(RequestEnd(child, EndRequests().first().name));
        QVERIFY(child.waitForFinished(20000));
        said += child.readAllStandardOutput();
        QCOMPARE(Lines(said), QStringList({"ready", "ending work, quitting 1", "clean exit"}));
        return;
    }
    if (outcome == EndRequest::EndsOnceAnswered) {
        // The system may end the process the moment the request is answered, so the last work has
        // run by then: its line is there at once, not after the child's slow exit path.
        QDeadlineTimer soon(2000);
        while (!said.contains("ending work") && !soon.hasExpired()) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        QCOMPARE(Lines(said), QStringList({"ready", "ending work, quitting 1"}));
        child.kill();
        QVERIFY(child.waitForFinished(20000));
        return;
    }
    QVERIFY(child.waitForFinished(20000));
    said += child.readAllStandardOutput();
    QCOMPARE(Lines(said), QStringList({"ready", "ending work, quitting 1", "clean exit"}));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestEnding)
#include "tst_ending.moc"
