#pragma once

#include "ReceiptLayout.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QPainter;

// Draws page `page` (0-based) of a job on `paper`; the painter's origin is the page's top-left
// corner and dotsPerMm converts millimetres into painter units.
using TPageDrawer = std::function<void(QPainter& painter, double dotsPerMm, int page, const TReceiptPaper& paper)>;

// The reason of a print that ended because the program is closing: "程序退出，打印中止".
QString PrintAbortedText();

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

    // Asks a Print running on another thread to end as soon as it can (the program is closing,
    // or the job's time is up); a back end whose waits are short anyway ignores it. Safe from any
    // thread.
    virtual void Abort() { }

    // How long one Print may take before the print queue aborts and then abandons it, for a back
    // end that cannot bound its own waits; 0 for one that ends them itself. TimedOutText is the
    // failure then, naming the printer.
    virtual int TimeLimitMs() const { return 0; }
    virtual QString TimedOutText() const { return {}; }
};

// A printer of the system (a CUPS queue on Linux) chosen by name through Qt's print support; an
// empty name selects the system's default printer. No dialog is ever shown: a name that does not
// exist is a failure. A queue that refuses the 60 x 120 mm page prints on its own paper instead,
// the page at 1:1 in the top left corner of the printable area (scaled down where the paper is
// smaller), and says once per run on standard error which paper it used.
//
// A print server that takes the connection and never answers holds a call for minutes, and
// nothing can interrupt it: a Print gets timeLimitMs before the queue gives up on it
// ("打印机 \"NAME\" 打印失败（打印服务 15 秒内没有响应）"). An aborted Print that gets its answer
// later sends nothing to the server.
class TSystemReceiptPrinter : public TReceiptPrinter
{
public:
    static constexpr int DefaultTimeLimitMs = 15000;

    explicit TSystemReceiptPrinter(const QString& printerName, int timeLimitMs = DefaultTimeLimitMs);
    QString Print(const QString& jobName, int pageCount, const TPageDrawer& draw) override;
    // Aborts the calls of Print that have started, not later ones.
    void Abort() override;
    int TimeLimitMs() const override { return m_timeLimitMs; }
    QString TimedOutText() const override;

private:
    QString m_printerName;
    int m_timeLimitMs;
    std::atomic<quint64> m_started {0}; // calls of Print so far
    std::atomic<quint64> m_abortedUpTo {0}; // the calls up to this one are aborted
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
