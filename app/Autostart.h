#pragma once

#include <QString>

// The terminal started with the user's session: on Linux a desktop entry in the user's XDG
// autostart folder, on Windows a value under the user's Run key (Autostart<Platform>.cpp). Each
// names this very executable, and `configPath` (absolute, or empty for the usual config.ini) when
// given, so the terminal starts the same way from anywhere.
struct TAutostartOutcome
{
    bool Done = false;
    QString Message; // what the technician is told: where it was set, or why it could not be
};

TAutostartOutcome InstallAutostart(const QString& configPath);
TAutostartOutcome RemoveAutostart();
