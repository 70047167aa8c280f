#pragma once

#include <QList>
#include <QString>

class QFontMetrics;
class QLabel;
class QLineEdit;
class QPushButton;

// Small widget helpers the dialogs and the console's panels share.
namespace WidgetKit {

// Return or the keypad's Enter.
bool IsEnterKey(int key);

// A field a scanner or the keyboard fills with plain ASCII: no input method composes or widens
// what arrives, and the hints ask for Latin letters and digits. `numbersOnly` for amounts.
void PlainAsciiInput(QLineEdit* edit, bool numbersOnly);

// Shows text on label whole when it fits the label's width, else elided (mode) with the whole
// text as the label's tooltip.
void FitText(QLabel* label, const QString& text, Qt::TextElideMode mode = Qt::ElideRight);

// `text` with a line break wherever it does not fit `width` pixels of `metrics`: after the last
// punctuation mark or blank that fits, so a line never ends inside a word ("…请重" + "试"); a run
// with no such place that is longer than a line is cut where it must be. Text that fits, and each
// line of it that fits, stays as it is.
QString WrapAtPunctuation(const QString& text, const QFontMetrics& metrics, int width);

// Places the shown buttons of a row side by side on their common top edge in a window `width`
// wide: one centred, two 60 from either edge, three or more spread evenly, narrower.
void ButtonRow(const QList<QPushButton*>& buttons, int width);

} // namespace WidgetKit
