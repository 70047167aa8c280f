#include "TradeLog.h"

#include "Clock.h"
#include "FileModes.h"
#include "GbkCodec.h"
#include "OrderJournal.h"
#include "UserInfo.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Text with the value of each JSON member "auth_code" masked as the order journal keeps it, so
// that a logged order body, or a reply that echoes the code, never holds it whole.
QString MaskPaymentCodes(const QString& Text)
{
    // A JSON string member "auth_code", with any blanks a writer may put around its colon; its
    // value up to the first quote that no backslash escapes.
    static const QRegularExpression member(QStringLiteral(R"re(("auth_code"\s*:\s*")((?:[^"\\]|\\.)*)")re"));
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = member.globalMatch(Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(Text).mid(done, m.capturedStart(2) - done);
        out += OrderJournal::MaskCode(m.captured(2));
        done = m.capturedEnd(2);
    }
    if (done == 0)
        return Text;
    out += QStringView(Text).mid(done);
    return out;
}

} // namespace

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
        const QString entry = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + MaskPaymentCodes(Text);
        file.write(ToGbk(entry) + "\r\n");
        file.flush();
        file.close();
    } catch (...) {
        // Nothing from here reaches the caller.
    }
}
