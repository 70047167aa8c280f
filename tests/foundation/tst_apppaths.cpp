// Where the terminal keeps its files (real folders in a temporary tree) and which adapter's
// address names the terminal (tables of adapter lists).
#include "AppPaths.h"
#include "CiSkip.h"
#include "UserInfo.h"

#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks where the settings file is found and created, who may read it, and which network address
// is picked to name the terminal. init() gives each row a fresh temporary tree and saves the
// working directory and environment, which belong to the whole process, and cleanup() puts them
// back. configFolder() takes a path from choice through reading to the first write. Root ignores
// file permissions, so its read-only row is run again in a child process under another user. The
// adapter tables turn short text rows into lists, so they need no real hardware.
constexpr QFileDevice::Permissions OwnerRw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OwnerRwx = OwnerRw | QFileDevice::ExeOwner;
// QFile::permissions() also reports what the current user may do, in bits of its own. The tests
// therefore mask its result with these sets before comparing.
constexpr QFileDevice::Permissions OthersAll = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// "name flags address": flags are letters, l loopback, e Ethernet, w wireless, p physical device,
// v virtual link or bridge; "-" for none.
NetAdapter Adapter(const QString& row)
{
    // value() gives an empty string past the end of the list, so a row such as "c0 ep" makes an
    // adapter with an empty address.
    const QStringList parts = row.split(u' ');
    NetAdapter a;
    a.name = parts.value(0);
    const QString flags = parts.value(1);
    a.loopback = flags.contains(u'l');
    a.ethernet = flags.contains(u'e');
    a.wireless = flags.contains(u'w');
    a.physical = flags.contains(u'p');
    a.virtualLink = flags.contains(u'v');
    a.hardwareAddress = parts.value(2);
    return a;
}

// Runs the current row of the current test function again in a child process as the user nobody
// (setpriv), from a copy of this program in a folder nobody can reach, and fails unless that row
// passes there.
void RunRowAsNobody()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        SKIP_OR_FAIL_IN_CI(QStringLiteral("as root, the refused write needs the user nobody and setpriv"));
    // The folder must outlive the child process, since its destructor removes the copied program
    // and the child's files.
    QTemporaryDir place;
    QVERIFY(place.isValid());
    // QTemporaryDir makes its folder for the owner alone, so without this step the other user
    // could not reach the program inside.
    QVERIFY(::chmod(QFile::encodeName(place.path()).constData(), 0755) == 0);
    const QString program = place.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    // The copy takes over the permissions of the original, which may shut other users out, so they
    // are set outright.
    QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);
    const QString tmp = place.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir(place.path()).mkdir(QStringLiteral("tmp")));
    // The child builds its own temporary tree, so it needs a folder it can write in; the one
    // around it stays with root.
    QVERIFY(::chown(QFile::encodeName(tmp).constData(), nobody->pw_uid, nobody->pw_gid) == 0);

    // QtTest runs a single row when it is given "function:tag" as an argument, and both parts come
    // from the row now running.
    const QString function = QLatin1String(QTest::currentTestFunction());
    const QString tag = QLatin1String(QTest::currentDataTag());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and TMPDIR lead into the child's own folder, because its QTemporaryDir follows TMPDIR.
    // The XDG variables are dropped so that no folder of root is inherited.
    env.insert(QStringLiteral("HOME"), tmp);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(tmp);
    // Both output streams are merged so that a failure here can show everything the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv changes user and group, drops the extra groups and then becomes the program. The
    // effective user there is no longer root, so the row takes the refused-write branch instead of
    // starting yet another child.
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                 QStringLiteral("--clear-groups"), QStringLiteral("--"), program, function + u':' + tag});
    // This is also false when setpriv could not be started at all.
    QVERIFY2(child.waitForFinished(60000), "the row run as nobody did not finish");
    const QString out = QString::fromLocal8Bit(child.readAll());
    // The exit code of a QtTest program counts failures, so a skipped row gives 0 too; that is why
    // the output is searched next.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
    // It ran, and passed, rather than skipped.
    const QRegularExpression passed(QStringLiteral("^PASS +: \\w+::%1\\(%2\\)$")
                                        .arg(QRegularExpression::escape(function), QRegularExpression::escape(tag)),
                                    QRegularExpression::MultilineOption);
    // The blank before "0 failed" matters: without it "10 failed" would match as well.
    QVERIFY2(passed.match(out).hasMatch() && out.contains(QStringLiteral(" 0 failed, 0 skipped")), qPrintable(out));
}

} // namespace

class TestAppPaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void configFolder_data();
    void configFolder();
    void userConfigDir_data();
    void userConfigDir();
    void configFolderIsWorkingDirectory();
    void terminalMac_data();
    void terminalMac();
    void terminalMacOfThisMachine();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // The working directory, HOME and XDG_CONFIG_HOME as they stood before the row, for cleanup()
    // to restore.
    QString m_oldCwd;
    QByteArray m_oldHome;
    QByteArray m_oldXdg;
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so this flag
    // decides between restoring and unsetting.
    bool m_hadXdg = false;
};

void TestAppPaths::init()
{
    // Assigning the new folder destroys the previous one and its tree. By then cleanup() has moved
    // the working directory out of it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCwd = QDir::currentPath();
    m_oldHome = qgetenv("HOME");
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldXdg = qgetenv("XDG_CONFIG_HOME");
}

void TestAppPaths::cleanup()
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

void TestAppPaths::configFolder_data()
{
    QTest::addColumn<QString>("besideExe"); // what lies at bin/config.ini: "file", "folder" or ""
    QTest::addColumn<bool>("readOnlyExeDir");
    QTest::addColumn<QString>("expected"); // relative to the temporary tree
    QTest::newRow("config.ini beside the executable") << "file" << false << "bin/config.ini";
    QTest::newRow("none beside: user config folder") << "" << false << "xdg/scanpay/config.ini";
    QTest::newRow("a folder named config.ini is no config") << "folder" << false << "xdg/scanpay/config.ini";
    // The choice follows the presence of a plain file, not whether it can be written: a read-only
    // config.ini beside the program still wins over the user's folder.
    QTest::newRow("read-only folder holding config.ini") << "file" << true << "bin/config.ini";
}

void TestAppPaths::configFolder()
{
    QFETCH(QString, besideExe);
    QFETCH(bool, readOnlyExeDir);
    QFETCH(QString, expected);
    const QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("bin")));
    if (besideExe == QLatin1String("file")) {
        QFile file(root.filePath(QStringLiteral("bin/config.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Set]\r\nPrnNum=2\r\n");
    } else if (besideExe == QLatin1String("folder")) {
        QVERIFY(root.mkdir(QStringLiteral("bin/config.ini")));
    }
    if (readOnlyExeDir) {
        // The file and its folder both lose write permission, since changing a file in place needs
        // the first and replacing it by a new one needs the second. The folder keeps its execute
        // bits so that the file in it can still be opened.
        QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("bin/config.ini")),
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("bin")),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther));
    }

    // Both candidate folders are passed in, so this test leaves the environment alone.
    const QString path = ConfigPathFor(root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("xdg")));
    QCOMPARE(path, root.filePath(expected));
    // Reading creates nothing.
    TUserInfoAndParam& settings = ResetUserInfoAndParam(path);
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("xdg"))));
    // The 2 can only come from the file written above; without that file the setting has its
    // default, 1.
    QCOMPARE(settings.PrnNum, besideExe == QLatin1String("file") ? 2 : 1);

    if (readOnlyExeDir && geteuid() == 0) {
        // Root writes anywhere: the refused write is this same row run again by nobody.
        RunRowAsNobody();
        // A failed check inside the helper leaves just the helper, but it is already recorded
        // against this row. Going on as root would make the write succeed.
        return;
    }
    if (readOnlyExeDir) {
        // The settings stay where they are; a write fails with its message, as in any folder
        // the terminal cannot write.
        try {
            settings.SetIsPrint(QStringLiteral("1"));
            QFAIL("the write should have been refused");
        } catch (const SettingsWriteError& e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + path);
        }
        return;
    }
    settings.SetIsPrint(QStringLiteral("1"));
    // The settings are loaded from the path again, so the comparison sees what reached the disk
    // rather than the value just set in memory.
    QCOMPARE(ResetUserInfoAndParam(path).IsPrint, QStringLiteral("1"));
    // This holds both for a config.ini that lay there before and for one the write created.
    QCOMPARE(QFile::permissions(path) & OthersAll, QFileDevice::Permissions());
    if (expected.startsWith(QLatin1String("xdg/"))) {
        // The first write made the folder, owner-only.
        const QString folder = root.filePath(QStringLiteral("xdg/scanpay"));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QFile::permissions(folder) & (OwnerRwx | OthersAll), OwnerRwx);
        // Nothing may have been written beside the program: the place is still empty, or still
        // holds the folder of that name.
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("bin/config.ini")))
                || QFileInfo(root.filePath(QStringLiteral("bin/config.ini"))).isDir());
    }
}

void TestAppPaths::userConfigDir_data()
{
    QTest::addColumn<bool>("setXdg");
    QTest::addColumn<QString>("expected"); // relative to the temporary tree
    QTest::newRow("XDG_CONFIG_HOME set") << true << "xdg";
    QTest::newRow("XDG_CONFIG_HOME unset") << false << "home/.config";
}

void TestAppPaths::userConfigDir()
{
    QFETCH(bool, setXdg);
    QFETCH(QString, expected);
    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("home")));
    // HOME is set in both rows, so the first one also shows that XDG_CONFIG_HOME takes precedence
    // over it.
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

void TestAppPaths::configFolderIsWorkingDirectory()
{
    const QString folder = m_dir->filePath(QStringLiteral("xdg/scanpay"));
    // Neither xdg nor scanpay exists yet, so the call has to create both levels before it can
    // enter the folder.
    QVERIFY(EnterConfigFolder(folder + QStringLiteral("/config.ini")));
    QCOMPARE(QDir::currentPath(), folder);
    QCOMPARE(QFile::permissions(folder) & (OwnerRwx | OthersAll), OwnerRwx);
    // A folder that cannot be made leaves the working directory alone.
    QFile blocker(m_dir->filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file stands where a parent folder is needed, so creation fails for root as well,
    // which a permission barrier would not achieve.
    QVERIFY(!EnterConfigFolder(m_dir->filePath(QStringLiteral("file/scanpay/config.ini"))));
    QCOMPARE(QDir::currentPath(), folder);
}

void TestAppPaths::terminalMac_data()
{
    QTest::addColumn<QStringList>("adapters"); // "name flags address", see Adapter()
    QTest::addColumn<QString>("mac");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("loopback only") << QStringList {"lo l 00:00:00:00:00:00"} << QString();
    QTest::newRow("physical Ethernet before Wi-Fi")
        << QStringList {"wlp2s0 ewp aa:bb:cc:dd:ee:ff", "enp3s0 ep 00:1a:2b:3c:4d:5e"} << "001A2B3C4D5E";
    // The ranking is physical Ethernet, then wireless, then other Ethernet: wlan0 beats eth0 here
    // although eth0 sorts first by name.
    QTest::newRow("Wi-Fi before a device-less Ethernet")
        << QStringList {"eth0 e 02:42:ac:11:00:02", "wlan0 ewp aa:bb:cc:dd:ee:ff"} << "AABBCCDDEEFF";
    QTest::newRow("container and bridge adapters never count")
        << QStringList {"docker0 e 02:42:11:11:11:11", "br-1f2e e 02:42:22:22:22:22", "veth12ab e 9a:33:33:33:33:33",
                        "virbr0 e 52:54:00:44:44:44", "enp0s31f6 ep 3c:52:82:00:00:01"}
        << "3C5282000001";
    // docker0 is marked as a physical Ethernet device and is still refused, so the name rule
    // outweighs the flags.
    QTest::newRow("only container adapters")
        << QStringList {"docker0 ep 02:42:11:11:11:11", "veth1 e 9a:00:00:00:00:01"} << QString();
    QTest::newRow("bridge and virtual links skipped")
        << QStringList {"lan0 ev 02:00:00:00:00:01", "tun0 v 00:00:00:00:00:00", "eth1 e 02:00:00:00:00:02"}
        << "020000000002";
    QTest::newRow("lowest name within a group, whatever the order")
        << QStringList {"enp5s0 ep 00:00:00:00:00:05", "enp1s0 ep 00:00:00:00:00:01", "enp3s0 ep 00:00:00:00:00:03"}
        << "000000000001";
    // This address starts with 02:42 like that of docker0 above, yet it is accepted: adapters are
    // excluded by name, not by address.
    QTest::newRow("a container's own eth0")
        << QStringList {"lo l 00:00:00:00:00:00", "eth0 e 02:42:ac:11:00:02"} << "0242AC110002";
    // a0 has an all-zero address, b0 an unreadable one and c0 none. Each would win by name, but
    // the choice moves on to d0.
    QTest::newRow("zero and odd addresses skipped")
        << QStringList {"a0 ep 00:00:00:00:00:00", "b0 ep not-an-address", "c0 ep", "d0 ep 0a:0b:0c:0d:0e:0f"}
        << "0A0B0C0D0E0F";
}

void TestAppPaths::terminalMac()
{
    QFETCH(QStringList, adapters);
    QFETCH(QString, mac);
    QList<NetAdapter> list;
    for (const QString& row : adapters)
        list.append(Adapter(row));
    QCOMPARE(ChooseTerminalMac(list), mac);
    // The same address whatever order the platform lists its adapters in.
    std::reverse(list.begin(), list.end());
    QCOMPARE(ChooseTerminalMac(list), mac);
}

void TestAppPaths::terminalMacOfThisMachine()
{
    const QString mac = GetTerminalMac();
    // An empty result is allowed, because the machine running the test may have no adapter that
    // qualifies.
    QVERIFY(mac.isEmpty() || QRegularExpression(QStringLiteral("^[0-9A-F]{12}$")).match(mac).hasMatch());
    QCOMPARE(GetTerminalMac(), mac);
}

// This main creates a QCoreApplication, which the calls for the program's own path and folder
// depend on.
QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
