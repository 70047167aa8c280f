#pragma once

#include <QString>

// The capital words (大写) of an amount in yuan, as a cheque writes it: "壹佰元零伍分",
// "伍佰元整". Empty for zero, for a negative amount and for amounts too large for the unit table
// (over fifteen digits of fen). The sale's amount entry and the refund dialog show it under the
// amount being typed.
QString AmountWords(double amount);

// The amount a person typed in yuan ("500", "12.5", "0.05"), rounded to the nearest fen; 0 for
// text that is no positive amount of money ("", "abc", "-1", "inf").
qint64 TypedYuanFen(const QString& yuan);
