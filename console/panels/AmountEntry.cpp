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

// Far beyond any field's length, and small enough that a point (x 100) or a digit (x 10) cannot
// overflow nor lose a fen in a double.
constexpr qint64 MaxEntryFen = qint64(1) << 50;

QString FenText(qint64 fen)
{
    return QString::asprintf("%.2f", static_cast<double>(fen) / 100.0);
}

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

QString AmountEntryText(const TAmountEntry& entry)
{
    return FenText(entry.Fen);
}

std::optional<TAmountEntry> AmountKey(const TAmountEntry& entry, QChar key, int maxChars)
{
    TAmountEntry next = entry;
    const bool point = entry.Decimals != TAmountEntry::NoPoint;
    if (key == u'\b') {
        if (!point)
            next.Fen = AmountFen(DropLastDigit(FenText(entry.Fen)));
        else if (entry.Decimals == 0)
            next = {entry.Fen / 100, TAmountEntry::NoPoint}; // the point goes: its yuan were typed as fen
        else
            next = {entry.Fen - entry.Fen % (entry.Decimals == 2 ? 10 : 100), entry.Decimals - 1};
        return next;
    }
    // Only an entry that fits takes more: its amount is small enough to count exactly.
    if (entry.Fen < 0 || AmountEntryText(entry).size() > maxChars || entry.Fen > MaxEntryFen)
        return std::nullopt;
    if (key == u'.') {
        if (point)
            return std::nullopt;
        next = {entry.Fen * 100, 0};
    } else if (key >= u'0' && key <= u'9') {
        const int digit = key.digitValue();
        if (!point)
            next.Fen = AmountFen(AppendDigit(FenText(entry.Fen), digit));
        else if (entry.Decimals == 0)
            next = {entry.Fen + digit * 10, 1};
        else if (entry.Decimals == 1)
            next = {entry.Fen + digit, 2};
        else
            return std::nullopt; // 分 is the last place
    } else {
        return std::nullopt;
    }
    if (AmountEntryText(next).size() > maxChars)
        return std::nullopt;
    return next;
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
