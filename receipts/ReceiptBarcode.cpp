#include "ReceiptBarcode.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct SymbolDeleter
{
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// Module width the bars get when the page has room: 0.3 mm reads well on 203 and 300 dpi
// receipt printers and keeps a 24-digit trade number within the 60 mm roll.
constexpr double PreferredModuleMm = 0.3;

} // namespace

TBarcodeBars EncodeCode128(const QString& text)
{
    TBarcodeBars out;
    out.Text = text;
    if (text.isEmpty()) {
        out.Error = QStringLiteral("条码内容为空");
        return out;
    }
    // Only printable ASCII is carried byte for byte by every scanner; anything else could decode
    // to a different text than the one printed.
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            out.Error = QStringLiteral("条码内容含有无法编码的字符");
            return out;
        }
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        out.Error = QStringLiteral("条码库内存不足");
        return out;
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = DATA_MODE;
    symbol->show_hrt = 0;
    const QByteArray bytes = text.toLatin1();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()), 0);
    if (rc >= ZINT_ERROR || !symbol->vector) {
        out.Error = QString::fromLatin1(symbol->errtxt);
        if (out.Error.isEmpty())
            out.Error = QStringLiteral("条码无法编码");
        return out;
    }
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next) {
        if (first) {
            minX = r->x;
            maxX = r->x + r->width;
            minY = r->y;
            maxY = r->y + r->height;
            first = false;
        } else {
            minX = std::min<double>(minX, r->x);
            maxX = std::max<double>(maxX, r->x + r->width);
            minY = std::min<double>(minY, r->y);
            maxY = std::max<double>(maxY, r->y + r->height);
        }
    }
    if (first || symbol->width <= 0 || maxX <= minX || maxY <= minY) {
        out.Error = QStringLiteral("条码无法编码");
        return out;
    }
    // zint's vector units are a whole multiple of the module; bring them back to modules.
    const double unit = (maxX - minX) / symbol->width;
    const double barHeight = maxY - minY;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next)
        out.Bars.append(
            QRectF((r->x - minX) / unit, (r->y - minY) / barHeight, r->width / unit, r->height / barHeight));
    out.Modules = symbol->width;
    return out;
}

void DrawBarcode(QPainter& painter, const TBarcodeBars& bars, double left, double top, double height, double maxWidth,
                 double dotsPerMm)
{
    if (!bars.Valid() || height <= 0 || maxWidth <= 0)
        return;

    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(std::max(1, qRound(12.0 * 25.4 / 96.0 * dotsPerMm)));
    const QFontMetricsF metrics(font, painter.device());
    const double textHeight = metrics.height();
    const double barHeight = std::max(height - textHeight, height / 2);

    // Whole dots per module keep every bar the same width on a raster printer; when even one dot
    // per module is too wide, the bars are scaled to fit.
    double module = std::min(PreferredModuleMm * dotsPerMm, maxWidth / bars.Modules);
    if (module >= 1.0) {
        // The nearest whole number of dots where it fits: on a 58 mm roll (6.4 dots/mm) 0.3 mm is
        // 1.92 dots, and two dots scan far better from thermal paper than one.
        const double nearest = std::round(module);
        module = nearest * bars.Modules <= maxWidth ? nearest : std::floor(module);
    }

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QRectF& r : bars.Bars)
        painter.drawRect(
            QRectF(left + r.x() * module, top + r.y() * barHeight, r.width() * module, r.height() * barHeight));

    // The human-readable line keeps inside the room the bars have: on a narrow roll a long number
    // is set smaller rather than run off the paper.
    const double advance = metrics.horizontalAdvance(bars.Text);
    if (advance > maxWidth && advance > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * maxWidth / advance)));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const double width = bars.Modules * module;
    const QRectF textBox(left, top + barHeight,
                         std::max(width, QFontMetricsF(font, painter.device()).horizontalAdvance(bars.Text)),
                         textHeight);
    painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, bars.Text);
    painter.restore();
}
