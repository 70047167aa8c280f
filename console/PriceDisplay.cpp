/*
 * Turns payment states into the byte commands of a customer price display and sends them from a
 * worker thread. Show encodes a state and leaves the bytes in a one-place slot; Run takes them
 * out, opens the link when it has to, and writes. The slot and the Stop and Finished flags are
 * shared under one mutex and signalled by one condition variable. The destructor asks for the
 * stop, waits a limited time for Finished, then raises Abort and joins.
 */
#include "PriceDisplay.h"

#include "EscPosLink.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr char ESC = 0x1B;
constexpr char CR = 0x0D;

QByteArray Lamp(char digit)
{
    return QByteArray().append(ESC).append('s').append(digit);
}

// Whole and fractional parts come from integer division, so nothing is rounded: 1205 gives 12 and
// 05, sent as ESC Q A 12.05 CR.
QByteArray Number(qint64 fen)
{
    // The sign comes off before the split and goes back on after it: -5 becomes 5, then 0.05, then
    // -0.05. Dividing -5 itself would lose the sign in the whole part.
    const qint64 whole = fen < 0 ? -fen : fen;
    QByteArray text = QByteArray::number(whole / 100) + '.' + QByteArray::number(whole % 100).rightJustified(2, '0');
    if (fen < 0)
        text.prepend('-');
    return QByteArray().append(ESC).append('Q').append('A').append(text).append(CR);
}

} // namespace

QByteArray PriceDisplayBytes(const TCustomerState& state)
{
    switch (state.Kind) {
    case TCustomerState::Step::Rest:
        break;
    case TCustomerState::Step::Waiting:
    case TCustomerState::Step::Failed:
    case TCustomerState::Step::Unknown:
        return Lamp('2') + Number(state.AmountFen);
    case TCustomerState::Step::Paid:
        return Lamp('3') + Number(state.AmountFen);
    }
    return QByteArray().append(ESC).append('@');
}

// What the thread and the window share, under Lock.
struct PriceDisplay::TShared
{
    std::mutex Lock;
    std::condition_variable Wake;
    bool HasPending = false;
    QByteArray Pending; // the newest bytes not yet taken by the thread
    bool Stop = false;
    bool Finished = false;
    // Unlike the other members this one is set without Lock; the link calls get it through their
    // timeouts.
    std::shared_ptr<std::atomic<bool>> Abort = std::make_shared<std::atomic<bool>>(false);
};

PriceDisplay::PriceDisplay(const QString& setting, QObject* parent)
    : QObject(parent)
    , m_target(ParseLinkTarget(setting, 0, DefaultBaud))
    , m_shared(std::make_shared<TShared>())
{
    if (m_target.Valid() && m_target.LinkKind == TEscPosTarget::Kind::Cups)
        m_target.Error = QStringLiteral("顾客显示屏应接串口、设备文件或网络");
    // Started last, because Run reads m_target without a lock: it must not change once the thread
    // runs. With no thread, Show only records the state.
    if (m_target.Valid())
        m_thread = std::thread([this] { Run(); });
}

PriceDisplay::~PriceDisplay()
{
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(m_shared->Lock);
        m_shared->Stop = true;
        m_shared->Wake.notify_all();
        // The wait gives up the lock, so the thread can still take the last bytes and set
        // Finished.
        m_shared->Wake.wait_for(lock, std::chrono::milliseconds(CloseWaitMs), [this] { return m_shared->Finished; });
    }
    // Raised only after the wait, so a last write that is on time is not cut short.
    m_shared->Abort->store(true);
    m_thread.join();
}

QString PriceDisplay::DeviceName() const
{
    if (m_target.LinkKind == TEscPosTarget::Kind::Tcp)
        return QStringLiteral("%1:%2").arg(m_target.Host).arg(m_target.Port);
    return m_target.Path.isEmpty() ? m_target.Name : m_target.Path;
}

QString PriceDisplay::OpenFailureText(const QString& device, const QString& why)
{
    return QStringLiteral("顾客显示屏 %1 无法打开：%2").arg(device, why);
}

QString PriceDisplay::WriteFailureText(const QString& device, const QString& why)
{
    return QStringLiteral("顾客显示屏 %1 无法写入：%2").arg(device, why);
}

void PriceDisplay::Show(const TCustomerState& state)
{
    // A state that shows as the display shows already (a failure after the wait) sends nothing.
    const QByteArray bytes = PriceDisplayBytes(state);
    // Recorded before the early returns, so Asked follows the state even when no bytes are sent.
    m_asked = state;
    if (m_askedAny && bytes == m_askedBytes)
        return;
    m_askedAny = true;
    m_askedBytes = bytes;
    if (!m_thread.joinable())
        return;
    std::lock_guard<std::mutex> lock(m_shared->Lock);
    m_shared->Pending = bytes;
    m_shared->HasPending = true;
    m_shared->Wake.notify_all();
}

// The display's thread: opens the link when there is something to show, writes the newest
// bytes, and tells the window (by a queued call, never touching it) when the display fails.
void PriceDisplay::Run()
{
    const std::shared_ptr<TShared> shared = m_shared;
    TEscPosTimeouts timeouts;
    timeouts.ConnectMs = 2000;
    timeouts.StallMs = 2000;
    timeouts.MarginMs = 2000;
    timeouts.Abort = shared->Abort;
    const QString device = DeviceName();
    TEscPosLink link;
    QElapsedTimer lastTry;
    bool said = false;
    auto say = [this, &said](const QString& message) {
        if (said)
            return;
        said = true;
        QMetaObject::invokeMethod(
            this, [this, message] { emit failed(message); }, Qt::QueuedConnection);
    };
    for (;;) {
        QByteArray bytes;
        {
            std::unique_lock<std::mutex> lock(shared->Lock);
            shared->Wake.wait(lock, [&] { return shared->HasPending || shared->Stop; });
            // HasPending decides, not Stop: bytes left at shutdown are written first, and the next
            // round ends the loop.
            if (!shared->HasPending)
                break;
            // Copied out so that the lock is free during the slow open and write, and Show does
            // not wait for them.
            bytes = shared->Pending;
            shared->HasPending = false;
        }
        if (!link.IsOpen()) {
            if (lastTry.isValid() && lastTry.elapsed() < RetryMs)
                continue; // tried a moment ago: the next state change tries again
            lastTry.start();
            QString why;
            link = OpenEscPosLink(m_target, timeouts, &why);
            if (!link.IsOpen()) {
                say(OpenFailureText(device, why));
                continue;
            }
        }
        const TEscPosOutcome out = WriteEscPosLink(link, m_target, bytes, timeouts);
        if (out.Outcome == TEscPosOutcome::Result::Printed) {
            said = false; // working again: a later failure is news
            continue;
        }
        if (out.Outcome == TEscPosOutcome::Result::Aborted)
            break;
        // The next round must open the device anew, but not within RetryMs: after a failure at 0
        // ms, a state at 2000 is dropped and one at 3500 tries again.
        link = TEscPosLink();
        lastTry.start();
        say(WriteFailureText(device, out.Reason.isEmpty() ? QStringLiteral("显示屏没有接收数据") : out.Reason));
    }
    std::lock_guard<std::mutex> lock(shared->Lock);
    shared->Finished = true;
    shared->Wake.notify_all();
}
