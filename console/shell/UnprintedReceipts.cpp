#include "UnprintedReceipts.h"

#include "MsgBox.h"
#include "PrtFrm.h"

void SayUnprintedReceipts(QWidget* owner, TPrtForm* printer)
{
    if (!printer)
        return;
    // The receipt being printed gets a few seconds; what is still queued then is named, and
    // stays reprintable from 流水.
    const QStringList unprinted = printer->Shutdown(UnprintedWaitMs);
    if (unprinted.isEmpty())
        return;
    MsgBox::Information(owner, UnprintedText(unprinted));
}

QString UnprintedText(const QStringList& unprinted)
{
    return QStringLiteral("以下小票未打印，可在流水中重打印：\n") + unprinted.join(QLatin1Char('\n'));
}
