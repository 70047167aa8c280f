#include "ReceiptPrinter.h"

#include "ReceiptLayout.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

QString Quoted(const QString& name)
{
    return QStringLiteral("\"%1\"").arg(name);
}

// Sets the receipt's paper on printer: a custom 60 x 120 mm sheet, portrait, no margins, the
// painter's origin at the paper's corner.
bool SetReceiptPaper(QPrinter& printer)
{
    printer.setFullPage(true);
    const QPageSize size(QSizeF(ReceiptPageWidthMm, ReceiptPageHeightMm), QPageSize::Millimeter,
                         QStringLiteral("Receipt 60x120mm"), QPageSize::ExactMatch);
    const QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    return printer.setPageLayout(layout);
}

// Paints the pages on a configured printer; `what` names the printer or file in messages.
QString PaintPages(QPrinter& printer, const QString& what, const QString& jobName, int pageCount,
                   const TPageDrawer& draw)
{
    if (pageCount <= 0)
        return {};
    if (!SetReceiptPaper(printer))
        return QStringLiteral("%1不支持 60 x 120 mm 的纸张").arg(what);
    printer.setDocName(jobName);
    printer.setCreator(QStringLiteral("scanpay"));

    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("%1无法开始打印").arg(what);
    const double dotsPerMm = printer.resolution() / 25.4;
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0 && !printer.newPage()) {
            printer.abort();
            painter.end();
            return QStringLiteral("%1打印失败").arg(what);
        }
        if (draw)
            draw(painter, dotsPerMm, page);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return QStringLiteral("%1打印失败").arg(what);
    return {};
}

} // namespace

TSystemReceiptPrinter::TSystemReceiptPrinter(const QString& printerName)
    : m_printerName(printerName)
{ }

QString TSystemReceiptPrinter::Print(const QString& jobName, int pageCount, const TPageDrawer& draw)
{
    QPrinterInfo info;
    QString what;
    if (m_printerName.isEmpty()) {
        info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            return QStringLiteral("系统中没有默认打印机");
        what = QStringLiteral("默认打印机 %1 ").arg(Quoted(info.printerName()));
    } else {
        info = QPrinterInfo::printerInfo(m_printerName);
        if (info.isNull())
            return QStringLiteral("找不到打印机 %1").arg(Quoted(m_printerName));
        what = QStringLiteral("打印机 %1 ").arg(Quoted(m_printerName));
    }
    QPrinter printer(info, QPrinter::HighResolution);
    if (!printer.isValid())
        return QStringLiteral("%1不可用").arg(what);
    printer.setOutputFormat(QPrinter::NativeFormat);
    return PaintPages(printer, what, jobName, pageCount, draw);
}

TPdfReceiptPrinter::TPdfReceiptPrinter(const QString& fileName)
    : m_fileName(fileName)
{ }

QString TPdfReceiptPrinter::Print(const QString& jobName, int pageCount, const TPageDrawer& draw)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_fileName);
    return PaintPages(printer, QStringLiteral("PDF 文件 %1 ").arg(Quoted(m_fileName)), jobName, pageCount, draw);
}
