// Ends as the terminal does: an event loop with the termination requests handled and the program's
// last work handed to them. Prints "ready" once the loop runs, "ending work" (and whether the
// program was quitting by then) when its last work runs, and "clean exit" after its exit path.
// With "slow-exit" the exit path waits five seconds before it runs the last work, as a program
// would that the system ends the moment it has answered.
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SetEndingWork([] {
        std::printf("ending work, quitting %d\n", Quitting() ? 1 : 0);
        std::fflush(stdout);
    });
    QuitOnTerminationSignals();
    QTimer::singleShot(0, &app, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    const int status = app.exec();
    if (argc > 1 && std::strcmp(argv[1], "slow-exit") == 0)
        QThread::sleep(5);
    RunEndingWork();
    std::printf("clean exit\n");
    std::fflush(stdout);
    return status;
}
