#pragma once

#include <QString>

#include <optional>

// Pure rules of amount entry and of the instalment captions, kept apart from the widgets so
// they can be checked with tables.

// The amount text ("%.2f" yuan) with one digit shifted in at the right: 1.23 and 4 give 12.34.
QString AppendDigit(const QString& text, int digit);

// The amount text without its last digit: 12.34 gives 1.23, 0.05 gives 0.00.
QString DropLastDigit(const QString& text);

// The amount in fen (hundredths), rounded half to even; 0 for text that is not a number.
qint64 AmountFen(const QString& text);

// The capital words (大写) of an amount in yuan; empty for zero, for a negative amount and for
// amounts too large for the unit table (over fifteen digits of fen).
QString AmountWords(double amount);

// One instalment period as the cashier sees it: "分3期  " then "    花呗分期手续费 " and the fee
// of `amountText` at `rateText` as FeeText() writes it, whatever the session's locale. Empty when
// the period is not an integer or the rate not a number, so such an entry is not offered.
std::optional<QString> InstalmentCaption(const QString& amountText, const QString& periodText, const QString& rateText);

// A money amount given in ten-thousandths of a yuan as the terminal shows it: "¥" and two
// decimals, never the locale's currency ("¥8.00", "¥1234.57").
QString FeeText(qint64 tenThousandths);

// The fee in ten-thousandths of a yuan: amount x 10000 rounded, times the rate, rounded half to even.
qint64 InstalmentFee(const QString& amountText, double rate);
