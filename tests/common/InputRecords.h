#pragma once

// The input_event records a scanner's keyboard interface sends, for tests that stand in for an
// input device with a file or a pipe.
#include <QByteArray>

#include <linux/input.h>

namespace inputrecords {

inline QByteArray Event(int type, int code, int value, qint64 ms = 0)
{
    input_event ev {};
    ev.input_event_sec = ms / 1000;
    ev.input_event_usec = (ms % 1000) * 1000;
    ev.type = static_cast<__u16>(type);
    ev.code = static_cast<__u16>(code);
    ev.value = value;
    return QByteArray(reinterpret_cast<const char*>(&ev), sizeof ev);
}

// A key pressed and released, as a scanner's keyboard interface reports it, with `modifier`
// held around it.
inline QByteArray Key(int code, int modifier = 0, qint64 ms = 0)
{
    QByteArray out;
    if (modifier)
        out += Event(EV_KEY, modifier, 1, ms);
    out += Event(EV_MSC, MSC_SCAN, 0x70000, ms) + Event(EV_KEY, code, 1, ms) + Event(EV_SYN, SYN_REPORT, 0, ms);
    out += Event(EV_KEY, code, 0, ms) + Event(EV_SYN, SYN_REPORT, 0, ms);
    if (modifier)
        out += Event(EV_KEY, modifier, 0, ms);
    return out;
}

// Text as a scanner types it: digits, letters (capitals with Shift), '-', Enter for '\r', Tab for
// '\t', Ctrl+J for '\n' (LF sent as a control character), Ctrl+C for '^' and, for '@', Alt with
// keypad 6 and 4 (a character typed by its number); all stamped `ms`.
inline QByteArray Typed(const QByteArray& text, qint64 ms = 0)
{
    static const int digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    static const int letters[]
        = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
           KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    QByteArray out;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            out += Key(digits[c - '0'], 0, ms);
        else if (c >= 'a' && c <= 'z')
            out += Key(letters[c - 'a'], 0, ms);
        else if (c >= 'A' && c <= 'Z')
            out += Key(letters[c - 'A'], KEY_LEFTSHIFT, ms);
        else if (c == '-')
            out += Key(KEY_MINUS, 0, ms);
        else if (c == '\r')
            out += Key(KEY_ENTER, 0, ms);
        else if (c == '\t')
            out += Key(KEY_TAB, 0, ms);
        else if (c == '\n')
            out += Key(KEY_J, KEY_LEFTCTRL, ms);
        else if (c == '^')
            out += Key(KEY_C, KEY_RIGHTCTRL, ms);
        else if (c == '@')
            out += Event(EV_KEY, KEY_LEFTALT, 1, ms) + Key(KEY_KP6, 0, ms) + Key(KEY_KP4, 0, ms)
                + Event(EV_KEY, KEY_LEFTALT, 0, ms);
    }
    return out;
}

} // namespace inputrecords
