#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The password change window: old password, new password and its confirmation. It checks the
// input, asks the account service to reset the password (synchronously, at most 10 s) and on
// success updates the session's password and, when the password is remembered, its stored copy.
// Created once at start-up; the settings panel embeds it, and it detaches itself when it closes.
class TPwdModfyForm : public QWidget
{
    Q_OBJECT
public:
    explicit TPwdModfyForm(QWidget* parent = nullptr);
    ~TPwdModfyForm() override;

    int FocusTarget = 0; // field focused when Timer3 fires: 1 Edit1, 2 Edit2, 3 Edit3, 0 none

    QFrame* Pt1 = nullptr; // the visible card: heading over the white body
    QFrame* Panel1 = nullptr; // white body
    QLineEdit* Edit1 = nullptr; // old password
    QLineEdit* Edit2 = nullptr; // new password
    QLineEdit* Edit3 = nullptr; // new password again
    QPushButton* CnButton1 = nullptr; // 取消(ESC)
    QPushButton* CnButton2 = nullptr; // 确认(ENTER), the default button
    QTimer* Timer3 = nullptr; // places the focus 200 ms after a message

    // Empties the three fields and focuses the old password; runs each time the window is shown.
    void FormShow();
    // Checks the fields, then sends the reset request.
    void CnButton2Click();
    // Closes the window without sending or storing anything.
    void CnButton1Click();
    void Timer3Timer();

    // Hides the window and hands it back from the panel it was embedded in.
    void Detach();

signals:
    // The window closed (password changed, or cancelled) and is already hidden.
    void Closed();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Refocus(int target);
    void Finish();

    bool m_escPressed = false; // an Esc press reached this window, so its release may cancel
};

// The look the password and logout windows share: a card with a heading bar over a white body,
// and the blue buttons with white bold text.
namespace SettingsCard {

// A card of `geometry` inside `window`: the heading in "微软雅黑" at headingPx over the white
// body, which is returned in `body`.
QFrame* MakeCard(QWidget* window, const QString& heading, int headingPx, const QRect& geometry, QFrame** body);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int px, const QRect& geometry);
QFont Yahei(int pixelSize);
// Fills the window with the grey of an application workspace.
void PaintWorkspace(QWidget* window);

} // namespace SettingsCard
