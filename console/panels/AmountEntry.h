#pragma once

#include "AmountWords.h"

#include <QChar>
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

// The amount field while it is typed: the amount in fen, and how many digits have followed the
// decimal point (NoPoint until "." is typed). Without a point the digits enter from the right, as
// on a cash register; once "." is typed, what stood before it is whole yuan and at most two
// digits follow it as 角 and 分.
struct TAmountEntry
{
    static constexpr int NoPoint = -1;
    qint64 Fen = 0;
    int Decimals = NoPoint;
    bool operator==(const TAmountEntry&) const = default;
};

// The entry after one key: a digit '0'..'9', the point '.', or Backspace '\b', which undoes the
// last key taken ("12.5" gives "12.", then "12" as typed before the point: 0.12). Nothing when the
// key is not taken: a second point, a third digit after it, or an amount whose text would grow
// beyond maxChars characters (10 from the keyboard, 8 from the on-screen keys).
//   "125" gives 1.25, "12.5" 12.50, "12." 12.00, "0.5" and ".5" 0.50.
std::optional<TAmountEntry> AmountKey(const TAmountEntry& entry, QChar key, int maxChars);

// The text the amount field shows for an entry: "%.2f" yuan.
QString AmountEntryText(const TAmountEntry& entry);

// One instalment period as the cashier sees it: "分3期  " then "    花呗分期手续费 " and the fee
// of `amountText` at `rateText` as FeeText() writes it, whatever the session's locale. Empty when
// the period is not an integer or the rate not a number, so such an entry is not offered.
std::optional<QString> InstalmentCaption(const QString& amountText, const QString& periodText, const QString& rateText);

// A money amount given in ten-thousandths of a yuan as the terminal shows it: "¥" and two
// decimals, never the locale's currency ("¥8.00", "¥1234.57").
QString FeeText(qint64 tenThousandths);

// The fee in ten-thousandths of a yuan: amount x 10000 rounded, times the rate, rounded half to even.
qint64 InstalmentFee(const QString& amountText, double rate);
