#pragma once

#include "ShellState.h"

#include <QPoint>
#include <QWidget>

#include <optional>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// What a typed key tells of Caps Lock: on when a letter's case disagrees with Shift ("A" without
// Shift, "a" with it), off when it agrees; nothing for a key without a cased letter (digits,
// symbols, an input method's text). Needs nothing of the platform.
std::optional<bool> CapsLockFromTyped(const QString& text, bool shift);

// The logon window: the cashier's ID and password, the remembered-password switch and the
// login against the account service. Nothing else of the terminal is usable until a login
// succeeds; the third failed attempt since start ends the program.
class TLogonForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxFailures = 3;

    explicit TLogonForm(QWidget* parent = nullptr);
    ~TLogonForm() override;

    int FailCount = 0; // failed login attempts since the window was created

    QLabel* Label1 = nullptr; // the "x" that quits
    QWidget* Panel1 = nullptr; // white strip of the ID box
    QLabel* Image1 = nullptr; // user picture
    QLineEdit* ID = nullptr;
    QWidget* Panel2 = nullptr; // white strip of the password box
    QLabel* Image2 = nullptr; // lock picture
    QLineEdit* Password = nullptr;
    QLabel* CapsHint = nullptr; // "大写锁定已打开" under the password, while Caps Lock is known to be on
    QCheckBox* CheckBox1 = nullptr; // 记住密码
    QPushButton* Button1 = nullptr; // 登录
    QTimer* Timer2 = nullptr; // hands over to the main window just after a successful login

    void FormCreate();
    void FormShow();
    void Button1Click();
    void CheckBox1Click();
    void Label1Click();
    void Timer2Timer();

    // The main window a successful login shows, and whose close ends the program; given by the
    // start-up wiring.
    void SetShell(const TShellLink& Shell) { m_shell = Shell; }

signals:
    // A login succeeded and the main window is up: the shell settles what the last session left.
    void LoggedOn();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Ends one failed attempt: the next try, or the end of the program after the third.
    void LoginFailed(const QString& message);
    // Follows Caps Lock from the keys typed in the window and shows or hides CapsHint.
    void WatchCapsLock(const QKeyEvent* key);

    TShellLink m_shell;
    QPoint m_dragOffset;
    bool m_dragging = false;
    std::optional<bool> m_capsLock; // unknown until a letter is typed
};
