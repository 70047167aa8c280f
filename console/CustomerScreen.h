#pragma once

#include "PriceDisplay.h"

#include <QWidget>

class QLabel;
class QScreen;
class QTimer;

// The customer's own screen (Set/CustomerScreen=1 with a second screen attached): a frameless
// window filling that screen, with the shop's name over what the terminal is doing: "欢迎光临"
// at rest; the amount in large type and "请出示付款码" while the code is awaited; "支付成功" with
// the amount, "支付失败" or "支付结果未知" for OutcomeMs after a result, or until the next sale.
class CustomerScreen : public QWidget
{
    Q_OBJECT
public:
    CustomerScreen(const QString& shopName, QScreen* screen);

    void Show(const TCustomerState& state);
    TCustomerState Shown() const { return m_shown; }

    // The screen the customer faces: one that is not `cashier`'s; null with a single screen.
    static QScreen* OtherScreen(const QScreen* cashier);

    static constexpr int OutcomeMs = 5000;

    QLabel* CustomerTitle = nullptr; // the shop's name
    QLabel* CustomerPicture = nullptr; // the outcome's picture, as the result window draws it
    QLabel* CustomerMain = nullptr; // 欢迎光临, the amount, or the outcome's words
    QLabel* CustomerLine = nullptr; // 请出示付款码, or the amount under an outcome

private:
    void Draw(const TCustomerState& state);

    TCustomerState m_shown;
    QTimer* m_outcomeTimer = nullptr;
};
