#pragma once

#include "EscPos.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>

// What the customer's side of the counter is shown, following the payment panel.
struct TCustomerState
{
    enum class Step {
        Rest, // amount entry: nothing to pay
        Waiting, // the scan field is armed (and the order runs): the amount to pay
        Paid,
        Failed,
        Unknown, // the outcome could not be learnt in time
    };
    Step Kind = Step::Rest;
    qint64 AmountFen = 0;

    bool operator==(const TCustomerState& o) const { return Kind == o.Kind && AmountFen == o.AmountFen; }
    bool operator!=(const TCustomerState& o) const { return !(*this == o); }
};

// The bytes that bring a counter price display to `state`, in the command set these LED and VFD
// displays share: ESC @ clears; ESC s n lights one lamp, n the ASCII digit '1' 单价, '2' 总计,
// '3' 收款 or '4' 找零; ESC Q A, the number's digits and point, CR shows a number. At rest the
// display is cleared; while the customer is asked to pay, and after a failed or unknown outcome
// (the amount is still owed), it shows the amount under 总计; a paid amount shows under 收款.
QByteArray PriceDisplayBytes(const TCustomerState& state);

// A counter price display (Set/CustomerDisplay), on the links an ESC/POS printer uses, written
// without "escpos:": "serial:/dev/ttyUSB0?baud=2400" (raw 8N1; 2400 baud unless given), a device
// file, or "tcp://host:port". The bytes are written on a thread of the display's own, so a stuck
// or missing display never holds up the terminal; a state that comes while an older one is
// still being written replaces any that waits, so the newest state wins. A display that cannot
// be opened (or stops taking bytes) is said once by failed, naming it and why; it is tried again
// at a later state change, at most once every RetryMs.
class PriceDisplay : public QObject
{
    Q_OBJECT
public:
    explicit PriceDisplay(const QString& setting, QObject* parent = nullptr);
    // Gives the last state up to CloseWaitMs to reach the display, then stops.
    ~PriceDisplay() override;

    // Empty when the setting can be used; else why not (nothing is ever opened then).
    QString SettingError() const { return m_target.Error; }
    // The device as messages name it.
    QString DeviceName() const;

    // Brings the display to `state` (nothing is written when it would show as it does already).
    void Show(const TCustomerState& state);
    TCustomerState Asked() const { return m_asked; }

    static QString OpenFailureText(const QString& device, const QString& why);
    static QString WriteFailureText(const QString& device, const QString& why);

    static constexpr int DefaultBaud = 2400;
    static constexpr int RetryMs = 3000;
    static constexpr int CloseWaitMs = 1000;

signals:
    void failed(const QString& message);

private:
    struct TShared;
    void Run();

    TEscPosTarget m_target;
    TCustomerState m_asked;
    QByteArray m_askedBytes;
    bool m_askedAny = false;
    std::shared_ptr<TShared> m_shared;
    std::thread m_thread;
};
