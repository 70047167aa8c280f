#pragma once

#include <QString>

// What the confirm panel's amount field asks for, in fen; Error is empty when the amount may be
// refunded, otherwise the message to show.
struct TRefundAmountCheck
{
    qint64 Fen = 0;
    QString Error;
};
// Checks the amount typed in yuan against the trade's total in fen: a positive finite number,
// rounded to the nearest fen, not above the total.
TRefundAmountCheck CheckRefundAmount(const QString& Yuan, const QString& TotalFee);
