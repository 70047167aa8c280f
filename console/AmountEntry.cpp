#include "AmountEntry.h"

#include <cmath>

namespace {

// Nearest integer, ties to even (the default floating-point rounding mode). A value beyond 64 bits
// (or not a number) is no amount at all: 0, like text that is not a number.
qint64 RoundEven(double x)
{
    const double r = std::nearbyint(x);
    return r > -9.2e18 && r < 9.2e18 ? static_cast<qint64>(r) : 0;
}

double AmountValue(const QString& text)
{
    bool ok = false;
    const double x = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(x) ? x : 0.0;
}

QString FenText(qint64 fen)
{
    return QString::asprintf("%.2f", static_cast<double>(fen) / 100.0);
}

// Digits 0..9, a separator, then the units from 万 (fifteen digits up) down to 分.
const QString AmountDigits = QStringLiteral("零壹贰叁肆伍陆柒捌玖-万仟佰拾亿仟佰拾万仟佰拾元角分");

} // namespace

QString AppendDigit(const QString& text, int digit)
{
    const qint64 f = RoundEven(AmountValue(text) * 10 * 100) + digit;
    return FenText(f);
}

QString DropLastDigit(const QString& text)
{
    const qint64 f = RoundEven(AmountValue(text) * 100) / 10;
    return FenText(f);
}

qint64 AmountFen(const QString& text)
{
    return RoundEven(AmountValue(text) * 100);
}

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

qint64 InstalmentFee(const QString& amountText, double rate)
{
    const qint64 a = RoundEven(AmountValue(amountText) * 10000);
    return RoundEven(static_cast<double>(a) * rate);
}

QString FeeText(qint64 tenThousandths)
{
    // Whole fen, half away from zero, counted in integers so no binary fraction tips a tie.
    const qint64 magnitude = tenThousandths < 0 ? -tenThousandths : tenThousandths;
    const qint64 fen = (magnitude + 50) / 100;
    return (tenThousandths < 0 ? QStringLiteral("-¥") : QStringLiteral("¥"))
        + QStringLiteral("%1.%2").arg(fen / 100).arg(fen % 100, 2, 10, QLatin1Char('0'));
}

std::optional<QString> InstalmentCaption(const QString& amountText, const QString& periodText, const QString& rateText)
{
    bool periodOk = false;
    bool rateOk = false;
    const int p = periodText.trimmed().toInt(&periodOk);
    const double r = rateText.trimmed().toDouble(&rateOk);
    if (!periodOk || !rateOk || !std::isfinite(r))
        return std::nullopt;
    // The rate comes from the login reply: one so large that the fee cannot be counted is not offered.
    if (!(std::fabs(static_cast<double>(RoundEven(AmountValue(amountText) * 10000)) * r) < 9.2e18))
        return std::nullopt;
    const QString pad = p < 10 ? QStringLiteral("  ") : QString();
    const qint64 fee = InstalmentFee(amountText, r);
    return QStringLiteral("分%1期%2").arg(p).arg(pad) + QStringLiteral("    花呗分期手续费 ") + FeeText(fee);
}
