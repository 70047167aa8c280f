#include "SpeechEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The installer puts the voice data (espeak-ng-data) beside scanpay.exe. Without it there, the
// library looks where ESPEAK_DATA_PATH or its registry value says. The library takes the path in
// the ANSI code page: a folder that code page cannot spell is left to those.
QByteArray SpeechEngine::DataFolder()
{
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(QStringLiteral("espeak-ng-data"))).isDir())
        return QByteArray();
    const QString native = QDir::toNativeSeparators(folder);
    const QByteArray local = native.toLocal8Bit();
    return QString::fromLocal8Bit(local) == native ? local : QByteArray();
}
