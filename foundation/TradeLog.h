#pragma once

#include <QString>

// Appends "yyyy-mm-dd hh:nn:ss <Text>\r\n" in GBK to yyyymmdd.txt in the working directory when
// LogPrint is "1". The value of every JSON member "auth_code" in Text is written masked, first 6
// and last 4 characters at most, as the order journal keeps payment codes. Never raises; a
// refused write loses the entry silently.
void WriteTradeLog(const QString& Text);
