#include "AmountWords.h"

#include <cmath>

namespace {

// Digits 0..9, a separator, then the units from 万 (fifteen digits up) down to 分.
const QString AmountDigits = QStringLiteral("零壹贰叁肆伍陆柒捌玖-万仟佰拾亿仟佰拾万仟佰拾元角分");

} // namespace

QString AmountWords(double amount)
{
    if (!std::isfinite(amount) || amount <= 0)
        return {};
    const double fen = std::nearbyint(amount * 100);
    if (fen < 1 || fen >= 1e15)
        return {};
    const QString d = QString::number(static_cast<qint64>(fen));
    const int n = d.size();
    QString words;
    for (int i = 1; i <= n; ++i) {
        words += AmountDigits.at(d.at(i - 1).digitValue());
        words += AmountDigits.at(26 - n + i - 1);
    }
    static const char16_t* const Replacements[][2] = {
        {u"零仟", u"零"}, {u"零佰", u"零"}, {u"零拾", u"零"}, {u"零零零", u"零"}, {u"零零", u"零"}, {u"零亿", u"亿"},
        {u"零万", u"万"}, {u"零元", u"元"}, {u"亿万", u"亿"}, {u"零角", u"零"},   {u"零分", u"整"}, {u"零整", u"整"},
    };
    for (const auto& r : Replacements)
        words.replace(QString::fromUtf16(r[0]), QString::fromUtf16(r[1]));
    return words;
}

qint64 TypedYuanFen(const QString& yuan)
{
    bool ok = false;
    const double value = yuan.trimmed().toDouble(&ok);
    // Beyond 1e13 yuan the fen no longer fit a 64-bit count: no amount either.
    if (!ok || !std::isfinite(value) || value <= 0 || value > 1e13)
        return 0;
    return std::llround(value * 100);
}
