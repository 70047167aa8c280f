#include "Announcement.h"

namespace {

const QChar Digits[] = {u'零', u'一', u'二', u'三', u'四', u'五', u'六', u'七', u'八', u'九'};

// 1 to 9999 with the place names 千, 百, 十; one 零 stands for a run of skipped places inside.
QString GroupText(int value)
{
    static const QString places[] = {QString(), QStringLiteral("十"), QStringLiteral("百"), QStringLiteral("千")};
    QString text;
    bool gap = false;
    int divisor = 1000;
    for (int place = 3; place >= 0; --place, divisor /= 10) {
        const int digit = value / divisor % 10;
        if (digit == 0) {
            gap = !text.isEmpty();
            continue;
        }
        if (gap)
            text += Digits[0];
        gap = false;
        text += Digits[digit] + places[place];
    }
    return text;
}

// A whole number in groups of four places under 万, 亿, 万亿 and 亿亿. A group after a higher one
// is led by 零 when its thousands place (or a whole group between) was skipped: 一万零五, 一亿零一.
QString IntegerText(quint64 value)
{
    if (value == 0)
        return QString(Digits[0]);
    static const QString groupNames[]
        = {QString(), QStringLiteral("万"), QStringLiteral("亿"), QStringLiteral("万亿"), QStringLiteral("亿亿")};
    int groups[5] = {};
    int count = 0;
    for (; value > 0 && count < 5; ++count, value /= 10000)
        groups[count] = int(value % 10000);
    QString text;
    bool gap = false;
    for (int g = count - 1; g >= 0; --g) {
        if (groups[g] == 0) {
            gap = !text.isEmpty();
            continue;
        }
        if (!text.isEmpty() && (gap || groups[g] < 1000))
            text += Digits[0];
        gap = false;
        text += GroupText(groups[g]) + groupNames[g];
    }
    // Ten to nineteen at the head are said 十, 十一 ... (十万, not 一十万); inside a number 一十 stays.
    if (text.startsWith(QStringLiteral("一十")))
        text.remove(0, 1);
    return text;
}

} // namespace

QString SpokenAmount(qint64 fen)
{
    const bool negative = fen < 0;
    const quint64 magnitude = negative ? 0 - quint64(fen) : quint64(fen);
    QString text = negative ? QStringLiteral("负") : QString();
    text += IntegerText(magnitude / 100);
    const int jiao = int(magnitude / 10 % 10);
    const int cents = int(magnitude % 10);
    if (jiao != 0 || cents != 0) {
        text += QStringLiteral("点") + Digits[jiao];
        if (cents != 0)
            text += Digits[cents];
    }
    return text + QStringLiteral("元");
}

QString AnnouncementText(TAnnouncement kind, qint64 fen)
{
    switch (kind) {
    case TAnnouncement::Paid:
        return QStringLiteral("收款成功，") + SpokenAmount(fen);
    case TAnnouncement::Refunded:
        return QStringLiteral("退款成功，") + SpokenAmount(fen);
    case TAnnouncement::Unknown:
        return QStringLiteral("支付结果未知，请勿重复收款");
    case TAnnouncement::Failed:
        break;
    }
    return QStringLiteral("支付失败");
}
