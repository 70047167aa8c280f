#pragma once

#include <QFont>

// Small widget helpers the dialogs and the console's panels share.
namespace WidgetKit {

// "微软雅黑" at pixelSize, with the fonts that stand in for it where it is not installed.
QFont Yahei(int pixelSize);

// Return or the keypad's Enter.
bool IsEnterKey(int key);

} // namespace WidgetKit
