#pragma once

#include "ReceiptLayout.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QPainter;

// Draws page `page` (0-based) of a job on `paper`; the painter's origin is the page's top-left
// corner and dotsPerMm converts millimetres into painter units.
using TPageDrawer = std::function<void(QPainter& painter, double dotsPerMm, int page, const TReceiptPaper& paper)>;

// Where laid-out receipt pages go. Every back end takes the same call, so a PDF file and a named
// printer queue print the same pages the same way.
class TReceiptPrinter
{
public:
    virtual ~TReceiptPrinter() = default;

    // Prints pageCount pages of 60 x 120 mm, without margins, as one job named jobName, and returns
    // when they have been handed over. Returns empty text on success, otherwise what went wrong,
    // naming the printer or file; nothing is printed after a failure.
    virtual QString Print(const QString& jobName, int pageCount, const TPageDrawer& draw) = 0;

    // Asks a Print running on another thread to end as soon as it can (the program is closing);
    // a back end whose waits are short anyway ignores it. Safe from any thread.
    virtual void Abort() { }
};

// A printer of the system (a CUPS queue on Linux) chosen by name through Qt's print support; an
// empty name selects the system's default printer. No dialog is ever shown: a name that does not
// exist is a failure. A queue that refuses the 60 x 120 mm page prints on its own paper instead,
// the page at 1:1 in the top left corner of the printable area (scaled down where the paper is
// smaller), and says once per run on standard error which paper it used.
class TSystemReceiptPrinter : public TReceiptPrinter
{
public:
    explicit TSystemReceiptPrinter(const QString& printerName);
    QString Print(const QString& jobName, int pageCount, const TPageDrawer& draw) override;

private:
    QString m_printerName;
};

// A PDF file written by Qt's PDF writer: for trying receipts without a printer, and for tests.
// Each job rewrites the file.
class TPdfReceiptPrinter : public TReceiptPrinter
{
public:
    explicit TPdfReceiptPrinter(const QString& fileName);
    QString Print(const QString& jobName, int pageCount, const TPageDrawer& draw) override;

private:
    QString m_fileName;
};

// The printer back end that a PrinterName setting selects: "escpos:..." an ESC/POS printer drawn
// at dpi and dots (see EscPosPrinter.h), anything else a system printer by that name.
std::unique_ptr<TReceiptPrinter> NamedReceiptPrinter(const QString& printerName, int dpi, int dots);

// Where the 60 x 120 mm page goes on paper of another size: printable is the paper's printable
// area in millimetres. The page keeps its size where it fits and is scaled down, keeping its
// proportions, where it does not; its top-left corner is the printable area's.
struct TPagePlacement
{
    QPointF OriginMm;
    double Scale = 1.0;
};
TPagePlacement PlaceReceiptPage(const QRectF& printableMm);
