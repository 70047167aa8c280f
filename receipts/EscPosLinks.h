#pragma once

// The links behind EscPosLink.h, each in a file of its own: a network socket (EscPosTcpLink.cpp),
// a device file (EscPosDeviceLink.cpp), a serial line (EscPosSerialLink.cpp) and a raw CUPS
// queue (EscPosCupsLink.cpp); what they share, waiting on a descriptor and moving bytes through
// it, is EscPosLinkIo.cpp. The job itself (status, bytes, the question after them) is
// EscPosLink.cpp, the same for every link. Only the receipts library includes this header.

#include "EscPosLink.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct pollfd;

namespace EscPosLinks {

using Result = TEscPosOutcome::Result;

inline TEscPosOutcome Fail(Result r, const QString& reason)
{
    return TEscPosOutcome {r, reason};
}

// Milliseconds left before a deadline kept by timer, never negative.
inline int Left(const QElapsedTimer& timer, int budgetMs)
{
    return int(std::max<qint64>(0, budgetMs - timer.elapsed()));
}

inline bool Aborted(const TEscPosTimeouts& t)
{
    return t.Abort && t.Abort->load();
}

// Runs `call` on a thread of its own and waits for its answer at most ms, in slices that see an
// abort: so a call that cannot be interrupted (a host-name look-up) is bounded. When the wait gives
// up, the thread hands the answer to `drop` once it comes. True when the answer came, in *answer.
template<typename T, typename Call, typename Drop>
bool BoundedCall(Call call, Drop drop, int ms, const TEscPosTimeouts& t, T* answer)
{
    struct TShared
    {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        bool Abandoned = false;
        T Answer {};
    };
    auto shared = std::make_shared<TShared>();
    std::thread([shared, call, drop] {
        T got = call();
        std::lock_guard<std::mutex> lock(shared->Lock);
        if (shared->Abandoned) {
            drop(got);
            return;
        }
        shared->Answer = got;
        shared->Finished = true;
        shared->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->Lock);
    QElapsedTimer timer;
    timer.start();
    while (!shared->Finished && !Aborted(t) && Left(timer, ms) > 0)
        shared->Done.wait_for(lock, std::chrono::milliseconds(std::min(100, Left(timer, ms))));
    if (!shared->Finished) {
        shared->Abandoned = true;
        return false;
    }
    *answer = shared->Answer;
    return true;
}

// What an errno means to someone who set up the printer.
QString ErrnoText(int error);

// poll() for at most ms, in slices, so that an abort is seen within a tenth of a second.
// Returns poll's result, 0 when the time ran out, and -2 when the job was aborted.
int PollFor(pollfd& p, int ms, const TEscPosTimeouts& t);

// The time a job has from its first byte on: the deadline, and the clock that started with it.
struct TJobClock
{
    QElapsedTimer Started;
    int DeadlineMs = 0;
    int Left() const { return EscPosLinks::Left(Started, DeadlineMs); }
};

// Writes all of data; fails when the link reports an error, takes no byte for StallMs, or the
// job's deadline passes.
TEscPosOutcome WriteAll(const TEscPosLink& link, const QByteArray& data, const TEscPosTimeouts& t,
                        const TJobClock& clock);

// Waits until the link has passed on what was written (nothing left unsent on the socket, the
// terminal's output queue empty), so that a printer that stops or drops the link at the end is
// not taken for a printed job. Sent bytes are not waited on for their acknowledgement, which the
// printer's side may delay. Device files without such a queue count as passed on.
TEscPosOutcome Drain(const TEscPosLink& link, const TEscPosTimeouts& t, const TJobClock& clock);

// Reads up to `wanted` answer bytes that come within ms.
QByteArray ReadAnswers(const TEscPosLink& link, int wanted, int ms, const TEscPosTimeouts& timeouts);

// Throws away what the device has sent and nobody has read, so that stale bytes are not taken
// for the answer to the next question.
void DiscardStaleInput(const TEscPosLink& link);

// A network socket to host:port, connected within ConnectMs, the look-up included.
TEscPosLink OpenTcpLink(const TEscPosTarget& target, const TEscPosTimeouts& timeouts, QString* why);

// A device file (or serial line) opened without waiting for a modem line; read-write where
// allowed, so that the printer's answers can be read, else write-only.
TEscPosLink OpenDeviceFile(const QString& path, QString* why);

// The target's device file; one that is a terminal (a USB printer as ttyACM0) is put into raw
// mode at the speed it has.
TEscPosLink OpenDeviceLink(const TEscPosTarget& target, QString* why);

// A serial line in raw mode, 8N1 without flow control, at the target's baud.
TEscPosLink OpenSerialLink(const TEscPosTarget& target, QString* why);

// Puts a terminal into raw mode, 8N1 without flow control, at baud (0 keeps its speed).
bool SetRawLine(int fd, int baud);

// Hands the job's bytes unchanged to the target's raw queue (CUPS on Linux, the spooler on Windows).
TEscPosOutcome SendToRawQueue(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                              const TEscPosTimeouts& timeouts);

} // namespace EscPosLinks
