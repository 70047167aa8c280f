// The profile-file reader and writer on any file content. Input: one byte choosing a key, the
// value to write up to the first newline, then the file's bytes.
// Checked: reading never fails; after a write the key reads back as written (blanks dropped) and
// every other key reads as before.

#include "ProfileFile.h"
#include "UserInfo.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

struct Key
{
    const char* section;
    const char* key;
};
// Keys of the terminal's own file, one in another case, and one in a section of its own.
const Key Keys[] = {{"General", "TimeOut"}, {"User", "Password"}, {"Server", "Host"},        {"Print", "PrnNum"},
                    {"general", "timeout"}, {"User", "UserID"},   {"Fuzz", "Key With Blank"}};
constexpr int KeyCount = sizeof(Keys) / sizeof(Keys[0]);

QString Path()
{
    static const QString path = QDir::tempPath() + QStringLiteral("/scanpay-fuzz-profile-%1.ini").arg(getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int chosen = data[0] % KeyCount;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const qsizetype newline = rest.indexOf('\n');
    const QByteArray valueBytes = newline < 0 ? QByteArray() : rest.left(newline);
    const QByteArray fileBytes = newline < 0 ? rest : rest.mid(newline + 1);

    QFile::remove(Path());
    {
        QFile f(Path());
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(fileBytes);
    }
    ProfileFile ini(Path());
    QString before[KeyCount];
    for (int i = 0; i < KeyCount; ++i) {
        before[i] = ini.ReadString(QLatin1String(Keys[i].section), QLatin1String(Keys[i].key), QStringLiteral("-"));
        ini.ReadInteger(QLatin1String(Keys[i].section), QLatin1String(Keys[i].key), 7);
        ini.ValueExists(QLatin1String(Keys[i].section), QLatin1String(Keys[i].key));
    }

    // Only values the file can hold: printable ASCII on one line.
    QString value;
    for (char c : valueBytes)
        if (c >= 0x20 && c < 0x7f)
            value += QLatin1Char(c);
    try {
        ini.WriteString(QLatin1String(Keys[chosen].section), QLatin1String(Keys[chosen].key), value);
    } catch (const SettingsWriteError&) {
        return 0;
    }
    for (int i = 0; i < KeyCount; ++i) {
        const bool sameKey
            = qstricmp(Keys[i].section, Keys[chosen].section) == 0 && qstricmp(Keys[i].key, Keys[chosen].key) == 0;
        const QString now
            = ini.ReadString(QLatin1String(Keys[i].section), QLatin1String(Keys[i].key), QStringLiteral("-"));
        if (sameKey ? now != value.trimmed() : now != before[i])
            abort();
    }
    return 0;
}
