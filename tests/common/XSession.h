#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class SandboxProcess;

// A virtual X display for the tests that run the real terminal program and drive it as a
// cashier and a scanner would: Xvfb, xdotool and the scanpay-shot screenshot tool.
class XSession
{
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb on a free display number. Without -noreset the server resets when its last
    // client leaves, and a terminal started right after one that ended could not connect then.
    bool start();
    void stop();
    QString errorString() const { return m_error; }
    QString display() const { return m_display; }
    // The system's environment on this display.
    QProcessEnvironment environment() const;

    // Runs xdotool on this display; its output, trimmed, or empty when it did not finish.
    QString xdotool(const QStringList& args, int timeoutMs = 10000) const;
    // A visible window of `terminal` whose title matches the pattern, or empty once the timeout
    // passed or the terminal ended. The titles are compared here, as _NET_WM_NAME gives them:
    // under a session locale that Xlib does not know, the legacy WM_NAME that "xdotool search
    // --name" reads is not UTF-8.
    QString waitWindow(const QProcess& terminal, const QString& titlePattern, int timeoutMs) const;
    // Focuses `window`, then each step is "key:<keysym>", "type:<text>" (a person, 120 ms between
    // keys, far enough apart to read as typing even where a busy X server delivers some late) or
    // "scan:<text>" (a scanner, 1 ms between keys). A person's steps leave the terminal 300 ms to
    // redraw.
    void typeAsCashier(const QString& window, const QStringList& steps) const;
    // Saves the display, or one window of it, as a PNG at `path`.
    bool screenshot(const QString& path, const QString& window = QString()) const;

private:
    QProcess m_xvfb;
    QString m_display;
    QString m_error;
};

// Asks the gateway for the state of a trade, as the demo cashier logged in from a settings file
// of its own: what a second terminal at the same shop would see.
class TradeChecker
{
public:
    TradeChecker(const SandboxProcess& sandbox, QString iniPath);

    // The trade's state ("1" paid, ...), or a sentence saying why it could not be asked.
    QString state(const QString& outTradeNo);

private:
    const SandboxProcess& m_sandbox;
    QString m_ini;
    bool m_loggedIn = false;
};
