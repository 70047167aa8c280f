#pragma once

#include <QString>

class SandboxProcess;

// A quick typist's key-to-field latency through the real main window, in this process.
struct LatencyFigures
{
    int keys = 0;
    double medianMs = 0;
    double p95Ms = 0;
    int lostOrReordered = 0;
    bool deviceOpen = false;
    QString error; // empty when measured
};

// `keys` keys into the refund field, with the scanner as a keyboard wedge or (`device`) as its
// own serial device; the terminal's settings and journal go to `dirPath`.
LatencyFigures MeasureTypingLatency(SandboxProcess& sandbox, const QString& dirPath, bool device, int keys);
