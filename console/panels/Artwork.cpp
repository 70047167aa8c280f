/*
 * Paints the console's icons, key faces and channel badges on demand. Each public function takes a
 * canvas from Blank(), opens a QPainter on it and draws in logical coordinates, which the pixmap's
 * device pixel ratio scales up to the screen's pixels. Nothing is cached, so a picture keeps the
 * ratio that held when it was painted. QPixmap needs a QGuiApplication, so call these only once
 * one exists.
 */
#include "Artwork.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Artwork {
namespace {

// A transparent picture of w x h logical pixels, backed by as many device pixels as the sharpest
// screen shows for them (two per pixel at 200% scaling), so the drawing stays sharp there.
QPixmap Blank(int w, int h)
{
    const qreal ratio = qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    // At 150% a 24 x 24 picture gets 36 x 36 device pixels.
    QPixmap pm(QSize(w, h) * ratio);
    // Must be set before a painter opens: without it, drawing at 200% would fill only the top left
    // quarter.
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    return pm;
}

QRectF LogicalRect(const QPixmap& pm)
{
    // pm.rect() counts device pixels and would push centred text right and down on a scaled
    // screen.
    return QRectF(QPointF(0, 0), pm.deviceIndependentSize());
}

} // namespace

QPixmap AppIcon(int size)
{
    QPixmap pm = Blank(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1e, 0x88, 0xe5));
    p.setPen(Qt::NoPen);
    // In proportion to the size, so the installed icons (48 and 256 px, scalable) match.
    const qreal inset = size / 24.0;
    p.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size / 6.0, size / 6.0);
    p.setBrush(Qt::white);
    // At size 24, c is 6: the squares cover 6 to 12 and 12 to 18 both ways, meeting at the centre.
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
    QPixmap pm = Blank(40, 40);
    // Replaces the transparent ground, and has to come before the painter, since a pixmap must not
    // be filled while it is painted on.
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
    p.drawText(LogicalRect(pm), Qt::AlignCenter, QStringLiteral("花"));
    return pm;
}

// The mark stays at 30 pixels and is not shrunk to fit: two full-width characters take about 60 of
// the tile's 72 pixels, three would overrun it.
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
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(LogicalRect(pm), Qt::AlignCenter, mark);
    return pm;
}

} // namespace Artwork
