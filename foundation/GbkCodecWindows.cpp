#include "GbkCodec.h"

#include <windows.h>

namespace {

// Code page 936 whatever the system's own ANSI code page is: the files are GBK on every till.
constexpr UINT Gbk = 936;

const wchar_t* Wide(const QString& text, qsizetype from = 0)
{
    return reinterpret_cast<const wchar_t*>(text.utf16()) + from;
}

// The GBK bytes of `count` UTF-16 units at `from`, or nothing when GBK cannot hold one of them.
// No best-fit guesses: a character GBK lacks is never turned into a look-alike.
bool Encode(const QString& text, qsizetype from, int count, QByteArray& out)
{
    BOOL usedDefault = FALSE;
    const int size
        = WideCharToMultiByte(Gbk, WC_NO_BEST_FIT_CHARS, Wide(text, from), count, nullptr, 0, "?", &usedDefault);
    if (size <= 0 || usedDefault)
        return false;
    const qsizetype at = out.size();
    out.resize(at + size);
    WideCharToMultiByte(Gbk, WC_NO_BEST_FIT_CHARS, Wide(text, from), count, out.data() + at, size, "?", nullptr);
    return true;
}

// The text of `count` bytes at `from`, or nothing when they are not GBK.
bool Decode(const QByteArray& bytes, qsizetype from, int count, QString& out)
{
    const char* data = bytes.constData() + from;
    const int size = MultiByteToWideChar(Gbk, MB_ERR_INVALID_CHARS, data, count, nullptr, 0);
    if (size <= 0)
        return false;
    const qsizetype at = out.size();
    out.resize(at + size);
    MultiByteToWideChar(Gbk, MB_ERR_INVALID_CHARS, data, count, reinterpret_cast<wchar_t*>(out.data() + at), size);
    return true;
}

} // namespace

QByteArray ToGbk(const QString& text)
{
    QByteArray out;
    if (text.isEmpty() || Encode(text, 0, int(text.size()), out))
        return out;
    // Something GBK lacks: one character at a time, each such character (a surrogate pair too)
    // one "?".
    for (qsizetype i = 0; i < text.size();) {
        const int units
            = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        if (!Encode(text, i, units, out))
            out.append('?');
        i += units;
    }
    return out;
}

QString FromGbk(const QByteArray& bytes)
{
    QString out;
    if (bytes.isEmpty() || Decode(bytes, 0, int(bytes.size()), out))
        return out;
    // Not all GBK: a character at a time, and a byte that starts none becomes U+FFFD.
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes.at(i));
        if (lead < 0x80) {
            out.append(QChar(lead));
            ++i;
        } else if (IsDBCSLeadByteEx(Gbk, lead) && i + 1 < bytes.size() && Decode(bytes, i, 2, out)) {
            i += 2;
        } else if (!IsDBCSLeadByteEx(Gbk, lead) && Decode(bytes, i, 1, out)) {
            ++i;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
            ++i;
        }
    }
    return out;
}
