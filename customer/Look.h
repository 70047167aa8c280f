#pragma once

#include <QFont>
#include <QPixmap>

// The look every window shares, the cashier's and the customer's: the typeface and the picture of
// an outcome.
namespace Look {

// "微软雅黑" at pixelSize, with the fonts that stand in for it where it is not installed.
QFont Yahei(int pixelSize);

} // namespace Look

// The picture of an outcome: a disc, green with a tick when paid, red with a cross when failed,
// amber with a question mark when not known. The result window and the customer's screen show it.
enum class TResultOutcome { Paid, Failed, Unknown };
QPixmap OutcomePicture(TResultOutcome outcome, int w, int h);
