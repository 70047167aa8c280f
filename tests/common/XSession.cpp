/*
 * Runs a private Xvfb display, works the windows on it through xdotool and takes screenshots, each
 * helper being a short-lived process that gets the display through its environment. start() must
 * succeed first, because it learns the display number the others use. A separate checker logs in
 * to the sandbox's gateway once and then asks it for the state of trades.
 */
#include "XSession.h"

#include "AuthApi.h"
#include "GatewayApi.h"
#include "HttpPost.h"
#include "SandboxProcess.h"
#include "UserInfo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

XSession::~XSession()
{
    stop();
}

bool XSession::start()
{
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-noreset")});
    if (!m_xvfb.waitForStarted(5000)) {
        m_error = m_xvfb.errorString();
        return false;
    }
    QDeadlineTimer deadline(10000);
    // With -displayfd 1 Xvfb picks a free number and prints it once it is ready, so a whole line
    // means that clients can connect. The loop also ends when Xvfb exits or ten seconds have
    // passed.
    while (!m_xvfb.canReadLine() && !deadline.hasExpired() && m_xvfb.state() == QProcess::Running)
        m_xvfb.waitForReadyRead(200);
    const QString number = QString::fromLatin1(m_xvfb.readLine()).trimmed();
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
        return false;
    }
    // A printed 99 becomes the display name ":99".
    m_display = QLatin1Char(':') + number;
    return true;
}

void XSession::stop()
{
    if (m_xvfb.state() == QProcess::NotRunning)
        return;
    // Asking first lets Xvfb remove its lock file and socket; it is killed only after five
    // seconds.
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(5000)) {
        m_xvfb.kill();
        m_xvfb.waitForFinished(5000);
    }
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    return env;
}

QString XSession::xdotool(const QStringList& args, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("xdotool"), args);
    // This is also false when xdotool could not be started, so a missing program gives an empty
    // result too.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString XSession::waitWindow(const QProcess& terminal, const QString& titlePattern, int timeoutMs) const
{
    const QRegularExpression title(titlePattern);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--pid"), QString::number(terminal.processId())});
        for (const QString& id : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (title.match(xdotool({QStringLiteral("getwindowname"), id})).hasMatch())
                return id;
        }
        // A terminal that has ended will open no window, so the rest of the timeout is not waited
        // out.
        if (terminal.state() == QProcess::NotRunning)
            return QString();
        QThread::msleep(100);
    }
    return QString();
}

void XSession::typeAsCashier(const QString& window, const QStringList& steps) const
{
    // --sync waits until the focus has moved, so the first keys do not go to another window.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    for (const QString& step : steps) {
        // Only the first colon separates: "type:a:b" types "a:b". Any word but key and scan is
        // typed at a person's pace.
        const QString what = step.section(QLatin1Char(':'), 0, 0);
        const QString text = step.section(QLatin1Char(':'), 1);
        const bool scan = what == QLatin1String("scan");
        if (what == QLatin1String("key"))
            xdotool({QStringLiteral("key"), text});
        else
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                     scan ? QStringLiteral("1") : QStringLiteral("120"), text});
        QThread::msleep(scan ? 0 : 300);
    }
}

bool XSession::screenshot(const QString& path, const QString& window) const
{
    QProcess shot;
    shot.setProcessEnvironment(environment());
    QStringList args {path};
    if (!window.isEmpty())
        args << window;
    shot.start(QStringLiteral(SCANPAY_BIN_DIR "/scanpay-shot"), args);
    // The exit code means nothing after a crash, so the exit status is checked as well.
    return shot.waitForFinished(10000) && shot.exitStatus() == QProcess::NormalExit && shot.exitCode() == 0;
}

// The sandbox is kept by reference and must outlive the checker.
TradeChecker::TradeChecker(const SandboxProcess& sandbox, QString iniPath)
    : m_sandbox(sandbox)
    , m_ini(std::move(iniPath))
{ }

QString TradeChecker::state(const QString& outTradeNo)
{
    if (!m_loggedIn) {
        QDir().mkpath(QFileInfo(m_ini).path());
        m_sandbox.writeConfig(m_ini);
        ResetUserInfoAndParam(m_ini);
        InitHttpTransport();
        const TAuthResult login = Login(m_sandbox.demoCashierId(), m_sandbox.demoPassword());
        if (!login.Ok())
            return QStringLiteral("login failed: ") + login.Message;
        // Set only after a login that worked, so a failed one is tried again on the next call.
        m_loggedIn = true;
    }
    TTradeData trade;
    trade.OrigOutTradeNo = outTradeNo;
    const TSignedRequest request = BuildQueryRequest(TQueryForm::Reconcile, trade);
    TTradeData found;
    const TReplyResult read = ReadReconcileReply(PostJson(request.Url, request.Body, 10), found);
    return read.Ok() ? found.State : QStringLiteral("unreadable query reply");
}
