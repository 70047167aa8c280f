// Amount entry from any starting amount through any sequence of keys, as the payment panel
// applies them: digits and the point (from the keyboard, up to 10 characters, or the on-screen
// keys, up to 8), Backspace, and the reset to zero. Then the words of every amount on the way, and
// an instalment caption from any period and rate texts.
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

    // A starting amount is one the field showed: it entered from the right.
    TAmountEntry entry {startFen, TAmountEntry::NoPoint};
    if (!Shape.match(AmountEntryText(entry)).hasMatch())
        abort();
    size_t i = 8;
    for (; i < size && data[i] != 0xff; ++i) {
        const uint8_t byte = data[i];
        const int maxChars = byte & 0x10 ? 10 : 8;
        const int k = byte % 16;
        if (k >= 14) {
            entry = {};
            continue;
        }
        const QChar key = k < 10 ? QChar(u'0' + k) : k < 12 ? QChar(u'.') : QChar(u'\b');
        const std::optional<TAmountEntry> next = AmountKey(entry, key, maxChars);
        if (!next) {
            // Only Backspace is always taken.
            if (key == u'\b')
                abort();
            continue;
        }
        if (next->Decimals < TAmountEntry::NoPoint || next->Decimals > 2)
            abort();
        if (key != u'\b') {
            // A key taken fits the field, gives a fen count that a double holds exactly, and
            // Backspace takes it back.
            if (next->Fen < 0 || AmountEntryText(*next).size() > maxChars)
                abort();
            const std::optional<TAmountEntry> undone = AmountKey(*next, u'\b', maxChars);
            if (!undone || !(*undone == entry))
                abort();
            if (key != u'.' && entry.Decimals == TAmountEntry::NoPoint && next->Fen != entry.Fen * 10 + k)
                abort();
        } else if (entry.Decimals == TAmountEntry::NoPoint && entry.Fen >= 0 && entry.Fen < (qint64(1) << 50)
                   && next->Fen != entry.Fen / 10) {
            abort();
        }
        entry = *next;
        const QString text = AmountEntryText(entry);
        if (!Shape.match(text).hasMatch())
            abort();
        if (AmountFen(text) != entry.Fen && entry.Fen >= 0 && entry.Fen < (qint64(1) << 50))
            abort();
        CheckWords(entry.Fen);
    }

    if (i < size) {
        const QByteArray tail(reinterpret_cast<const char*>(data) + i + 1, static_cast<qsizetype>(size - i - 1));
        const qsizetype bar = tail.indexOf('|');
        const QString period = QString::fromUtf8(bar < 0 ? tail : tail.left(bar));
        const QString rate = QString::fromUtf8(bar < 0 ? QByteArray() : tail.mid(bar + 1));
        const QString text = AmountEntryText(entry);
        InstalmentCaption(text, period, rate);
        InstalmentFee(text, rate.toDouble());
        TypedYuanFen(period);
    }
    return 0;
}
