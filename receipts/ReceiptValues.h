#pragma once

#include <QString>

// Texts printed on receipts, as plain functions.

// A whole number of fen as yuan with two decimals, e.g. 1 -> "0.01", -250 -> "-2.50".
QString FenToYuanText(qint64 fen);

// A trade's TotalFee (decimal fen) as "%.2f" yuan followed by "元", e.g. "1" -> "0.01元". Text that
// is not a whole number of fen prints as empty text rather than as a wrong amount.
QString ReceiptAmountText(const QString& totalFee);

// The channel of a trade as printed: "1" 支付宝, "2" 微信, "3" 花呗分期; any other code keeps the
// 微信 texts.
QString ReceiptChannelName(const QString& channelType); // 交易渠道
QString ReceiptTransType(const QString& channelType); // the amount row's caption, e.g. "支付宝支付"

// The remark of an instalment sale: "花呗分期 3 期，手续费 27.00 元", then on a line of its own (after
// a line separator) "手续费由商户承担". The fee is the gateway's decimal yuan text ("27", "12.5"),
// printed with two decimals; a fee that is not a number is left out. Who bears it is the order's
// interest_taker, "MERCHANT" (商户) or "CUSTOMER" (顾客); left out when not known. Empty without a
// number of periods.
QString InstalmentRemark(const QString& periods, const QString& fee, const QString& interestTaker);
