#include "AppPaths.h"

#include <QDir>

// winsock2.h must come before windows.h and iphlpapi.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <shlobj.h>
#include <windows.h>
// clang-format on

#include <vector>

QString UserConfigDir()
{
    // The roaming application data folder (%APPDATA%), asked of the shell by its id: the
    // variable may be unset or stale, and the folder may have been moved by a policy.
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    if (folder.isEmpty())
        folder = qEnvironmentVariable("APPDATA");
    return QDir::fromNativeSeparators(folder);
}

namespace {

QString AddressText(const IP_ADAPTER_ADDRESSES& a)
{
    QStringList bytes;
    for (ULONG i = 0; i < a.PhysicalAddressLength; ++i)
        bytes << QStringLiteral("%1").arg(a.PhysicalAddress[i], 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(u':');
}

// Whether Windows says a hardware device stands behind the interface. Virtual switch ports,
// VPN and TAP adapters, Wi-Fi Direct's virtual adapters and the like say no, although many of
// them report themselves as Ethernet or Wi-Fi.
bool IsHardware(const IP_ADAPTER_ADDRESSES& a)
{
    MIB_IF_ROW2 row {};
    row.InterfaceLuid = a.Luid;
    return GetIfEntry2(&row) == NO_ERROR && row.InterfaceAndOperStatusFlags.HardwareInterface;
}

} // namespace

QList<NetAdapter> SystemNetAdapters()
{
    constexpr ULONG Flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST
        | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    std::vector<char> buffer(16 * 1024);
    ULONG size = ULONG(buffer.size());
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The list can grow between the two calls; a few tries are enough.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, Flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
    }
    QList<NetAdapter> list;
    if (rc != NO_ERROR)
        return list;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        NetAdapter n;
        // The adapter's GUID: unlike the name shown to the user it never changes.
        n.name = QString::fromLatin1(a->AdapterName);
        n.hardwareAddress = AddressText(*a);
        n.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        n.ethernet = a->IfType == IF_TYPE_ETHERNET_CSMACD;
        n.wireless = a->IfType == IF_TYPE_IEEE80211;
        n.physical = IsHardware(*a);
        n.virtualLink = !n.physical || a->IfType == IF_TYPE_TUNNEL || a->IfType == IF_TYPE_PPP
            || a->IfType == IF_TYPE_PROP_VIRTUAL;
        list.append(n);
    }
    return list;
}
