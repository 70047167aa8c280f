#include "ReceiptLayout.h"

#include "ReceiptBarcode.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>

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
    font.setFamilies(
        {QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(std::max(1, qRound(px * MmPerPx96 * dotsPerMm)));
    font.setBold(bold);
    return font;
}

void DrawReceiptPage(QPainter& painter, const TReceiptTemplate& tmpl, const TFieldLookup& lookup, double dotsPerMm)
{
    painter.save();
    painter.setPen(Qt::black);
    const double pageHeight = ReceiptPageHeightMm * dotsPerMm;

    for (const TReceiptBox& box : tmpl.Boxes) {
        const QString text = ResolveFields(box.Text, lookup);
        if (text.isEmpty())
            continue;
        painter.setFont(ReceiptFont(box.Font, dotsPerMm));
        const double top = box.Top * dotsPerMm;
        const double left = box.Left * dotsPerMm;
        const double width = box.Width * dotsPerMm;
        if (box.Grows) {
            // Long merchant names and order numbers wrap inside the box, between words where
            // there are any, and the box reaches down as far as its lines need.
            QTextOption option(HorizontalAlignment(box.Align) | Qt::AlignTop);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            const double height = std::max(box.Height * dotsPerMm, pageHeight - top);
            painter.drawText(QRectF(left, top, width, height), text, option);
        } else {
            const QRectF rect(left, top, width, box.Height * dotsPerMm);
            painter.drawText(
                rect, HorizontalAlignment(box.Align) | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
        }
    }

    for (const TReceiptBarcode& code : tmpl.Barcodes) {
        const TBarcodeBars bars = EncodeCode128(lookup ? lookup(code.Field) : QString());
        const double left = code.Left * dotsPerMm;
        // Leave a quiet zone of the same size as the left margin on the right.
        const double maxWidth = (ReceiptPageWidthMm - 2 * code.Left) * dotsPerMm;
        DrawBarcode(painter, bars, left, code.Top * dotsPerMm, code.Height * dotsPerMm, maxWidth, dotsPerMm);
    }
    painter.restore();
}
