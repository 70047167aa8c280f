// Writes the terminal's icon as a PNG of the given size, drawn by the same code the program uses,
// for the desktop's icon theme: scanpay-icon <size> <file.png>
#include "Artwork.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: scanpay-icon SIZE FILE.png\n");
        return 2;
    }
    // Drawn off screen at one device pixel per pixel, whatever display the build runs under.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_SCALE_FACTOR");
    QGuiApplication app(argc, argv);
    const int size = QByteArray(argv[1]).toInt();
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "scanpay-icon: a size from 16 to 1024, not %s\n", argv[1]);
        return 2;
    }
    if (!Artwork::AppIcon(size).toImage().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "scanpay-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
