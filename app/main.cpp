// The cashier terminal: reads its command line, then creates every window once, in a fixed order, and runs the event
// loop until the main window has closed. The main window stays hidden; its first timer shows the splash, the splash
// shows the logon, and a successful logon shows the main window.

#include "AppPaths.h"
#include "Artwork.h"
#include "CommandLine.h"
#include "HttpPost.h"
#include "MsgBox.h"
#include "Platform.h"
#include "PrtFrm.h"
#include "SingleInstance.h"
#include "Startup.h"
#include "TerminationSignals.h"
#include "TradeThread.h"
#include "UnprintedReceipts.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

#include <cstdio>

namespace {

// The windows the cashier sees (the main window, or the logon before it) come to the front.
void BringWindowsForward()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() && !w->isMinimized())
            continue;
        if (w->isMinimized())
            w->showNormal();
        w->raise();
    }
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->activateWindow();
    else if (QWidget* active = QApplication::activeWindow())
        active->activateWindow();
    else {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)) {
                w->activateWindow();
                break;
            }
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // The command line comes first, before anything needs a display: --version, --help and the
    // autostart options end here.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString configPath;
    if (const std::optional<int> status = HandleCommandLine(arguments, &configPath))
        return *status;
    if (!configPath.isEmpty())
        ChooseConfigPath(configPath);

    QApplication app(argc, argv);
    // The folder of the config.ini in use is the working directory: the trade log sits beside its
    // settings, never in whatever folder a launcher started us in.
    EnterConfigFolder(DefaultConfigPath());
    // Standard dialogs in Chinese (是/否, 确定), like the terminal's own texts.
    LoadQtChinese(app);
    // A till being shut down or its user logging off, or Ctrl+C, ends the event loop cleanly,
    // whatever is open.
    QuitOnTerminationSignals();
    // The application title; a display name is not set, because the platform would append it
    // to every window title.
    QApplication::setApplicationName(QStringLiteral("扫码支付"));
    QApplication::setWindowIcon(QIcon(Artwork::AppIcon(32)));
    // libcurl is initialised here, before any worker thread can start a request.
    InitHttpTransport();

    // One terminal per config.ini: a second start brings the running one forward and ends. A lock
    // another computer left is taken over only when the cashier says so (No is the default).
    SingleInstance instance(DefaultConfigPath());
    if (!instance.Acquire([](const QString& question) { return MsgBox::Question(nullptr, question); })) {
        std::fprintf(stderr, "scanpay: %s\n", qUtf8Printable(instance.Refusal()));
        std::fflush(stderr);
        if (!instance.RefusalSeen())
            MsgBox::InformationOnTop(instance.Refusal());
        return 0;
    }
    QObject::connect(&instance, &SingleInstance::ActivationRequested, &app, &BringWindowsForward);

    QString failure;
    const std::unique_ptr<TTerminal> terminal = StartTerminal(&failure);
    if (!terminal) {
        MsgBox::Information(nullptr, failure);
        return 1;
    }

    // Ended by a termination request the window's close path did not run: the receipt being
    // printed still gets its few seconds, and what did not print is said on standard error.
    SetEndingWork([&terminal] {
        SetQuitting();
        const QStringList unprinted = terminal->PrtForm->Shutdown(UnprintedWaitMs);
        if (!unprinted.isEmpty()) {
            std::fprintf(stderr, "scanpay: %s\n", qUtf8Printable(UnprintedText(unprinted)));
            std::fflush(stderr);
        }
        // No worker may outlive the windows it reports to.
        TTradeProcess::ShutdownAll();
    });
    const int status = app.exec();
    RunEndingWork();
    return status;
}
