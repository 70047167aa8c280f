#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include <functional>

class QPainter;

// A receipt page is laid out in millimetres on a 60 x 120 mm sheet and drawn with a QPainter at any
// resolution: the caller passes the device's dots per millimetre, so the same code draws on a
// printer, a PDF writer or an image.

inline constexpr double ReceiptPageWidthMm = 60.0;
inline constexpr double ReceiptPageHeightMm = 120.0;
// The templates' right-hand column ends here on the 60 mm page.
inline constexpr double ReceiptColumnsMm = 48.0;

// The paper a page is drawn on: its printable width, and the width the template's columns fill
// (the right-hand column ends there; boxes that run to the page's right edge run to WidthMm).
// The 60 mm page keeps its columns at 48 mm; a receipt roll (an ESC/POS printer) fills all of
// its printable width. Fonts keep their size either way.
struct TReceiptPaper
{
    double WidthMm = ReceiptPageWidthMm;
    double ColumnsMm = ReceiptColumnsMm;

    // A roll whose printable width is widthMm: the columns fill it.
    static TReceiptPaper Roll(double widthMm) { return {widthMm, widthMm}; }
};

// Font roles of a text box. Sizes are pixels at 96 per inch: title 21 bold, body 12, body 12 bold,
// dash rows 11.
enum class TBoxFont { Title, Body, Bold, Dash };

enum class TBoxAlign { Left, Right, Centre };

// One text box: literal text and [field] names, placed by its top-left corner and width (mm).
// A growing box wraps its text inside its width and extends downwards as far as the text needs,
// moving everything below it down by as much; a fixed box keeps its text on one line. A shrinking
// box (the title) keeps its text inside its width: a text too wide is set smaller, down to three
// quarters of its size, and what is still too wide then wraps as a growing box does.
struct TReceiptBox
{
    double Top = 0;
    double Left = 0;
    double Width = 0;
    double Height = 4.5;
    QString Text;
    TBoxFont Font = TBoxFont::Body;
    TBoxAlign Align = TBoxAlign::Left;
    bool Grows = false;
    bool Shrinks = false;
};

// A Code 128 bar code whose content is one field, with its human-readable line underneath; the
// bars and the line together fill Height millimetres.
struct TReceiptBarcode
{
    QString Field;
    double Top = 0;
    double Left = 0;
    double Height = 0;
};

// One single-page receipt template.
struct TReceiptTemplate
{
    QString Name; // the copy's own caption, e.g. "消费存根"
    QList<TReceiptBox> Boxes;
    QList<TReceiptBarcode> Barcodes;
};

// Answers the value of a field by its name (without the brackets).
using TFieldLookup = std::function<QString(const QString& name)>;

// Replaces every [name] in text by lookup(name); the values are not scanned again, so a value
// that itself holds brackets is printed as it is. An unmatched "[" stays as literal text.
QString ResolveFields(const QString& text, const TFieldLookup& lookup);

// Draws the page of tmpl with its fields resolved through lookup. The painter's origin is the
// page's top-left corner; dotsPerMm converts millimetres into the painter's units. On another
// paper than the 60 mm page, the template's horizontal places stretch with the columns' width.
void DrawReceiptPage(QPainter& painter, const TReceiptTemplate& tmpl, const TFieldLookup& lookup, double dotsPerMm,
                     const TReceiptPaper& paper = {});

// The font of a role at the given resolution, "微软雅黑" first, then a family with Chinese glyphs
// that Linux systems carry.
QFont ReceiptFont(TBoxFont role, double dotsPerMm);
