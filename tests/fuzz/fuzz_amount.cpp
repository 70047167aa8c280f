// Amount entry from any starting amount through any sequence of keys, as the payment panel
// applies them: digits (the keyboard while the text is under 10 characters, the on-screen keys
// under 8), backspace, and the reset to zero. Then the words of every amount on the way, and an
// instalment caption from any period and rate texts.
// Input: eight bytes of starting fen, then one byte per key; what follows a 0xff byte is the
// period and rate text, split at the first '|'.

#include "AmountEntry.h"

#include <QLocale>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void CheckWords(qint64 fen)
{
    const QString words = AmountWords(static_cast<double>(fen) / 100.0);
    const bool expected = fen > 0 && fen < 1000000000000000LL;
    if (words.isEmpty() == expected)
        abort();
    if (!words.isEmpty() && !words.endsWith(u'整') && !words.endsWith(u'分'))
        abort();
    if (words.contains(QStringLiteral("零零")))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    qint64 startFen = 0;
    std::memcpy(&startFen, data, 8);
    static const QRegularExpression Shape(QStringLiteral("^-?[0-9]+\\.[0-9]{2}$"));

    QString text = QString::asprintf("%.2f", static_cast<double>(startFen) / 100.0);
    if (!Shape.match(text).hasMatch())
        abort();
    size_t i = 8;
    for (; i < size && data[i] != 0xff; ++i) {
        const uint8_t key = data[i];
        const qint64 before = AmountFen(text);
        if (key % 16 < 10) {
            const bool keyboard = key & 0x10;
            if (text.size() >= (keyboard ? 10 : 8))
                continue;
            text = AppendDigit(text, key % 16);
            // Short texts hold small amounts, so the new amount is exact.
            if (before >= 0 && AmountFen(text) != before * 10 + key % 16)
                abort();
        } else if (key % 16 < 14) {
            text = DropLastDigit(text);
            if (before >= 0 && before < (qint64(1) << 52) && AmountFen(text) != before / 10)
                abort();
        } else {
            text = QStringLiteral("0.00");
        }
        if (!Shape.match(text).hasMatch())
            abort();
        CheckWords(AmountFen(text));
    }

    if (i < size) {
        const QByteArray tail(reinterpret_cast<const char*>(data) + i + 1, static_cast<qsizetype>(size - i - 1));
        const qsizetype bar = tail.indexOf('|');
        const QString period = QString::fromUtf8(bar < 0 ? tail : tail.left(bar));
        const QString rate = QString::fromUtf8(bar < 0 ? QByteArray() : tail.mid(bar + 1));
        InstalmentCaption(text, period, rate);
        InstalmentFee(text, rate.toDouble());
    }
    return 0;
}
