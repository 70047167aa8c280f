// The scan detector against any stream of keys and times, fed as a window feeds it (the idle
// call of its timer at the deadline, and early wake-ups that must change nothing).
// Input: one byte of gap (1 to 64 ms), then two bytes a key: its kind and character, and the
// time since the key before (up to 199 ms as it is, longer in steps of 25 ms).
// Invariants: every key comes out exactly once and in order; a scan is a burst of at least
// eight printable keys less than the gap apart, delivered whole; every such burst is a scan, so
// nothing typed at the gap or slower is ever part of one, and no scan is lost key by key. A scan
// that stalls and goes on at scanner speed within a second is one scan; a shorter burst is
// never joined to anything, and a single key after a stall never joins a scan. A burst that
// begins within 3 seconds of a scan ended by a pause, with nothing but printable keys between,
// and ends at scanner speed with Enter or Tab, or is long enough for a scan, is that scan's rest:
// a scan of its own, marked as the rest, however short. An Enter or Tab less than the gap after
// a scan's own Enter or Tab is that scan's too: the window asks before it lets such a key by.

#include "ScanDetector.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

using Kind = ScanDetector::KeyKind;

ScanDetector::Key MakeKey(uint8_t what, qint64 ms, int id)
{
    ScanDetector::Key k;
    k.ms = ms;
    k.id = id;
    if (what < 200) {
        k.kind = Kind::Printable;
        k.ch = QChar(u'0' + what % 10);
        if (what >= 160)
            k.ch = QChar(u'A' + what % 26);
    } else {
        k.kind = what < 230 ? Kind::Enter : what < 245 ? Kind::Tab : Kind::Other;
    }
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int gap = 1 + data[0] % 64;
    QList<ScanDetector::Key> keys;
    qint64 now = 0;
    for (size_t i = 1; i + 1 < size; i += 2) {
        // Up to 199 ms as it is; above that, steps of 25 ms up to 1.4 s, so stalls around the
        // one-second limit come too.
        now += data[i + 1] < 200 ? data[i + 1] : (data[i + 1] - 199) * 25;
        keys.append(MakeKey(data[i], now, int(keys.size())));
    }

    ScanDetector detector(gap);
    QList<ScanDetector::Output> outs;
    QList<int> swallowed; // second ends of scans, as the window lets no key by that is one
    for (const auto& k : std::as_const(keys)) {
        // The window's timer fires at each deadline before the key; before every third key it
        // was late (a busy thread), and press() must settle the missed deadlines itself.
        while (detector.deadline() >= 0 && detector.deadline() <= k.ms && (k.id % 3) != 2)
            outs += detector.idle(detector.deadline());
        // A timer that wakes early changes nothing.
        if (detector.deadline() > k.ms && !detector.idle(k.ms).isEmpty())
            abort();
        if (k.kind != Kind::Printable && !detector.holding() && detector.endsScanAgain(k)) {
            swallowed.append(k.id);
            continue;
        }
        outs += detector.press(k);
    }
    for (int calls = 0; detector.deadline() >= 0 && calls < 3; ++calls)
        outs += detector.idle(detector.deadline());
    if (detector.holding())
        abort();

    // Every key once, in order (the swallowed ends aside).
    QList<int> order;
    for (const auto& o : std::as_const(outs)) {
        if (o.isScan)
            order += o.ids;
        else
            order.append(o.key.id);
    }
    for (int i = 1; i < order.size(); ++i)
        if (order[i] <= order[i - 1])
            abort();
    QList<int> all = order + swallowed;
    std::sort(all.begin(), all.end());
    if (all.size() != keys.size())
        abort();
    for (int i = 0; i < all.size(); ++i)
        if (all[i] != i)
            abort();

    // The bursts, found from the whole stream at once: runs of printable keys less than the gap
    // apart. A run of eight or more is a scan; within a second of its last key it may go on at
    // scanner speed (a key followed within the gap by another or by an Enter or Tab) or end with
    // an Enter or Tab. A shorter run is typed, whatever follows it. Each scan must come out
    // exactly once, ended by the Enter or Tab that follows it, or by nothing; every other key is
    // typed.
    const auto runEnd = [&](int from) {
        int j = from;
        while (j + 1 < keys.size() && keys[j + 1].kind == Kind::Printable && keys[j + 1].ms - keys[j].ms < gap)
            ++j;
        return j;
    };
    const auto isEnd = [](const ScanDetector::Key& k) { return k.kind == Kind::Enter || k.kind == Kind::Tab; };
    QList<ScanDetector::Output> expected;
    const auto type = [&](int k) {
        ScanDetector::Output typed;
        typed.key = keys[k];
        expected.append(typed);
    };
    qint64 pausedEnd = -1; // the last key of the last scan, while a pause ended it
    QList<int> ends; // the second end of a scan: right after its own, less than the gap later
    for (int i = 0; i < keys.size();) {
        if (isEnd(keys[i]) && i > 0 && !expected.isEmpty() && expected.last().isScan
            && expected.last().terminator != Kind::Other && expected.last().ids.last() == i - 1
            && keys[i].ms - keys[i - 1].ms < gap) {
            ends.append(i++);
            continue;
        }
        if (keys[i].kind != Kind::Printable) {
            // Any other key, or an Enter or Tab of nothing: what follows is no rest.
            type(i++);
            pausedEnd = -1;
            continue;
        }
        // A burst within 3 seconds of a scan ended by a pause (single keys typed between or
        // not) may be its rest.
        const bool rest = pausedEnd >= 0 && keys[i].ms - pausedEnd < ScanDetector::RestMs;
        int j = runEnd(i);
        if (rest && j - i + 1 < ScanDetector::MinLength && j + 1 < keys.size() && isEnd(keys[j + 1])
            && keys[j + 1].ms - keys[j].ms < gap) {
            ScanDetector::Output scan;
            scan.isScan = true;
            scan.tail = true;
            for (int k = i; k <= j; ++k) {
                scan.code.append(keys[k].ch);
                scan.ids.append(k);
            }
            scan.terminator = keys[j + 1].kind;
            scan.ids.append(j + 1);
            expected.append(scan);
            i = j + 2;
            pausedEnd = -1;
            continue;
        }
        int terminator = -1;
        while (j - i + 1 >= ScanDetector::MinLength) {
            const int k = j + 1;
            if (k >= keys.size() || keys[k].ms - keys[j].ms >= ScanDetector::StallMs)
                break;
            if (isEnd(keys[k])) {
                terminator = k;
                break;
            }
            if (keys[k].kind != Kind::Printable || k + 1 >= keys.size() || keys[k + 1].ms - keys[k].ms >= gap)
                break;
            if (isEnd(keys[k + 1])) {
                j = k;
                terminator = k + 1;
                break;
            }
            if (keys[k + 1].kind != Kind::Printable)
                break;
            j = runEnd(k);
        }
        if (j - i + 1 >= ScanDetector::MinLength) {
            ScanDetector::Output scan;
            scan.isScan = true;
            for (int k = i; k <= j; ++k) {
                scan.code.append(keys[k].ch);
                scan.ids.append(k);
            }
            if (terminator >= 0) {
                scan.terminator = keys[terminator].kind;
                scan.ids.append(terminator);
            }
            scan.tail = rest;
            expected.append(scan);
            i = terminator >= 0 ? terminator + 1 : j + 1;
            pausedEnd = terminator >= 0 ? -1 : keys[j].ms;
        } else {
            for (int k = i; k <= j; ++k)
                type(k);
            i = j + 1;
        }
    }
    if (ends != swallowed || expected.size() != outs.size())
        abort();
    for (int i = 0; i < outs.size(); ++i) {
        const auto &a = outs[i], &b = expected[i];
        if (a.isScan != b.isScan)
            abort();
        if (a.isScan && (a.code != b.code || a.terminator != b.terminator || a.ids != b.ids || a.tail != b.tail))
            abort();
        if (!a.isScan && a.key.id != b.key.id)
            abort();
    }
    return 0;
}
