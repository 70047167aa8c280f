#pragma once

#include "SandboxProcess.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

class PaymentPanel;
class QMessageBox;
class TErrMsgForm;
class TFlashForm;
class TLogonForm;
class TLogoutForm;
class TMainForm;
class TPrtForm;
class TPwdModfyForm;
class TRefundInfoForm;
class TRefundTradeForm;
struct TTerminal;

using Settings = QList<QPair<QString, QString>>;

// Closes the next modal message box that shows with Enter on its focused button, as a cashier
// does, after handing it to `seen`; for a test that lets a real box open (its answers not queued).
class BoxCloser : public QObject
{
public:
    explicit BoxCloser(std::function<void(QMessageBox* box)> seen);
    // A box was seen and closed.
    bool closed() const { return m_closed; }

private:
    QTimer m_poll;
    std::function<void(QMessageBox*)> m_seen;
    bool m_closed = false;
};

// The set-up every GUI test shares: the zh_CN locale, a private sandbox on a free port, a
// temporary working folder (config.ini, the trade log and the voice's sound land there), the terminal's
// windows made by the program's own start-up wiring, a login as a named cashier, typing at a
// given key spacing, the message-box wrapper's answers and the texts it showed, and a teardown
// that waits for every worker and closes the windows without the exit question.
//
// A test class derives from it and adds its test slots. Overriding initTestCase, init, cleanup
// or cleanupTestCase, it calls the fixture's own first (set-up) or last (teardown).
class GuiTestBase : public QObject
{
    Q_OBJECT
public:
    GuiTestBase();
    ~GuiTestBase() override;

protected slots:
    virtual void initTestCase();
    virtual void cleanupTestCase();
    virtual void init();
    virtual void cleanup();

protected:
    // Extra command-line arguments of the sandbox (for example {"--pending-seconds", "2"}).
    virtual QStringList sandboxArgs() const { return {}; }
    // Runs after every start of the terminal, for a test that sets up its windows further.
    virtual void terminalStarted() { }

    // Writes config.ini for the sandbox with `settings`, then adds every entry of `defaults`
    // whose key `settings` does not name, and makes it the session's settings file.
    void writeSettings(const Settings& settings, const Settings& defaults = {});
    // writeSettings, then logs `userId` in with the account service and starts a fresh terminal.
    void login(const QString& userId, const Settings& settings = {}, const Settings& defaults = {});
    // Creates every window through the start-up wiring (any earlier ones are closed first).
    // Without `splash` the main window's start-up timer is stopped: the test logged in itself.
    void startTerminal(bool splash = false);
    // Closes the main window without the exit question and destroys every window.
    void stopTerminal();
    // Shows the main window and waits until it is active.
    void showForm();

    // Types into the payment panel's amount field, stepping the monotonic clock `spacingMs` per
    // key (Backspace is '\b'), so the amount field's scanner guard sees the spacing asked for.
    // The default is a person's pace, slower than the scan gap. Returns once the keys are through.
    void typeAmount(const QString& keys, int spacingMs = 60);
    // Waits until the main window's key preview has let every held key through.
    void settleKeys();
    // The scanner: the code into the scan field, then Enter; at full speed, or with the monotonic
    // clock stepped `spacingMs` per key.
    void scan(const QString& code, int spacingMs = 0);
    // A whole sale: the amount typed, confirmed with Enter, the code scanned; returns once the
    // result window shows.
    void sell(const QString& keys, const QString& code);

    // The texts the message-box wrapper was asked to show, oldest first. Tests set its answers
    // with MsgBox::SetNextAnswer and MsgBox::SetAutoAnswer.
    QStringList shownTexts() const;

    QString iniPath() const;
    // Where the terminal's voice writes the sound of each sentence (SCANPAY_VOICE_WAV, set for
    // every test); a test that wants the sound device unsets it before it starts the terminal.
    QString voiceFile() const;

    SandboxProcess m_sandbox;
    QTemporaryDir m_dir;
    std::unique_ptr<TTerminal> m_terminal;
    // The terminal's windows while it runs, null otherwise.
    TMainForm* m_form = nullptr;
    PaymentPanel* m_pay = nullptr;
    TFlashForm* m_flash = nullptr;
    TLogonForm* m_logon = nullptr;
    TErrMsgForm* m_result = nullptr;
    TRefundInfoForm* m_detail = nullptr;
    TLogoutForm* m_logout = nullptr;
    TRefundTradeForm* m_refund = nullptr;
    TPwdModfyForm* m_pwd = nullptr;
    TPrtForm* m_prt = nullptr;
    qint64 m_tick = 1000; // the monotonic clock typeAmount steps
    // Keys a test clicks reach their control before the click returns: the main window's key
    // preview, which holds printable keys back while a scan may be forming, gives them out at
    // each key release of the test. A test that types through the preview as a keyboard would
    // (timed keys, scans told from typing) turns this off.
    bool m_keysAtOnce = true;

    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QString m_oldCwd;
};
