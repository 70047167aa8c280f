// Where a whole scan goes, as a table: what the current place takes now, the shape the scan came
// in, and what is over the panel or in flight.
#include "ScanRoute.h"

#include <QTest>

Q_DECLARE_METATYPE(ScanTake)
Q_DECLARE_METATYPE(ScanAction)

namespace {

QString Name(ScanAction a)
{
    switch (a) {
    case ScanAction::Ignore:
        return QStringLiteral("Ignore");
    case ScanAction::Refuse:
        return QStringLiteral("Refuse");
    case ScanAction::ResetEntry:
        return QStringLiteral("ResetEntry");
    case ScanAction::Take:
        return QStringLiteral("Take");
    case ScanAction::InsertInField:
        return QStringLiteral("InsertInField");
    case ScanAction::ShowInField:
        return QStringLiteral("ShowInField");
    case ScanAction::AppendToField:
        return QStringLiteral("AppendToField");
    }
    return QStringLiteral("?");
}

// The shape of a scan as the detector hands it on.
enum Shape {
    Whole, // ended by its terminator
    CutShort, // ended by a pause alone
    Split, // the rest of a code cut short before its eighth key, ended by Enter
    Rest, // the rest of a code whose front stalled too long
};

} // namespace

class TestScanRoute : public QObject
{
    Q_OBJECT
private slots:
    void route_data();
    void route();
};

void TestScanRoute::route_data()
{
    QTest::addColumn<ScanTake>("take");
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<bool>("outstanding");
    QTest::addColumn<bool>("fieldReady");
    QTest::addColumn<bool>("fieldHasText");
    QTest::addColumn<ScanAction>("action");

    using T = ScanTake;
    using A = ScanAction;
    // Whatever is over the panel or in flight owns the keyboard, whatever the place would take.
    QTest::newRow("window open, entry") << T::EntryReset << int(Whole) << true << false << true << true << A::Ignore;
    QTest::newRow("window open, refusal") << T::Refusal << int(Whole) << true << false << true << true << A::Ignore;
    QTest::newRow("window open, field") << T::CodeInField << int(Rest) << true << false << true << true << A::Ignore;
    QTest::newRow("request out, entry") << T::EntryReset << int(Split) << false << true << true << true << A::Ignore;
    QTest::newRow("request out, look-up")
        << T::CodeToLookUp << int(Whole) << false << true << true << true << A::Ignore;

    // An amount under way starts afresh on any scan, whatever its shape.
    QTest::newRow("entry, whole") << T::EntryReset << int(Whole) << false << false << false << false << A::ResetEntry;
    QTest::newRow("entry, cut short") << T::EntryReset << int(CutShort) << false << false << false << false
                                      << A::ResetEntry;
    QTest::newRow("entry, split") << T::EntryReset << int(Split) << false << false << true << false << A::ResetEntry;
    QTest::newRow("entry, rest") << T::EntryReset << int(Rest) << false << false << false << true << A::ResetEntry;

    // The armed scan field.
    QTest::newRow("field, whole") << T::CodeInField << int(Whole) << false << false << true << true << A::Take;
    QTest::newRow("field, cut short") << T::CodeInField << int(CutShort) << false << false << true << false
                                      << A::ShowInField;
    QTest::newRow("field, split, ready") << T::CodeInField << int(Split) << false << false << true << true
                                         << A::InsertInField;
    QTest::newRow("field, split, not ready")
        << T::CodeInField << int(Split) << false << false << false << true << A::Ignore;
    QTest::newRow("field, rest, text") << T::CodeInField << int(Rest) << false << false << false << true
                                       << A::AppendToField;
    QTest::newRow("field, rest, empty") << T::CodeInField << int(Rest) << false << false << true << false << A::Ignore;

    // A choice to make first: only a whole code makes it.
    QTest::newRow("choice, whole") << T::CodeAfterChoice << int(Whole) << false << false << false << false << A::Take;
    QTest::newRow("choice, split, ready")
        << T::CodeAfterChoice << int(Split) << false << false << true << true << A::Ignore;
    QTest::newRow("choice, cut short") << T::CodeAfterChoice << int(CutShort) << false << false << true << true
                                       << A::Ignore;
    QTest::newRow("choice, rest") << T::CodeAfterChoice << int(Rest) << false << false << true << true << A::Ignore;

    // A code to look up (the refund field, the 流水 search).
    QTest::newRow("look-up, whole") << T::CodeToLookUp << int(Whole) << false << false << true << false << A::Take;
    QTest::newRow("look-up, split, ready")
        << T::CodeToLookUp << int(Split) << false << false << true << true << A::InsertInField;
    QTest::newRow("look-up, split, not ready")
        << T::CodeToLookUp << int(Split) << false << false << false << true << A::Ignore;
    QTest::newRow("look-up, cut short") << T::CodeToLookUp << int(CutShort) << false << false << true << true
                                        << A::Ignore;
    QTest::newRow("look-up, rest") << T::CodeToLookUp << int(Rest) << false << false << true << true << A::Ignore;

    // The periods wait for a choice: a code ended by Enter is refused with the reason.
    QTest::newRow("refusal, whole") << T::Refusal << int(Whole) << false << false << false << false << A::Refuse;
    QTest::newRow("refusal, split") << T::Refusal << int(Split) << false << false << true << true << A::Refuse;
    QTest::newRow("refusal, cut short") << T::Refusal << int(CutShort) << false << false << true << true << A::Ignore;
    QTest::newRow("refusal, rest") << T::Refusal << int(Rest) << false << false << true << true << A::Ignore;

    QTest::newRow("nothing, whole") << T::Nothing << int(Whole) << false << false << true << true << A::Ignore;
    QTest::newRow("nothing, split") << T::Nothing << int(Split) << false << false << true << true << A::Ignore;
}

void TestScanRoute::route()
{
    QFETCH(ScanTake, take);
    QFETCH(int, shape);
    QFETCH(bool, windowOpen);
    QFETCH(bool, outstanding);
    QFETCH(bool, fieldReady);
    QFETCH(bool, fieldHasText);
    QFETCH(ScanAction, action);

    ScanContext c;
    c.take = take;
    c.windowOpen = windowOpen;
    c.outstanding = outstanding;
    c.ended = shape != CutShort;
    c.split = shape == Split;
    c.tail = shape == Rest;
    c.fieldReady = fieldReady;
    c.fieldHasText = fieldHasText;
    QCOMPARE(Name(RouteScan(c)), Name(action));
}

QTEST_APPLESS_MAIN(TestScanRoute)
#include "tst_scanroute.moc"
