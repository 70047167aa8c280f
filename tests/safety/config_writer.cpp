// Rewrites config.ini through the settings setters as fast as it can, until killed:
// PrnNum steps through 1, 2, 3 and IsPrint flips between "0" and "1". Prints "ready" once the
// first write is done, so the test knows the loop runs.
#include "UserInfo.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: safety_config_writer CONFIG.INI\n");
        return 2;
    }
    TUserInfoAndParam& settings = ResetUserInfoAndParam(QString::fromLocal8Bit(argv[1]));
    for (unsigned i = 0;; ++i) {
        try {
            settings.SetPrnNum(int(i % 3) + 1);
            settings.SetIsPrint(i % 2 ? QStringLiteral("1") : QStringLiteral("0"));
        } catch (const SettingsWriteError& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            return 1;
        }
        if (i == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}
