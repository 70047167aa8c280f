#pragma once

#include <QWidget>

class QEvent;
class QFrame;
class QPushButton;

// The logout window: after the cashier confirms, it tells the account service that the user
// leaves (synchronously, at most 10 s) and closes the main window, which ends the program
// without the exit question. Created once at start-up; the settings panel embeds it.
class TLogoutForm : public QWidget
{
    Q_OBJECT
public:
    explicit TLogoutForm(QWidget* parent = nullptr);
    ~TLogoutForm() override;

    QFrame* Pt1 = nullptr; // the visible card: heading over the white body
    QFrame* Panel1 = nullptr; // white body with the question
    QPushButton* CnButton1 = nullptr; // 取消(ESC)
    QPushButton* CnButton2 = nullptr; // 确认(ENTER), the default button

    // Focuses the confirm button; runs each time the window is shown.
    void FormShow();
    // Sends the logout request; on success ends the program.
    void CnButton2Click();
    // Closes the window without sending anything.
    void CnButton1Click();

    // Hides the window and hands it back from the panel it was embedded in.
    void Detach();

signals:
    // The account service confirmed the logout: the program ends without the exit question.
    void LoggedOut();
    // The cashier cancelled; the window is already hidden.
    void Cancelled();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int m_pressedKey = 0; // Esc or Enter pressed on a button here, acted on at its release
};
