#pragma once

#include "EscPos.h"

#include <QByteArray>
#include <QString>

// Sends one ESC/POS job to its printer and says how it went. Blocking: it runs on a worker
// thread, never on the user-interface thread. Every wait is bounded, so a dead printer ends the
// job within a few seconds.
struct TEscPosTimeouts
{
    int ConnectMs = 5000; // opening a network link
    int StatusMs = 1000; // waiting for the answers to the status query
    int StallMs = 5000; // the printer taking no byte at all
    int QueueMs = 15000; // handing a job to a CUPS queue
};

struct TEscPosOutcome
{
    enum class Result { Printed, PaperOut, CoverOpen, OpenFailed, WriteFailed, Stalled };
    Result Outcome = Result::Printed;
    QString Reason; // why the link failed, for the message (empty when nothing more is known)
};

// Opens the link, asks for the status where the link can answer (paper out or an open cover
// print nothing; no answer prints anyway), writes the job and waits until the link has passed
// it on. Jobs of all TEscPos printers of the process go one after another.
TEscPosOutcome SendEscPosJob(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                             const TEscPosTimeouts& timeouts = {});
