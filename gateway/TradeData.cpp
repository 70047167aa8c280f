#include "TradeData.h"

void ResetTradeData(TTradeData& d)
{
    TTradeData fresh;
    fresh.FeeType = QStringLiteral("CNY");
    fresh.Reprint = d.Reprint;
    fresh.CheckLaterNm = d.CheckLaterNm;
    fresh.ServiceCharges = d.ServiceCharges;
    fresh.InterestTaker = d.InterestTaker;
    d = fresh;
}
