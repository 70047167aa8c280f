/*
 * Turns a printer setting into a target, a drawn receipt page into one-bit rows, those rows into
 * the bytes of a job, and the printer's status bytes into a verdict. Parsing ends in
 * ParseLinkTarget, which leaves the platform's port and queue names to EscPosForms and reports a
 * bad setting through the target's Error. RenderEscPosPage fixes the row layout that Dot and
 * EscPosJob read back. EscPosStatusQuery and ReadEscPosStatus must keep the same order, since
 * answers are told apart only by position. No state is kept between calls.
 */
#include "EscPos.h"

#include "EscPosForms.h"
#include "ReceiptLayout.h"

#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;
constexpr int MaxBandRows = 255;

// Serial rates that termios offers on every Linux system.
constexpr int StandardBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// Takes the target by value and keeps what was parsed so far, so Name still says which setting was
// refused.
TEscPosTarget Invalid(TEscPosTarget t, const QString& why)
{
    t.Error = why;
    return t;
}

} // namespace

bool IsEscPosPrinterName(const QString& printerName)
{
    return printerName.startsWith(QLatin1String(EscPosPrefix));
}

TEscPosTarget ParseEscPosTarget(const QString& printerName)
{
    if (!IsEscPosPrinterName(printerName)) {
        TEscPosTarget t;
        t.Name = printerName;
        return Invalid(t, QStringLiteral("不是 ESC/POS 打印机"));
    }
    return ParseLinkTarget(printerName, qsizetype(qstrlen(EscPosPrefix)));
}

// Tries tcp, serial, queue and device file in that order. LinkKind is set before the details are
// checked and stays Tcp when no form matches, so it means nothing until Valid() has been asked.
TEscPosTarget ParseLinkTarget(const QString& setting, qsizetype prefixLength, int defaultBaud)
{
    TEscPosTarget t;
    t.Name = setting;
    t.Baud = defaultBaud;
    // Messages show the forms as the setting writes them, prefix and all.
    const QString prefix = setting.left(prefixLength);
    const QString rest = setting.mid(prefixLength);

    if (rest.startsWith(QLatin1String("tcp://"))) {
        t.LinkKind = TEscPosTarget::Kind::Tcp;
        const QUrl url(rest, QUrl::StrictMode);
        // Only host and port can be used, so a user, query, fragment or path is refused instead of
        // being dropped silently; a lone trailing slash passes.
        if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
            || (!url.path().isEmpty() && url.path() != QLatin1String("/")))
            return Invalid(t, QStringLiteral("网络地址应写作 %1tcp://主机[:端口]").arg(prefix));
        const int port = url.port(9100);
        if (port < 1 || port > 65535)
            return Invalid(t, QStringLiteral("端口号无效"));
        t.Host = url.host();
        t.Port = quint16(port);
        return t;
    }
    // Without a "?" indexOf gives -1, and left(-1) is the whole string, so COM3 and COM3?baud=9600
    // are both tested as COM3.
    const bool bareSerial = EscPosForms::IsBareSerialPort(rest.left(rest.indexOf(QLatin1Char('?'))));
    if (rest.startsWith(QLatin1String("serial:")) || bareSerial) {
        t.LinkKind = TEscPosTarget::Kind::Serial;
        const QString spec = bareSerial ? rest : rest.mid(7);
        const qsizetype q = spec.indexOf(QLatin1Char('?'));
        t.Path = q < 0 ? spec : spec.left(q);
        if (!EscPosForms::IsSerialPort(t.Path))
            return Invalid(t,
                           QStringLiteral("串口应写作 %1serial:%2?baud=%3")
                               .arg(prefix, EscPosForms::SerialExample(), QString::number(defaultBaud)));
        if (q >= 0) {
            const QUrlQuery query(spec.mid(q + 1));
            // An empty query leaves defaultBaud in place; if baud is repeated, the last one
            // counts.
            for (const auto& item : query.queryItems()) {
                if (item.first != QLatin1String("baud"))
                    return Invalid(t, QStringLiteral("串口参数 %1 无效").arg(item.first));
                bool ok = false;
                t.Baud = item.second.toInt(&ok);
                if (!ok
                    || std::find(std::begin(StandardBauds), std::end(StandardBauds), t.Baud) == std::end(StandardBauds))
                    return Invalid(t, QStringLiteral("波特率 %1 无效").arg(item.second));
            }
        }
        return t;
    }
    if (const QString queuePrefix = EscPosForms::QueuePrefix(); rest.startsWith(queuePrefix)) {
        t.LinkKind = TEscPosTarget::Kind::Cups;
        t.Queue = rest.mid(queuePrefix.size());
        if (const QString error = EscPosForms::QueueNameError(t.Queue); !error.isEmpty())
            return Invalid(t, error);
        return t;
    }
    if (EscPosForms::IsDeviceFile(rest)) {
        t.LinkKind = TEscPosTarget::Kind::Device;
        t.Path = rest;
        return t;
    }
    return Invalid(t, EscPosForms::FormsText(prefix));
}

// A dot outside the raster reads as white. For x = 10 the dot is in byte 1 of the row, at bit 7 -
// 2 = 5.
bool TEscPosRaster::Dot(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return false;
    const char byte = Bits.at(y * BytesPerRow() + x / 8);
    return (uchar(byte) >> (7 - x % 8)) & 1;
}

TEscPosRaster RenderEscPosPage(const TPageDrawer& draw, int page, int dots, int dpi, double tailMm)
{
    TEscPosRaster r;
    // Rows must be whole bytes: 580 dots become 576, and anything under 8 becomes 8.
    r.Width = std::max(8, dots - dots % 8);
    // Drawn at the printer's own resolution, so the fonts have their size, on a roll as wide as
    // the printable width; a width too narrow for the columns (a wrong dpi) is drawn to fit.
    double dotsPerMm = (dpi > 0 ? dpi : 203) / 25.4;
    double widthMm = r.Width / dotsPerMm;
    // For example, 384 dots at 300 dpi would be only 32.5 mm wide, so the page is drawn as 48 mm
    // at 8 dots per mm.
    if (widthMm < ReceiptColumnsMm) {
        widthMm = ReceiptColumnsMm;
        dotsPerMm = r.Width / widthMm;
    }
    const int fullHeight = int(std::ceil(ReceiptPageHeightMm * dotsPerMm));

    QImage image(r.Width, fullHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        if (draw)
            draw(painter, dotsPerMm, page, TReceiptPaper::Roll(widthMm));
    }

    const int bytesPerRow = r.BytesPerRow();
    QByteArray bits(qsizetype(bytesPerRow) * fullHeight, '\0');
    // Stays -1 when nothing was inked, which gives a height of 0 with no tail.
    int lastInked = -1;
    for (int y = 0; y < fullHeight; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = reinterpret_cast<uchar*>(bits.data()) + qsizetype(y) * bytesPerRow;
        bool inked = false;
        for (int x = 0; x < r.Width; ++x) {
            if (qGray(line[x]) < 128) {
                out[x >> 3] |= uchar(0x80 >> (x & 7));
                inked = true;
            }
        }
        if (inked)
            lastInked = y;
    }
    const int tail = int(std::lround(tailMm * dpi / 25.4));
    r.Height = lastInked < 0 ? 0 : std::min(fullHeight, lastInked + 1 + tail);
    // Keeps Bits at exactly BytesPerRow() * Height bytes, the size Dot and EscPosJob index by.
    bits.truncate(qsizetype(bytesPerRow) * r.Height);
    r.Bits = std::move(bits);
    return r;
}

QByteArray EscPosJob(const QList<TEscPosRaster>& copies)
{
    QByteArray out;
    out.append(ESC).append('@');
    for (const TEscPosRaster& copy : copies) {
        const int bytesPerRow = copy.BytesPerRow();
        // A copy of 600 rows goes out as bands of 255, 255 and 90. A blank copy has no band but is
        // still fed and cut.
        for (int row = 0; row < copy.Height; row += MaxBandRows) {
            const int rows = std::min(MaxBandRows, copy.Height - row);
            out.append(GS).append('v').append('0').append('\0');
            // Both sizes go low byte first, the width in bytes and not dots: 576 dots are sent as
            // 72, 0.
            out.append(char(bytesPerRow & 0xFF)).append(char(bytesPerRow >> 8));
            out.append(char(rows & 0xFF)).append(char(rows >> 8));
            out.append(copy.Bits.constData() + qsizetype(row) * bytesPerRow, qsizetype(rows) * bytesPerRow);
        }
        out.append('\n');
        out.append(GS).append('V').append(char(66)).append('\0');
    }
    return out;
}

QByteArray EscPosStatusQuery()
{
    QByteArray q;
    for (char n : {1, 2, 4})
        q.append(DLE).append(EOT).append(n);
    return q;
}

QByteArray EscPosOnlineQuery()
{
    return QByteArray().append(DLE).append(EOT).append(char(1));
}

bool EscPosAnswersOnline(const QByteArray& answer)
{
    // Mask 0x93 picks the fixed bits 0, 1, 4 and 7. So 0x12 is on line, 0x1A is a status byte with
    // the off-line bit set, and 0x00 is no status at all.
    return !answer.isEmpty() && (uchar(answer.at(0)) & 0x93) == 0x12 && (uchar(answer.at(0)) & 0x08) == 0;
}

TEscPosStatus ReadEscPosStatus(const QByteArray& answers)
{
    // Every status byte has bits 1 and 4 set and bits 0 and 7 clear; anything else is not an
    // answer to our query (noise on a serial line, a printer that speaks something else).
    auto isStatus = [](char b) { return (uchar(b) & 0x93) == 0x12; };
    // One foreign byte discards the whole answer, because the positions of the others can no
    // longer be relied on.
    if (answers.isEmpty() || !std::all_of(answers.begin(), answers.end(), isStatus))
        return TEscPosStatus::Unknown;
    // A missing answer counts as 0, so it reports no fault by itself, and a cover or paper fault
    // in the second byte is still found when the third never came.
    const uchar offlineCause = answers.size() > 1 ? uchar(answers.at(1)) : 0;
    const uchar paperSensor = answers.size() > 2 ? uchar(answers.at(2)) : 0;
    // An open cover also hides the paper from the sensor, so it is named first.
    if (offlineCause & 0x04)
        return TEscPosStatus::CoverOpen;
    if ((offlineCause & 0x20) || (paperSensor & 0x60))
        return TEscPosStatus::PaperOut;
    // Ready needs all three answers; one or two without a fault prove too little and give Unknown.
    return answers.size() >= 3 ? TEscPosStatus::Ready : TEscPosStatus::Unknown;
}
