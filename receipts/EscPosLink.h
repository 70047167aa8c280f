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

// An open link to an ESC/POS printer, or to another device on the same kinds of link (a counter
// price display): a network socket, a device file or a serial line. Closed when destroyed. The
// handle is the platform's: a descriptor on Linux, a socket or a file handle on Windows; -1 is
// none.
class TEscPosLink
{
public:
    TEscPosLink() = default;
    explicit TEscPosLink(qintptr handle, bool canRead = true);
    ~TEscPosLink();
    TEscPosLink(const TEscPosLink&) = delete;
    TEscPosLink& operator=(const TEscPosLink&) = delete;
    TEscPosLink(TEscPosLink&& other) noexcept;
    TEscPosLink& operator=(TEscPosLink&& other) noexcept;

    bool IsOpen() const { return m_fd != -1; }
    qintptr get() const { return m_fd; }
    // Whether the device's answers can be read (a device file that opened write-only cannot).
    bool CanRead() const { return m_canRead; }
    bool IsSocket() const;
    // Gives up the handle without closing it.
    qintptr release();

private:
    qintptr m_fd = -1;
    bool m_canRead = true;
};

struct TEscPosOutcome
{
    enum class Result { Printed, PaperOut, CoverOpen, OpenFailed, WriteFailed, Stalled, NoAnswer, Aborted };
    Result Outcome = Result::Printed;
    QString Reason; // why the link failed, for the message (empty when nothing more is known)
};

// Opens a link that is not a CUPS queue: connects within ConnectMs, or opens the device file
// without waiting for a modem line. A serial line is put into raw mode, 8N1 without flow control
// at its baud; a device file that is a terminal (a USB printer as ttyACM0) into raw mode at the
// speed it has. *why gets the reason when the link cannot be opened.
TEscPosLink OpenEscPosLink(const TEscPosTarget& target, const TEscPosTimeouts& timeouts, QString* why);

// Writes bytes on an open link and waits until the link has passed them on; the bytes have the
// time EscPosJobDeadlineMs gives them, and a link that takes nothing for StallMs has stalled.
TEscPosOutcome WriteEscPosLink(const TEscPosLink& link, const TEscPosTarget& target, const QByteArray& bytes,
                               const TEscPosTimeouts& timeouts);

// Opens the link, asks for the status where the link can answer (paper out or an open cover
// print nothing; no answer prints anyway), writes the job and waits until the link has passed
// it on. Where the printer answered the status query, it is asked DLE EOT 1 after the last byte:
// no answer within AnswerMs, or an off-line answer, is NoAnswer (the receipt may not have
// printed); so is silence at the status query from a printer that has answered it before in this
// run. A device file that is a terminal is put into raw mode, as a serial line is. Jobs of
// all ESC/POS printers of the process go one after another.
TEscPosOutcome SendEscPosJob(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                             const TEscPosTimeouts& timeouts = {});

// Forgets which printers have answered the status query, as a new run of the program would: a
// printer set up again at the same address may be one that never answers.
void ForgetEscPosAnswers();
