#pragma once

#include "FileModes.h"

#include <QList>
#include <QString>

// Where the terminal keeps its files, and which network adapter names the terminal.

// The config.ini the terminal uses: the one beside the executable when there is one (a build
// tree, a portable copy), otherwise <userConfigDir>/scanpay/config.ini. Whether the executable's
// folder could be written does not matter: an installed program's folder never holds settings.
QString ConfigPathFor(const QString& exeDir, const QString& userConfigDir);

// The user's config folder: on Linux $XDG_CONFIG_HOME, or ~/.config when that is unset; on
// Windows the user's roaming application data folder (%APPDATA%).
QString UserConfigDir();

// The config.ini chosen on the command line (--config) when there is one, else ConfigPathFor()
// for this program's own folder and this user.
QString DefaultConfigPath();

// Makes DefaultConfigPath() return configPath (an absolute path) for the rest of the process.
void ChooseConfigPath(const QString& configPath);

// Makes the folder of configPath the working directory, creating it owner-only (FileModes.h)
// when it is missing, so that the trade log sits beside its settings. Returns
// false, leaving the working directory as it was, when the folder cannot be made or entered.
bool EnterConfigFolder(const QString& configPath);

// One network adapter as the terminal sees it.
struct NetAdapter
{
    QString name;
    QString hardwareAddress; // "AA:BB:CC:DD:EE:FF" as the platform reports it
    bool loopback = false;
    bool ethernet = false; // link type Ethernet (Wi-Fi adapters also report it on Linux)
    bool wireless = false;
    bool physical = false; // backed by a device (not a software adapter)
    bool virtualLink = false; // a virtual link type (tun, tap, ...) or a bridge
};

// The hardware address that names this terminal, as 12 upper-case hex digits, or empty text.
// Loopback, virtual, bridge and container adapters (docker0, br-*, veth*, virbr*, ...) never
// count; among the rest a physical Ethernet adapter comes first, then Wi-Fi, then any other
// Ethernet-like adapter, and within each group the lowest name, so the choice does not depend
// on the order the platform lists adapters in.
QString ChooseTerminalMac(const QList<NetAdapter>& adapters);

// This machine's adapters: on Linux QNetworkInterface with the device facts Linux keeps in
// sysfs; on Windows GetAdaptersAddresses with each interface's hardware flag.
QList<NetAdapter> SystemNetAdapters();
