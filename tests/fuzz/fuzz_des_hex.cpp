// DesCrypt, HexToStr and StrToHex on any input. Input: one byte of options (cipher mode, key
// length), then the bytes split into key, IV and message.
// Checked: the output is whole blocks; decrypting what was encrypted gives the message back,
// zero-padded; hex text read back gives the same bytes.

#include "DesUnit.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));

    // Key lengths around the 8- and 24-byte rules, including empty and over-long keys.
    static const int KeyLengths[] = {0, 3, 8, 16, 23, 24, 25, 32};
    const int keyLength = KeyLengths[options & 7];
    const int mode = (options >> 3) & 1;
    const int ivLength = (options >> 4) & 15;
    const QByteArray key = rest.left(keyLength);
    const QByteArray iv = rest.mid(keyLength, ivLength);
    const QByteArray message = rest.mid(keyLength + ivLength);

    const QByteArray encrypted = DesCrypt(key, message, 1, mode, iv);
    if (encrypted.size() % 8 != 0 || encrypted.size() < message.size() || encrypted.size() > message.size() + 8)
        abort();
    const QByteArray decrypted = DesCrypt(key, encrypted, 0, mode, iv);
    if (!decrypted.startsWith(message))
        abort();
    for (qsizetype i = message.size(); i < decrypted.size(); ++i)
        if (decrypted.at(i) != 0)
            abort();
    // Decrypting bytes that were never encrypted (any length) must not fail either.
    DesCrypt(key, message, 0, mode, iv);

    if (HexToStr(StrToHex(rest)) != rest)
        abort();
    // Any text, Latin-1 or UTF-8, read as hex: never more than one byte per two characters.
    const QString text = QString::fromUtf8(rest);
    if (HexToStr(text).size() > text.size() / 2)
        abort();
    HexToStr(QString::fromLatin1(rest));
    IsInteger(text);
    return 0;
}
