#pragma once

#include "GatewayApi.h"

#include <QDate>
#include <QString>

#include <optional>

// Pure rules of the statistics list and the settlement sums, kept apart from the widgets so
// they can be checked with tables.

// One element of a statistics reply, read for the list and the sums.
struct TStatRow
{
    QString Date; // as received
    QString ChannelType;
    qint64 Num = 0; // trades
    qint64 Amount = 0; // fen

    // The list line: date, channel name, count and amount in yuan ("%.2f"), TAB-separated.
    QString Text() const;
};

// Reads one reply element; nullopt when its count or amount is not a whole number small enough
// for the sums to stay exact (a reply so large is taken as unreadable, never summed wrongly).
std::optional<TStatRow> ReadStatRow(const TStatLine& line);

// The settlement sums of one statistics reply, in trades and fen. 花呗分期 is kept apart from
// 微信 so the settlement slip shows each channel; every code other than 1 and 2 counts as
// 花呗分期, the name the list gives it.
struct TStatSums
{
    qint64 TotalCount = 0, TotalAmount = 0;
    qint64 AlipayCount = 0, AlipayAmount = 0; // channel 1 支付宝
    qint64 WechatCount = 0, WechatAmount = 0; // channel 2 微信
    qint64 InstalmentCount = 0, InstalmentAmount = 0; // channel 3 花呗分期

    void Add(const TStatRow& row);
    bool operator==(const TStatSums&) const = default;
};

// The totals row: "总计:", TAB, one space, TAB, the count, TAB, the amount in yuan.
QString StatTotalsText(const TStatSums& sums);

// The days a statistics period (1 今日, 2 昨日, 3 本月, 4 上月) covers as seen on `today`, as the
// settlement slip names them: "今日 2026-11-30", "昨日 2026-11-29", "2026-11-01 至 2026-11-30".
// Last month ends on its own last day.
QString StatPeriodText(int period, const QDate& today);
