#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kConfigName = QStringLiteral("config.ini");

// Empty means that no path was chosen. The static inside the function is built on first use, so it
// does not depend on the initialisation order of other files.
QString& ChosenConfigPath()
{
    static QString path;
    return path;
}

// Software adapters whose address a container runtime, a hypervisor or a VPN invents, and which
// come and go while the till runs.
bool IsSoftwareAdapterName(const QString& name)
{
    static const QStringList prefixes = {
        QStringLiteral("docker"),  QStringLiteral("br-"),     QStringLiteral("veth"),   QStringLiteral("virbr"),
        QStringLiteral("lxcbr"),   QStringLiteral("lxdbr"),   QStringLiteral("podman"), QStringLiteral("cni"),
        QStringLiteral("flannel"), QStringLiteral("vboxnet"), QStringLiteral("vmnet"),  QStringLiteral("vnet"),
        QStringLiteral("tun"),     QStringLiteral("tap"),     QStringLiteral("wg"),     QStringLiteral("zt"),
        QStringLiteral("dummy"),   QStringLiteral("ifb"),
    };
    // Only the start of the name counts: "docker0" and "br-1a2b" match, while "br0" does not and
    // is left to the virtualLink test in Rank.
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return name.startsWith(p); });
}

// 12 upper-case hex digits, or empty for anything that is not a usable six-byte address.
QString AddressDigits(const QString& address)
{
    // All six pairs must be there: "aa:bb:cc:00:11:22" becomes "AABBCC001122", while longer or
    // shorter hardware addresses give empty text.
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    if (!form.match(address).hasMatch())
        return QString();
    QString digits = address;
    digits.remove(u':');
    digits = digits.toUpper();
    if (digits == QStringLiteral("000000000000"))
        return QString();
    return digits;
}

// 0 physical Ethernet, 1 Wi-Fi, 2 other Ethernet-like, -1 not a candidate.
int Rank(const NetAdapter& a)
{
    if (a.loopback || a.virtualLink || IsSoftwareAdapterName(a.name) || AddressDigits(a.hardwareAddress).isEmpty())
        return -1;
    // Must come before the Ethernet tests: a Wi-Fi adapter can also report itself as physical
    // Ethernet and would then take rank 0.
    if (a.wireless)
        return 1;
    if (a.ethernet && a.physical)
        return 0;
    if (a.ethernet)
        return 2;
    return -1;
}

} // namespace

QString ConfigPathFor(const QString& exeDir, const QString& userConfigDir)
{
    const QString beside = QDir(exeDir).filePath(kConfigName);
    // An empty exeDir would make the path relative to the working directory, so a config.ini that
    // happens to lie there must not be taken.
    if (!exeDir.isEmpty() && QFileInfo(beside).isFile())
        return beside;
    return QDir(userConfigDir).filePath(QStringLiteral("scanpay/") + kConfigName);
}

QString DefaultConfigPath()
{
    if (!ChosenConfigPath().isEmpty())
        return ChosenConfigPath();
    // The program's folder is known only once the application object exists; before that the
    // user's folder is the answer.
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return ConfigPathFor(exeDir, UserConfigDir());
}

void ChooseConfigPath(const QString& configPath)
{
    ChosenConfigPath() = configPath;
}

bool EnterConfigFolder(const QString& configPath)
{
    const QString folder = QFileInfo(configPath).absolutePath();
    return MakeOwnerOnlyFolder(folder) && QDir::setCurrent(folder);
}

QString ChooseTerminalMac(const QList<NetAdapter>& adapters)
{
    const NetAdapter* best = nullptr;
    int bestRank = -1;
    for (const NetAdapter& a : adapters) {
        const int rank = Rank(a);
        if (rank < 0)
            continue;
        // A lower rank wins, then the lower name: from wlan0, eth1 and eth0, both wired ones
        // physical, eth0 is taken. Names compare as text, so "eth10" comes before "eth2".
        if (!best || rank < bestRank || (rank == bestRank && a.name < best->name)) {
            best = &a;
            bestRank = rank;
        }
    }
    return best ? AddressDigits(best->hardwareAddress) : QString();
}
