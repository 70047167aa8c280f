#pragma once

#include <QColor>
#include <QPixmap>

// The console's pictures, drawn in code so no picture files ship with the program.
namespace Artwork {

QPixmap AppIcon(int size = 24);
QPixmap BackKey(); // keypad back key: an arrow pointing left
QPixmap ClearKey(); // keypad clear key: a cross
QPixmap ConfirmKey(bool active); // confirm key: a tick, blue when active, grey otherwise
QPixmap InstalmentChannel(); // channel choice 1 (花呗分期)
QPixmap WalletChannel(const QColor& colour, const QString& mark); // channel choice 2 pictures

} // namespace Artwork
