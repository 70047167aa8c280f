/*
 * Turns the lines of a statistics reply into checked numbers, running sums and display text.
 * ReadStatRow converts a line, after which the row can be listed with Text and added to TStatSums.
 * Amounts stay whole fen until they are formatted.
 */
#include "StatsRows.h"

#include "Codes.h"
#include "ReceiptValues.h"

namespace {

// A bound far above any real day's or month's figures that still leaves the sums of a whole
// reply far from overflowing.
constexpr qint64 FigureLimit = 10'000'000'000'000; // 10^13

// Writes out only on success; empty text, a fraction or a figure beyond the limit fails, while
// negative figures pass.
bool ReadFigure(const QString& text, qint64& out)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    // A qint64 holds about 9.2 * 10^18, so over 900,000 figures at the limit fit in one sum.
    if (!ok || v > FigureLimit || v < -FigureLimit)
        return false;
    out = v;
    return true;
}

} // namespace

QString TStatRow::Text() const
{
    return Date + QLatin1Char('\t') + ChannelName(ChannelType) + QLatin1Char('\t') + QString::number(Num)
        + QLatin1Char('\t') + FenToYuanText(Amount);
}

std::optional<TStatRow> ReadStatRow(const TStatLine& line)
{
    TStatRow row;
    row.Date = line.Date;
    row.ChannelType = line.ChannelType;
    if (!ReadFigure(line.Num, row.Num) || !ReadFigure(line.Amount, row.Amount))
        return std::nullopt;
    return row;
}

// Any channel other than "1" or "2" counts as instalment, so the three parts add up to the total.
void TStatSums::Add(const TStatRow& row)
{
    TotalCount += row.Num;
    TotalAmount += row.Amount;
    if (row.ChannelType == QLatin1String("1")) {
        AlipayCount += row.Num;
        AlipayAmount += row.Amount;
    } else if (row.ChannelType == QLatin1String("2")) {
        WechatCount += row.Num;
        WechatAmount += row.Amount;
    } else {
        InstalmentCount += row.Num;
        InstalmentAmount += row.Amount;
    }
}

QString StatTotalsText(const TStatSums& sums)
{
    // The blank second field keeps count and amount in their columns.
    return QStringLiteral("总计:\t \t") + QString::number(sums.TotalCount) + QLatin1Char('\t')
        + FenToYuanText(sums.TotalAmount);
}

QString StatPeriodText(int period, const QDate& today)
{
    const QString form = QStringLiteral("yyyy-MM-dd");
    const QDate monthStart(today.year(), today.month(), 1);
    switch (period) {
    case 1:
        return QStringLiteral("今日 ") + today.toString(form);
    case 2:
        return QStringLiteral("昨日 ") + today.addDays(-1).toString(form);
    case 3:
        return monthStart.toString(form) + QStringLiteral(" 至 ") + today.toString(form);
    case 4:
        // The day before monthStart is the previous month's last day, whatever its length.
        return monthStart.addMonths(-1).toString(form) + QStringLiteral(" 至 ") + monthStart.addDays(-1).toString(form);
    default:
        return {};
    }
}
