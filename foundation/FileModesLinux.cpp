/*
 * Passes owner-only permission bits as a file is opened, and makes a missing folder by recursing
 * up to the nearest existing parent, so each new level is narrowed before the next is made in it.
 */
#include "FileModes.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr QFileDevice::Permissions OwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

bool OpenOwnerOnly(QFile& file, QIODevice::OpenMode mode)
{
    return file.open(mode, OwnerFile);
}

bool MakeOwnerOnlyFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != QFileInfo(folder).absoluteFilePath() && !QFileInfo(parent).isDir() && !MakeOwnerOnlyFolder(parent))
        return false;
    // mkdir also fails when another process made the folder first; that still counts as success.
    if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}
