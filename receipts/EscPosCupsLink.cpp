// A printer that CUPS has as a raw queue: the job's bytes go through `lp -o raw` unchanged, and
// no answer comes back.
#include "EscPosLinks.h"

#include <QProcess>
#include <QStringList>

namespace EscPosLinks {

TEscPosOutcome SendToRawQueue(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                              const TEscPosTimeouts& timeouts)
{
    QProcess lp;
    lp.setProgram(QStringLiteral("lp"));
    QStringList args {QStringLiteral("-d"), target.Queue, QStringLiteral("-o"), QStringLiteral("raw"),
                      QStringLiteral("-s")};
    if (!jobName.isEmpty())
        args << QStringLiteral("-t") << jobName;
    lp.setArguments(args);
    lp.start();
    if (!lp.waitForStarted(timeouts.ConnectMs))
        return Fail(Result::OpenFailed, QStringLiteral("无法运行 lp"));
    lp.write(job);
    lp.closeWriteChannel();
    // In slices, so that closing the program does not wait for a slow queue.
    QElapsedTimer waited;
    waited.start();
    bool finished = false;
    while (!finished && !Aborted(timeouts) && waited.elapsed() < timeouts.QueueMs)
        finished = lp.waitForFinished(100);
    if (!finished) {
        lp.kill();
        lp.waitForFinished(1000);
        return Aborted(timeouts) ? Fail(Result::Aborted, PrintAbortedText())
                                 : Fail(Result::Stalled, QStringLiteral("CUPS 没有及时接收"));
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
        return Fail(Result::OpenFailed, err.isEmpty() ? QStringLiteral("CUPS 拒绝了打印任务") : err);
    }
    return {};
}

} // namespace EscPosLinks
