#pragma once

#include <QString>

// One trade as it travels between the windows and the receipts: 18 texts, copied by value.
struct TTradeData
{
    QString TradeType;      // "1" payment started, "2" refund-code lookup started
    QString TotalFee;       // amount in fen
    QString ChannelType;    // "1" 支付宝, "2" 微信, "3" 花呗分期
    QString AuthCode;       // the customer's payment code
    QString FeeType;        // "CNY"
    QString Subject;        // "扫码支付" or "退货"
    QString OutTradeNo;     // the terminal's order (or refund) number
    QString TradeNo;        // the gateway's trade number (refund number after a refund)
    QString ChannelTradeNo; // the payment channel's own number
    QString OrigOutTradeNo; // order number of the trade looked up or refunded
    QString RefundTradeNo;  // the trade number a refund sends as trade_no
    QString BeginTime;      // "yyyy-mm-dd hh:nn:ss"
    QString EndTime;        // "yyyy-mm-dd hh:nn:ss"
    QString State;          // trade state code
    QString Reprint;        // "1" on a reprinted receipt
    QString CheckLaterNm;   // instalment periods (channel 3 only)
    QString ServiceCharges; // instalment service charge (channel 3 only)
    QString InterestTaker;  // who bears it: "MERCHANT" or "CUSTOMER" (channel 3 only; empty: not known)
};

// Clears members 1 to 14 before a new payment or refund-code lookup; FeeType becomes "CNY".
// Reprint, CheckLaterNm, ServiceCharges and InterestTaker keep what the previous trade left.
void ResetTradeData(TTradeData& d);

// What a receipt prints of a trade, as one text the order journal keeps with the trade's row
// (compact JSON): every member but the payment code, which is never kept, and the reprint mark.
QString ReceiptRecord(const TTradeData& d);
// The trade a ReceiptRecord text holds, into d (members it lacks empty); false, with d untouched,
// for text that is not one.
bool FromReceiptRecord(const QString& text, TTradeData& d);
