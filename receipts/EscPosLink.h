#pragma once

#include "EscPos.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

// Sends one ESC/POS job to its printer and says how it went. Blocking: it runs on a worker
// thread, never on the user-interface thread. Every wait is bounded, so a dead printer ends the
// job within a few seconds, and every wait ends early once Abort is set.
struct TEscPosTimeouts
{
    int ConnectMs = 5000; // looking up the host and opening a network link
    int StatusMs = 1000; // waiting for the answers to the status query
    int AnswerMs = 2000; // waiting for the answer to DLE EOT 1 after the job
    int StallMs = 5000; // the printer taking no byte at all
    int QueueMs = 15000; // handing a job to a CUPS queue
    int MarginMs = 10000; // added to the time the job's bytes need at the link's speed
    std::shared_ptr<const std::atomic<bool>> Abort; // when set, the job ends at once (closing)
};

// How long a job of `bytes` may take over the link from the first byte to the last: the bytes at
// the link's speed (a serial line's baud, 10 bits a byte; other links as the slowest receipt
// printers print, 20 KB a second), plus the margin.
int EscPosJobDeadlineMs(const TEscPosTarget& target, qsizetype bytes, const TEscPosTimeouts& timeouts);

struct TEscPosOutcome
{
    enum class Result { Printed, PaperOut, CoverOpen, OpenFailed, WriteFailed, Stalled, NoAnswer, Aborted };
    Result Outcome = Result::Printed;
    QString Reason; // why the link failed, for the message (empty when nothing more is known)
};

// Opens the link, asks for the status where the link can answer (paper out or an open cover
// print nothing; no answer prints anyway), writes the job and waits until the link has passed
// it on. Where the printer answered the status query, it is asked DLE EOT 1 after the last byte:
// no answer within AnswerMs, or an off-line answer, is NoAnswer (the receipt may not have
// printed); so is silence at the status query from a printer that has answered it before in this
// run. A device file that is a terminal is put into raw mode, as a serial line is. Jobs of
// all ESC/POS printers of the process go one after another.
TEscPosOutcome SendEscPosJob(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                             const TEscPosTimeouts& timeouts = {});
