#include "SingleInstance.h"

#include <QSysInfo>

#include <unistd.h>

QString SingleInstance::UserPart()
{
    return QString::number(::getuid());
}

bool SingleInstance::IsThisComputer(const QString& host)
{
    return host == QSysInfo::machineHostName();
}
