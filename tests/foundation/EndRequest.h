#pragma once

#include <QList>
#include <QString>

class QProcess;

// The ways a running program is asked to end on this platform, as the system or a user would ask.
struct EndRequest
{
    enum Outcome {
        Ends, // the event loop ends and the exit path runs
        EndsOnceAnswered, // as Ends, but the system may end the process as soon as it is answered
        KeepsRunning, // asked and then called off: the program goes on
    };
    QString name;
    Outcome outcome = Ends;
};

// This platform's requests; the first is the plain one that ends any program.
QList<EndRequest> EndRequests();

// Sends the request named `name` to the running child; false when it could not be delivered.
bool RequestEnd(const QProcess& child, const QString& name);
