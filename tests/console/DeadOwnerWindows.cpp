#include "DeadOwner.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>

// Windows lets go of a killed process's open files, so what stays is the file QLockFile wrote.
// That file is made here as QLockFile makes it, with the process id of a child that has ended.
bool LeaveLockOfDeadProcess(const QString& lockPath)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    if (!child.waitForStarted(30000))
        return false;
    const qint64 pid = child.processId();
    if (!child.waitForFinished(30000))
        return false;
    QByteArray contents;
    {
        QLockFile own(lockPath);
        QFile written(lockPath);
        if (!own.tryLock(0) || !written.open(QIODevice::ReadOnly))
            return false;
        contents = written.readAll();
    }
    const qsizetype endOfPid = contents.indexOf('\n');
    if (endOfPid < 0)
        return false;
    contents.replace(0, endOfPid, QByteArray::number(pid));
    QFile lock(lockPath);
    return lock.open(QIODevice::WriteOnly) && lock.write(contents) == contents.size();
}
