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

QByteArray Number(qint64 fen)
{
    return QByteArray().append(ESC).append('Q').append('A').append(DisplayAmount(fen, PriceDisplay::Digits)).append(CR);
}

} // namespace

QByteArray DisplayAmount(qint64 fen, int digits)
{
    const quint64 magnitude = fen < 0 ? 0 - quint64(fen) : quint64(fen);
    // Two decimals, then one, then none: the first that the display has the places for (a minus
    // sign takes one, the point none).
    quint64 scale = 1;
    quint64 unit = 100;
    for (int decimals = 2; decimals >= 0; --decimals, scale *= 10, unit /= 10) {
        const quint64 v = (magnitude + scale / 2) / scale;
        QByteArray text = QByteArray::number(v / unit);
        if (fen < 0)
            text.prepend('-');
        const qsizetype places = text.size() + decimals;
        if (decimals > 0)
            text += '.' + QByteArray::number(v % unit).rightJustified(decimals, '0');
        if (places <= digits)
            return text;
    }
    return QByteArray();
}

QByteArray PriceDisplayBytes(const TCustomerState& state)
{
    switch (state.Kind) {
    case TCustomerState::Step::Rest:
    case TCustomerState::Step::Refunded:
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
    bool HasWanted = false;
    QByteArray Wanted; // what the display is to show now
    quint64 Asked = 0; // counts the states handed over, so the thread sees a new one come
    bool Stop = false;
    bool Finished = false;
    std::shared_ptr<std::atomic<bool>> Abort = std::make_shared<std::atomic<bool>>(false);
};

PriceDisplay::PriceDisplay(const QString& setting, QObject* parent)
    : QObject(parent)
    , m_target(ParseLinkTarget(setting, 0, DefaultBaud))
    , m_shared(std::make_shared<TShared>())
{
    if (m_target.Valid() && m_target.LinkKind == TEscPosTarget::Kind::Cups)
        m_target.Error = QStringLiteral("顾客显示屏应接串口、设备文件或网络");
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
        m_shared->Wake.wait_for(lock, std::chrono::milliseconds(CloseWaitMs), [this] { return m_shared->Finished; });
    }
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
    m_asked = state;
    if (!m_thread.joinable())
        return;
    // Handed over even when it equals the last one: whether the display already shows it is
    // known only to the thread, which saw the last write succeed or fail.
    std::lock_guard<std::mutex> lock(m_shared->Lock);
    m_shared->Wanted = PriceDisplayBytes(state);
    m_shared->HasWanted = true;
    ++m_shared->Asked;
    m_shared->Wake.notify_all();
}

// The display's thread: opens the link when there is something to show, writes the newest
// bytes, and tells the window (by a queued call, never touching it) when the display fails.
// Until the display has taken the newest bytes it tries again every RetryMs; once it has, the
// same bytes are not written again.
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
    QByteArray shown; // what the display took last
    bool shownKnown = false;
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
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(shared->Lock);
            auto owed = [&] { return shared->HasWanted && !(shownKnown && shown == shared->Wanted); };
            for (;;) {
                shared->Wake.wait(lock, [&] { return shared->Stop || owed(); });
                if (!owed())
                    break; // stopping, and the display shows what it should
                // A display that failed a moment ago is left alone for the rest of RetryMs,
                // unless the terminal is closing: then it gets this one last try.
                const qint64 wait = link.IsOpen() || !lastTry.isValid() ? 0 : RetryMs - lastTry.elapsed();
                if (wait <= 0 || shared->Stop)
                    break;
                const quint64 asked = shared->Asked;
                shared->Wake.wait_for(lock, std::chrono::milliseconds(wait),
                                      [&] { return shared->Stop || shared->Asked != asked; });
            }
            if (!owed())
                break;
            bytes = shared->Wanted;
            last = shared->Stop;
        }
        if (!link.IsOpen()) {
            lastTry.start();
            QString why;
            link = OpenEscPosLink(m_target, timeouts, &why);
            if (!link.IsOpen()) {
                say(OpenFailureText(device, why));
                if (last)
                    break;
                continue;
            }
        }
        const TEscPosOutcome out = WriteEscPosLink(link, m_target, bytes, timeouts);
        if (out.Outcome == TEscPosOutcome::Result::Printed) {
            shown = bytes;
            shownKnown = true;
            said = false; // working again: a later failure is news
            continue;
        }
        if (out.Outcome == TEscPosOutcome::Result::Aborted)
            break;
        // What the display shows now is not known: the next state is written whatever it is.
        link = TEscPosLink();
        shownKnown = false;
        lastTry.start();
        say(WriteFailureText(device, out.Reason.isEmpty() ? QStringLiteral("显示屏没有接收数据") : out.Reason));
        if (last)
            break;
    }
    std::lock_guard<std::mutex> lock(shared->Lock);
    shared->Finished = true;
    shared->Wake.notify_all();
}
