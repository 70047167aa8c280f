#include "ReceiptPrinter.h"

#include "EscPosPrinter.h"
#include "ReceiptLayout.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>

#include <algorithm>
#include <cstdio>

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
// after the painter ended. Where the device refuses the receipt's paper, `ownPaper` (when given)
// puts the device's own paper in place (false when it cannot), and the page is placed on that
// paper; without it that is a failure. `abandon` (when given) is asked before the pages are
// handed over: true drops them (it has aborted the device), and the text is PrintAbortedText().
QString PaintPages(QPagedPaintDevice& device, const QString& what, int pageCount, const TPageDrawer& draw,
                   const std::function<bool()>& failed, const std::function<bool()>& ownPaper = {},
                   const std::function<bool()>& abandon = {})
{
    const QString refused = QStringLiteral("%1不支持 60 x 120 mm 的纸张").arg(what);
    TPagePlacement place;
    if (!SetReceiptPaper(device)) {
        if (!ownPaper || !ownPaper())
            return refused;
        const QPageLayout own = device.pageLayout();
        const QRectF printable
            = own.fullRect(QPageLayout::Millimeter).marginsRemoved(own.margins(QPageLayout::Millimeter));
        if (!own.isValid() || printable.width() < 1 || printable.height() < 1)
            return refused;
        place = PlaceReceiptPage(printable);
    }
    QPainter painter;
    if (!painter.begin(&device))
        return QStringLiteral("%1无法开始打印").arg(what);
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0 && !device.newPage()) {
            painter.end();
            return QStringLiteral("%1打印失败").arg(what);
        }
        if (draw) {
            painter.save();
            painter.translate(place.OriginMm * dotsPerMm);
            draw(painter, dotsPerMm * place.Scale, page, TReceiptPaper {});
            painter.restore();
        }
    }
    if (abandon && abandon()) {
        painter.end();
        return PrintAbortedText();
    }
    if (!painter.end() || (failed && failed()))
        return QStringLiteral("%1打印失败").arg(what);
    return {};
}

// Puts the queue's own default paper (else the first it offers) on printer, and says once per
// queue and run on standard error which paper receipts use there, so that whoever set up the
// printer learns why the receipt sits on another sheet, without a line for every receipt.
bool UseOwnPaper(QPrinter& printer, const QPrinterInfo& info)
{
    QPageSize own = info.defaultPageSize();
    if (!own.isValid() && !info.supportedPageSizes().isEmpty())
        own = info.supportedPageSizes().constFirst();
    if (!own.isValid() || !printer.setPageSize(own))
        return false;
    static QSet<QString> reported;
    const QString queue = info.printerName();
    if (!reported.contains(queue)) {
        reported.insert(queue);
        const QSizeF mm = own.size(QPageSize::Millimeter);
        std::fprintf(stderr,
                     "scanpay: printer queue \"%s\" has no 60 x 120 mm paper; receipts print on its paper \"%s\" "
                     "(%.0f x %.0f mm)\n",
                     qUtf8Printable(queue), qUtf8Printable(own.name()), mm.width(), mm.height());
        std::fflush(stderr);
    }
    return true;
}

} // namespace

QString PrintAbortedText()
{
    return QStringLiteral("程序退出，打印中止");
}

TSystemReceiptPrinter::TSystemReceiptPrinter(const QString& printerName, int timeLimitMs)
    : m_printerName(printerName)
    , m_timeLimitMs(timeLimitMs)
{ }

void TSystemReceiptPrinter::Abort()
{
    m_abortedUpTo.store(m_started.load());
}

QString TSystemReceiptPrinter::TimedOutText() const
{
    const QString what = m_printerName.isEmpty() ? QStringLiteral("默认打印机") : Quoted(m_printerName);
    return QStringLiteral("打印机 %1 打印失败（打印服务 %2 秒内没有响应）").arg(what).arg((m_timeLimitMs + 999) / 1000);
}

QString TSystemReceiptPrinter::Print(const QString& jobName, int pageCount, const TPageDrawer& draw)
{
    // Each step below may wait on the print server; one that ends after this call was given up
    // goes no further.
    const quint64 call = ++m_started;
    const auto aborted = [this, call] { return call <= m_abortedUpTo.load(); };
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
    if (aborted())
        return PrintAbortedText();
    if (pageCount <= 0)
        return {};
    QPrinter printer(info, QPrinter::HighResolution);
    if (aborted())
        return PrintAbortedText();
    if (!printer.isValid())
        return QStringLiteral("%1不可用").arg(what);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setFullPage(true); // the painter's origin is the paper's corner, not the printable area's
    printer.setDocName(jobName);
    printer.setCreator(QStringLiteral("scanpay"));
    return PaintPages(
        printer, what, pageCount, draw, [&printer] { return printer.printerState() == QPrinter::Error; },
        [&printer, &info] { return UseOwnPaper(printer, info); },
        [&printer, &aborted] { return aborted() && (printer.abort(), true); });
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

std::unique_ptr<TReceiptPrinter> NamedReceiptPrinter(const QString& printerName, int dpi, int dots)
{
    if (IsEscPosPrinterName(printerName))
        return std::make_unique<TEscPosReceiptPrinter>(printerName, dpi, dots);
    return std::make_unique<TSystemReceiptPrinter>(printerName);
}

TPagePlacement PlaceReceiptPage(const QRectF& printableMm)
{
    TPagePlacement p;
    p.OriginMm = printableMm.topLeft();
    p.Scale = std::min({1.0, printableMm.width() / ReceiptPageWidthMm, printableMm.height() / ReceiptPageHeightMm});
    return p;
}
