// scanpay-shot <file.png> [window id]
//
// Saves what the X display shows (the whole screen, or one top-level window given by its X
// window id as xdotool prints it) as a PNG. The headless demo and the end-to-end test use it
// for their screenshots, so no image tool beyond Qt is needed.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Always the real display: a screenshot of the offscreen platform would be empty.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: scanpay-shot <file.png> [window id]\n");
        return 2;
    }
    WId window = 0;
    if (args.size() == 3) {
        bool ok = false;
        window = WId(args.at(2).toULongLong(&ok, 0));
        if (!ok) {
            std::fprintf(stderr, "scanpay-shot: '%s' is not a window id\n", qPrintable(args.at(2)));
            return 2;
        }
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "scanpay-shot: no screen\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "scanpay-shot: could not save %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
