// Where the terminal keeps its files, the Windows side: the user's roaming application data
// folder, as the shell names it (not Qt's local one).
#include "AppPaths.h"

#include <QtTest>

class TestAppPathsWindows : public QObject
{
    Q_OBJECT

private slots:
    void userConfigDirIsAppData();
};

void TestAppPathsWindows::userConfigDirIsAppData()
{
    const QString appData = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    QVERIFY2(!appData.isEmpty() && QFileInfo(appData).isDir(), qPrintable(appData));
    QCOMPARE(QDir::cleanPath(UserConfigDir()).toLower(), QDir::cleanPath(appData).toLower());
    QCOMPARE(ConfigPathFor(QString(), UserConfigDir()), UserConfigDir() + QStringLiteral("/scanpay/config.ini"));
    // Without a config.ini beside this test program the settings go to the user's folder.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config.ini"));
    QCOMPARE(DefaultConfigPath(),
             QFileInfo(beside).isFile() ? beside : UserConfigDir() + QStringLiteral("/scanpay/config.ini"));
}

QTEST_GUILESS_MAIN(TestAppPathsWindows)
#include "tst_apppaths_windows.moc"
