// The scanner read as a Linux input device: its input_event records and key codes.
#include "ScanPause.h"
#include "ScanReaders.h"

#include <linux/input.h>

#include <cstring>
#include <tuple>

using namespace ScanPause;

namespace {

// The US layout: a key code's character, plain and with Shift.
struct KeyChars
{
    int code;
    char plain;
    char shifted;
};

constexpr KeyChars UsLayout[] = {
    {KEY_1, '1', '!'},          {KEY_2, '2', '@'},         {KEY_3, '3', '#'},           {KEY_4, '4', '$'},
    {KEY_5, '5', '%'},          {KEY_6, '6', '^'},         {KEY_7, '7', '&'},           {KEY_8, '8', '*'},
    {KEY_9, '9', '('},          {KEY_0, '0', ')'},         {KEY_MINUS, '-', '_'},       {KEY_EQUAL, '=', '+'},
    {KEY_Q, 'q', 'Q'},          {KEY_W, 'w', 'W'},         {KEY_E, 'e', 'E'},           {KEY_R, 'r', 'R'},
    {KEY_T, 't', 'T'},          {KEY_Y, 'y', 'Y'},         {KEY_U, 'u', 'U'},           {KEY_I, 'i', 'I'},
    {KEY_O, 'o', 'O'},          {KEY_P, 'p', 'P'},         {KEY_LEFTBRACE, '[', '{'},   {KEY_RIGHTBRACE, ']', '}'},
    {KEY_A, 'a', 'A'},          {KEY_S, 's', 'S'},         {KEY_D, 'd', 'D'},           {KEY_F, 'f', 'F'},
    {KEY_G, 'g', 'G'},          {KEY_H, 'h', 'H'},         {KEY_J, 'j', 'J'},           {KEY_K, 'k', 'K'},
    {KEY_L, 'l', 'L'},          {KEY_SEMICOLON, ';', ':'}, {KEY_APOSTROPHE, '\'', '"'}, {KEY_GRAVE, '`', '~'},
    {KEY_BACKSLASH, '\\', '|'}, {KEY_Z, 'z', 'Z'},         {KEY_X, 'x', 'X'},           {KEY_C, 'c', 'C'},
    {KEY_V, 'v', 'V'},          {KEY_B, 'b', 'B'},         {KEY_N, 'n', 'N'},           {KEY_M, 'm', 'M'},
    {KEY_COMMA, ',', '<'},      {KEY_DOT, '.', '>'},       {KEY_SLASH, '/', '?'},       {KEY_SPACE, ' ', ' '},
    {KEY_KP0, '0', '0'},        {KEY_KP1, '1', '1'},       {KEY_KP2, '2', '2'},         {KEY_KP3, '3', '3'},
    {KEY_KP4, '4', '4'},        {KEY_KP5, '5', '5'},       {KEY_KP6, '6', '6'},         {KEY_KP7, '7', '7'},
    {KEY_KP8, '8', '8'},        {KEY_KP9, '9', '9'},       {KEY_KPMINUS, '-', '-'},     {KEY_KPPLUS, '+', '+'},
    {KEY_KPDOT, '.', '.'},      {KEY_KPSLASH, '/', '/'},   {KEY_KPASTERISK, '*', '*'},
};

// The left and right key of a modifier pair: the slot of `code` in it, or -1.
int Side(int code, int left, int right)
{
    return code == left ? 0 : code == right ? 1 : -1;
}

} // namespace

// ---- key records ----

ScanKeyDecoder::Result ScanKeyDecoder::feed(int type, int code, int value, QChar* ch)
{
    // The kernel's buffer overflowed and keys were lost: what is read now is not what was sent,
    // and a modifier's release may be among them (a scanner holds one for a key at a time).
    if (type == EV_SYN && code == SYN_DROPPED) {
        *this = ScanKeyDecoder();
        return Result::Spoil;
    }
    if (type != EV_KEY)
        return Result::Nothing;
    for (auto [pair, left, right] :
         {std::tuple {m_shift, KEY_LEFTSHIFT, KEY_RIGHTSHIFT}, std::tuple {m_ctrl, KEY_LEFTCTRL, KEY_RIGHTCTRL},
          std::tuple {m_alt, KEY_LEFTALT, KEY_RIGHTALT}, std::tuple {m_meta, KEY_LEFTMETA, KEY_RIGHTMETA}}) {
        if (const int side = Side(code, left, right); side >= 0) {
            pair[side] = value != 0;
            return Result::Nothing;
        }
    }
    if (value != 1) // releases and repeats add nothing
        return Result::Nothing;
    const bool ctrl = m_ctrl[0] || m_ctrl[1];
    if (code == KEY_ENTER || code == KEY_KPENTER || code == KEY_TAB
        || (ctrl && (code == KEY_M || code == KEY_J || code == KEY_I)))
        return Result::End;
    for (const KeyChars& k : UsLayout) {
        if (k.code != code)
            continue;
        if (ctrl || m_alt[0] || m_alt[1] || m_meta[0] || m_meta[1])
            return Result::Spoil;
        *ch = QLatin1Char(m_shift[0] || m_shift[1] ? k.shifted : k.plain);
        return Result::Character;
    }
    return Result::Nothing;
}

qsizetype EvdevScanReader::RecordSize()
{
    return qsizetype(sizeof(input_event));
}

qint64 EvdevScanReader::RecordMs(const char* record)
{
    input_event ev {};
    std::memcpy(&ev, record, sizeof ev);
    // Any bits a device or a file may hold: wrapping arithmetic, never an overflow, and never
    // before the clock's start, where times are counted from.
    const auto sec = static_cast<quint64>(ev.input_event_sec);
    const auto usec = static_cast<quint64>(ev.input_event_usec);
    return std::max<qint64>(0, static_cast<qint64>(sec * 1000u + usec / 1000u));
}

QList<DeviceScan> EvdevScanReader::feed(const char* data, qsizetype size, qint64 nowMs)
{
    QList<DeviceScan> out;
    m_partial.append(data, size);
    const qsizetype n = RecordSize();
    qsizetype used = 0;
    for (; m_partial.size() - used >= n; used += n) {
        const char* rec = m_partial.constData() + used;
        input_event ev {};
        std::memcpy(&ev, rec, sizeof ev);
        record(ev.type, ev.code, ev.value, m_recordTimes ? RecordMs(rec) : nowMs, &out);
    }
    m_partial.remove(0, used);
    return out;
}

void EvdevScanReader::record(int type, int code, int value, qint64 ms, QList<DeviceScan>* out)
{
    QChar ch;
    const ScanKeyDecoder::Result r = m_keys.feed(type, code, value, &ch);
    if (r == ScanKeyDecoder::Result::Nothing)
        return;
    // A key after a pause: what was pending ended by the pause.
    if (m_pending && PauseBetween(m_lastMs, ms))
        endPart(false, out);
    if (r == ScanKeyDecoder::Result::End) {
        if (m_pending)
            endPart(true, out);
        return;
    }
    if (!m_pending) {
        m_pending = true;
        m_rest = m_afterCut && Since(ms, m_cutEnd) < DeviceScan::RestMs;
    }
    m_lastMs = ms;
    if (r == ScanKeyDecoder::Result::Spoil || m_code.size() >= DeviceScan::MaxLength)
        m_bad = true;
    else
        m_code.append(ch);
}

void EvdevScanReader::endPart(bool ended, QList<DeviceScan>* out)
{
    if (m_bad && ended) {
        DeviceScan scan;
        scan.unreadable = true;
        out->append(scan);
    } else if (!m_bad && !m_code.isEmpty()) {
        DeviceScan scan;
        scan.code = m_code;
        scan.ended = ended;
        scan.rest = m_rest;
        out->append(scan);
    }
    // A part a pause ended, read or not, may have a rest to come.
    m_afterCut = !ended;
    m_cutEnd = m_lastMs;
    m_code.clear();
    m_pending = m_bad = m_rest = false;
}

QList<DeviceScan> EvdevScanReader::idle(qint64 nowMs)
{
    QList<DeviceScan> out;
    if (m_pending && PauseBetween(m_lastMs, nowMs))
        endPart(false, &out);
    return out;
}

qint64 EvdevScanReader::deadline() const
{
    return m_pending ? After(m_lastMs, DeviceScan::PauseMs) : -1;
}

QList<DeviceScan> EvdevScanReader::gone()
{
    QList<DeviceScan> out;
    if (m_pending)
        endPart(false, &out);
    m_partial.clear();
    m_afterCut = false;
    return out;
}
