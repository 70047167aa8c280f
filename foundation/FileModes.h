#pragma once

#include <QFile>
#include <QString>

// What the terminal writes for its own user only: config.ini holds the remembered password, the
// trade log signed requests, the order journal the trades. On Linux a file it creates is mode
// 0600 and a folder 0700. On Windows a new file or folder takes the access list of the folder it
// is made in; in the user's %APPDATA% that admits the user, the system and the administrators
// only, and a portable folder keeps what the shop gave it.

// Opens file in mode; a file this creates is owner-only.
bool OpenOwnerOnly(QFile& file, QIODevice::OpenMode mode);

// Creates folder (and its missing parents) when it does not exist; a folder made here is
// owner-only. True when the folder exists afterwards.
bool MakeOwnerOnlyFolder(const QString& folder);
