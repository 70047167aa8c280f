// Autostart on Linux: a copy of the package's desktop entry in the user's XDG autostart folder.
#include "AppPaths.h"
#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

// Characters that make an Exec argument need quotes.
bool NeedsQuotes(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

// One argument of a desktop entry's Exec line. A quoted argument escapes ", `, $ and \ with a
// backslash; the whole value then escapes every backslash once more, as any desktop entry
// string does; a % is doubled. Empty for an argument no Exec line can hold (a line break).
QString ExecArgument(const QString& argument)
{
    if (argument.contains(u'\n') || argument.contains(u'\r'))
        return QString();
    QString quoted;
    if (NeedsQuotes(argument)) {
        quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = argument;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return quoted;
}

QString ExecutablePath()
{
    // No application object exists yet; the kernel knows where this program lies.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString AutostartEntryPath()
{
    return QDir(UserConfigDir()).filePath(QStringLiteral("autostart/scanpay.desktop"));
}

// The package's desktop entry (built into the program) with an Exec line that names this very
// executable, and the chosen config.ini when there is one, so the copy starts the same terminal
// from any folder.
} // namespace

TAutostartOutcome InstallAutostart(const QString& configPath)
{
    QFile source(QStringLiteral(":/scanpay.desktop"));
    if (!source.open(QIODevice::ReadOnly)) {
        return {false, QStringLiteral("程序缺少桌面项 / the desktop entry is missing from the program")};
    }
    QStringList command {ExecArgument(ExecutablePath())};
    if (!configPath.isEmpty())
        command << QStringLiteral("--config") << ExecArgument(configPath);
    if (command.contains(QString())) {
        return {false,
                QStringLiteral("路径含换行，无法写入桌面项 / a path with a line break cannot go into a desktop entry")};
    }
    QStringList lines = QString::fromUtf8(source.readAll()).split(u'\n');
    for (QString& line : lines) {
        if (line.startsWith(QStringLiteral("Exec=")))
            line = QStringLiteral("Exec=") + command.join(u' ');
    }

    const QString path = AutostartEntryPath();
    QSaveFile entry(path);
    const bool written = QDir().mkpath(QFileInfo(path).absolutePath()) && entry.open(QIODevice::WriteOnly)
        && entry.write(lines.join(u'\n').toUtf8()) >= 0 && entry.commit();
    if (!written) {
        return {false, QStringLiteral("无法写入 / cannot write ") + path + QStringLiteral(": ") + entry.errorString()};
    }
    return {true, QStringLiteral("已设置随桌面启动 / starts with the desktop session: ") + path};
}

TAutostartOutcome RemoveAutostart()
{
    const QString path = AutostartEntryPath();
    QFile entry(path);
    if (!entry.exists()) {
        return {true, QStringLiteral("未设置随桌面启动 / no autostart entry at ") + path};
    }
    if (!entry.remove()) {
        return {false, QStringLiteral("无法删除 / cannot remove ") + path + QStringLiteral(": ") + entry.errorString()};
    }
    return {true, QStringLiteral("已取消随桌面启动 / autostart entry removed: ") + path};
}
