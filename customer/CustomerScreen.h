#pragma once

#include "CustomerState.h"

#include <QWidget>

class QLabel;
class QResizeEvent;
class QScreen;
class QTimer;

// The customer's own screen (Set/CustomerScreen=1 with a second screen attached): a frameless
// window filling that screen, with the shop's name over what the terminal is doing: "欢迎光临"
// at rest; the amount in large type and "请出示付款码" while the code is awaited; "支付成功",
// "支付失败，请重新付款" or "正在确认，请稍候" over the amount after a result, while it shows and
// for at least OutcomeMs, or until the next sale; "退款成功 ¥x" for OutcomeMs after a refund at the
// till. It never takes the focus: the cashier's keys stay with the cashier's window.
class CustomerScreen : public QWidget
{
    Q_OBJECT
public:
    CustomerScreen(const QString& shopName, QScreen* screen);

    void Show(const TCustomerState& state);
    // The payment's state it follows (a refund is told over it for a while).
    TCustomerState Shown() const { return m_shown; }

    // The screen the customer faces: one that is not `cashier`'s; null with a single screen.
    static QScreen* OtherScreen(const QScreen* cashier);

    static constexpr int OutcomeMs = 5000;

    QLabel* CustomerTitle = nullptr; // the shop's name
    QLabel* CustomerPicture = nullptr; // the outcome's picture, as the result window draws it
    QLabel* CustomerMain = nullptr; // 欢迎光临, the amount, or the outcome's words
    QLabel* CustomerLine = nullptr; // 请出示付款码, or the amount under an outcome

    static const QString FailedText;
    static const QString UnknownText;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Draw(const TCustomerState& state);
    // CustomerMain's text in its type, smaller where the screen is too narrow for it whole.
    void FitMain();

    TCustomerState m_shown;
    QTimer* m_outcomeTimer = nullptr;
};
