#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Reads PDF files from outside the program, with the poppler and zbar command-line tools.
namespace PdfTools {

// Runs program with args; returns its standard output, or a null QString when it cannot be
// started, times out or exits with a code not listed in okCodes. *error gets the reason.
QString Run(const QString& program, const QStringList& args, QString* error = nullptr, QList<int> okCodes = {0});

int PageCount(const QString& pdf);
QSizeF PageSizeMm(const QString& pdf, int page); // page is 1-based
QString Text(const QString& pdf, int page); // pdftotext of one page
// pdftotext -layout of the whole document (columns kept apart by blanks); null when it fails.
QString LayoutText(const QString& pdf);
// The words pdftotext finds on the page with their boxes, in points from the top-left corner.
struct Word
{
    QRectF box;
    QString text;
};
QList<Word> Words(const QString& pdf, int page);

// Every CODE-128 bar code zbarimg finds on the page rendered at 300 dpi, as "CODE-128:data".
QStringList Barcodes(const QString& pdf, int page);
// The same for an image file.
QStringList ImageBarcodes(const QString& png);

// Where the first of needles that is missing from haystack, in that order, was expected;
// empty text when all of them are there in order.
QString MissingInOrder(const QString& haystack, const QStringList& needles);

} // namespace PdfTools
