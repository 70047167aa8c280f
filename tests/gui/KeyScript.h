#pragma once

// A keyboard script for the key-path tests: a person's keys (35 to 400 ms apart, rolled pairs 10
// to 25 ms apart, Shift, Backspace and digits held until they repeat) and a scanner's bursts (0 to
// 16 ms a key, stalls, with Enter or without), each event at its time, and what the cashier meant
// by them: every typed key once and in order, every scan whole.
#include <QKeyEvent>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>

namespace keyscript {

// One key event of a script, at its time on the monotonic clock.
struct KeyEv
{
    qint64 ms = 0;
    bool press = true;
    int key = 0;
    QString text;
    Qt::KeyboardModifiers mods;
    bool repeat = false;
};

// What a script means: the characters a person typed, with Backspace as '\b', and each scan as
// one item, in the order they were made.
struct Item
{
    bool scan = false;
    bool ended = false; // a scan: its Enter came
    bool split = false; // a scan: it began within 1.5 s of two typed keys at scanner speed
    QString text; // typed characters, or the scan's code
};

inline int KeyOf(QChar c)
{
    if (c == u'\b')
        return Qt::Key_Backspace;
    if (c == u'\r')
        return Qt::Key_Return;
    if (c.isDigit())
        return Qt::Key_0 + c.digitValue();
    if (c.isLetter())
        return Qt::Key_A + (c.toLower().unicode() - u'a');
    return c.unicode(); // '#', '&', '+': their key codes are their characters
}

inline bool NeedsShift(QChar c)
{
    return c.isUpper() || c == u'#' || c == u'&' || c == u'+';
}

class Script
{
public:
    explicit Script(quint32 seed)
        : m_rng(seed)
    { }

    int between(int lo, int hi) { return m_rng.bounded(lo, hi + 1); }

    // A person's key: Shift around a capital or a symbol, the release before the next key.
    void type(QChar c, int afterMs)
    {
        m_t += afterMs;
        const Qt::KeyboardModifiers mods = NeedsShift(c) ? Qt::ShiftModifier : Qt::NoModifier;
        const QString text = c == u'\b' ? QStringLiteral("\b") : QString(c);
        if (mods)
            add(m_t - 8, true, Qt::Key_Shift, {}, Qt::NoModifier);
        add(m_t, true, KeyOf(c), text, mods);
        add(m_t + between(5, 25), false, KeyOf(c), text, mods);
        if (mods)
            add(m_t + 30, false, Qt::Key_Shift, {}, Qt::ShiftModifier);
        addTyped(c);
        // Backspace ends the time in which a scan may be the rest of the pair's code; a
        // character does not (a slowed-down scanner sends single keys too).
        if (c == u'\b')
            m_pairEnd = -1;
    }
    // Two keys rolled: the second goes down 10 to 25 ms after the first, before its release.
    void rolledPair(QChar a, QChar b, int afterMs)
    {
        m_t += afterMs;
        const int d = between(10, 25);
        add(m_t, true, KeyOf(a), QString(a));
        add(m_t + d, true, KeyOf(b), QString(b));
        add(m_t + d + 3, false, KeyOf(a), QString(a));
        add(m_t + d + 12, false, KeyOf(b), QString(b));
        m_t += d;
        addTyped(a);
        addTyped(b);
        m_pairEnd = m_t;
    }
    // A key held: the press, after 500 ms a repeat every 33 ms, optionally another key typed
    // while it repeats (which stops the repeat), then the release.
    void hold(QChar c, int repeats, QChar during, int afterMs)
    {
        m_t += afterMs;
        m_pairEnd = -1;
        const QString text = c == u'\b' ? QStringLiteral("\b") : QString(c);
        add(m_t, true, KeyOf(c), text);
        addTyped(c);
        for (int i = 0; i < repeats; ++i) {
            m_t += i == 0 ? 500 : 33;
            add(m_t, true, KeyOf(c), text, Qt::NoModifier, true);
            addTyped(c);
        }
        if (!during.isNull()) {
            m_t += between(20, 33);
            add(m_t, true, KeyOf(during), QString(during));
            add(m_t + 8, false, KeyOf(during), QString(during));
            addTyped(during);
        }
        m_t += 40;
        add(m_t, false, KeyOf(c), text);
    }
    // A scanner: the code at `spacingMs` a key (press and release in the same millisecond), a
    // stall of `stallMs` before key `stallAt`, then Enter or nothing.
    void scan(const QString& code, int spacingMs, int stallAt, int stallMs, bool enter, int afterMs)
    {
        m_t += afterMs;
        // Right after a person's pair at scanner speed, the scan may be the rest of a code whose
        // front was that pair: the window acts on neither.
        const bool split = m_pairEnd >= 0 && m_t - m_pairEnd < 1500;
        m_pairEnd = -1;
        for (qsizetype i = 0; i < code.size(); ++i) {
            m_t += i == 0 ? 0 : spacingMs;
            if (i == stallAt)
                m_t += stallMs;
            const QChar c = code.at(i);
            const Qt::KeyboardModifiers mods = NeedsShift(c) ? Qt::ShiftModifier : Qt::NoModifier;
            add(m_t, true, KeyOf(c), QString(c), mods);
            add(m_t, false, KeyOf(c), QString(c), mods);
        }
        if (enter) {
            m_t += spacingMs;
            add(m_t, true, Qt::Key_Return, QStringLiteral("\r"));
            add(m_t, false, Qt::Key_Return, QStringLiteral("\r"));
        }
        // Without Enter, a single key after the stall cannot be told from a person's: it is one.
        const bool lastAlone = !enter && stallAt == code.size() - 1;
        Item item;
        item.scan = true;
        item.ended = enter;
        item.split = split;
        item.text = lastAlone ? code.chopped(1) : code;
        m_items.append(item);
        if (lastAlone)
            addTyped(code.back());
    }
    // A key without a character (the cursor keys): it moves nothing in the model of the text.
    void plainKey(int key, int afterMs)
    {
        m_t += afterMs;
        add(m_t, true, key, {});
        add(m_t + between(5, 25), false, key, {});
        m_pairEnd = -1;
    }
    // The next thing comes this long after the last.
    void pause(int ms) { m_t += ms; }
    qint64 now() const { return m_t; }

    // A random code of `length` digits.
    QString digits(int length)
    {
        QString s;
        for (int i = 0; i < length; ++i)
            s += QChar(u'0' + between(0, 9));
        return s;
    }

    QList<KeyEv> events() const
    {
        QList<KeyEv> evs = m_evs;
        std::stable_sort(evs.begin(), evs.end(), [](const KeyEv& a, const KeyEv& b) { return a.ms < b.ms; });
        return evs;
    }
    const QList<Item>& items() const { return m_items; }
    qint64 end() const { return m_t; }

private:
    void add(qint64 ms, bool press, int key, const QString& text, Qt::KeyboardModifiers mods = {}, bool repeat = false)
    {
        KeyEv e;
        e.ms = ms;
        e.press = press;
        e.key = key;
        e.text = text;
        e.mods = mods;
        e.repeat = repeat;
        m_evs.append(e);
    }
    void addTyped(QChar c)
    {
        if (m_items.isEmpty() || m_items.last().scan)
            m_items.append(Item());
        m_items.last().text += c;
    }

    QRandomGenerator m_rng;
    qint64 m_t = 0;
    qint64 m_pairEnd = -1; // the second key of the last rolled pair, while nothing followed it
    QList<KeyEv> m_evs;
    QList<Item> m_items;
};

// A random mixture for a field that takes `alphabet`: a person's keys in every manner, and scans
// of 8 to 20 characters without Enter (with Enter, when `scansEnd`), each at least a gap away from
// a person's keys and followed by a pause longer than a stall and than the time in which what
// follows a scan without Enter may be its rest.
inline void Mix(Script& s, const QString& alphabet, bool scansEnd, int items)
{
    const auto pick = [&] { return alphabet.at(s.between(0, int(alphabet.size()) - 1)); };
    for (int i = 0; i < items; ++i) {
        switch (s.between(0, 9)) {
        case 0:
        case 1:
            s.rolledPair(pick(), pick(), s.between(35, 400));
            break;
        case 2:
            s.hold(u'\b', s.between(0, 6), s.between(0, 1) ? pick() : QChar(), s.between(35, 400));
            break;
        case 3:
            s.hold(pick(), s.between(1, 5), QChar(), s.between(35, 400));
            break;
        case 4: {
            const int length = s.between(8, 20);
            const bool stall = length > 8 && s.between(0, 1);
            s.scan(s.digits(length), s.between(0, 16), stall ? s.between(8, length - 1) : -1, s.between(100, 999),
                   scansEnd && s.between(0, 1), s.between(60, 400));
            s.pause(s.between(3000, 3500));
            break;
        }
        case 5:
            s.type(u'\b', s.between(35, 400));
            break;
        default:
            s.type(pick(), s.between(35, 60));
            break;
        }
    }
}

// The amount field after a person's digits and Backspaces ('\b'), by the amount rules.
inline QString AmountAfter(QString amount, const QString& keys)
{
    for (const QChar c : keys) {
        qint64 fen = QString(amount).remove(u'.').toLongLong();
        if (c == u'\b')
            fen /= 10;
        else if (amount.size() < 10)
            fen = fen * 10 + c.digitValue();
        amount = QStringLiteral("%1.%2").arg(fen / 100).arg(fen % 100, 2, 10, QLatin1Char('0'));
    }
    return amount;
}

} // namespace keyscript
