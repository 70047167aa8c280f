#pragma once

#include <QString>
#include <QtGlobal>

// The words the payment panel shows and asks.

// Prompts of the payment panel.
namespace PaymentPrompt {
extern const QString Amount;
extern const QString Channel;
extern const QString Periods;
extern const QString Scanner;
extern const QString Settling;
} // namespace PaymentPrompt

// Said when 花呗分期 is confirmed without a period.
extern const QString NoPeriodText;

// Said for a moment when an amount key comes while an order is with the gateway.
extern const QString TypedWhileBusyText;

// The question before an amount of Set/ConfirmAmount or more is taken: "金额较大：¥1,234,567.89，确认收款吗？".
QString LargeAmountQuestion(qint64 fen);

// The result of a payment whose outcome the settling queries could not learn in time.
namespace PaymentOutcome {
extern const QString UnknownTitle;
extern const QString UnknownMessage;
// The order never reached the gateway (refused connection, unknown host): no money moved.
extern const QString NotSentMessage;
// The gateway holds the order's number already: this order was not taken.
extern const QString NumberTakenMessage;
} // namespace PaymentOutcome
