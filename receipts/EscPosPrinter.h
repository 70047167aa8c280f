#pragma once

#include "EscPos.h"
#include "EscPosLink.h"
#include "ReceiptPrinter.h"

// A thermal receipt printer driven by ESC/POS bytes: each copy's page is drawn at the printer's
// dots, sent as a raster and cut. The job is sent on a worker thread; while it runs, the calling
// thread keeps its event loop turning (the window repaints, its timers run and it takes input),
// and Print returns when the printer has taken the job or the link failed. Messages:
//   "打印机缺纸", "打印机盖未关"                       the status said so; nothing was printed
//   "打印机 \"NAME\" 无法开始打印（REASON）"          the link could not be opened
//   "打印机 \"NAME\" 打印失败（REASON）"              the link failed or stalled mid-job
class TEscPosReceiptPrinter : public TReceiptPrinter
{
public:
    TEscPosReceiptPrinter(const QString& printerName, int dpi, int dots, const TEscPosTimeouts& timeouts = {});
    QString Print(const QString& jobName, int pageCount, const TPageDrawer& draw) override;

private:
    TEscPosTarget m_target;
    int m_dpi;
    int m_dots;
    TEscPosTimeouts m_timeouts;
};
