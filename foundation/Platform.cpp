#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>

bool LoadQtChinese(QCoreApplication& app)
{
    // The translator lives as long as the application that uses it.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool StartUpdateCommand(const QString& command, const QString& workDir)
{
    QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty())
        return false;
    QString program = words.takeFirst();
    // "upgrade/run" means the one in the program's folder, not one in whatever folder we run in;
    // a bare name is looked up on PATH.
    if (program.contains(u'/') && QDir::isRelativePath(program))
        program = QDir(workDir).absoluteFilePath(program);
    return QProcess::startDetached(program, words, workDir);
}

QString UpdateByHandText(const QString& version)
{
    return QStringLiteral("应用有新版本v") + version + QStringLiteral(",请联系管理员升级。");
}
