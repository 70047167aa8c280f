/*
 * Reads the start options before any application object exists and either carries out the
 * requested action or passes the chosen settings path back. The checks run from cheap to costly:
 * syntax and conflicting options first, then help and version, then the settings file on disk, and
 * last the autostart work. Installing and removing autostart act on one shared path, so the second
 * undoes the first. Failures are reported on standard error with a non-zero status, results on
 * standard output with zero.
 */
#include "CommandLine.h"

#include "AppPaths.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

const QString kProgram = QStringLiteral("scanpay");

// Usage is for a command line that makes no sense, Failed for a sensible request that could not be
// carried out.
enum Status {
    Ok = 0,
    Failed = 1,
    Usage = 2,
};

void Print(std::FILE* stream, const QString& text)
{
    // The text is converted to the locale's encoding, and its byte count is passed along because
    // fwrite does not stop at a terminator.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// One line of the program's own: "scanpay: " and the message.
void Say(std::FILE* stream, const QString& message)
{
    Print(stream, kProgram + QStringLiteral(": ") + message + u'\n');
}

// Qt's help text with the usage line naming this program: without an application object Qt
// cannot know its name.
QString HelpText(const QCommandLineParser& parser)
{
    QString text = parser.helpText();
    // Everything up to and including the first line break is cut, as that is Qt's own usage line.
    // If there is no break, the whole text goes, so half a line is never left behind.
    const qsizetype end = text.indexOf(u'\n');
    text.remove(0, end < 0 ? text.size() : end + 1);
    return QStringLiteral("用法 / Usage: ") + kProgram + QStringLiteral(" [options]\n") + text;
}

// Characters that make an Exec argument need quotes.
bool NeedsQuotes(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    // Without quotes an empty argument would vanish between the spaces of the command.
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

// One argument of a desktop entry's Exec line. A quoted argument escapes ", `, $ and \ with a
// backslash; the whole value then escapes every backslash once more, as any desktop entry
// string does; a % is doubled. Empty for an argument no Exec line can hold (a line break).
QString ExecArgument(const QString& argument)
{
    // An empty result is unambiguous as a refusal, because an empty argument comes out as a pair
    // of quote marks.
    if (argument.contains(u'\n') || argument.contains(u'\r'))
        return QString();
    QString quoted;
    if (NeedsQuotes(argument)) {
        quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = argument;
    }
    // This must follow the quoting, so that the backslashes added there are doubled too: a$b
    // becomes "a\$b" and then "a\\$b". A backslash inside quotes ends up as four.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A single % would start a field code such as %f; 50% is written as 50%%.
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return quoted;
}

QString ExecutablePath()
{
    // No application object exists yet; the kernel knows where this program lies.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString AutostartEntryPath()
{
    return QDir(UserConfigDir()).filePath(QStringLiteral("autostart/scanpay.desktop"));
}

// The package's desktop entry (built into the program) with an Exec line that names this very
// executable, and the chosen config.ini when there is one, so the copy starts the same terminal
// from any folder.
int InstallAutostart(const QString& configPath)
{
    QFile source(QStringLiteral(":/scanpay.desktop"));
    if (!source.open(QIODevice::ReadOnly)) {
        Say(stderr, QStringLiteral("程序缺少桌面项 / the desktop entry is missing from the program"));
        return Failed;
    }
    QStringList command {ExecArgument(ExecutablePath())};
    if (!configPath.isEmpty())
        command << QStringLiteral("--config") << ExecArgument(configPath);
    // Qt treats a null and an empty string as equal, so one search finds a refused program path as
    // well as a refused settings path.
    if (command.contains(QString())) {
        Say(stderr,
            QStringLiteral("路径含换行，无法写入桌面项 / a path with a line break cannot go into a desktop entry"));
        return Failed;
    }
    // Splitting and joining on the same character keeps every other line as it was, the final line
    // break included. The test looks at the start of the line, so a TryExec= line is not touched.
    QStringList lines = QString::fromUtf8(source.readAll()).split(u'\n');
    for (QString& line : lines) {
        if (line.startsWith(QStringLiteral("Exec=")))
            line = QStringLiteral("Exec=") + command.join(u' ');
    }

    const QString path = AutostartEntryPath();
    QSaveFile entry(path);
    // The folder has to exist before the file can be opened. Data goes to a temporary file that
    // commit() puts in place, so a failed write leaves an earlier entry intact.
    const bool written = QDir().mkpath(QFileInfo(path).absolutePath()) && entry.open(QIODevice::WriteOnly)
        && entry.write(lines.join(u'\n').toUtf8()) >= 0 && entry.commit();
    if (!written) {
        Say(stderr, QStringLiteral("无法写入 / cannot write ") + path + QStringLiteral(": ") + entry.errorString());
        return Failed;
    }
    Say(stdout, QStringLiteral("已设置随桌面启动 / starts with the desktop session: ") + path);
    return Ok;
}

int RemoveAutostart()
{
    const QString path = AutostartEntryPath();
    QFile entry(path);
    // Nothing to remove counts as success, so the option can be repeated without harm.
    if (!entry.exists()) {
        Say(stdout, QStringLiteral("未设置随桌面启动 / no autostart entry at ") + path);
        return Ok;
    }
    if (!entry.remove()) {
        Say(stderr, QStringLiteral("无法删除 / cannot remove ") + path + QStringLiteral(": ") + entry.errorString());
        return Failed;
    }
    Say(stdout, QStringLiteral("已取消随桌面启动 / autostart entry removed: ") + path);
    return Ok;
}

} // namespace

// Writes *configPath only on the path that returns nothing; with an exit status it stays as the
// caller left it.
std::optional<int> HandleCommandLine(const QStringList& arguments, QString* configPath)
{
    QCommandLineParser parser;
    // With this mode -version means --version instead of a row of one-letter options beginning
    // with -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("扫码支付：扫码收款的收银终端\n"
                                                    "scanpay: the cashier terminal for QR and bar-code payments"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示本帮助\nShow this help"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("显示版本号\nShow the version"));
    const QCommandLineOption config(QStringList {QStringLiteral("config")},
                                    QStringLiteral("使用这个设置文件 (config.ini)，它所在的文件夹作为工作目录\n"
                                                   "Use this settings file (config.ini); its folder becomes the "
                                                   "working directory"),
                                    QStringLiteral("FILE"));
    const QCommandLineOption install(QStringList {QStringLiteral("install-autostart")},
                                     QStringLiteral("当前用户登录桌面时自动启动终端\n"
                                                    "Start the terminal when the current user's desktop session "
                                                    "starts"));
    const QCommandLineOption remove(QStringList {QStringLiteral("remove-autostart")},
                                    QStringLiteral("取消自动启动\nNo longer start it with the desktop session"));
    parser.addOptions({help, version, config, install, remove});

    auto usageError = [&](const QString& reason) {
        Print(stderr, kProgram + QStringLiteral(": ") + reason + u'\n' + HelpText(parser));
        return Usage;
    };
    // parse() only reports an error, whereas process() would need an application object and could
    // end the program itself.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("多余的参数 / unexpected argument: ") + parser.positionalArguments().first());
    if (parser.isSet(install) && parser.isSet(remove))
        return usageError(QStringLiteral("--install-autostart 与 --remove-autostart 不能同时使用 / "
                                         "--install-autostart and --remove-autostart exclude each other"));
    // value() would return the last of several files and silently drop the others.
    if (parser.values(config).size() > 1)
        return usageError(QStringLiteral("--config 只能给一次 / --config is given once"));

    // Because this comes after the checks above, --help with an unknown option is still a usage
    // error. Because it comes before the file test, --help works even if the --config file is
    // missing.
    if (parser.isSet(help)) {
        Print(stdout, HelpText(parser));
        return Ok;
    }
    if (parser.isSet(version)) {
        Print(stdout, kProgram + u' ' + QStringLiteral(SCANPAY_VERSION) + u'\n');
        return Ok;
    }

    QString chosen;
    if (parser.isSet(config)) {
        // Taken from where the program was started, before the working directory changes.
        const QFileInfo file(parser.value(config));
        // A folder fails this test as well as a missing file, and it applies to both autostart
        // options too.
        if (!file.isFile()) {
            Say(stderr, QStringLiteral("找不到设置文件 / no settings file at ") + parser.value(config));
            return Failed;
        }
        chosen = file.absoluteFilePath();
    }
    if (parser.isSet(install))
        return InstallAutostart(chosen);
    if (parser.isSet(remove))
        return RemoveAutostart();
    *configPath = chosen;
    return std::nullopt;
}
