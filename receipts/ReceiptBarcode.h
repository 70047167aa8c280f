#pragma once

#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

// The bars of one Code 128 symbol, encoded by zint, in module units (one module = one narrowest
// bar). Valid() is false when the text cannot be carried exactly (empty, not printable ASCII, or
// refused by zint, e.g. too long); Error then says why.
struct TBarcodeBars
{
    QList<QRectF> Bars; // x and width in modules, y and height as fractions of the bar height (0..1)
    double Modules = 0; // symbol width in modules
    QString Text; // the encoded text, drawn as the human-readable line
    QString Error;

    bool Valid() const { return Modules > 0 && Error.isEmpty(); }
};

TBarcodeBars EncodeCode128(const QString& text);

// Draws the bars and their human-readable line ("Arial", 12 px at 96 per inch) inside the area
// (painter units) whose left edge and top are given; the bars keep an integral number of dots
// per module where the width allows, the line sits under them, and the two fill `height`.
// maxWidth bounds the symbol's width.
void DrawBarcode(QPainter& painter, const TBarcodeBars& bars, double left, double top, double height, double maxWidth,
                 double dotsPerMm);
