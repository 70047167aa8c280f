#include "AppPaths.h"

#include <QFileInfo>
#include <QNetworkInterface>
#include <QStandardPaths>

QString UserConfigDir()
{
    // QStandardPaths follows $XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QList<NetAdapter> SystemNetAdapters()
{
    QList<NetAdapter> list;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        NetAdapter a;
        a.name = i.name();
        a.hardwareAddress = i.hardwareAddress();
        a.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack) || i.type() == QNetworkInterface::Loopback;
        a.ethernet = i.type() == QNetworkInterface::Ethernet;
        // Linux keeps the facts Qt does not report under /sys/class/net/<name>: a "device" link
        // for hardware, "wireless" or "phy80211" for Wi-Fi, "bridge" for a bridge.
        const QString sys = QStringLiteral("/sys/class/net/") + a.name + u'/';
        a.physical = QFileInfo::exists(sys + QStringLiteral("device"));
        a.wireless = i.type() == QNetworkInterface::Wifi || i.type() == QNetworkInterface::Ieee80211
            || QFileInfo::exists(sys + QStringLiteral("wireless"))
            || QFileInfo::exists(sys + QStringLiteral("phy80211"));
        a.virtualLink = i.type() == QNetworkInterface::Virtual || QFileInfo::exists(sys + QStringLiteral("bridge"));
        list.append(a);
    }
    return list;
}
