/*
 * Turns the raw texts of a trade into the words printed on a receipt. Amounts stay whole numbers
 * of fen until FenToYuanText writes them out, so the amount row and the instalment fee share one
 * format. The functions keep no state, and a fee or amount that cannot be read is left out.
 */
#include "ReceiptValues.h"

#include <cmath>

QString FenToYuanText(qint64 fen)
{
    // Integer arithmetic gives exactly what "%.2f" of fen / 100 gives, without rounding surprises.
    const bool negative = fen < 0;
    // Negating the lowest qint64 would overflow; unsigned subtraction wraps to the right magnitude
    // instead.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(fen) : static_cast<quint64>(fen);
    // The sign is written separately because -5 gives 0 yuan, which has none: "-", "0", "05" make
    // "-0.05".
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString ReceiptAmountText(const QString& totalFee)
{
    bool ok = false;
    const qint64 fen = totalFee.trimmed().toLongLong(&ok);
    if (!ok)
        return {};
    return FenToYuanText(fen) + QStringLiteral("元");
}

QString ReceiptChannelName(const QString& channelType)
{
    if (channelType == QLatin1String("1"))
        return QStringLiteral("支付宝");
    if (channelType == QLatin1String("3"))
        return QStringLiteral("花呗分期");
    return QStringLiteral("微信");
}

QString ReceiptTransType(const QString& channelType)
{
    return ReceiptChannelName(channelType) + QStringLiteral("支付");
}

QString InstalmentRemark(const QString& periods, const QString& fee, const QString& interestTaker)
{
    if (periods.trimmed().isEmpty())
        return {};
    QString text = QStringLiteral("花呗分期 %1 期").arg(periods.trimmed());
    bool ok = false;
    const double yuan = fee.trimmed().toDouble(&ok);
    // The bound keeps yuan * 100 well inside what llround can return, and rounding matters because
    // 1.15 * 100 comes out just under 115.
    if (ok && std::isfinite(yuan) && std::abs(yuan) < 1e12)
        text += QStringLiteral("，手续费 %1 元").arg(FenToYuanText(std::llround(yuan * 100)));
    // On a line of its own, so that the narrow box never breaks it inside a word.
    if (interestTaker == QLatin1String("MERCHANT"))
        text += QChar::LineSeparator + QStringLiteral("手续费由商户承担");
    else if (interestTaker == QLatin1String("CUSTOMER"))
        text += QChar::LineSeparator + QStringLiteral("手续费由顾客承担");
    return text;
}
