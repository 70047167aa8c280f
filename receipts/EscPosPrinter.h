#pragma once

#include "EscPos.h"
#include "EscPosLink.h"
#include "ReceiptPrinter.h"

#include <atomic>
#include <memory>

// A thermal receipt printer driven by ESC/POS bytes: each copy's page is drawn at the printer's
// dots, sent as a raster and cut. Print blocks until the printer has taken the job or the link
// failed, so it runs on the print queue's worker thread (see PrtFrm.h). Messages:
//   "打印机缺纸", "打印机盖未关"                       the status said so; nothing was printed
//   "打印机未响应，小票可能未打印"                     the printer answered before the job, not after
//   "打印机 \"NAME\" 无法开始打印（REASON）"          the link could not be opened
//   "打印机 \"NAME\" 打印失败（REASON）"              the link failed, stalled or ran out of time
class TEscPosReceiptPrinter : public TReceiptPrinter
{
public:
    TEscPosReceiptPrinter(const QString& printerName, int dpi, int dots, TEscPosTimeouts timeouts = {});
    QString Print(const QString& jobName, int pageCount, const TPageDrawer& draw) override;
    void Abort() override;

private:
    TEscPosTarget m_target;
    int m_dpi;
    int m_dots;
    TEscPosTimeouts m_timeouts;
    std::shared_ptr<std::atomic<bool>> m_abort = std::make_shared<std::atomic<bool>>(false);
};
