// Runs an event loop with the termination signals handled, optionally inside a nested loop as a
// modal message box runs one. Prints "ready" once the loop runs and "clean exit" after it ended.
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QuitOnTerminationSignals();
    const bool nested = argc > 1 && std::strcmp(argv[1], "nested") == 0;
    QTimer::singleShot(0, &app, [nested] {
        std::printf("ready\n");
        std::fflush(stdout);
        if (nested) {
            QEventLoop modal;
            modal.exec();
        }
    });
    const int status = app.exec();
    std::printf("clean exit\n");
    std::fflush(stdout);
    return status;
}
