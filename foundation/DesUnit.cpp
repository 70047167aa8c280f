#include "DesUnit.h"

#include <array>
#include <cstdint>

namespace {

// FIPS 46-3 tables. Bit positions count from 1 at the most significant bit, as in the standard.
constexpr uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                            14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                            27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t FP[64] = {40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
                            62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
                            51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};

constexpr uint8_t E[48]
    = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
       16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t PC1[56]
    = {57, 49, 41, 33, 25, 17, 9,  1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
       63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};

constexpr uint8_t PC2[48]
    = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
       41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t S[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2, 8, 4, 6,  15, 11, 1, 10, 9,  3,  14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7,  4,  12, 5, 6, 11, 0, 14, 9, 2, 7,
     11, 4, 1, 9, 12, 14, 2,  0, 6,  10, 13, 15, 3, 5, 8,  2, 1, 14, 7,  4, 10, 8, 13, 15, 12, 9, 0, 3,  5, 6,  11}};

// Picks bits of `in` (inBits wide, bit 1 = most significant) in the order given by `table`.
template<size_t N> uint64_t Permute(uint64_t in, int inBits, const uint8_t (&table)[N])
{
    uint64_t out = 0;
    for (size_t i = 0; i < N; ++i)
        out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
    return out;
}

using Schedule = std::array<uint64_t, 16>; // 48-bit subkeys

Schedule MakeSchedule(const QByteArray& key8)
{
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | static_cast<uint8_t>(key8.at(i));
    const uint64_t cd = Permute(k, 64, PC1);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
    uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
    Schedule ks {};
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < Shifts[r]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        ks[r] = Permute((static_cast<uint64_t>(c) << 28) | d, 56, PC2);
    }
    return ks;
}

uint32_t Feistel(uint32_t r, uint64_t subkey)
{
    const uint64_t x = Permute(r, 32, E) ^ subkey;
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned six = static_cast<unsigned>(x >> (42 - 6 * i)) & 0x3F;
        const unsigned row = ((six & 0x20) >> 4) | (six & 1);
        const unsigned col = (six >> 1) & 0x0F;
        out = (out << 4) | S[i][row * 16 + col];
    }
    return static_cast<uint32_t>(Permute(out, 32, P));
}

uint64_t CryptBlock(uint64_t block, const Schedule& ks, bool encrypt)
{
    const uint64_t ip = Permute(block, 64, IP);
    uint32_t l = static_cast<uint32_t>(ip >> 32);
    uint32_t r = static_cast<uint32_t>(ip);
    for (int i = 0; i < 16; ++i) {
        const uint32_t next = l ^ Feistel(r, ks[encrypt ? i : 15 - i]);
        l = r;
        r = next;
    }
    // The halves are swapped once more before the final permutation.
    return Permute((static_cast<uint64_t>(r) << 32) | l, 64, FP);
}

QByteArray Fixed8(const QByteArray& bytes, qsizetype from)
{
    QByteArray out = bytes.mid(from, 8);
    out.append(8 - out.size(), '\0');
    return out;
}

uint64_t Load(const char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

void Store(uint64_t v, char* p)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QByteArray DesCrypt(const QByteArray& Key, const QByteArray& Message, int Encrypt, int Mode, const QByteArray& IV)
{
    const bool encrypt = Encrypt == 1;
    const bool cbc = Mode == 1;
    const bool triple = Key.size() == 24;

    const Schedule k1 = MakeSchedule(Fixed8(Key, 0));
    Schedule k2 {}, k3 {};
    if (triple) {
        k2 = MakeSchedule(Fixed8(Key, 8));
        k3 = MakeSchedule(Fixed8(Key, 16));
    }

    auto cipher = [&](uint64_t block) {
        if (!triple)
            return CryptBlock(block, k1, encrypt);
        if (encrypt)
            return CryptBlock(CryptBlock(CryptBlock(block, k1, true), k2, false), k3, true);
        return CryptBlock(CryptBlock(CryptBlock(block, k3, false), k2, true), k1, false);
    };

    const qsizetype blocks = (Message.size() + 7) / 8;
    QByteArray padded = Message;
    padded.append(blocks * 8 - Message.size(), '\0');
    QByteArray out(blocks * 8, '\0');

    uint64_t chain = cbc ? Load(Fixed8(IV, 0).constData()) : 0;
    for (qsizetype b = 0; b < blocks; ++b) {
        const uint64_t in = Load(padded.constData() + b * 8);
        uint64_t result;
        if (!cbc) {
            result = cipher(in);
        } else if (encrypt) {
            result = cipher(in ^ chain);
            chain = result;
        } else {
            result = cipher(in) ^ chain;
            chain = in;
        }
        Store(result, out.data() + b * 8);
    }
    return out;
}

QString StrToHex(const QByteArray& Data)
{
    return QString::fromLatin1(Data.toHex().toUpper());
}

QByteArray HexToStr(const QString& Text)
{
    QByteArray out;
    out.reserve(Text.size() / 2);
    for (qsizetype i = 0; i + 1 < Text.size(); i += 2) {
        const int hi = HexValue(Text.at(i));
        const int lo = HexValue(Text.at(i + 1));
        if (hi < 0 || lo < 0)
            continue; // not a hex pair: dropped without complaint
        out.append(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

bool IsInteger(const QString& Text)
{
    const QString t = Text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-')) {
        negative = t.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < t.size() && t.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t.at(i) == u'0' && (t.at(i + 1) == u'x' || t.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size())
        return false;
    quint64 value = 0;
    for (; i < t.size(); ++i) {
        const int digit = HexValue(t.at(i));
        if (digit < 0 || digit >= base)
            return false;
        value = value * base + digit;
        if (value > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16)
        return true; // hex literals may use all 32 bits
    return negative ? value <= 0x80000000ull : value <= 0x7FFFFFFFull;
}
