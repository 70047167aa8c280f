#pragma once

#include <QByteArray>
#include <QString>

// DES (FIPS 46-3) and triple DES (EDE, 24-byte key), ECB or CBC, zero padding to whole blocks.
// Key: exactly 24 bytes selects triple DES, anything else single DES with the first 8 bytes
// (a shorter key is filled with zero bytes). Encrypt: 1 encrypts, anything else decrypts.
// Mode: 1 is CBC, anything else ECB. IV: first 8 bytes used in CBC (zero-filled if shorter).
QByteArray DesCrypt(const QByteArray& Key, const QByteArray& Message, int Encrypt, int Mode, const QByteArray& IV);

// Each byte as two upper-case hex digits, no separators.
QString StrToHex(const QByteArray& Data);

// Pairs of hex digits (either case) to bytes; a pair that is not two hex digits is skipped,
// an odd last character ignored.
QByteArray HexToStr(const QString& Text);

// True when Text is an integer as the terminal's integer conversion takes it: optional blanks
// around, optional sign, decimal digits, or "$"/"0x" followed by hex digits; fits in 32 bits.
bool IsInteger(const QString& Text);
