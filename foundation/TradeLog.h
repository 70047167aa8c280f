#pragma once

#include <QString>

// Appends "yyyy-mm-dd hh:nn:ss <Text>\r\n" in GBK to yyyymmdd.txt in the working directory when
// LogPrint is "1". Never raises; a refused write loses the entry silently.
void WriteTradeLog(const QString& Text);
