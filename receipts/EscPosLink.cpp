// One ESC/POS job on any link: the status asked first, the bytes, and the question after them.
// The links themselves are in the files EscPosLinks.h names.
#include "EscPosLink.h"

#include "EscPosLinks.h"

#include <QSet>

#include <mutex>

using namespace EscPosLinks;

namespace {

std::mutex JobLock;
// Printers (by their setting) that have answered the status query in this run: from one of them
// silence means it is off or hung, not that it is a printer that never answers.
QSet<QString> AnsweredBefore; // guarded by JobLock

// Asks for the status and reads the answers that come within StatusMs; *answered tells whether
// the printer said anything that reads as status.
TEscPosOutcome CheckStatus(const TEscPosLink& link, const TEscPosTimeouts& timeouts, const TJobClock& clock,
                           bool* answered)
{
    DiscardStaleInput(link); // stale bytes are no answer to this query
    const TEscPosOutcome sent = WriteAll(link, EscPosStatusQuery(), timeouts, clock);
    if (sent.Outcome != Result::Printed)
        return sent;
    const QByteArray answers = ReadAnswers(link, 3, timeouts.StatusMs, timeouts);
    *answered = !answers.isEmpty() && (uchar(answers.at(0)) & 0x93) == 0x12;
    switch (ReadEscPosStatus(answers)) {
    case TEscPosStatus::PaperOut:
        return Fail(Result::PaperOut, {});
    case TEscPosStatus::CoverOpen:
        return Fail(Result::CoverOpen, {});
    case TEscPosStatus::Ready:
    case TEscPosStatus::Unknown:
        break;
    }
    return {};
}

} // namespace

TEscPosLink OpenEscPosLink(const TEscPosTarget& target, const TEscPosTimeouts& timeouts, QString* why)
{
    QString reason;
    TEscPosLink link;
    if (!target.Valid()) {
        reason = target.Error;
    } else {
        switch (target.LinkKind) {
        case TEscPosTarget::Kind::Cups:
            reason = QStringLiteral("CUPS 队列不是直接连接");
            break;
        case TEscPosTarget::Kind::Tcp:
            link = OpenTcpLink(target, timeouts, &reason);
            break;
        case TEscPosTarget::Kind::Serial:
            link = OpenSerialLink(target, &reason);
            break;
        case TEscPosTarget::Kind::Device:
            link = OpenDeviceLink(target, &reason);
            break;
        }
    }
    if (!link.IsOpen() && why)
        *why = reason;
    return link;
}

TEscPosOutcome WriteEscPosLink(const TEscPosLink& link, const TEscPosTarget& target, const QByteArray& bytes,
                               const TEscPosTimeouts& timeouts)
{
    if (!link.IsOpen())
        return Fail(Result::WriteFailed, QStringLiteral("未连接"));
    TJobClock clock;
    clock.Started.start();
    clock.DeadlineMs = EscPosJobDeadlineMs(target, bytes.size(), timeouts);
    const TEscPosOutcome written = WriteAll(link, bytes, timeouts, clock);
    if (written.Outcome != Result::Printed)
        return written;
    return Drain(link, timeouts, clock);
}

int EscPosJobDeadlineMs(const TEscPosTarget& target, qsizetype bytes, const TEscPosTimeouts& timeouts)
{
    const qint64 bytesPerSecond
        = target.LinkKind == TEscPosTarget::Kind::Serial ? std::max(1, target.Baud / 10) : 20000;
    return int(std::min<qint64>(bytes * 1000 / bytesPerSecond + timeouts.MarginMs, 3600 * 1000));
}

TEscPosOutcome SendEscPosJob(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                             const TEscPosTimeouts& timeouts)
{
    if (!target.Valid())
        return Fail(Result::OpenFailed, target.Error);
    std::lock_guard<std::mutex> lock(JobLock);
    if (Aborted(timeouts))
        return Fail(Result::Aborted, PrintAbortedText());
    if (target.LinkKind == TEscPosTarget::Kind::Cups)
        return SendToRawQueue(target, job, jobName, timeouts);

    QString why;
    const TEscPosLink link = OpenEscPosLink(target, timeouts, &why);
    if (Aborted(timeouts))
        return Fail(Result::Aborted, PrintAbortedText());
    if (!link.IsOpen())
        return Fail(Result::OpenFailed, why);

    TJobClock clock;
    clock.Started.start();
    clock.DeadlineMs = EscPosJobDeadlineMs(target, job.size(), timeouts) + timeouts.StatusMs + timeouts.AnswerMs;
    bool answers = false;
    if (link.CanRead()) {
        const TEscPosOutcome status = CheckStatus(link, timeouts, clock, &answers);
        if (status.Outcome != Result::Printed)
            return status;
        if (answers)
            AnsweredBefore.insert(target.Name);
        else if (AnsweredBefore.contains(target.Name))
            return Aborted(timeouts) ? Fail(Result::Aborted, PrintAbortedText()) : Fail(Result::NoAnswer, {});
    }
    const TEscPosOutcome written = WriteAll(link, job, timeouts, clock);
    if (written.Outcome != Result::Printed)
        return written;
    const TEscPosOutcome drained = Drain(link, timeouts, clock);
    if (drained.Outcome != Result::Printed || !answers)
        return drained;
    // The printer answered before: it must still answer, on line, once it has the whole job.
    // Without this a printer that takes the connection and then reads nothing more leaves the
    // job in the link's buffers and looks like one that printed.
    DiscardStaleInput(link);
    const TEscPosOutcome asked = WriteAll(link, EscPosOnlineQuery(), timeouts, clock);
    if (asked.Outcome != Result::Printed)
        return asked.Outcome == Result::Aborted ? asked : Fail(Result::NoAnswer, {});
    if (!EscPosAnswersOnline(ReadAnswers(link, 1, timeouts.AnswerMs, timeouts)))
        return Aborted(timeouts) ? Fail(Result::Aborted, PrintAbortedText()) : Fail(Result::NoAnswer, {});
    return {};
}

void ForgetEscPosAnswers()
{
    std::lock_guard<std::mutex> lock(JobLock);
    AnsweredBefore.clear();
}
