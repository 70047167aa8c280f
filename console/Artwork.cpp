/*
 * Paints small pictures in code, loading no image files. Each call makes a new pixmap, draws on it
 * with a local QPainter and returns it by value, so nothing is cached or shared. QPixmap needs the
 * QGuiApplication, so call these only once it exists.
 */
#include "Artwork.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace Artwork {
namespace {

QPixmap Blank(int w, int h)
{
    QPixmap pm(w, h);
    // A new QPixmap holds undefined pixels; without this fill, whatever the drawing leaves
    // uncovered could show garbage.
    pm.fill(Qt::transparent);
    return pm;
}

} // namespace

QPixmap AppIcon(int size)
{
    QPixmap pm = Blank(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1e, 0x88, 0xe5));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 4, 4);
    p.setBrush(Qt::white);
    // Quarter of the side: size 32 gives 8, so the squares span 8 to 16 and 16 to 24 and meet
    // corner to corner at the centre.
    const qreal c = size / 4.0;
    p.drawRect(QRectF(c, c, c, c));
    p.drawRect(QRectF(2 * c, 2 * c, c, c));
    return pm;
}

QPixmap BackKey()
{
    QPixmap pm = Blank(32, 24);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
    // No brush is set, so the path is stroked as an outline and the cross inside stays visible.
    QPainterPath path;
    path.moveTo(2, 12);
    path.lineTo(10, 3);
    path.lineTo(30, 3);
    path.lineTo(30, 21);
    path.lineTo(10, 21);
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(15, 8, 23, 16);
    p.drawLine(23, 8, 15, 16);
    return pm;
}

QPixmap ClearKey()
{
    QPixmap pm = Blank(24, 24);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xc6, 0x28, 0x28), 3));
    p.drawLine(4, 4, 20, 20);
    p.drawLine(20, 4, 4, 20);
    return pm;
}

QPixmap ConfirmKey(bool active)
{
    QPixmap pm(40, 40);
    // Opaque to the edges, so Blank() is not needed; only the background depends on active.
    pm.fill(active ? QColor(0x1e, 0x88, 0xe5) : QColor(0xc0, 0xc0, 0xc0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(9, 21), QPointF(17, 29), QPointF(31, 12)}));
    return pm;
}

QPixmap InstalmentChannel()
{
    QPixmap pm = Blank(80, 80);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x00, 0x9f, 0xe8));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 4, 72, 72));
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("花"));
    return pm;
}

QPixmap WalletChannel(const QColor& colour, const QString& mark)
{
    QPixmap pm = Blank(80, 80);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 72, 72), 14, 14);
    p.setPen(Qt::white);
    QFont f;
    // Sized in pixels, not points, so the mark keeps its proportion to the 80-pixel tile at any
    // screen DPI.
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, mark);
    return pm;
}

} // namespace Artwork
