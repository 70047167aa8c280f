// The programs' command lines, run as child processes the way a technician runs them over ssh:
// no display at all (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset), so an option that opened
// a window would make the program fail. --version, --help, wrong options, the autostart entry in
// the user's config folder, and --config choosing the settings and the working directory of the
// real terminal under a virtual X server.

#include "SandboxProcess.h"
#include "UserInfo.h"
#include "XSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// SCANPAY_BIN_DIR has to be a quoted string literal, because it is joined to the program name by
// literal concatenation. The tests start these built programs by full path and never search PATH.
const QString Terminal = QStringLiteral(SCANPAY_BIN_DIR "/scanpay");
const QString Sandbox = QStringLiteral(SCANPAY_BIN_DIR "/scanpay-sandbox");

// What one child process left behind. The tests expect exit codes 0, 1 or 2, so a run that failed
// to complete can't pass for any of them. After a failed start or a time-out both texts are empty
// too; after a crash they hold what was printed.
struct Run
{
    int exitCode = -1; // -1: did not start, crashed or did not finish in time
    QString out;
    QString err;
};

} // namespace

// The slots build their expectations on an empty folder that init() makes anew for every data row,
// so no row sees files of an earlier one. Most of them go through run() with noDisplay(); only the
// last needs a real window and starts its processes itself.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void version_data();
    void version();
    void help_data();
    void help();
    void wrongCommandLine_data();
    void wrongCommandLine();
    void missingConfig_data();
    void missingConfig();
    void autostart_data();
    void autostart();
    void autostartWithoutConfigHome();
    void configChoosesSettingsAndFolder();

private:
    // The system's environment without any display, with a HOME and XDG_CONFIG_HOME of this test.
    QProcessEnvironment noDisplay() const;
    // An empty `workDir` means the test's temporary folder, which is what makes relative paths
    // such as "till/config.ini" in the arguments resolve there.
    Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
            const QString& workDir = QString()) const;
    QString xdg() const { return m_dir->filePath(QStringLiteral("xdg")); }
    QString home() const { return m_dir->filePath(QStringLiteral("home")); }

    // Owns the folder that holds xdg, home and whatever a test adds. Replacing the pointer deletes
    // the previous folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCommandLine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Both folders exist before a program runs, so a later check that xdg is empty looks at a real
    // folder.
    QVERIFY(QDir().mkpath(xdg()) && QDir().mkpath(home()));
}

// Starts from the system's environment so that library paths and the like stay, then takes out or
// redirects what would tie the child to this desktop and this user.
QProcessEnvironment TestCommandLine::noDisplay() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well as the two displays: with a value such as "offscreen" inherited
    // from the test run, a window could open without a display and go unnoticed.
    for (const QString& name :
         {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")})
        env.remove(name);
    // Settings and autostart entries land in the temporary folder and not in the account of
    // whoever runs the tests.
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg());
    return env;
}

// Runs a program to its end and collects exit code and output. It asserts nothing itself: each
// failure comes back as exit code -1 for the caller to check, because a failing QVERIFY in here
// would only leave this helper.
Run TestCommandLine::run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                         const QString& workDir) const
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir.isEmpty() ? m_dir->path() : workDir);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(10000))
        return result;
    // A program that opened a window or waited for input would hang here. It is killed after 60
    // seconds and then waited for, so that no running child is left when `process` is destroyed;
    // its output is dropped.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    // exitCode() means something only after a normal exit. A crashed program keeps -1, while its
    // output, already read above, can still explain the failure.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

void TestCommandLine::version_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    // The whole output is compared, so the line break at the end belongs to the expectation and
    // any extra line fails the row.
    const QString terminalLine = QStringLiteral("scanpay " SCANPAY_VERSION "\n");
    const QString sandboxLine = QStringLiteral("scanpay-sandbox " SCANPAY_VERSION "\n");
    QTest::newRow("terminal --version") << Terminal << QStringLiteral("--version") << terminalLine;
    QTest::newRow("terminal -v") << Terminal << QStringLiteral("-v") << terminalLine;
    QTest::newRow("sandbox --version") << Sandbox << QStringLiteral("--version") << sandboxLine;
    QTest::newRow("sandbox -v") << Sandbox << QStringLiteral("-v") << sandboxLine;
}

void TestCommandLine::version()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    const Run r = run(program, {option}, noDisplay());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, expected);
    QCOMPARE(r.err, QString());
    // Nothing was written for a version query: no settings folder, no trade log.
    QCOMPARE(QDir(xdg()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Only files are listed here, because the folders xdg and home made by init() are in this
    // place anyway.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void TestCommandLine::help_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << QStringLiteral("--help");
    QTest::newRow("-h") << QStringLiteral("-h");
}

void TestCommandLine::help()
{
    QFETCH(QString, option);
    const Run r = run(Terminal, {option}, noDisplay());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.err, QString());
    QVERIFY2(r.out.startsWith(QStringLiteral("用法 / Usage: scanpay [options]\n")), qPrintable(r.out));
    // Every option, each described in Chinese and in English.
    for (const QString& text :
         {QStringLiteral("--version"), QStringLiteral("--help"), QStringLiteral("--config <FILE>"),
          QStringLiteral("--install-autostart"), QStringLiteral("--remove-autostart"), QStringLiteral("显示版本号"),
          QStringLiteral("Show the version"), QStringLiteral("使用这个设置文件"),
          QStringLiteral("Use this settings file"), QStringLiteral("当前用户登录桌面时自动启动终端"),
          QStringLiteral("Start the terminal when"), QStringLiteral("取消自动启动"),
          QStringLiteral("No longer start it")})
        QVERIFY2(r.out.contains(text), qPrintable(text + QStringLiteral(" is not in:\n") + r.out));

    // The same option is tried on the sandbox, with a looser check: its help needs to succeed and
    // name --version.
    const Run sandbox = run(Sandbox, {option}, noDisplay());
    QCOMPARE(sandbox.exitCode, 0);
    QVERIFY2(sandbox.out.contains(QStringLiteral("--version")), qPrintable(sandbox.out));
}

void TestCommandLine::wrongCommandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    // `reason` is searched for anywhere in stderr, so a row can give the full message or just the
    // part that matters. The terminal's messages name an unknown option without its dashes.
    QTest::newRow("unknown option") << Terminal << QStringList {QStringLiteral("--verbose")}
                                    << QStringLiteral("scanpay: Unknown option 'verbose'.");
    QTest::newRow("unknown short option")
        << Terminal << QStringList {QStringLiteral("-x")} << QStringLiteral("scanpay: Unknown option 'x'.");
    // The whole line has to be parsed before any option acts. A program that printed the version
    // on meeting --version would exit with 0 and fill stdout, and the row would fail.
    QTest::newRow("unknown after --version")
        << Terminal << QStringList {QStringLiteral("--version"), QStringLiteral("--bogus")}
        << QStringLiteral("Unknown option 'bogus'");
    QTest::newRow("--config without a file")
        << Terminal << QStringList {QStringLiteral("--config")} << QStringLiteral("Missing value after '--config'");
    // Neither a.ini nor b.ini exists. Exit code 2 instead of 1 shows that the repetition is
    // noticed before the files are looked for.
    QTest::newRow("--config twice") << Terminal
                                    << QStringList {QStringLiteral("--config"), QStringLiteral("a.ini"),
                                                    QStringLiteral("--config"), QStringLiteral("b.ini")}
                                    << QStringLiteral("--config is given once");
    QTest::newRow("an argument") << Terminal << QStringList {QStringLiteral("config.ini")}
                                 << QStringLiteral("unexpected argument: config.ini");
    QTest::newRow("install and remove") << Terminal
                                        << QStringList {QStringLiteral("--install-autostart"),
                                                        QStringLiteral("--remove-autostart")}
                                        << QStringLiteral("exclude each other");
    QTest::newRow("sandbox unknown option")
        << Sandbox << QStringList {QStringLiteral("--verbose")} << QStringLiteral("unknown option --verbose");
}

void TestCommandLine::wrongCommandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    const Run r = run(program, args, noDisplay());
    // Code 2 stands for a wrong command line; a well-formed one naming a settings file that isn't
    // there gives 1, as missingConfig() checks. Stdout stays empty, so a script reading it gets no
    // usage text by mistake.
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    // The usage follows the reason.
    QVERIFY2(r.err.contains(QStringLiteral("--version")), qPrintable(r.err));
    QVERIFY2(QDir(xdg()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(), "something was written");
}

void TestCommandLine::missingConfig_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("extra");
    QTest::newRow("no such file") << QStringLiteral("till/config.ini") << QString();
    // init() has made this folder, so the path exists: the terminal must ask for a file, not
    // merely for something at that path.
    QTest::newRow("a folder") << QStringLiteral("home") << QString();
    // The settings file has to be checked before the entry is written, or each desktop login would
    // start a terminal that fails.
    QTest::newRow("no such file, with autostart")
        << QStringLiteral("till/config.ini") << QStringLiteral("--install-autostart");
}

void TestCommandLine::missingConfig()
{
    // A mistyped path would otherwise start a till with empty settings in a new folder.
    QFETCH(QString, config);
    QFETCH(QString, extra);
    QStringList args {QStringLiteral("--config"), config};
    if (!extra.isEmpty())
        args << extra;
    const Run r = run(Terminal, args, noDisplay());
    QCOMPARE(r.exitCode, 1);
    // The message repeats the path as typed, here the relative one, not its absolute form.
    QVERIFY2(r.err.contains(QStringLiteral("no settings file at ") + config), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("till"))));
    QVERIFY(!QFileInfo::exists(xdg() + QStringLiteral("/autostart")));
}

void TestCommandLine::autostart_data()
{
    QTest::addColumn<QString>("configFolder"); // empty: no --config
    QTest::newRow("the usual settings") << QString();
    QTest::newRow("chosen settings") << QStringLiteral("till");
    // The blanks call for quotes around the argument and the $ for escaping inside them, so this
    // row covers both rules of the Exec line.
    QTest::newRow("settings in a folder with blanks and $") << QStringLiteral("shop 1 $A");
}

void TestCommandLine::autostart()
{
    QFETCH(QString, configFolder);
    QStringList install {QStringLiteral("--install-autostart")};
    if (!configFolder.isEmpty()) {
        QVERIFY(QDir().mkpath(m_dir->filePath(configFolder)));
        // An empty file is enough, since installing only needs the settings file to exist.
        QFile ini(m_dir->filePath(configFolder + QStringLiteral("/config.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.close();
        // Relative to the folder it is started in; the entry names the absolute path.
        install << QStringLiteral("--config") << configFolder + QStringLiteral("/config.ini");
    }
    const QString entry = xdg() + QStringLiteral("/autostart/scanpay.desktop");

    // Twice: a second install rewrites the same entry.
    for (int i = 0; i < 2; ++i) {
        const Run r = run(Terminal, install, noDisplay());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(entry), qPrintable(r.out));
    }
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The line breaks on both sides pin the complete line, so a longer value or a key that merely
    // ends in "Name" doesn't match.
    QVERIFY(text.contains(QStringLiteral("\nName=扫码支付\n")));
    QVERIFY(text.contains(QStringLiteral("\nIcon=scanpay\n")));
    // The entry must name the program by its real path, with symbolic links resolved, since a
    // desktop session starts it from some other folder.
    const QString program = QFileInfo(Terminal).canonicalFilePath();
    QString exec = QStringLiteral("\nExec=") + program;
    if (!configFolder.isEmpty()) {
        // The temporary folder may itself lie behind a symbolic link, hence the canonical path.
        // For "shop 1 $A" the C++ literal "\\\\$" is two backslashes and a $, so the expected text
        // ends in shop 1 \\$A/config.ini between double quotes.
        QString folder = QDir(m_dir->path()).canonicalPath() + u'/' + configFolder;
        // A quoted argument escapes $ with a backslash, and the value escapes that backslash again.
        if (folder.contains(u'$'))
            exec += QStringLiteral(" --config \"") + folder.replace(QStringLiteral("$"), QStringLiteral("\\\\$"))
                + QStringLiteral("/config.ini\"");
        else
            exec += QStringLiteral(" --config ") + folder + QStringLiteral("/config.ini");
    }
    // The line break after `exec` proves that nothing follows. Without a chosen folder the line
    // must end right after the program, with no --config.
    QVERIFY2(text.contains(exec + u'\n'), qPrintable(exec + QStringLiteral(" is not in:\n") + text));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validator is optional: where it isn't installed this check is left out and the test
    // still passes.
    if (!validator.isEmpty()) {
        const Run validate = run(validator, {entry}, noDisplay());
        QVERIFY2(validate.exitCode == 0, qPrintable(validate.out + validate.err));
    }

    // The first pass deletes the entry, the second finds none. Both must exit with 0, so removing
    // can be repeated without harm, and only the message tells the two cases apart.
    for (int i = 0; i < 2; ++i) {
        const Run r = run(Terminal, {QStringLiteral("--remove-autostart")}, noDisplay());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(
            r.out.contains(i == 0 ? QStringLiteral("autostart entry removed") : QStringLiteral("no autostart entry")),
            qPrintable(r.out));
        QVERIFY(!QFileInfo::exists(entry));
    }
}

void TestCommandLine::autostartWithoutConfigHome()
{
    // Without XDG_CONFIG_HOME the user's config folder is ~/.config.
    QProcessEnvironment env = noDisplay();
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    // home() is still empty at this point, so the install also has to create .config and autostart
    // below it.
    const QString entry = home() + QStringLiteral("/.config/autostart/scanpay.desktop");
    const Run install = run(Terminal, {QStringLiteral("--install-autostart")}, env);
    QVERIFY2(install.exitCode == 0, qPrintable(install.err));
    QVERIFY(QFileInfo(entry).isFile());
    const Run remove = run(Terminal, {QStringLiteral("--remove-autostart")}, env);
    QVERIFY2(remove.exitCode == 0, qPrintable(remove.err));
    QVERIFY(!QFileInfo::exists(entry));
}

void TestCommandLine::configChoosesSettingsAndFolder()
{
    // The tools are looked for before anything is started, so a machine without them skips the
    // test with no sandbox or X server to stop.
    for (const QString& tool : {QStringLiteral("Xvfb"), QStringLiteral("xdotool")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" is missing (scripts/setup installs it)")));
    }
    // Locals are destroyed in reverse order. The sandbox and the X session are declared before the
    // terminal and its guard, so the terminal is killed while both still exist.
    SandboxProcess sandbox;
    QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));

    // The till's settings in a folder of their own, remembering the demo cashier; the user's
    // config folder is empty, so only --config can lead the terminal to the sandbox.
    const QString till = m_dir->filePath(QStringLiteral("till"));
    const QString launch = m_dir->filePath(QStringLiteral("launch"));
    QVERIFY(QDir().mkpath(till) && QDir().mkpath(launch));
    const QString ini = till + QStringLiteral("/config.ini");
    QVERIFY(sandbox.writeConfig(ini, {{QStringLiteral("General/UserID"), sandbox.demoCashierId()}}));
    {
        // The password and the flag to keep it are set through the settings object, after
        // writeConfig() has made the file. With them in place the logon window needs no more than
        // Return.
        TUserInfoAndParam& settings = ResetUserInfoAndParam(ini);
        settings.SetKeepPwd(QStringLiteral("1"));
        settings.SetPassword(sandbox.demoPassword());
    }

    XSession x;
    QVERIFY2(x.start(), qPrintable(x.errorString()));
    QProcessEnvironment env = x.environment();
    // The xcb platform is forced so that the window opens on the virtual X server, where `x` can
    // find it and type into it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg());
    QProcess terminal;
    terminal.setProcessEnvironment(env);
    // The start folder is deliberately not the settings' folder. From "launch", ../till/config.ini
    // leads to till/config.ini, so the terminal has to resolve the path against the folder it was
    // started in.
    terminal.setWorkingDirectory(launch);
    terminal.setProcessChannelMode(QProcess::ForwardedChannels);
    terminal.start(Terminal, {QStringLiteral("--config"), QStringLiteral("../till/config.ini")});
    QVERIFY2(terminal.waitForStarted(5000), qPrintable(terminal.errorString()));
    // A failing QVERIFY2 or QCOMPARE returns from the function at once. The guard ends the
    // terminal on each of these ways out as well as at the normal end.
    auto stop = qScopeGuard([&] {
        terminal.kill();
        terminal.waitForFinished(5000);
    });

    const QString logon = x.waitWindow(terminal, QStringLiteral("^扫码支付终端"), 30000);
    QVERIFY2(!logon.isEmpty(), "the logon window did not appear");
    // The settings' folder is the working directory, whichever folder it was started in.
    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(terminal.processId())).symLinkTarget();
    // The kernel reports a process's working directory with links resolved, so the expected folder
    // is made canonical before comparing.
    QCOMPARE(cwd, QDir(till).canonicalPath());

    // The remembered cashier logs on at the sandbox those settings name.
    x.typeAsCashier(logon, {QStringLiteral("key:Return")});
    // Both window titles begin with 扫码支付. The "v" after it in this pattern keeps the logon window,
    // titled 扫码支付终端, from being taken for the main one.
    const QString main = x.waitWindow(terminal, QStringLiteral("^扫码支付v"), 20000);
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the login");
    // A login request in the sandbox's journal shows that the terminal used the host from the
    // chosen settings.
    QVERIFY(!sandbox.journal(QStringLiteral("/authapi/login")).isEmpty());
    // The order journal opens beside those settings; the user's config folder stays empty.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(till + QStringLiteral("/orders.db")), 10000);
    QCOMPARE(QDir(xdg()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Nothing may be left in the start folder either, which would happen if a file were opened by
    // relative path before the working directory changed.
    QCOMPARE(QDir(launch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The test process gets a QCoreApplication and so needs no display of its own; windows belong to
// the terminal it starts.
QTEST_GUILESS_MAIN(TestCommandLine)

#include "tst_commandline.moc"
