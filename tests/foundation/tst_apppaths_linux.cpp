// Where the terminal keeps its files, the Linux side: the XDG config folder, owner-only modes, and a
// folder the terminal may not write into.
#include "AppPaths.h"
#include "CiSkip.h"
#include "UserInfo.h"

#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions OwnerRw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OwnerRwx = OwnerRw | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OthersAll = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Runs the current test function (its current row) again in a child process as the user nobody
// (setpriv), from a copy of this program in a folder nobody can reach, and fails unless that row
// passes there.
void RunRowAsNobody()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        SKIP_OR_FAIL_IN_CI(QStringLiteral("as root, the refused write needs the user nobody and setpriv"));
    QTemporaryDir place;
    QVERIFY(place.isValid());
    QVERIFY(::chmod(QFile::encodeName(place.path()).constData(), 0755) == 0);
    const QString program = place.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);
    const QString tmp = place.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir(place.path()).mkdir(QStringLiteral("tmp")));
    QVERIFY(::chown(QFile::encodeName(tmp).constData(), nobody->pw_uid, nobody->pw_gid) == 0);

    const QString function = QLatin1String(QTest::currentTestFunction());
    const QString tag = QLatin1String(QTest::currentDataTag());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), tmp);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(tmp);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                 QStringLiteral("--clear-groups"), QStringLiteral("--"), program,
                 tag.isEmpty() ? function : function + u':' + tag});
    QVERIFY2(child.waitForFinished(60000), "the row run as nobody did not finish");
    const QString out = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
    // It ran, and passed, rather than skipped.
    const QRegularExpression passed(QStringLiteral("^PASS +: \\w+::%1\\(%2\\)$")
                                        .arg(QRegularExpression::escape(function), QRegularExpression::escape(tag)),
                                    QRegularExpression::MultilineOption);
    QVERIFY2(passed.match(out).hasMatch() && out.contains(QStringLiteral(" 0 failed, 0 skipped")), qPrintable(out));
}

} // namespace

class TestAppPathsLinux : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filesAreOwnerOnly_data();
    void filesAreOwnerOnly();
    void readOnlyProgramFolder();
    void userConfigDir_data();
    void userConfigDir();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
    QByteArray m_oldHome;
    QByteArray m_oldXdg;
    bool m_hadXdg = false;
};

void TestAppPathsLinux::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCwd = QDir::currentPath();
    m_oldHome = qgetenv("HOME");
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldXdg = qgetenv("XDG_CONFIG_HOME");
}

void TestAppPathsLinux::cleanup()
{
    QDir::setCurrent(m_oldCwd);
    qputenv("HOME", m_oldHome);
    if (m_hadXdg)
        qputenv("XDG_CONFIG_HOME", m_oldXdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
    // A read-only folder must be writable again for the temporary tree to go.
    QFile::setPermissions(m_dir->filePath(QStringLiteral("bin")), OwnerRwx);
}

// The settings written beside the executable or in a folder the first write makes, and the
// working directory entered at start: owner-only, whatever the umask.
void TestAppPathsLinux::filesAreOwnerOnly_data()
{
    QTest::addColumn<bool>("besideExe");
    QTest::newRow("config.ini beside the executable") << true;
    QTest::newRow("user config folder made by the first write") << false;
}

void TestAppPathsLinux::filesAreOwnerOnly()
{
    QFETCH(bool, besideExe);
    const QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("bin")));
    if (besideExe) {
        QFile file(root.filePath(QStringLiteral("bin/config.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path = ConfigPathFor(root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("xdg")));
    ResetUserInfoAndParam(path).SetIsPrint(QStringLiteral("1"));
    QCOMPARE(QFile::permissions(path) & OthersAll, QFileDevice::Permissions());
    if (!besideExe) {
        const QString folder = root.filePath(QStringLiteral("xdg/scanpay"));
        QCOMPARE(QFile::permissions(folder) & (OwnerRwx | OthersAll), OwnerRwx);
    }
    const QString entered = root.filePath(QStringLiteral("entered/scanpay"));
    QVERIFY(EnterConfigFolder(entered + QStringLiteral("/config.ini")));
    QCOMPARE(QFile::permissions(entered) & (OwnerRwx | OthersAll), OwnerRwx);
}

// A config.ini beside the executable in a folder the user may not write: the settings stay where
// they are, and a write fails with its message, as in any folder the terminal cannot write.
void TestAppPathsLinux::readOnlyProgramFolder()
{
    const QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("bin")));
    {
        QFile file(root.filePath(QStringLiteral("bin/config.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Set]\r\nPrnNum=2\r\n");
    }
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("bin/config.ini")),
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("bin")),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther));
    const QString path = ConfigPathFor(root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("xdg")));
    QCOMPARE(path, root.filePath(QStringLiteral("bin/config.ini")));
    TUserInfoAndParam& settings = ResetUserInfoAndParam(path);
    QCOMPARE(settings.PrnNum, 2);
    if (geteuid() == 0) {
        // Root writes anywhere: the refused write is this same test run again by nobody.
        RunRowAsNobody();
        return;
    }
    try {
        settings.SetIsPrint(QStringLiteral("1"));
        QFAIL("the write should have been refused");
    } catch (const SettingsWriteError& e) {
        QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + path);
    }
}

void TestAppPathsLinux::userConfigDir_data()
{
    QTest::addColumn<bool>("setXdg");
    QTest::addColumn<QString>("expected"); // relative to the temporary tree
    QTest::newRow("XDG_CONFIG_HOME set") << true << "xdg";
    QTest::newRow("XDG_CONFIG_HOME unset") << false << "home/.config";
}

void TestAppPathsLinux::userConfigDir()
{
    QFETCH(bool, setXdg);
    QFETCH(QString, expected);
    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("home")));
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    if (setXdg)
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("xdg")).toLocal8Bit());
    else
        qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(QDir::cleanPath(UserConfigDir()), root.filePath(expected));
    // Without a config.ini beside this test program the settings go to the user's folder; with one
    // (scripts/demo writes build/bin/config.ini, beside the tests too) that one is used.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config.ini"));
    QCOMPARE(DefaultConfigPath(),
             QFileInfo(beside).isFile() ? beside : root.filePath(expected + QStringLiteral("/scanpay/config.ini")));
}

QTEST_GUILESS_MAIN(TestAppPathsLinux)
#include "tst_apppaths_linux.moc"
