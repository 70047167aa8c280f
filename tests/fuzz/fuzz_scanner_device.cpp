// The scanner device readers against any bytes and any pauses: a serial scanner's bytes, and an
// input device's input_event records (timed as read, or by their own stamps), cut anywhere, fed
// as the device feeds them (its timer's idle call at the deadline, sometimes late, and early
// wake-ups that must change nothing), ending with the device going away or the timer running out.
// Input: one byte for the reader and the ending, then chunks: a byte of pause before the chunk
// (up to 199 ms as it is, longer in steps of 60 ms, so the 3 s of a rest come too), a byte of
// length (its top bit: the timer was late this time), and the chunk's bytes.
// Invariants: nothing crashes; what comes out is printable ASCII, never empty, at most 4096
// characters. A code is handed out as whole only if it was sent whole: a run of printable
// characters, each less than the pause after the one before, ended by its terminator no later,
// beginning after a terminator or a pause, and not within 3 s of a part a pause ended. Every
// other part ended by its terminator is unreadable, or (an input device) a part marked as not
// ended or as a rest; nothing sent is lost without a sign.

#include "ScanReaders.h"

#include <QList>

#include <linux/input.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

enum class Tok { Char, Bad, End, Idle };

struct Token
{
    Tok kind;
    char ch = 0;
    qint64 ms = 0;
};

qint64 Since(qint64 now, qint64 then)
{
    qint64 d = 0;
    if (__builtin_sub_overflow(now, then, &d))
        return now > then ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return d;
}

// A pause lies between them: `t` is at `last`'s deadline or later (which saturates, as any sum
// of a device's times must).
bool Paused(qint64 last, qint64 t)
{
    qint64 deadline = 0;
    if (__builtin_add_overflow(last, qint64(DeviceScan::PauseMs), &deadline))
        deadline = std::numeric_limits<qint64>::max();
    return t >= deadline;
}

// A run of characters between ends and pauses, as the stream shows it.
struct Part
{
    QByteArray code;
    bool bad = false;
    bool ended = false;
    qint64 first = 0, last = 0;
};

// The parts of the whole stream at once: a part ends at the terminator that comes less than the
// pause after its last character, else at the pause (a later character, or the timer, seeing it).
QList<Part> Parts(const QList<Token>& tokens)
{
    QList<Part> parts;
    bool open = false;
    for (const Token& t : tokens) {
        if (open && Paused(parts.last().last, t.ms))
            open = false; // cut by the pause
        if (t.kind == Tok::Idle)
            continue;
        if (t.kind == Tok::End) {
            if (open)
                parts.last().ended = true;
            open = false;
            continue;
        }
        if (!open) {
            parts.append(Part());
            parts.last().first = t.ms;
            open = true;
        }
        Part& p = parts.last();
        p.last = t.ms;
        if (t.kind == Tok::Bad || p.code.size() >= DeviceScan::MaxLength)
            p.bad = true;
        else
            p.code.append(t.ch);
    }
    return parts;
}

bool Same(const DeviceScan& a, const DeviceScan& b)
{
    return a.code == b.code && a.ended == b.ended && a.rest == b.rest && a.unreadable == b.unreadable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int reader = data[0] % 3; // serial, input device timed as read, input device stamped
    const bool gone = data[0] & 0x80;
    SerialScanReader serial;
    EvdevScanReader evdev(reader == 2);
    ScanKeyDecoder keys; // the same records, turned into characters for the model
    QList<DeviceScan> outs;
    QList<Token> tokens;
    const auto deadline = [&] { return reader == 0 ? serial.deadline() : evdev.deadline(); };
    const auto idle = [&](qint64 now) {
        if (reader == 0)
            serial.idle(now);
        else
            outs += evdev.idle(now);
    };
    QByteArray partial; // the model's own cut of records
    qint64 now = 1000;
    for (size_t i = 1; i + 1 < size;) {
        now += data[i] < 200 ? data[i] : (data[i] - 199) * 60;
        const bool late = data[i + 1] & 0x80;
        const size_t length = std::min<size_t>(data[i + 1] & 0x7f, size - i - 2);
        const char* chunk = reinterpret_cast<const char*>(data + i + 2);
        i += 2 + length;
        // A timer that wakes early changes nothing.
        const qint64 before = deadline();
        if (before > now) {
            const qsizetype n = outs.size();
            idle(now);
            if (outs.size() != n || deadline() != before)
                abort();
        }
        for (int calls = 0; !late && deadline() >= 0 && deadline() <= now && calls < 3; ++calls) {
            tokens.append({Tok::Idle, 0, deadline()});
            idle(deadline());
        }
        if (deadline() >= 0 && deadline() <= now && !late)
            abort(); // the timer must be able to end what is pending
        if (reader == 0) {
            outs += serial.feed(chunk, qsizetype(length), now);
            for (size_t k = 0; k < length; ++k) {
                const char c = chunk[k];
                const Tok kind = c == '\r' || c == '\n' || c == '\t' ? Tok::End
                    : c >= 0x20 && c <= 0x7e                         ? Tok::Char
                                                                     : Tok::Bad;
                tokens.append({kind, c, now});
            }
            continue;
        }
        outs += evdev.feed(chunk, qsizetype(length), now);
        partial.append(chunk, qsizetype(length));
        const qsizetype n = EvdevScanReader::RecordSize();
        for (; partial.size() >= n; partial.remove(0, n)) {
            const char* rec = partial.constData();
            input_event ev {};
            std::memcpy(&ev, rec, sizeof ev);
            QChar ch;
            const auto r = keys.feed(ev.type, ev.code, ev.value, &ch);
            const qint64 ms = reader == 2 ? EvdevScanReader::RecordMs(rec) : now;
            if (r == ScanKeyDecoder::Result::Character)
                tokens.append({Tok::Char, char(ch.unicode()), ms});
            else if (r == ScanKeyDecoder::Result::Spoil)
                tokens.append({Tok::Bad, 0, ms});
            else if (r == ScanKeyDecoder::Result::End)
                tokens.append({Tok::End, 0, ms});
        }
    }
    if (gone) {
        if (reader == 0)
            serial.gone();
        else
            outs += evdev.gone();
        if (deadline() >= 0)
            abort();
    } else {
        for (int calls = 0; deadline() >= 0 && calls < 3; ++calls) {
            tokens.append({Tok::Idle, 0, deadline()});
            idle(deadline());
        }
        if (deadline() >= 0)
            abort();
    }

    for (const DeviceScan& s : std::as_const(outs)) {
        if (s.unreadable ? !s.code.isEmpty() : s.code.isEmpty() || s.code.size() > DeviceScan::MaxLength)
            abort();
        for (const QChar c : s.code)
            if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                abort();
    }

    // What should have come out, from the parts of the whole stream.
    const QList<Part> parts = Parts(tokens);
    QList<DeviceScan> expected;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        // Right after a part a pause ended, a part may be its rest.
        const bool rest = i > 0 && !parts[i - 1].ended && Since(p.first, parts[i - 1].last) < DeviceScan::RestMs;
        DeviceScan s;
        if (reader == 0) {
            if (!p.ended)
                continue; // dropped
            if (p.bad || rest)
                s.unreadable = true;
            else
                s.code = QString::fromLatin1(p.code);
        } else if (p.bad) {
            if (!p.ended)
                continue;
            s.unreadable = true;
        } else {
            s.code = QString::fromLatin1(p.code);
            s.ended = p.ended;
            s.rest = rest;
        }
        expected.append(s);
    }
    if (expected.size() != outs.size())
        abort();
    for (qsizetype i = 0; i < outs.size(); ++i)
        if (!Same(outs[i], expected[i]))
            abort();
    return 0;
}
