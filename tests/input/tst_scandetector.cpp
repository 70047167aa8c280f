// The scan detector as a table of key streams with their times: scanners at every speed they
// come in, people at theirs, and the mixtures a counter sees.
#include "ScanDetector.h"

#include <QTest>

#include <limits>

namespace {

using Kind = ScanDetector::KeyKind;

// One output as text: a typed key as its character (Enter "\r", Tab "\t", any other key "#"),
// a scan as "[code|E]", "[code|T]" or "[code|-]" by how it ended ("[~code|E]" when it came right
// after a short burst at scanner speed, so may be the rest of a split code; "[^code|E]" when it is
// the rest of a scan ended by a pause).
QString Render(const QList<ScanDetector::Output>& outs)
{
    QString text;
    for (const auto& o : outs) {
        if (o.isScan) {
            const char* end = o.terminator == Kind::Enter ? "E" : o.terminator == Kind::Tab ? "T" : "-";
            text += u'[' + QLatin1String(o.split ? "~" : o.tail ? "^" : "") + o.code + u'|' + QLatin1String(end) + u']';
        } else if (o.key.kind == Kind::Printable) {
            text += o.key.ch;
        } else {
            text += o.key.kind == Kind::Enter ? QStringLiteral("\r")
                : o.key.kind == Kind::Tab     ? QStringLiteral("\t")
                                              : QStringLiteral("#");
        }
    }
    return text;
}

// The window's timer asks the detector at each deadline up to `now`. Each call settles the keys
// held or moves the deadline on; a few calls settle anything, so a detector that does neither
// fails its row instead of spinning here.
void Wait(ScanDetector& detector, qint64 now, QList<ScanDetector::Output>* outs)
{
    for (int calls = 0; calls < 4 && detector.deadline() >= 0 && detector.deadline() <= now; ++calls)
        *outs += detector.idle(detector.deadline());
}

// Feeds a stream written as segments "LEAD/GAP:KEYS" separated by spaces: the first key comes
// LEAD ms after the key before, each further one GAP ms after its predecessor. "\r" is Enter,
// "\t" Tab, "#" any other key. An Enter or Tab with nothing held goes by as the window lets it,
// unless it is the second end of a scan: then it is swallowed, and shows nowhere. Ends with the
// idle calls a window's timer makes.
QString Run(const QString& stream, int gapMs = 30)
{
    ScanDetector detector(gapMs);
    QList<ScanDetector::Output> outs;
    qint64 now = 1000;
    int id = 0;
    for (const QString& segment : stream.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype colon = segment.indexOf(u':');
        const QStringList times = segment.left(colon).split(u'/');
        const int lead = times.value(0).toInt(), gap = times.value(1).toInt();
        const QString keys = segment.mid(colon + 1);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            now += i == 0 ? lead : gap;
            Wait(detector, now, &outs);
            ScanDetector::Key key;
            key.ms = now;
            key.id = ++id;
            const QChar c = keys.at(i);
            key.kind = c == u'\r' ? Kind::Enter : c == u'\t' ? Kind::Tab : c == u'#' ? Kind::Other : Kind::Printable;
            key.ch = c;
            if (key.kind != Kind::Printable && !detector.holding() && detector.endsScanAgain(key))
                continue;
            outs += detector.press(key);
        }
    }
    Wait(detector, std::numeric_limits<qint64>::max(), &outs);
    if (detector.holding())
        return QStringLiteral("still holding: ") + Render(outs);
    return Render(outs);
}

const QString Code = QStringLiteral("280000000000000001");

} // namespace

class TestScanDetector : public QObject
{
    Q_OBJECT
private slots:
    void streams_data();
    void streams();
    void typingWaitsOneGap();
    void scanHandsBackEveryKey();
};

void TestScanDetector::streams_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("delivered");
    for (int ms : {0, 1, 4, 8, 16, 29}) {
        QTest::addRow("scanner at %d ms with Enter", ms)
            << QStringLiteral("100/%1:%2\r").arg(ms).arg(Code) << u'[' + Code + QStringLiteral("|E]");
    }
    QTest::newRow("scanner with Tab") << QStringLiteral("100/8:%1\t").arg(Code) << u'[' + Code + QStringLiteral("|T]");
    QTest::newRow("scanner without a terminator")
        << QStringLiteral("100/8:%1").arg(Code) << u'[' + Code + QStringLiteral("|-]");
    QTest::newRow("a code with letters") << QStringLiteral("100/2:ABCDEF123456\r")
                                         << QStringLiteral("[ABCDEF123456|E]");
    QTest::newRow("eight characters is a scan") << QStringLiteral("100/4:12345678\r") << QStringLiteral("[12345678|E]");
    QTest::newRow("seven characters is typing") << QStringLiteral("100/4:1234567\r") << QStringLiteral("1234567\r");
    QTest::newRow("person at the gap") << QStringLiteral("30/30:%1\r").arg(Code) << Code + u'\r';
    QTest::newRow("person at 60 ms") << QStringLiteral("60/60:123.45\r") << QStringLiteral("123.45\r");
    QTest::newRow("person at 150 ms") << QStringLiteral("150/150:%1\r").arg(Code) << Code + u'\r';
    QTest::newRow("person with backspace") << QStringLiteral("150/150:12#3\r") << QStringLiteral("12#3\r");
    QTest::newRow("scan right after typing")
        << QStringLiteral("150/150:12.5\r 400/8:%1\r").arg(Code) << QStringLiteral("12.5\r[%1|E]").arg(Code);
    // A scanner that ends its codes with CR LF sends a second Enter (or Linefeed) right after
    // the first: it is the scan's, and nothing else sees it.
    QTest::newRow("CR LF") << QStringLiteral("100/8:%1\r 8/0:\r").arg(Code) << QStringLiteral("[%1|E]").arg(Code);
    QTest::newRow("Tab, then Enter") << QStringLiteral("100/2:%1\t 2/0:\r").arg(Code)
                                     << QStringLiteral("[%1|T]").arg(Code);
    QTest::newRow("only one end more") << QStringLiteral("100/8:%1\r 8/0:\r 8/0:\r").arg(Code)
                                       << QStringLiteral("[%1|E]\r").arg(Code);
    QTest::newRow("an Enter at the gap after a scan is typed")
        << QStringLiteral("100/8:%1\r 30/0:\r").arg(Code) << QStringLiteral("[%1|E]\r").arg(Code);
    QTest::newRow("an Enter after typing is typed")
        << QStringLiteral("100/8:1234567\r 8/0:\r") << QStringLiteral("1234567\r\r");
    QTest::newRow("two scans back to back") << QStringLiteral("100/8:%1\r 8/8:130000000000000002\r").arg(Code)
                                            << QStringLiteral("[%1|E][130000000000000002|E]").arg(Code);
    // A scan that stalls (a busy machine, a hiccup on the scanner's link) after eight keys or
    // more and goes on at scanner speed within a second is one code, never a shorter one paid or
    // looked up.
    QTest::newRow("stall after eight keys")
        << QStringLiteral("100/8:28000000 60/8:0000000012\r") << QStringLiteral("[280000000000000012|E]");
    QTest::newRow("stall of 0.6 s after fourteen keys")
        << QStringLiteral("100/8:28000000000000 600/8:0012\r") << QStringLiteral("[280000000000000012|E]");
    QTest::newRow("stall of 0.99 s") << QStringLiteral("100/8:28000000000000 990/8:0012\r")
                                     << QStringLiteral("[280000000000000012|E]");
    QTest::newRow("stalls twice") << QStringLiteral("100/4:28000000 300/4:000000 700/4:0012\t")
                                  << QStringLiteral("[280000000000000012|T]");
    QTest::newRow("stall before the last key")
        << QStringLiteral("100/8:28000000000000001 200/8:2\r") << QStringLiteral("[280000000000000012|E]");
    QTest::newRow("stall before Enter") << QStringLiteral("100/8:%1 600/0:\r").arg(Code)
                                        << QStringLiteral("[%1|E]").arg(Code);
    QTest::newRow("Enter after the stall time is typed")
        << QStringLiteral("100/8:%1 1000/0:\r").arg(Code) << QStringLiteral("[%1|-]\r").arg(Code);
    // A stall longer than that cuts the code in two: the front ends by the pause, and the rest,
    // at scanner speed with its Enter, is marked as the rest, never a code of its own.
    QTest::newRow("the rest after the stall time")
        << QStringLiteral("100/8:28000000000000 1200/8:0012\r") << QStringLiteral("[28000000000000|-][^0012|E]");
    QTest::newRow("the last key and Enter after the stall time")
        << QStringLiteral("100/8:28000000000000001 2000/8:2\r") << QStringLiteral("[28000000000000001|-][^2|E]");
    QTest::newRow("eight keys and more after the stall time")
        << QStringLiteral("100/8:%1 1000/8:%1\r").arg(Code) << QStringLiteral("[%1|-][^%1|E]").arg(Code);
    QTest::newRow("a rest without Enter") << QStringLiteral("100/8:28000000000000 1200/8:00000000000012")
                                          << QStringLiteral("[28000000000000|-][^00000000000012|-]");
    QTest::newRow("a scan long after a scan without Enter is another")
        << QStringLiteral("100/8:%1 3100/8:%1\r").arg(Code) << QStringLiteral("[%1|-][%1|E]").arg(Code);
    QTest::newRow("a person's keys after the stall time are typing")
        << QStringLiteral("100/8:%1 1500/60:12\r").arg(Code) << QStringLiteral("[%1|-]12\r").arg(Code);
    QTest::newRow("a person's rolled pair after the stall time is typing")
        << QStringLiteral("100/8:%1 1500/15:12 50/0:\r").arg(Code) << QStringLiteral("[%1|-]12\r").arg(Code);
    QTest::newRow("single keys after the stall time: the rest may follow")
        << QStringLiteral("100/8:28000000000000 1100/0:0 60/0:0 60/8:12\r")
        << QStringLiteral("[28000000000000|-]00[^12|E]");
    QTest::newRow("a key after the stall that does not go on: the rest may follow")
        << QStringLiteral("100/8:28000000000000 150/0:0 60/8:012\r") << QStringLiteral("[28000000000000|-]0[^012|E]");
    QTest::newRow("another key between: no rest")
        << QStringLiteral("100/8:%1 1500/0:# 50/8:12\r").arg(Code) << QStringLiteral("[%1|-]#12\r").arg(Code);
    QTest::newRow("a stalled scan goes on only at scanner speed")
        << QStringLiteral("100/8:%1 200/40:123\r").arg(Code) << QStringLiteral("[%1|-]123\r").arg(Code);
    QTest::newRow("a person's key after a scan without Enter")
        << QStringLiteral("100/8:%1 150/0:5 150/0:\r").arg(Code) << QStringLiteral("[%1|-]5\r").arg(Code);
    QTest::newRow("a person's key, then Enter, after a scan without Enter")
        << QStringLiteral("100/8:%1 150/0:5 60/0:\r").arg(Code) << QStringLiteral("[%1|-]5\r").arg(Code);
    // Nothing joins short bursts: a stall before the eighth key splits the code, and the part
    // before it is typing.
    QTest::newRow("stall after two keys")
        << QStringLiteral("100/8:28 250/8:0000000000000012\r") << QStringLiteral("28[~0000000000000012|E]");
    QTest::newRow("stall of a second after two keys")
        << QStringLiteral("100/8:28 1000/8:0000000000000012\r") << QStringLiteral("28[~0000000000000012|E]");
    QTest::newRow("a scan 1.5 s after two keys")
        << QStringLiteral("100/8:28 1500/8:0000000000000012\r") << QStringLiteral("28[0000000000000012|E]");
    QTest::newRow("a single key after a pair, then a scan")
        << QStringLiteral("100/8:28 200/0:5 200/8:%1\r").arg(Code) << QStringLiteral("285[~%1|E]").arg(Code);
    QTest::newRow("Backspace after a pair, then a scan")
        << QStringLiteral("100/8:28 200/0:# 200/8:%1\r").arg(Code) << QStringLiteral("28#[%1|E]").arg(Code);
    QTest::newRow("a person's single key, then a scan")
        << QStringLiteral("100/0:5 200/8:%1\r").arg(Code) << QStringLiteral("5[%1|E]").arg(Code);
    QTest::newRow("stall after seven keys")
        << QStringLiteral("100/8:2800000 100/8:0000\r") << QStringLiteral("28000000000\r");
    QTest::newRow("a person's pair, then typing") << QStringLiteral("150/20:12 100/100:3\r") << QStringLiteral("123\r");
    QTest::newRow("rolled pairs at 15 ms are typing")
        << QStringLiteral("150/15:12 40/15:34 40/15:56 40/15:78\r") << QStringLiteral("12345678\r");
    QTest::newRow("rolled triples at 20 ms are typing")
        << QStringLiteral("150/20:123 35/20:456 35/20:789\r") << QStringLiteral("123456789\r");
    QTest::newRow("quick typist at 35 ms") << QStringLiteral("100/35:1234567890\r") << QStringLiteral("1234567890\r");
    QTest::newRow("two scans without Enter 150 ms apart")
        << QStringLiteral("100/8:%1 150/8:%1").arg(Code) << QStringLiteral("[%1%1|-]").arg(Code);
    QTest::newRow("a single key never resumes")
        << QStringLiteral("100/0:1 100/8:2345678\r") << QStringLiteral("12345678\r");
    QTest::newRow("another key ends a burst")
        << QStringLiteral("100/8:%1#").arg(Code) << QStringLiteral("[%1|-]#").arg(Code);
    QTest::newRow("typing after a scan") << QStringLiteral("100/8:%1\r 200/150:9\r").arg(Code)
                                         << QStringLiteral("[%1|E]9\r").arg(Code);
    QTest::newRow("Enter alone") << QStringLiteral("100/0:\r") << QStringLiteral("\r");
}

void TestScanDetector::streams()
{
    QFETCH(QString, stream);
    QFETCH(QString, delivered);
    QCOMPARE(Run(stream), delivered);
}

// A person's key is given back once the gap has passed without another key, not before.
void TestScanDetector::typingWaitsOneGap()
{
    ScanDetector d(30);
    QVERIFY(d.press({Kind::Printable, u'5', 1000, 1}).isEmpty());
    QCOMPARE(d.deadline(), 1030);
    QVERIFY(d.idle(1029).isEmpty());
    const auto out = d.idle(1030);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().key.ch, u'5');
    QCOMPARE(out.first().key.id, 1);
    QCOMPARE(d.deadline(), -1);
    QVERIFY(!d.holding());
    // A pair within the gap is typing one gap after its second key: no short burst waits longer.
    QVERIFY(d.press({Kind::Printable, u'1', 2000, 2}).isEmpty());
    QVERIFY(d.press({Kind::Printable, u'2', 2010, 3}).isEmpty());
    QCOMPARE(d.deadline(), 2040);
    QCOMPARE(d.idle(2040).size(), 2);
    QVERIFY(!d.holding());
    // Eight keys within the gap may be a scan that stalled: they wait a second for more.
    for (int i = 0; i < ScanDetector::MinLength; ++i)
        QVERIFY(d.press({Kind::Printable, u'9', 3000 + i, 10 + i}).isEmpty());
    QVERIFY(d.idle(3040).isEmpty());
    QVERIFY(d.stalled());
    QCOMPARE(d.deadline(), 3007 + ScanDetector::StallMs);
    const auto stalled = d.idle(3007 + ScanDetector::StallMs);
    QCOMPARE(stalled.size(), 1);
    QVERIFY(stalled.first().isScan);
    QCOMPARE(stalled.first().terminator, Kind::Other);
    QVERIFY(!d.holding());
}

// The window swallows the keys of a scan by their handles, the terminator's included.
void TestScanDetector::scanHandsBackEveryKey()
{
    ScanDetector d(30);
    int id = 0;
    for (const QChar c : QStringLiteral("12345678"))
        QVERIFY(d.press({Kind::Printable, c, 1000 + id, ++id}).isEmpty());
    const auto out = d.press({Kind::Enter, QChar(), 1010, ++id});
    QCOMPARE(out.size(), 1);
    QVERIFY(out.first().isScan);
    QCOMPARE(out.first().ids, (QList<int> {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Flushing half a burst gives it back as typing.
    QVERIFY(d.press({Kind::Printable, u'7', 2000, 10}).isEmpty());
    const auto rest = d.flush();
    QCOMPARE(rest.size(), 1);
    QVERIFY(!rest.first().isScan);
    // Flushing a stalled scan and the key after it: the scan, not acted on, and the key.
    for (int i = 0; i < ScanDetector::MinLength; ++i)
        QVERIFY(d.press({Kind::Printable, u'3', 3000 + i, 20 + i}).isEmpty());
    QVERIFY(d.press({Kind::Printable, u'4', 3200, 30}).isEmpty());
    const auto both = d.flush();
    QCOMPARE(both.size(), 2);
    QVERIFY(both.first().isScan);
    QCOMPARE(both.first().terminator, Kind::Other);
    QCOMPARE(both.last().key.id, 30);
}

QTEST_GUILESS_MAIN(TestScanDetector)
#include "tst_scandetector.moc"
