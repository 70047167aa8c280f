#include "TradeLog.h"

#include "Clock.h"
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
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return; // the log must never disturb a payment: the entry is lost
        const QString entry = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + Text;
        file.write(ToGbk(entry) + "\r\n");
        file.flush();
        file.close();
    } catch (...) {
        // Nothing from here reaches the caller.
    }
}
