#pragma once

#include <QString>

// What the terminal says aloud when an outcome shows, in the words that go to the speech
// synthesiser: Chinese numerals, because a synthesiser reads "12.34" digit by digit or as a date,
// while a cashier says "十二点三四元".

enum class TAnnouncement {
    Paid, // a payment went through (支付宝, 微信 and 花呗分期 alike)
    Refunded, // a refund was taken
    Unknown, // the payment's outcome could not be learnt: it must not be taken again
    Failed, // the payment failed
};

// An amount in fen as a Mandarin speaker reads money: 1234 "十二点三四元", 1000 "十元", 1 "零点零一元",
// 10000000 "十万元", 100550 "一千零五点五元" (zero decimals dropped, 零 for skipped places).
QString SpokenAmount(qint64 fen);

// The whole sentence for an outcome: "收款成功，十二点三四元", "退款成功，五元", "支付结果未知，请勿重复收款",
// "支付失败" (the last two name no amount).
QString AnnouncementText(TAnnouncement kind, qint64 fen);

// Said when the cashier switches the voice on, so the volume can be judged at once.
inline const QString VoiceTestText = QStringLiteral("语音播报已开启");
