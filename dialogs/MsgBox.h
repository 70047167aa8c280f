#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The one way the terminal shows a message box: an information box with OK, or a question with
// Yes/No. Tests queue the next answers instead of a person clicking and read back what was shown.
namespace MsgBox {

enum class Kind { Information, Question, PrintFailure };
enum class Answer { Ok, Yes, No, Reprint, Action };

struct Shown
{
    Kind kind;
    QString text;
};

// Modal information box with OK; returns when it is dismissed.
void Information(QWidget* parent, const QString& text);

// The same, kept above every other window (the terminal's own stay on top): for a box shown with
// no window of its own behind it.
void InformationOnTop(const QString& text);

// Modal information box with OK and, beside it, a button named action; true when that was chosen.
bool InformationWithAction(QWidget* parent, const QString& text, const QString& action);

// Modal question with Yes and No; true for Yes.
bool Question(QWidget* parent, const QString& text);

// A receipt that did not print: a box with 重打印 and 确定 that does not wait and does not take
// the focus, so the cashier goes on with the next customer; reprint runs when 重打印 is pressed.
// Each failure has a box of its own. A queued Reprint (or Yes) answer presses 重打印.
void PrintFailure(QWidget* parent, const QString& text, std::function<void()> reprint);

// Test hooks. While answers are queued, a box returns the next one at once without showing
// anything (Ok or Action for Information, Yes/No for Question). Every box, queued or not, is recorded.
void SetNextAnswer(Answer answer);
void SetAutoAnswer(bool on, Answer answer = Answer::Ok); // answer every box at once while on
QList<Shown> ShownBoxes();
void ClearShownBoxes();

} // namespace MsgBox
