// The Debian package on this machine, as a shop would use it: built with CPack, installed with
// apt-get, its desktop entry and software-centre metadata checked, the installed programs' command
// lines run by an ordinary user without a display, then the installed sandbox and the installed
// terminal run under a virtual X server with a fresh user config folder (logon, one payment, the
// settings key 2 storing IsPrint). The package is removed at the end, also when a step failed, and
// a scanpay package found installed at the start (left by a run that was killed) is removed first.
//
// It needs root, apt-get and the X tools; where one is missing it exits 77, which CTest reports as
// skipped, with the reason in its output (under CI=true, whose machine has them all, it fails).

#include "CiSkip.h"
#include "SandboxProcess.h"
#include "UserInfo.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Takes one package through its whole life on the real system: initTestCase builds and installs
// it, the test slots look at its files, its command lines and its windows, and cleanupTestCase
// removes it. Qt Test runs the slots in the order they are declared, and each needs the
// installation that initTestCase left. System tools go through RunProgram, which blocks and hands
// back exit code and text. The sandbox, X server and terminal are members, so a slot that returns
// early at a failed check leaves them for cleanupTestCase to stop. main asks SkipReason before the
// test object exists, so a skipped run changes nothing on the machine.
const QString Package = QStringLiteral("scanpay");
const QString InstalledTerminal = QStringLiteral("/usr/bin/scanpay");
const QString InstalledSandbox = QStringLiteral("/usr/bin/scanpay-sandbox");
const QString InstalledSeed = QStringLiteral("/usr/share/scanpay/sandbox-seed.json");
const QString DesktopEntry = QStringLiteral("/usr/share/applications/scanpay.desktop");
const QString Metainfo = QStringLiteral("/usr/share/metainfo/local.scanpay.terminal.metainfo.xml");
// The ordinary user the installed command lines run as.
const char* const OrdinaryUser = "nobody";

// Mask for the owner-only checks: permissions ANDed with it must leave nothing. A file of mode
// 0600 leaves no flag, one of mode 0640 leaves ReadGroup and fails. Owner flags are outside the
// mask, so they don't matter.
constexpr QFileDevice::Permissions OthersAll = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Result of one finished program, filled by RunProgram and by asUser in installedCommandLine. A
// start failure, time-out or crash stays at -1, so comparing exitCode with the expected value
// covers those cases too.
struct Run
{
    int exitCode = -1; // -1: did not start or did not finish in time
    QString output; // standard output and error together
};

// Blocks until the program ends and reports each failure through the result, so that callers can
// put the output into their own check message. An empty workDir keeps the test's own folder. A
// call can last up to 10 s for the start, timeoutMs for the run and 5 s more after a kill.
Run RunProgram(const QString& program, const QStringList& args, int timeoutMs, const QString& workDir = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps debconf from asking questions during apt-get: nobody is there to answer, and the call
    // would hang until its time-out.
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    process.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    Run run;
    if (!process.waitForStarted(10000)) {
        run.output = process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The wait after the kill lets the process end before its remaining output is read. What
        // it had printed is kept, marked as timed out, and exitCode stays -1.
        process.kill();
        process.waitForFinished(5000);
        run.output = QString::fromLocal8Bit(process.readAll()) + QStringLiteral("\n(timed out)");
        return run;
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    // After a crash the exit code has no meaning, so a program ended by a signal counts as -1 and
    // cannot pass for a success.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

bool PackageInstalled()
{
    // The exit code alone is not enough: dpkg-query also succeeds for a package that was removed
    // but left its configuration files, with the status "deinstall ok config-files". The status
    // text tells that from an installed package.
    const Run r = RunProgram(QStringLiteral("dpkg-query"),
                             {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), Package}, 30000);
    return r.exitCode == 0 && r.output.contains(QStringLiteral("install ok installed"));
}

// Removes the package with its configuration; empty text when that worked or there was nothing
// to remove (never installed, or removed already by someone else), else what apt-get said.
QString RemovePackage()
{
    const Run known = RunProgram(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), Package}, 30000);
    if (known.exitCode != 0)
        return {}; // dpkg has never heard of it, or it is purged
    const Run remove = RunProgram(
        QStringLiteral("apt-get"),
        {QStringLiteral("remove"), QStringLiteral("--purge"), QStringLiteral("-y"), QStringLiteral("-q"), Package},
        300000);
    if (remove.exitCode != 0)
        return QStringLiteral("apt-get remove failed:\n") + remove.output;
    return {};
}

// Why this machine cannot run the test, or empty text.
QString SkipReason()
{
    if (geteuid() != 0)
        return QStringLiteral("installing a package needs root (the CI runs as root)");
    // Looked up in PATH; the first one missing is the reason given. dpkg-shlibdeps is not called
    // here directly: CPack uses it to work out the package's dependencies.
    for (const QString& tool : {QStringLiteral("apt-get"), QStringLiteral("dpkg-deb"), QStringLiteral("dpkg-shlibdeps"),
                                QStringLiteral("desktop-file-validate"), QStringLiteral("appstreamcli"),
                                QStringLiteral("setpriv"), QStringLiteral("Xvfb"), QStringLiteral("xdotool")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + QStringLiteral(" is missing (scripts/setup installs it)");
    }
    if (!QFile::exists(QStringLiteral(SCANPAY_CPACK_COMMAND)))
        return QStringLiteral("cpack is missing");
    if (!getpwnam(OrdinaryUser))
        return QStringLiteral("there is no user \"nobody\" to run the installed programs as");
    return QString();
}

} // namespace

// Members are destroyed in reverse order, so the terminal, X server and sandbox go before m_dir,
// the folder that holds the files they work with.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void packageContents();
    void installedCommandLine();
    void installedTerminal();

private:
    QJsonObject waitOrder(int timeoutMs);
    void screenshot(const QString& name);

    QTemporaryDir m_dir;
    // Full path of the built package, empty until initTestCase has found the file; packageContents
    // reads the dependencies from it.
    QString m_deb;
    // Set just before apt-get install rather than after it, so that a half-finished installation
    // is removed as well. While it is false, cleanupTestCase leaves apt-get alone.
    bool m_installTried = false;
    // Stays true once a test function has failed; cleanupTestCase then keeps the files.
    bool m_failed = false;
    SandboxProcess m_sandbox;
    XSession m_x;
    QProcess m_terminal;
};

void TestPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A package left by an earlier run that was killed (a time-out) goes first, so that run
    // cannot make this one fail or skip.
    if (PackageInstalled()) {
        std::printf("removing the scanpay package installed here before the test\n");
        const QString failure = RemovePackage();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!PackageInstalled());
    }
    // apt-get reads the package as its own unprivileged user: the folder must be open to it.
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                              | QFileDevice::ExeGroup);
    const QString out = m_dir.filePath(QStringLiteral("package"));
    const Run cpack = RunProgram(QStringLiteral(SCANPAY_CPACK_COMMAND),
                                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                  QStringLiteral(SCANPAY_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out},
                                 300000, QStringLiteral(SCANPAY_BUILD_DIR));
    QVERIFY2(cpack.exitCode == 0, qPrintable(QStringLiteral("cpack failed:\n") + cpack.output));

    const Run arch = RunProgram(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}, 30000);
    QCOMPARE(arch.exitCode, 0);
    const QString name
        = QStringLiteral("scanpay_" SCANPAY_VERSION "_") + arch.output.trimmed() + QStringLiteral(".deb");
    QVERIFY2(QFile::exists(QDir(out).filePath(name)),
             qPrintable(QStringLiteral("no ") + name + QStringLiteral(" in:\n") + cpack.output));
    m_deb = QDir(out).filePath(name);

    m_installTried = true;
    const Run install = RunProgram(QStringLiteral("apt-get"),
                                   {QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("-q"),
                                    QStringLiteral("--no-install-recommends"), QStringLiteral("./") + name},
                                   300000, out);
    QVERIFY2(install.exitCode == 0, qPrintable(QStringLiteral("apt-get install failed:\n") + install.output));
    QVERIFY(PackageInstalled());
}

void TestPackage::cleanup()
{
    // currentTestFailed() speaks only of the function that has just run, so its answer is gathered
    // here after each one.
    m_failed = m_failed || QTest::currentTestFailed();
}

void TestPackage::cleanupTestCase()
{
    if (m_failed || qEnvironmentVariableIsSet("SCANPAY_PACKAGE_KEEP")) {
        m_dir.setAutoRemove(false);
        std::printf("package test files kept in %s\n", qPrintable(m_dir.path()));
    }
    if (m_terminal.state() != QProcess::NotRunning) {
        m_terminal.kill();
        m_terminal.waitForFinished(5000);
    }
    m_x.stop();
    m_sandbox.stop();
    if (m_installTried) {
        const QString failure = RemovePackage();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!PackageInstalled());
        QVERIFY(!QFile::exists(InstalledTerminal));
    }
}

void TestPackage::packageContents()
{
    // Dependencies: what the programs link (found by dpkg-shlibdeps) and what they use at run time.
    const Run depends
        = RunProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Depends")}, 30000);
    QCOMPARE(depends.exitCode, 0);
    for (const QString& needed :
         {QStringLiteral("libqt6widgets6"), QStringLiteral("libqt6network6"), QStringLiteral("libcurl4 (>= 7.85.0)"),
          QStringLiteral("libzint"), QStringLiteral("libsqlite3-0"), QStringLiteral("qt6-qpa-plugins"),
          QStringLiteral("qt6-translations-l10n"), QStringLiteral("fonts-wqy-microhei"), QStringLiteral("cups-client"),
          QStringLiteral("libqt6multimedia6"), QStringLiteral("libespeak-ng1"), QStringLiteral("espeak-ng-data")})
        QVERIFY2(depends.output.contains(needed), qPrintable(needed + QStringLiteral(" not in: ") + depends.output));

    for (const QString& file : {InstalledTerminal, InstalledSandbox, InstalledSeed, DesktopEntry, Metainfo,
                                QStringLiteral("/usr/share/icons/hicolor/scalable/apps/scanpay.svg"),
                                QStringLiteral("/usr/share/icons/hicolor/48x48/apps/scanpay.png"),
                                QStringLiteral("/usr/share/icons/hicolor/256x256/apps/scanpay.png")})
        QVERIFY2(QFile::exists(file), qPrintable(file + QStringLiteral(" is not installed")));
    QCOMPARE(QImage(QStringLiteral("/usr/share/icons/hicolor/256x256/apps/scanpay.png")).size(), QSize(256, 256));
    QCOMPARE(QImage(QStringLiteral("/usr/share/icons/hicolor/48x48/apps/scanpay.png")).size(), QSize(48, 48));

    const Run validate = RunProgram(QStringLiteral("desktop-file-validate"), {DesktopEntry}, 30000);
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));
    QFile entry(DesktopEntry);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY(text.contains(QStringLiteral("\nName=扫码支付\n")));
    QVERIFY(text.contains(QStringLiteral("\nCategories=Office;Finance;\n")));
    QVERIFY(text.contains(QStringLiteral("\nExec=scanpay\n")));
    QVERIFY(text.contains(QStringLiteral("\nIcon=scanpay\n")));

    // Software centres list the terminal from its AppStream metadata: name, summary, icon, entry.
    const Run metainfo = RunProgram(QStringLiteral("appstreamcli"),
                                    {QStringLiteral("validate"), QStringLiteral("--no-net"), Metainfo}, 60000);
    QVERIFY2(metainfo.exitCode == 0, qPrintable(metainfo.output));
    QFile meta(Metainfo);
    QVERIFY(meta.open(QIODevice::ReadOnly));
    const QString metaText = QString::fromUtf8(meta.readAll());
    for (const QString& element : {QStringLiteral("<name>扫码支付</name>"),
                                   QStringLiteral("<summary>Take QR and bar-code payments at the till</summary>"),
                                   QStringLiteral("<icon type=\"stock\">scanpay</icon>"),
                                   QStringLiteral("<launchable type=\"desktop-id\">scanpay.desktop</launchable>")})
        QVERIFY2(metaText.contains(element), qPrintable(element + QStringLiteral(" is not in ") + Metainfo));
}

// The installed programs' command lines as an ordinary user over ssh would run them: no display,
// its own home and config folder.
void TestPackage::installedCommandLine()
{
    const passwd* user = getpwnam(OrdinaryUser);
    QVERIFY(user);
    // Lies inside m_dir, which the ordinary user can enter only because initTestCase opened that
    // folder to others.
    const QString home = m_dir.filePath(QStringLiteral("user"));
    QVERIFY(QDir().mkpath(home));
    // The folder was made by root; without the change of owner the user could not create its
    // config folder in it.
    QCOMPARE(::chown(QFile::encodeName(home).constData(), user->pw_uid, user->pw_gid), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removes what could lead the programs to a display, and a platform choice inherited from the
    // test run that could hide a failure to work without one.
    for (const QString& name :
         {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")})
        env.remove(name);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    // Runs a program with the user's ids and no supplementary groups. setpriv changes the ids and
    // then becomes the program, so the exit code is the program's own; "--" ends setpriv's
    // options, leaving "--version" to the program.
    auto asUser = [&](const QString& program, const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home);
        process.start(QStringLiteral("setpriv"),
                      QStringList {QStringLiteral("--reuid=%1").arg(user->pw_uid),
                                   QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups"),
                                   QStringLiteral("--"), program}
                          + args);
        Run run;
        // A program still running after 60 s keeps exitCode at -1, and the QProcess destructor
        // kills it when the lambda returns.
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            run.exitCode = process.exitCode();
        // Unlike in RunProgram, the two streams are read apart and error text is added behind a
        // marker. A single warning on standard error therefore breaks the exact comparison of the
        // version line and shows up in the failure message.
        run.output = QString::fromUtf8(process.readAllStandardOutput());
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        if (!errors.isEmpty())
            run.output += QStringLiteral("\n[stderr] ") + errors;
        return run;
    };

    Run r = asUser(InstalledTerminal, {QStringLiteral("--version")});
    // Compared before the exit code, so that a program that fails to start shows its error text
    // and not just a number.
    QCOMPARE(r.output, QStringLiteral("scanpay " SCANPAY_VERSION "\n"));
    QCOMPARE(r.exitCode, 0);
    r = asUser(InstalledSandbox, {QStringLiteral("--version")});
    QCOMPARE(r.output, QStringLiteral("scanpay-sandbox " SCANPAY_VERSION "\n"));
    QCOMPARE(r.exitCode, 0);
    r = asUser(InstalledTerminal, {QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.output.contains(QStringLiteral("--install-autostart")) && r.output.contains(QStringLiteral("显示版本号"))
                 && r.output.contains(QStringLiteral("Show the version")),
             qPrintable(r.output));
    r = asUser(InstalledTerminal, {QStringLiteral("--no-such-option")});
    QCOMPARE(r.exitCode, 2);

    // Follows from XDG_CONFIG_HOME set above: the autostart folder lies directly under it.
    const QString entry = home + QStringLiteral("/config/autostart/scanpay.desktop");
    r = asUser(InstalledTerminal, {QStringLiteral("--install-autostart")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY2(QFileInfo(entry).isFile(), qPrintable(r.output));
    // Shows that the ids really were changed: a file written by root would have owner 0.
    QCOMPARE(QFileInfo(entry).ownerId(), user->pw_uid);
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The autostart entry carries the full path, whereas the packaged desktop entry names just the
    // program.
    QVERIFY2(text.contains(QStringLiteral("\nExec=/usr/bin/scanpay\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\nName=扫码支付\n")));
    const Run validate = RunProgram(QStringLiteral("desktop-file-validate"), {entry}, 30000);
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));
    r = asUser(InstalledTerminal, {QStringLiteral("--remove-autostart")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY(!QFileInfo::exists(entry));
}

// Looks into the sandbox's journal every 200 ms, about a hundred times at most for 20000 ms, and
// returns the body of the first order found. The object is empty after a time-out, and also when
// the body is not a JSON object, so callers must check for that. m_sandbox must be running.
QJsonObject TestPackage::waitOrder(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const auto orders = m_sandbox.journal(QStringLiteral("/gateway/pay/order"));
        if (!orders.isEmpty())
            return QJsonDocument::fromJson(orders.first().body).object();
        QThread::msleep(200);
    }
    return QJsonObject();
}

// The picture goes into m_dir and outlives the run only when cleanupTestCase keeps that folder.
void TestPackage::screenshot(const QString& name)
{
    m_x.screenshot(m_dir.filePath(name + QStringLiteral(".png")));
}

void TestPackage::installedTerminal()
{
    // The installed sandbox finds the package's seed by itself (../share/scanpay/).
    m_sandbox.setProgram(InstalledSandbox, InstalledSeed);
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));

    // A fresh user: HOME and XDG_CONFIG_HOME of its own. Its config.ini points at the sandbox,
    // keeps the trade log and remembers the demo cashier, as a ticked "记住密码" login leaves it.
    const QString home = m_dir.filePath(QStringLiteral("home"));
    // Configuration, home and starting folder are kept apart so that the checks at the end can
    // tell where a stray file came from.
    const QString xdg = m_dir.filePath(QStringLiteral("xdg"));
    const QString folder = xdg + QStringLiteral("/scanpay");
    const QString ini = folder + QStringLiteral("/config.ini");
    const QString launch = m_dir.filePath(QStringLiteral("launch")); // where the desktop starts it
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(xdg) && QDir().mkpath(launch));
    {
        // The terminal's own store writes the file, creating the folder owner-only.
        TUserInfoAndParam& settings = ResetUserInfoAndParam(ini);
        settings.SetUserID(m_sandbox.demoCashierId());
    }
    // IsPrint starts at 0, so the 1 expected at the end has to come from the key press in the
    // settings window.
    QVERIFY(m_sandbox.writeConfig(ini,
                                  {{QStringLiteral("General/UserID"), m_sandbox.demoCashierId()},
                                   {QStringLiteral("General/LogPrint"), QStringLiteral("1")},
                                   {QStringLiteral("Set/IsPrint"), QStringLiteral("0")}}));
    {
        TUserInfoAndParam& settings = ResetUserInfoAndParam(ini);
        settings.SetKeepPwd(QStringLiteral("1"));
        settings.SetPassword(m_sandbox.demoPassword());
    }
    // Checked before the terminal starts, so it speaks for the folder as the settings store left
    // it.
    QCOMPARE(QFile::permissions(folder) & OthersAll, QFileDevice::Permissions());

    QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
    QProcessEnvironment env = m_x.environment();
    // Forces real X11 windows: with an inherited "offscreen" platform the terminal would run, but
    // no window would appear for the X tools.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
    // An English session: the terminal still speaks Chinese and shows yuan.
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // LC_ALL overrides LANG and the other LC_ variables, so a locale inherited from the test run
    // cannot take over.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    m_terminal.setProcessEnvironment(env);
    m_terminal.setWorkingDirectory(launch);
    // The terminal's messages go straight into the test's own output, so nothing has to be read
    // from a pipe while it runs.
    m_terminal.setProcessChannelMode(QProcess::ForwardedChannels);
    m_terminal.start(InstalledTerminal, {});
    QVERIFY2(m_terminal.waitForStarted(5000), qPrintable(m_terminal.errorString()));

    // The two titles begin alike; the characters after the common part tell the logon window from
    // the main window awaited below.
    const QString logon = m_x.waitWindow(m_terminal, QStringLiteral("^扫码支付终端"), 30000);
    // Taken before the check, so a failed wait still leaves a picture of the screen.
    screenshot(QStringLiteral("logon"));
    QVERIFY2(!logon.isEmpty(), "the logon window of the installed terminal did not appear");
    // Return alone is enough, because user and password were stored beforehand.
    m_x.typeAsCashier(logon, {QStringLiteral("key:Return")});
    const QString main = m_x.waitWindow(m_terminal, QStringLiteral("^扫码支付v"), 20000);
    QVERIFY2(!main.isEmpty(), "the main window did not appear after the login");
    // The window can be found before it has finished painting; the pause gives the picture its
    // content.
    QThread::msleep(500);
    screenshot(QStringLiteral("main"));

    // One payment: 12.34 yuan, confirm, 支付宝&微信, the code at scanner speed, Enter.
    m_x.typeAsCashier(main,
                      {QStringLiteral("type:1234"), QStringLiteral("key:Return"), QStringLiteral("key:2"),
                       QStringLiteral("scan:") + SandboxProcess::alipayCode(), QStringLiteral("key:Return")});
    const QJsonObject order = waitOrder(20000);
    screenshot(QStringLiteral("result"));
    QVERIFY2(!order.isEmpty(), "no order reached the sandbox");
    // The amount travels in fen, a hundredth of a yuan: 12.34 yuan is 1234.
    QCOMPARE(order.value(QStringLiteral("total_fee")).toString(), QStringLiteral("1234"));
    // Has a config.ini of its own, apart from the one the terminal under test is using.
    TradeChecker trades(m_sandbox, m_dir.filePath(QStringLiteral("checker/config.ini")));
    // The order reaches the sandbox before the payment is settled, so the state is asked for again
    // until it is 1 or 10 s have passed.
    QTRY_COMPARE_WITH_TIMEOUT(trades.state(order.value(QStringLiteral("out_trade_no")).toString()), QStringLiteral("1"),
                              10000);

    // Enter leaves the result window; F5 opens the settings and 2 switches printing on.
    m_x.typeAsCashier(main, {QStringLiteral("key:Return"), QStringLiteral("key:F5"), QStringLiteral("key:2")});
    QThread::msleep(300);
    screenshot(QStringLiteral("settings"));
    // The terminal is another process, so its change is seen only through the file. The macro
    // evaluates the expression anew at each try, which loads config.ini again.
    QTRY_COMPARE_WITH_TIMEOUT(ResetUserInfoAndParam(ini).IsPrint, QStringLiteral("1"), 5000);
    // The terminal must have come through the whole key sequence without ending.
    QVERIFY(m_terminal.state() == QProcess::Running);

    // Everything lives in the user's folder, owner-only; nothing lands where it was started or
    // beside the installed program.
    QCOMPARE(QFile::permissions(ini) & OthersAll, QFileDevice::Permissions());
    const QStringList logs = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
    // The trade log was switched on in config.ini, so there must be exactly one text file; it is
    // found by pattern, and first() below relies on the count.
    QCOMPARE(logs.size(), 1);
    QCOMPARE(QFile::permissions(QDir(folder).filePath(logs.first())) & OthersAll, QFileDevice::Permissions());
    QCOMPARE(QDir(launch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The home folder need not be empty, as libraries may keep files of their own there; only
    // these names count.
    QCOMPARE(QDir(home).entryList({QStringLiteral("1.bmp"), QStringLiteral("*.txt")}, QDir::Files), QStringList());
    // The terminal runs as root here, so file permissions would not have kept it from writing
    // beside its program.
    QVERIFY(!QFile::exists(QStringLiteral("/usr/bin/config.ini")));
}

// A QCoreApplication is enough, since the test shows no window itself and the terminal is a
// separate process. Returning before TestPackage is made also means that cleanupTestCase does not
// run for a skipped test.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString reason = SkipReason();
    if (!reason.isEmpty())
        return CiSkip::WholeTestSkipped(QStringLiteral("the package test cannot run here: ") + reason);
    TestPackage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_package.moc"
