#include "RefundAmount.h"

#include "AmountWords.h"

TRefundAmountCheck CheckRefundAmount(const QString& Yuan, const QString& TotalFee)
{
    TRefundAmountCheck c;
    // Only a positive amount of money can be refunded; "inf", "nan" and "-1" are no such thing.
    c.Fen = TypedYuanFen(Yuan);
    if (c.Fen <= 0) {
        c.Error = QStringLiteral("退货金额错误");
        return c;
    }
    if (c.Fen > TotalFee.trimmed().toLongLong())
        c.Error = QStringLiteral("退货金额不能大于原金额");
    return c;
}
