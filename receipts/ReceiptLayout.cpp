#include "ReceiptLayout.h"

#include "ReceiptBarcode.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr double MmPerPx96 = 25.4 / 96.0;

Qt::Alignment HorizontalAlignment(TBoxAlign align)
{
    switch (align) {
    case TBoxAlign::Right:
        return Qt::AlignRight;
    case TBoxAlign::Centre:
        return Qt::AlignHCenter;
    case TBoxAlign::Left:
        break;
    }
    return Qt::AlignLeft;
}

// A dash row: as many dashes as its text holds, spread evenly from the left to the right edge
// of its box (widthMm wide), drawn where and as thick as the font would draw its "-", so the row keeps the
// weight and height of a text row but runs across the whole width.
void DrawDashRow(QPainter& painter, double widthMm, int dashes, QPointF topLeft, double dotsPerMm)
{
    const QFontMetricsF fm(ReceiptFont(TBoxFont::Dash, dotsPerMm), painter.device());
    const QRectF ink = fm.boundingRect(QLatin1Char('-')); // the glyph's ink, relative to the baseline
    const qreal advance = fm.horizontalAdvance(QLatin1Char('-'));
    const qreal width = widthMm * dotsPerMm;
    const qreal dash = width / dashes * std::clamp(ink.width() / advance, 0.3, 0.9);
    const qreal step = dashes > 1 ? (width - dash) / (dashes - 1) : 0;
    const qreal y = topLeft.y() + fm.ascent() + ink.top();
    const qreal height = std::max<qreal>(ink.height(), 0.1 * dotsPerMm);
    for (int i = 0; i < dashes; ++i)
        painter.fillRect(QRectF(topLeft.x() + i * step, y, dash, height), Qt::black);
}

} // namespace

QString ResolveFields(const QString& text, const TFieldLookup& lookup)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            break;
        out += text.mid(pos, open - pos);
        out += lookup ? lookup(text.mid(open + 1, close - open - 1)) : QString();
        pos = close + 1;
    }
    out += text.mid(pos);
    return out;
}

QFont ReceiptFont(TBoxFont role, double dotsPerMm)
{
    int px = 12;
    bool bold = false;
    switch (role) {
    case TBoxFont::Title:
        px = 21;
        bold = true;
        break;
    case TBoxFont::Bold:
        bold = true;
        break;
    case TBoxFont::Dash:
        px = 11;
        break;
    case TBoxFont::Body:
        break;
    }
    QFont font;
    // As the windows: Microsoft YaHei, its Linux look-alikes, then SimSun on a Windows without it.
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")});
    font.setPixelSize(std::max(1, qRound(px * MmPerPx96 * dotsPerMm)));
    font.setBold(bold);
    return font;
}

void DrawReceiptPage(QPainter& painter, const TReceiptTemplate& tmpl, const TFieldLookup& lookup, double dotsPerMm,
                     const TReceiptPaper& paper)
{
    painter.save();
    painter.setPen(Qt::black);
    QPaintDevice* device = painter.device();

    // Horizontal places stretch with the columns; a box that runs to the page's right edge (a
    // dash row, the copy's caption) runs to the paper's.
    const double stretch = paper.ColumnsMm / ReceiptColumnsMm;
    auto across = [&](double left, double width) {
        const double l = left * stretch;
        const double r = left + width >= ReceiptPageWidthMm - 0.01 ? paper.WidthMm : (left + width) * stretch;
        return std::pair<double, double> {l, std::max(0.0, r - l)};
    };

    struct Placed
    {
        const TReceiptBox* box;
        QString text;
        QFont font;
        double left = 0; // mm
        double width = 0; // mm
        std::unique_ptr<QTextLayout> layout; // boxes that wrap
    };
    std::vector<Placed> placed;
    placed.reserve(tmpl.Boxes.size());

    // A growing box whose lines reach past the top of the next row pushes everything that stands
    // below its own top down by the difference, so a long merchant name never overprints the next
    // row. Boxes of the same row (same top) stay where they are.
    std::vector<double> tops;
    for (const TReceiptBox& box : tmpl.Boxes)
        tops.push_back(box.Top);
    for (const TReceiptBarcode& code : tmpl.Barcodes)
        tops.push_back(code.Top);
    struct Growth
    {
        double top; // the growing box's top as designed, mm
        double extra; // mm
    };
    std::vector<Growth> growths;
    for (const TReceiptBox& box : tmpl.Boxes) {
        const auto [left, width] = across(box.Left, box.Width);
        Placed p {&box, ResolveFields(box.Text, lookup), ReceiptFont(box.Font, dotsPerMm), left, width, nullptr};
        bool wrap = box.Grows;
        if (box.Shrinks && !p.text.isEmpty()) {
            const double room = width * dotsPerMm;
            auto advance = [&] { return QFontMetricsF(p.font, device).horizontalAdvance(p.text); };
            if (const double need = advance(); need > room) {
                const int full = p.font.pixelSize();
                const int smallest = std::max(1, full * 3 / 4);
                int px = std::clamp(int(full * room / need), smallest, full);
                p.font.setPixelSize(px);
                while (px > smallest && advance() > room)
                    p.font.setPixelSize(--px);
                wrap = advance() > room;
            }
        }
        if (wrap && !p.text.isEmpty()) {
            QTextOption option(HorizontalAlignment(box.Align) | Qt::AlignTop);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            p.layout = std::make_unique<QTextLayout>(p.text, p.font, device);
            p.layout->setTextOption(option);
            p.layout->setCacheEnabled(true);
            double y = 0;
            p.layout->beginLayout();
            for (QTextLine line = p.layout->createLine(); line.isValid(); line = p.layout->createLine()) {
                line.setLineWidth(width * dotsPerMm);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            p.layout->endLayout();
            const double textBottom = box.Top + std::max(box.Height, y / dotsPerMm);
            double nextTop = std::numeric_limits<double>::max();
            for (double t : tops) {
                if (t > box.Top + 0.01)
                    nextTop = std::min(nextTop, t);
            }
            if (textBottom > nextTop)
                growths.push_back({box.Top, textBottom - nextTop});
        }
        placed.push_back(std::move(p));
    }
    auto shift = [&growths](double top) {
        double extra = 0;
        for (const Growth& g : growths) {
            if (top > g.top + 0.01)
                extra += g.extra;
        }
        return extra;
    };

    for (const Placed& p : placed) {
        if (p.text.isEmpty())
            continue;
        const TReceiptBox& box = *p.box;
        const double top = (box.Top + shift(box.Top)) * dotsPerMm;
        const double left = p.left * dotsPerMm;
        if (p.layout) {
            p.layout->draw(&painter, QPointF(left, top));
        } else if (box.Font == TBoxFont::Dash && p.text.count(QLatin1Char('-')) == p.text.size()) {
            DrawDashRow(painter, p.width, int(p.text.size()), QPointF(left, top), dotsPerMm);
        } else {
            // Fixed boxes keep their text on one line; a value too long for its box runs past the
            // box rather than being cut off.
            painter.setFont(p.font);
            const QRectF rect(left, top, p.width * dotsPerMm, box.Height * dotsPerMm);
            painter.drawText(
                rect, HorizontalAlignment(box.Align) | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, p.text);
        }
    }

    for (const TReceiptBarcode& code : tmpl.Barcodes) {
        const TBarcodeBars bars = EncodeCode128(lookup ? lookup(code.Field) : QString());
        const double left = code.Left * dotsPerMm;
        // Leave a quiet zone of the same size as the left margin on the right.
        const double maxWidth = (paper.WidthMm - 2 * code.Left) * dotsPerMm;
        DrawBarcode(painter, bars, left, (code.Top + shift(code.Top)) * dotsPerMm, code.Height * dotsPerMm, maxWidth,
                    dotsPerMm);
    }
    painter.restore();
}
