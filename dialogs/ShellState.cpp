#include "ShellState.h"

#include "MsgBox.h"
#include "Signing.h"
#include "TerminationSignals.h"
#include "TradeThread.h"

#include <QCoreApplication>

QString ElapsedText(int seconds)
{
    return QStringLiteral("正在交易中...%1秒").arg(seconds);
}

void TShellLink::PostReturnNotice() const
{
    PostNotice(m_window, MsgTradeFinished);
}

bool SendLoggedRequest(QWidget* Owner, QObject* Target, const TSignedRequest& Request, int Kind,
                       std::shared_ptr<TSendGate> Gate)
{
    // Once the program is quitting nothing more leaves, and nothing is said: the window stays as
    // it is while the program ends.
    if (Quitting())
        return false;
    LogRequest(Request);
    const QString refused = TTradeProcess::Start(Target, Request.Url, Request.Body, Kind, std::move(Gate));
    if (refused.isEmpty())
        return true;
    MsgBox::Information(Owner, refused);
    if (Target && NoticeTypeOf(Kind) != QEvent::None)
        QCoreApplication::postEvent(Target, new TTradeNotice(NoticeTypeOf(Kind), QByteArray(), Kind));
    return false;
}
