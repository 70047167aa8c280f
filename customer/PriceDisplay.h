#pragma once

#include "CustomerState.h"
#include "EscPos.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>

// The bytes that bring a counter price display to `state`, in the command set these LED and VFD
// displays share: ESC @ clears; ESC s n lights one lamp, n the ASCII digit '1' 单价, '2' 总计,
// '3' 收款 or '4' 找零; ESC Q A, the number's digits and point, CR shows a number. At rest the
// display is cleared; while the customer is asked to pay, and after a failed or unknown outcome
// (the amount is still owed), it shows the amount under 总计; a paid amount shows under 收款. A
// refund leaves the payment's side as it is: cleared, as at rest.
QByteArray PriceDisplayBytes(const TCustomerState& state);

// An amount in fen as a display of `digits` digits (the point takes none) can hold it: "12.34";
// one with more digits than that loses its decimals, rounded half up ("1234567.89" on 8 digits is
// "1234567.9", "99999999.99" is "100000000" on 9), so what the customer reads is never a
// cut-off figure. Empty when not even the whole yuan fit.
QByteArray DisplayAmount(qint64 fen, int digits);

// A counter price display (Set/CustomerDisplay), on the links an ESC/POS printer uses, written
// without "escpos:": "serial:/dev/ttyUSB0?baud=2400" (raw 8N1; 2400 baud unless given), a device
// file, or "tcp://host:port". The bytes are written on a thread of the display's own, so a stuck
// or missing display never holds up the terminal; a state that comes while an older one is
// still being written replaces any that waits, so the newest state wins. A display that cannot
// be opened (or stops taking bytes) is said once by failed, naming it and why; until the newest
// state has reached it, it is tried again every RetryMs, so a display plugged back in shows what
// the terminal shows now, never what it showed before it went.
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

    // Brings the display to `state` (nothing is written when the display took the same bytes last).
    void Show(const TCustomerState& state);
    TCustomerState Asked() const { return m_asked; }

    static QString OpenFailureText(const QString& device, const QString& why);
    static QString WriteFailureText(const QString& device, const QString& why);

    static constexpr int DefaultBaud = 2400;
    // The digits of the small price displays of the counter.
    static constexpr int Digits = 8;
    static constexpr int RetryMs = 3000;
    static constexpr int CloseWaitMs = 1000;

signals:
    void failed(const QString& message);

private:
    struct TShared;
    void Run();

    TEscPosTarget m_target;
    TCustomerState m_asked;
    std::shared_ptr<TShared> m_shared;
    std::thread m_thread;
};
