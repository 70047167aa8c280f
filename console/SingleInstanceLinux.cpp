#include "SingleInstance.h"

#include <unistd.h>

QString SingleInstance::UserPart()
{
    return QString::number(::getuid());
}
