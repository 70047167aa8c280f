#include "TradeLog.h"

#include "Clock.h"
#include "FileModes.h"
#include "GbkCodec.h"
#include "UserInfo.h"

#include <QFile>

void WriteTradeLog(const QString& Text)
{
    try {
        if (GetUserInfoAndParam().LogPrint != QLatin1String("1"))
            return;
        const QDateTime now = Clock::Now();
        QFile file(now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt"));
        // The log holds signed requests and masked payment codes: a new file is owner-only.
        if (!OpenOwnerOnly(file, QIODevice::WriteOnly | QIODevice::Append))
            return; // the log must never disturb a payment: the entry is lost
        const QString entry = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + Text;
        file.write(ToGbk(entry) + "\r\n");
        file.flush();
        file.close();
    } catch (...) {
        // Nothing from here reaches the caller.
    }
}
