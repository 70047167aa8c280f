#include "DeadOwner.h"

#include <QFile>
#include <QLockFile>

#include <sys/wait.h>
#include <unistd.h>

// A child takes the lock and ends without a destructor running: the file stays, as after a kill.
bool LeaveLockOfDeadProcess(const QString& lockPath)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0);
        const bool locked = lock.tryLock(0);
        ::_exit(locked ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0
        && QFile::exists(lockPath);
}
