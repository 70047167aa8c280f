/*
 * Turns the program's arguments into an exit status, or into the go-ahead to start with a chosen
 * settings file. The parser only sorts the arguments, while the checks, the printing and the
 * choice of status are done here, since no application object exists yet. Wrong usage is ruled out
 * first, then help and version answer, and only then is the settings file looked up and the
 * autostart changed.
 */
#include "CommandLine.h"

#include "AppPaths.h"
#include "Autostart.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString kProgram = QStringLiteral("scanpay");

// Unscoped, so that a value converts to the int inside the returned optional.
enum Status {
    Ok = 0,
    Failed = 1,
    Usage = 2,
};

void Print(std::FILE* stream, const QString& text)
{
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
    const qsizetype end = text.indexOf(u'\n');
    // Cuts Qt's own usage line with its line break: a break at index 20 removes 21 characters.
    // With no break the whole text goes.
    text.remove(0, end < 0 ? text.size() : end + 1);
    return QStringLiteral("用法 / Usage: ") + kProgram + QStringLiteral(" [options]\n") + text;
}

} // namespace

std::optional<int> HandleCommandLine(const QStringList& arguments, QString* configPath)
{
    QCommandLineParser parser;
    // A word after a single dash counts as a long option: -config means --config, not -c -o -n and
    // so on.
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
    // The first argument is skipped as the program's name, so the list must include it. parse()
    // only reports an error, where process() would end the program itself.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("多余的参数 / unexpected argument: ") + parser.positionalArguments().first());
    if (parser.isSet(install) && parser.isSet(remove))
        return usageError(QStringLiteral("--install-autostart 与 --remove-autostart 不能同时使用 / "
                                         "--install-autostart and --remove-autostart exclude each other"));
    // value() would quietly take the last of several, so two --config options end with status 2
    // instead.
    if (parser.values(config).size() > 1)
        return usageError(QStringLiteral("--config 只能给一次 / --config is given once"));

    // Help wins over version, and with either one a --config path is not checked and no autostart
    // is changed.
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
        // Also false for a folder or an empty value. This ends with status 1, not 2, and without
        // the help text.
        if (!file.isFile()) {
            Say(stderr, QStringLiteral("找不到设置文件 / no settings file at ") + parser.value(config));
            return Failed;
        }
        chosen = file.absoluteFilePath();
    }
    // Reached after the file check, so a missing settings file is never written into an autostart
    // entry. Removal ignores the path, but a --config given with it must still exist.
    if (parser.isSet(install) || parser.isSet(remove)) {
        const TAutostartOutcome done = parser.isSet(install) ? InstallAutostart(chosen) : RemoveAutostart();
        Say(done.Done ? stdout : stderr, done.Message);
        return done.Done ? Ok : Failed;
    }
    *configPath = chosen;
    // No value differs from Ok: the caller tests whether a status is present, so even 0 ends the
    // program.
    return std::nullopt;
}
