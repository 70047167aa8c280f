#pragma once

#include "ReceiptPrinter.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The pure part of printing on an ESC/POS receipt printer: where the printer is (from the
// PrinterName setting), the receipt page as a one-bit raster at the printer's dots, the bytes of
// a job, and what the printer's status bytes mean. No input or output happens here.

// Where an ESC/POS printer is reached. Parsed from a PrinterName that starts with "escpos:":
//   escpos:tcp://HOST[:PORT]             a raw socket, port 9100 unless given
//   escpos:/dev/usb/lp0                  a device file (any absolute path)
//   escpos:serial:/dev/ttyUSB0?baud=9600 a serial line, 8N1, 9600 baud unless given
//   escpos:cups:QUEUE                    the bytes handed raw to a CUPS queue
// On Windows the ports and queues are Windows' own (EscPosForms.h):
//   escpos:COM3?baud=9600                a COM port (also escpos:serial:COM3?baud=9600)
//   escpos:winspool:NAME                 the bytes handed raw to that printer's spooler queue
struct TEscPosTarget
{
    // Cups: the system's raw print queue (a CUPS queue on Linux, the spooler on Windows).
    enum class Kind { Tcp, Device, Serial, Cups };

    Kind LinkKind = Kind::Tcp;
    QString Name; // the whole setting, as messages name the printer
    QString Host; // Tcp
    quint16 Port = 9100; // Tcp
    QString Path; // Device, Serial
    int Baud = 9600; // Serial
    QString Queue; // Cups
    QString Error; // non-empty when the setting cannot be used; says why

    bool Valid() const { return Error.isEmpty(); }
    // Whether the link carries the printer's answers back (the raw queue does not).
    bool CanAnswer() const { return LinkKind != Kind::Cups; }
};

inline constexpr char EscPosPrefix[] = "escpos:";

bool IsEscPosPrinterName(const QString& printerName);
TEscPosTarget ParseEscPosTarget(const QString& printerName);
// The link part of such a setting, which starts after its first prefixLength characters (the
// same forms without "escpos:", as other devices on these links are set); a serial line without
// a baud gets defaultBaud.
TEscPosTarget ParseLinkTarget(const QString& setting, qsizetype prefixLength = 0, int defaultBaud = 9600);

// One copy's page as the printer's head sees it: Width dots per row (a multiple of 8), rows of
// Width / 8 bytes, the leftmost dot in the high bit, 1 = black.
struct TEscPosRaster
{
    int Width = 0;
    int Height = 0;
    QByteArray Bits;

    int BytesPerRow() const { return Width / 8; }
    bool Dot(int x, int y) const;
};

// Renders page `page` of a job on a white image `dots` wide: drawn at the printer's own `dpi` (dots
// per inch) on a roll whose columns fill the printable width (dots at that dpi; never narrower
// than the columns' 48 mm, which a wrong dpi would make it), turned to black and white at half
// grey, and cut below the last printed row, keeping tailMm of blank paper to sign under.
TEscPosRaster RenderEscPosPage(const TPageDrawer& draw, int page, int dots, int dpi, double tailMm = 15.0);

// The bytes of one job: ESC @, then for each copy its raster as GS v 0 bands of at most 255 rows,
// a line feed, and GS V 66 0 (feed to the cutter and cut partially).
QByteArray EscPosJob(const QList<TEscPosRaster>& copies);

// DLE EOT 1, 2 and 4: printer status, off-line cause, roll paper sensor.
QByteArray EscPosStatusQuery();

// DLE EOT 1 alone: asked again after the last byte of a job, on a link whose printer answered
// before, to learn that the printer is still there and on line.
QByteArray EscPosOnlineQuery();

// Whether the answer to DLE EOT 1 is a status byte that says the printer is on line (bit 3
// clear); no answer, an off-line answer or a byte that is no status are false.
bool EscPosAnswersOnline(const QByteArray& answer);

// What the answers to EscPosStatusQuery() say; the answers that came, in order (fewer than
// three when the printer stopped answering, none when it never answers).
enum class TEscPosStatus { Unknown, Ready, PaperOut, CoverOpen };
TEscPosStatus ReadEscPosStatus(const QByteArray& answers);
