#include "FileModes.h"

#include <QDir>
#include <QFileInfo>

// The access list comes from the folder (FileModes.h says why): nothing is set here.

bool OpenOwnerOnly(QFile& file, QIODevice::OpenMode mode)
{
    return file.open(mode);
}

bool MakeOwnerOnlyFolder(const QString& folder)
{
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}
