#pragma once

#include <QString>

// Leaves at lockPath the lock file of a terminal that was killed outright: it names a process of
// this computer that no longer runs (DeadOwner<Platform>.cpp). False when that could not be made.
bool LeaveLockOfDeadProcess(const QString& lockPath);
