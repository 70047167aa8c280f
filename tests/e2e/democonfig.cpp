// scanpay-democonfig <config.ini> <cashier ID> <password>
//
// Makes a config.ini remember a cashier and password exactly as the terminal itself does after
// a login with "记住密码" ticked: the settings store writes General/UserID, General/KeepPwd and
// the encrypted General/PassWord. The demo and the end-to-end test use it; the terminal has
// no such option itself.

#include "UserInfo.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4 || args.at(2).isEmpty() || args.at(3).isEmpty()) {
        std::fprintf(stderr, "usage: scanpay-democonfig <config.ini> <cashier ID> <password>\n");
        return 2;
    }
    try {
        TUserInfoAndParam& settings = ResetUserInfoAndParam(args.at(1));
        settings.SetUserID(args.at(2));
        settings.SetKeepPwd(QStringLiteral("1"));
        settings.SetPassword(args.at(3));
    } catch (const SettingsWriteError& error) {
        std::fprintf(stderr, "scanpay-democonfig: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
