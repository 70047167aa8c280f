#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The rules by which a scanner read as its own device turns what it sends into codes: plain
// logic fed the bytes of a serial line or the records of an input device, each with the time it
// came, so the rules are tested and fuzzed without a device. ScannerDevice only reads the device
// and hands its bytes here.
//
// Only a code that came whole may be acted on: its characters at scanner speed, ended by the
// scanner's own terminator. A device gives no other sign of a code cut short (unplugged, a lost
// packet, a stall), so a pause of PauseMs without the terminator ends what came before it as a
// part, never a code; and what follows such a part within RestMs may be its rest, never a code of
// its own either.

// Times are milliseconds, 0 or more, on one clock.

// One thing a reader hands out.
struct DeviceScan
{
    QString code; // printable ASCII, never empty, at most MaxLength characters
    // Its terminator came. False: a pause or the device's going ended it, so it may be the front
    // of a code cut short.
    bool ended = true;
    // It began within RestMs of a part that a pause ended: it may be that code's rest.
    bool rest = false;
    // The scanner sent something that is no code (a byte outside printable ASCII, more than
    // MaxLength characters, the rest of a code whose front was dropped): the cashier is told to
    // scan again; `code` is empty.
    bool unreadable = false;

    static constexpr int PauseMs = 100;
    static constexpr int RestMs = 3000;
    static constexpr int MaxLength = 4096;
};

// A scanner in serial mode: codes end at CR, LF or Tab. A part without its terminator is dropped
// at a pause (line noise when the scanner is plugged in, a code cut off before its CR): it is
// never glued to the next code. A code that held a byte outside printable ASCII, or overflowed,
// is unreadable; so is one that came within RestMs of a dropped part.
class SerialScanReader
{
public:
    // The bytes read at `nowMs`. Returns what they complete, in order.
    QList<DeviceScan> feed(const char* data, qsizetype size, qint64 nowMs);
    // Time passes without bytes: call at deadline() or later.
    void idle(qint64 nowMs);
    // When idle() must be called next, or -1 while nothing is pending.
    qint64 deadline() const;
    // The port went away: what was pending is dropped, and what comes after it is new.
    void gone();

private:
    void drop();

    QByteArray m_code;
    bool m_pending = false; // bytes came since the last terminator (m_code may still be empty)
    bool m_bad = false; // one of them was no printable character, or there were too many
    bool m_rest = false; // the part began within RestMs of a dropped one
    qint64 m_lastMs = 0;
    bool m_afterDrop = false; // the last part was dropped at a pause; its last byte came at:
    qint64 m_droppedEnd = 0;
};

// Turns the key records of a scanner read as an input device into characters: key codes by a US
// layout, Shift for capitals and symbols. Enter and Tab end a code, and so do Ctrl+M, Ctrl+J and
// Ctrl+I (a scanner set to send CR, LF or Tab as control characters); any other key pressed with
// Ctrl, Alt or Meta is not a character, and spoils the code it comes in, as do keys the kernel
// dropped (SYN_DROPPED).
class ScanKeyDecoder
{
public:
    enum class Result { Nothing, Character, End, Spoil };
    // One record (type, code, value as in struct input_event); `ch` gets a Character's character.
    Result feed(int type, int code, int value, QChar* ch);

private:
    bool m_shift[2] = {false, false};
    bool m_ctrl[2] = {false, false};
    bool m_alt[2] = {false, false};
    bool m_meta[2] = {false, false};
};

// A scanner read as an input device: codes end at Enter or Tab. A part ended by a pause of
// PauseMs, or by the device's going, is handed out not `ended`, and what begins within RestMs
// of it as its `rest`, as the keyboard path treats a burst ended by a pause.
class EvdevScanReader
{
public:
    // `recordTimes`: the records carry the device's own times, on the clock `nowMs` is given
    // by; else each record counts as read at the `nowMs` it came with.
    explicit EvdevScanReader(bool recordTimes = false)
        : m_recordTimes(recordTimes)
    { }

    // Bytes of input_event records read at `nowMs`, cut anywhere.
    QList<DeviceScan> feed(const char* data, qsizetype size, qint64 nowMs);
    QList<DeviceScan> idle(qint64 nowMs);
    qint64 deadline() const;
    // The device went away: a pending part is handed out as cut, and what comes after it is new.
    QList<DeviceScan> gone();

    // The size of one record, and the time it carries in milliseconds (0 or more).
    static qsizetype RecordSize();
    static qint64 RecordMs(const char* record);

private:
    void record(int type, int code, int value, qint64 ms, QList<DeviceScan>* out);
    void endPart(bool ended, QList<DeviceScan>* out);

    bool m_recordTimes;
    QByteArray m_partial; // the start of a record not read whole yet
    ScanKeyDecoder m_keys;
    QString m_code;
    bool m_pending = false; // characters or a spoiling key came since the last end
    bool m_bad = false; // spoiled, or too long
    bool m_rest = false;
    qint64 m_lastMs = 0;
    bool m_afterCut = false; // the last part ended by a pause; its last key came at:
    qint64 m_cutEnd = 0;
};
