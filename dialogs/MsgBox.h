#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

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

// An information box with OK that does not wait: it is shown window-modal and returns at once
// with the box, which the caller may close when what it says is over (null when a test's answer
// stood in for it). A box of the same owner and text still open is raised instead of a second.
QWidget* OpenInformation(QWidget* parent, const QString& text);

// Modal information box with OK and, beside it, a button named action; true when that was chosen.
bool InformationWithAction(QWidget* parent, const QString& text, const QString& action);

// Modal question with Yes and No; true for Yes.
bool Question(QWidget* parent, const QString& text);

// A receipt that did not print, in the one box of its window that lists them all
// (PrintFailureBox.h): a line with the text and its own 重打印, which runs reprint. The box does
// not wait and does not take the focus, so the cashier goes on with the next customer. A queued
// Reprint (or Yes) answer presses 重打印.
void PrintFailure(QWidget* parent, const QString& text, std::function<void()> reprint);

// Where the boxes of a window stand: over `Area` (the window's working area, global coordinates),
// clear of each rectangle of `KeepClear` (the amount or prompt the box is about). A window
// registers a placer; it answers for its own window (the box's owner) and nullopt for others,
// whose boxes stay centred on their window. A print failure's box stays open while the window
// changes, so its placement keeps clear of what the window may show, not only of what it shows.
struct Placement
{
    QRect Area;
    QList<QRect> KeepClear;
};
using Placer = std::function<std::optional<Placement>(const QWidget* owner, Kind kind)>;
void SetPlacer(Placer placer);
// What the placer says for a box of kind over owner; nullopt without one.
std::optional<Placement> PlacementFor(const QWidget* owner, Kind kind);
// Moves box (already at its final size) where the placer puts a box of kind over its parent
// window, or over the middle of that window, on its screen.
void MoveToPlace(QWidget* box, Kind kind);
// Where a box of `size` goes for `placement` on a screen whose free area is `screen`: centred on
// the area (a box wider than the area from its left edge) when that keeps clear, else just below what it keeps clear,
// else just above, each inside the area where it fits; otherwise the first of those that keeps clear on the screen, and
// centred on the area when none does. Its top-left corner.
QPoint PlaceBox(const QSize& size, const Placement& placement, const QRect& screen);

// Test hooks. While answers are queued, a box returns the next one at once without showing
// anything (Ok or Action for Information, Yes/No for Question). Every box, queued or not, is recorded.
void SetNextAnswer(Answer answer);
void SetAutoAnswer(bool on, Answer answer = Answer::Ok); // answer every box at once while on
QList<Shown> ShownBoxes();
void ClearShownBoxes();

} // namespace MsgBox
