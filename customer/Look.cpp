/*
 * Supplies the shared typeface and paints an outcome as a coloured disc with a white sign, whose
 * measures scale with the disc's diameter.
 */
#include "Look.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

namespace Look {

QFont Yahei(int pixelSize)
{
    QFont font;
    // Microsoft YaHei where it exists, the free look-alike on Linux, then SimSun, which every
    // Chinese Windows has.
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("SimSun")});
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace Look

QPixmap OutcomePicture(TResultOutcome outcome, int w, int h)
{
    QPixmap pm(w, h);
    // A new pixmap's pixels are undefined until filled; this keeps the corners around the disc
    // clear.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side, which must exceed 6, sets the diameter: 120 by 80 gives 74, leaving 3
    // pixels above and below.
    const int d = qMin(w, h) - 6;
    const QRectF circle((w - d) / 2.0, (h - d) / 2.0, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(outcome == TResultOutcome::Paid         ? QColor(0x43, 0xa0, 0x47)
                   : outcome == TResultOutcome::Failed ? QColor(0xe5, 0x39, 0x35)
                                                       : QColor(0xff, 0xa0, 0x00));
    p.drawEllipse(circle);
    if (outcome == TResultOutcome::Unknown) {
        QFont f = Look::Yahei(int(d * 0.7));
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
        return pm;
    }
    // Replaces the NoPen that kept the disc without an outline; under it the strokes would not
    // show.
    p.setPen(QPen(Qt::white, d / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = circle.center();
    // Half the radius: at d = 74 the cross's ends lie about 26 from the centre, inside the disc's
    // 37.
    const qreal r = d / 4.0;
    if (outcome == TResultOutcome::Paid) {
        p.drawPolyline(QPolygonF({c + QPointF(-r, 0), c + QPointF(-r / 3, r * 0.7), c + QPointF(r, -r * 0.6)}));
    } else {
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(r, -r), c + QPointF(-r, r));
    }
    return pm;
}
