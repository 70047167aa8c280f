// Writes the terminal's icon, drawn by the same code the program uses:
//   scanpay-icon <size> <file.png>   one PNG, for the desktop's icon theme
//   scanpay-icon ico <file.ico>      a Windows icon holding 16, 24, 32, 48, 64 and 256 px pictures,
//                                    for the Windows executable and its Start-menu entry
#include "Artwork.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QtEndian>

#include <cstdio>

namespace {

QByteArray Png(int size)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Artwork::AppIcon(size).toImage().save(&buffer, "PNG");
    return png;
}

// An .ico file whose pictures are PNG streams, which Windows reads since Vista: a six-byte header,
// one sixteen-byte entry per picture (a width or height of 0 means 256), then the pictures.
QByteArray Ico(const QList<int>& sizes)
{
    QList<QByteArray> pictures;
    for (const int size : sizes)
        pictures.append(Png(size));
    QByteArray ico;
    auto put16 = [&ico](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        ico.append(reinterpret_cast<const char*>(&le), 2);
    };
    auto put32 = [&ico](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        ico.append(reinterpret_cast<const char*>(&le), 4);
    };
    put16(0); // reserved
    put16(1); // an icon, not a cursor
    put16(quint16(sizes.size()));
    quint32 offset = quint32(6 + 16 * sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const char side = char(sizes[i] >= 256 ? 0 : sizes[i]);
        ico.append(side).append(side);
        ico.append('\0').append('\0'); // no palette, reserved
        put16(1); // colour planes
        put16(32); // bits per pixel
        put32(quint32(pictures[i].size()));
        put32(offset);
        offset += quint32(pictures[i].size());
    }
    for (const QByteArray& picture : pictures)
        ico.append(picture);
    return ico;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: scanpay-icon SIZE FILE.png | scanpay-icon ico FILE.ico\n");
        return 2;
    }
    // Drawn off screen at one device pixel per pixel, whatever display the build runs under.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_SCALE_FACTOR");
    QGuiApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (QByteArray(argv[1]) == "ico") {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(Ico({16, 24, 32, 48, 64, 256})) < 0 || !out.flush()) {
            std::fprintf(stderr, "scanpay-icon: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    const int size = QByteArray(argv[1]).toInt();
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "scanpay-icon: a size from 16 to 1024 (or ico), not %s\n", argv[1]);
        return 2;
    }
    if (!Artwork::AppIcon(size).toImage().save(file, "PNG")) {
        std::fprintf(stderr, "scanpay-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
