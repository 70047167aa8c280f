#pragma once

#include <QByteArray>
#include <QString>

// GBK (code page 936), the ANSI text of config.ini, the trade log and the bytes fed to DES.
// Characters GBK cannot hold become "?"; bytes that are not valid GBK decode to U+FFFD.
QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);
