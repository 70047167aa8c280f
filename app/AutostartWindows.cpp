// Autostart on Windows: a value "scanpay" under the current user's Run key, which Windows runs at
// the user's logon. No administrator is needed, and other users' tills are left alone.
#include "Autostart.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

#include <windows.h>

namespace {

const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValue = QStringLiteral("scanpay");

QString ExecutablePath()
{
    // No application object exists yet; Windows knows where this program lies.
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return n > 0 && n < std::size(path) ? QString::fromWCharArray(path, int(n)) : QString();
}

QString Where()
{
    return QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\") + kValue;
}

} // namespace

TAutostartOutcome InstallAutostart(const QString& configPath)
{
    const QString program = ExecutablePath();
    if (program.isEmpty())
        return {false, QStringLiteral("找不到程序自身的路径 / cannot tell where this program lies")};
    // Windows paths cannot hold a double quote, so quoting each one is enough.
    QStringList command {u'"' + program + u'"'};
    if (!configPath.isEmpty())
        command << QStringLiteral("--config") << u'"' + QDir::toNativeSeparators(configPath) + u'"';
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.setValue(kValue, command.join(u' '));
    run.sync();
    if (run.status() != QSettings::NoError)
        return {false, QStringLiteral("无法写入 / cannot write ") + Where()};
    return {true, QStringLiteral("已设置随登录启动 / starts when the user logs on: ") + Where()};
}

TAutostartOutcome RemoveAutostart()
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (!run.contains(kValue))
        return {true, QStringLiteral("未设置随登录启动 / no autostart entry at ") + Where()};
    run.remove(kValue);
    run.sync();
    if (run.status() != QSettings::NoError || run.contains(kValue))
        return {false, QStringLiteral("无法删除 / cannot remove ") + Where()};
    return {true, QStringLiteral("已取消随登录启动 / autostart entry removed: ") + Where()};
}
