#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class TPrtForm;

// Closing: waits at most UnprintedWaitMs for the receipt being printed, ends the print queue and
// names in a box the receipts that did not print (UnprintedText). Without a window to show it in
// (the program ended by a signal) the caller writes UnprintedText instead.
constexpr int UnprintedWaitMs = 3000;
void SayUnprintedReceipts(QWidget* owner, TPrtForm* printer);
QString UnprintedText(const QStringList& unprinted);
