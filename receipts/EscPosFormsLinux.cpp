#include "EscPosForms.h"

namespace EscPosForms {

bool IsSerialPort(const QString& path)
{
    return path.startsWith(QLatin1Char('/'));
}

bool IsBareSerialPort(const QString&)
{
    return false;
}

bool IsDeviceFile(const QString& path)
{
    return path.startsWith(QLatin1Char('/'));
}

QString SerialExample()
{
    return QStringLiteral("/dev/ttyUSB0");
}

QString QueuePrefix()
{
    return QStringLiteral("cups:");
}

QString QueueNameError(const QString& queue)
{
    // A queue name never starts with "-", so it cannot be taken for an option of lp.
    if (queue.isEmpty() || queue.startsWith(QLatin1Char('-')) || queue.contains(QLatin1Char('/'))
        || queue.contains(QLatin1Char(' ')))
        return QStringLiteral("CUPS 队列名无效");
    return QString();
}

QString FormsText(const QString& prefix)
{
    return QStringLiteral("应写作 %1tcp://主机、%1/dev/设备、%1serial:/dev/串口 或 %1cups:队列").arg(prefix);
}

} // namespace EscPosForms
