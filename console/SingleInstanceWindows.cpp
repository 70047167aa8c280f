#include "SingleInstance.h"

#include <QSysInfo>

// windows.h must come before sddl.h.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <memory>

// The user's security identifier: the local server is a named pipe, which every session of the
// computer sees, so the name tells users apart as a user id does on Linux. Never empty: without a
// token the account name stands in.
QString SingleInstance::UserPart()
{
    QString sid;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        auto buffer = std::make_unique<char[]>(size > 0 ? size : 1);
        wchar_t* text = nullptr;
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size)
            && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            LocalFree(text);
        }
        CloseHandle(token);
    }
    if (sid.isEmpty())
        sid = qEnvironmentVariable("USERNAME", QStringLiteral("user"));
    return sid;
}

// QLockFile writes the computer's NetBIOS name (COMPUTERNAME, in capitals), which is not the host
// name QSysInfo gives: either, in any case, is this computer, as Windows' names are.
bool SingleInstance::IsThisComputer(const QString& host)
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = DWORD(std::size(name));
    const QString netbios = GetComputerNameW(name, &size) ? QString::fromWCharArray(name, int(size)) : QString();
    for (const QString& own : {netbios, qEnvironmentVariable("COMPUTERNAME"), QSysInfo::machineHostName()}) {
        if (!own.isEmpty() && host.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
