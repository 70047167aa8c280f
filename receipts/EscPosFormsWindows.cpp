#include "EscPosForms.h"

#include <QRegularExpression>

namespace EscPosForms {

bool IsSerialPort(const QString& path)
{
    // COM1 to COM256, also written as the device path \\.\COM10 that ports past 9 need in Win32.
    static const QRegularExpression port(QStringLiteral("^(\\\\\\\\\\.\\\\)?COM[1-9][0-9]{0,2}$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return port.match(path).hasMatch();
}

bool IsBareSerialPort(const QString& path)
{
    return IsSerialPort(path);
}

bool IsDeviceFile(const QString&)
{
    return false;
}

QString SerialExample()
{
    return QStringLiteral("COM3");
}

QString QueuePrefix()
{
    return QStringLiteral("winspool:");
}

QString QueueNameError(const QString& queue)
{
    // The spooler's names may hold spaces and, for a shared printer, \\server\name; never a
    // control character.
    if (queue.trimmed().isEmpty())
        return QStringLiteral("Windows 打印机名无效");
    for (const QChar c : queue) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("Windows 打印机名无效");
    }
    return QString();
}

QString FormsText(const QString& prefix)
{
    return QStringLiteral("应写作 %1tcp://主机、%1COM3?baud=9600 或 %1winspool:打印机名").arg(prefix);
}

} // namespace EscPosForms
