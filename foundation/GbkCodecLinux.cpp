#include "GbkCodec.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One conversion descriptor per call: iconv state is not shared between threads.
class Iconv
{
public:
    Iconv(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    { }
    ~Iconv()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
int Utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Runs iconv over the whole input. `onBad` is called with the remaining input at a sequence the
// target cannot hold or the source does not contain; it appends a replacement and returns how
// many input bytes to skip.
template<typename OnBad> QByteArray Convert(const Iconv& cd, const QByteArray& input, OnBad onBad)
{
    QByteArray out;
    if (input.isEmpty())
        return out;
    out.reserve(input.size() * 2 + 16);
    char buffer[4096];
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut off at the end): replace and move on.
        size_t skip = onBad(out, static_cast<unsigned char>(*in), inLeft);
        if (skip == 0 || skip > inLeft)
            skip = inLeft;
        in += skip;
        inLeft -= skip;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state (none for GBK, but harmless).
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    return out;
}

} // namespace

QByteArray ToGbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const Iconv cd("GBK", "UTF-8");
    if (!cd.ok()) {
        // No GBK converter: keep ASCII, mark the rest as unrepresentable.
        QByteArray out;
        for (const QChar c : text) {
            if (c.isLowSurrogate())
                continue;
            out.append(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
        }
        return out;
    }
    return Convert(cd, utf8, [](QByteArray& out, unsigned char lead, size_t) {
        out.append('?');
        return static_cast<size_t>(Utf8Length(lead));
    });
}

QString FromGbk(const QByteArray& bytes)
{
    const Iconv cd("UTF-8", "GBK");
    if (!cd.ok()) {
        QString out;
        for (const char b : bytes)
            out.append(static_cast<unsigned char>(b) < 0x80 ? QChar(b) : QChar(QChar::ReplacementCharacter));
        return out;
    }
    const QByteArray utf8 = Convert(cd, bytes, [](QByteArray& out, unsigned char, size_t) {
        out.append("\xEF\xBF\xBD"); // U+FFFD
        return static_cast<size_t>(1);
    });
    return QString::fromUtf8(utf8);
}
