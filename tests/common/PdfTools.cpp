#include "PdfTools.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace PdfTools {

QString Run(const QString& program, const QStringList& args, QString* error, QList<int> okCodes)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (error)
            *error = program + QStringLiteral(" did not start");
        return {};
    }
    // A tool that hangs gets 60 seconds and is then killed; the second wait lets it end before p
    // is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        if (error)
            *error = program + QStringLiteral(" timed out");
        return {};
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The exit status is tested first because an exit code means nothing after a crash.
    if (p.exitStatus() != QProcess::NormalExit || !okCodes.contains(p.exitCode())) {
        if (error)
            *error = QStringLiteral("%1 failed (%2): %3")
                         .arg(program)
                         .arg(p.exitCode())
                         .arg(QString::fromUtf8(p.readAllStandardError()));
        return {};
    }
    // Null is kept for failure, so a tool that succeeds without printing must yield an empty
    // string that is not null. Barcodes tells the two apart with isNull.
    return out.isNull() ? QStringLiteral("") : out;
}

int PageCount(const QString& pdf)
{
    const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(info);
    // A failed pdfinfo gives no match either, so -1 covers both cases.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QSizeF PageSizeMm(const QString& pdf, int page)
{
    const QString n = QString::number(page);
    const QString info = Run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf});
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s+([0-9.]+) x ([0-9.]+) pts").arg(page)).match(info);
    if (!m.hasMatch())
        return {};
    // A point is 1/72 inch, so a width of 216 pts becomes 76.2 mm. Without a match the size
    // returned above is an invalid QSizeF.
    const double mmPerPt = 25.4 / 72.0;
    return QSizeF(m.captured(1).toDouble() * mmPerPt, m.captured(2).toDouble() * mmPerPt);
}

QString Text(const QString& pdf, int page)
{
    const QString n = QString::number(page);
    return Run(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                QStringLiteral("-")});
}

QString LayoutText(const QString& pdf)
{
    return Run(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
}

QList<Word> Words(const QString& pdf, int page)
{
    const QString n = QString::number(page);
    const QString html
        = Run(QStringLiteral("pdftotext"),
              {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<Word> words;
    for (const QRegularExpressionMatch& m : word.globalMatch(html)) {
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        // The text is taken as it stands in the HTML; entities are not decoded.
        words.append({QRectF(topLeft, bottomRight), m.captured(5)});
    }
    return words;
}

QStringList Barcodes(const QString& pdf, int page)
{
    QTemporaryDir dir;
    const QString n = QString::number(page);
    const QString base = dir.filePath(QStringLiteral("page"));
    if (Run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-r"), QStringLiteral("300"),
             QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base})
            .isNull())
        return {QStringLiteral("<pdftoppm failed>")};
    return ImageBarcodes(base + QStringLiteral(".png"));
}

QStringList ImageBarcodes(const QString& png)
{
    // Receipts print CODE-128 alone. zbar now and then also reads part of those bars as a symbol
    // of another kind (interleaved 2 of 5, DataBar), so only CODE-128 is looked for.
    // zbarimg exits with 4 when the image holds no bar code.
    QString error;
    const QString out = Run(QStringLiteral("zbarimg"),
                            {QStringLiteral("-q"), QStringLiteral("-Sdisable"), QStringLiteral("-Scode128.enable"), png},
                            &error, {0, 4});
    if (out.isNull())
        return {QStringLiteral("<zbarimg failed: %1>").arg(error)};
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString MissingInOrder(const QString& haystack, const QStringList& needles)
{
    // Each search starts behind the previous match, so a repeated needle needs its own occurrence:
    // in "a b a", the needles b, a are found, but b, b fails at position 3.
    qsizetype pos = 0;
    for (const QString& needle : needles) {
        const qsizetype at = haystack.indexOf(needle, pos);
        if (at < 0)
            return QStringLiteral("\"%1\" missing after position %2 in:\n%3").arg(needle).arg(pos).arg(haystack);
        pos = at + needle.size();
    }
    return {};
}

} // namespace PdfTools
