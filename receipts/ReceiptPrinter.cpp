#include "ReceiptPrinter.h"

#include "ReceiptLayout.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

QString Quoted(const QString& name)
{
    return QStringLiteral("\"%1\"").arg(name);
}

// Sets the receipt's paper on a printer or PDF writer: a custom 60 x 120 mm sheet, portrait, no
// margins.
bool SetReceiptPaper(QPagedPaintDevice& device)
{
    const QPageSize size(QSizeF(ReceiptPageWidthMm, ReceiptPageHeightMm), QPageSize::Millimeter,
                         QStringLiteral("Receipt 60x120mm"), QPageSize::ExactMatch);
    const QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    return device.setPageLayout(layout);
}

// Paints the pages on a configured device whose painter origin is the paper's corner; `what`
// names the printer or file in messages. `failed` tells whether the device reported an error
// after the painter ended.
QString PaintPages(QPagedPaintDevice& device, const QString& what, int pageCount, const TPageDrawer& draw,
                   const std::function<bool()>& failed)
{
    if (!SetReceiptPaper(device))
        return QStringLiteral("%1不支持 60 x 120 mm 的纸张").arg(what);
    QPainter painter;
    if (!painter.begin(&device))
        return QStringLiteral("%1无法开始打印").arg(what);
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0 && !device.newPage()) {
            painter.end();
            return QStringLiteral("%1打印失败").arg(what);
        }
        if (draw)
            draw(painter, dotsPerMm, page);
    }
    if (!painter.end() || (failed && failed()))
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
    if (pageCount <= 0)
        return {};
    QPrinter printer(info, QPrinter::HighResolution);
    if (!printer.isValid())
        return QStringLiteral("%1不可用").arg(what);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setFullPage(true); // the painter's origin is the paper's corner, not the printable area's
    printer.setDocName(jobName);
    printer.setCreator(QStringLiteral("scanpay"));
    return PaintPages(printer, what, pageCount, draw, [&printer] { return printer.printerState() == QPrinter::Error; });
}

TPdfReceiptPrinter::TPdfReceiptPrinter(const QString& fileName)
    : m_fileName(fileName)
{ }

QString TPdfReceiptPrinter::Print(const QString& jobName, int pageCount, const TPageDrawer& draw)
{
    if (pageCount <= 0)
        return {};
    // QPdfWriter rather than a QPrinter in PDF mode: it draws the same way without asking CUPS
    // for a default printer first.
    QPdfWriter writer(m_fileName);
    writer.setResolution(1200);
    writer.setTitle(jobName);
    writer.setCreator(QStringLiteral("scanpay"));
    return PaintPages(writer, QStringLiteral("PDF 文件 %1 ").arg(Quoted(m_fileName)), pageCount, draw, {});
}
