// The amount rules, instalment captions and settling decisions of the payment panel, without
// widgets.
#include "AmountEntry.h"
#include "Settling.h"

#include <QLocale>
#include <QTest>

// Compares plain functions for money text, key entry, fees and status polling with tables of
// inputs and expected results. Qt Test calls a slot ending in _data first and then runs the slot
// of the same name once per row, so the two are tied only by column names: the name and type in a
// QFETCH have to match the addColumn. The class holds no state, and a failed comparison ends just
// the row it is in. Two bodies do more than call and compare: keys() replays a key sequence
// through a growing entry, and caption() changes the process-wide default locale and has to put it
// back.
class TestAmountEntry : public QObject
{
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void digits_data();
    void digits();
    void keys_data();
    void keys();
    void typedYuan_data();
    void typedYuan();
    void caption_data();
    void caption();
    void fee_data();
    void fee();
    void settling_data();
    void settling();
};

// The settling table stores its expected step in a QVariant, which needs the enum to be known to
// Qt's meta-type system.
Q_DECLARE_METATYPE(TSettleStep)

void TestAmountEntry::words_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("words");
    QTest::newRow("one fen") << 0.01 << QStringLiteral("壹分");
    QTest::newRow("one jiao") << 0.10 << QStringLiteral("壹角整");
    QTest::newRow("one yuan") << 1.00 << QStringLiteral("壹元整");
    // 整 closes an amount that has no fen, so 10.50 ends in 伍角整, while an amount with fen, as in
    // 1234.56, ends in 分 without it.
    QTest::newRow("10.50") << 10.50 << QStringLiteral("壹拾元伍角整");
    // With no jiao but some fen, a 零 stands for the skipped place: 100.05 reads 佰元, 零, 伍分.
    QTest::newRow("100.05") << 100.05 << QStringLiteral("壹佰元零伍分");
    QTest::newRow("101.01") << 101.01 << QStringLiteral("壹佰零壹元零壹分");
    QTest::newRow("1234.56") << 1234.56 << QStringLiteral("壹仟贰佰叁拾肆元伍角陆分");
    // A run of zeros inside the number gives a single 零: the three zeros of 10001 come out as
    // 壹万零壹.
    QTest::newRow("10001.00") << 10001.00 << QStringLiteral("壹万零壹元整");
    QTest::newRow("100000.00") << 100000.00 << QStringLiteral("壹拾万元整");
    QTest::newRow("largest keyboard amount") << 9999999.99 << QStringLiteral("玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分");
    QTest::newRow("hundred million") << 100000000.00 << QStringLiteral("壹亿元整");
    // Amounts that have no wording, here zero, a negative one and one too large for the units,
    // give an empty string rather than a partial text.
    QTest::newRow("zero") << 0.0 << QString();
    QTest::newRow("negative") << -1.0 << QString();
    QTest::newRow("beyond the unit table") << 1e14 << QString();
}

void TestAmountEntry::words()
{
    QFETCH(double, amount);
    QFETCH(QString, words);
    QCOMPARE(AmountWords(amount), words);
}

void TestAmountEntry::digits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digit"); // -1: drop the last digit
    QTest::addColumn<QString>("result");
    QTest::newRow("first digit") << "0.00" << 1 << "0.01";
    QTest::newRow("second digit") << "0.01" << 2 << "0.12";
    // A digit shifts the whole amount one place to the left: 123 fen times 10 plus 4 is 1234 fen,
    // shown as 12.34.
    QTest::newRow("shift into yuan") << "1.23" << 4 << "12.34";
    QTest::newRow("zero digit") << "12.34" << 0 << "123.40";
    QTest::newRow("drop") << "12.34" << -1 << "1.23";
    // Dropping a digit is the reverse shift without rounding: 5 fen becomes 0, not 1, and zero
    // stays zero.
    QTest::newRow("drop to zero") << "0.05" << -1 << "0.00";
    QTest::newRow("drop from zero") << "0.00" << -1 << "0.00";
    QTest::newRow("largest") << "999999.99" << 9 << "9999999.99";
    QTest::newRow("not a number reads as zero") << "abc" << 7 << "0.07";
}

void TestAmountEntry::digits()
{
    QFETCH(QString, text);
    QFETCH(int, digit);
    QFETCH(QString, result);
    QCOMPARE(digit < 0 ? DropLastDigit(text) : AppendDigit(text, digit), result);
}

void TestAmountEntry::keys_data()
{
    QTest::addColumn<QString>("keys"); // '\b' is Backspace
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    const int none = TAmountEntry::NoPoint;
    // Without a point the digits count fen: 1, 12 and 125 fen in turn. NoPoint in the decimals
    // column means that no point has been taken.
    QTest::newRow("no point: from the right") << "125" << 10 << "1.25" << none;
    // The point turns the digits typed so far into yuan, so 0.12 becomes 12.00 with 0 decimals;
    // the 5 then fills the jiao and makes it 1.
    QTest::newRow("yuan, point, jiao") << "12.5" << 10 << "12.50" << 1;
    QTest::newRow("yuan and point") << "12." << 10 << "12.00" << 0;
    QTest::newRow("zero, point, jiao") << "0.5" << 10 << "0.50" << 1;
    QTest::newRow("point first") << ".5" << 10 << "0.50" << 1;
    QTest::newRow("jiao and fen") << "12.34" << 10 << "12.34" << 2;
    QTest::newRow("no third decimal") << "12.345" << 10 << "12.34" << 2;
    QTest::newRow("one point only") << "1..2" << 10 << "1.20" << 1;
    QTest::newRow("digits before the point are yuan") << "1234.5" << 10 << "1234.50" << 1;
    QTest::newRow("backspace undoes the fen") << "12.34\b" << 10 << "12.30" << 1;
    QTest::newRow("backspace undoes the jiao") << "12.5\b" << 10 << "12.00" << 0;
    // Undoing the point also undoes its change of scale: 12.00 goes back to 0.12, not to 1.20 or
    // 12.
    QTest::newRow("backspace undoes the point") << "12.\b" << 10 << "0.12" << none;
    // Traced by key: 12.50, 12.00 when the jiao goes, 0.12 when the point goes, then 0.01 by the
    // ordinary shift.
    QTest::newRow("and then a digit") << "12.5\b\b\b" << 10 << "0.01" << none;
    QTest::newRow("point again after undoing it") << "12.\b.5" << 10 << "12.50" << 1;
    QTest::newRow("backspace on zero") << "\b" << 10 << "0.00" << none;
    // The limit counts the characters shown, point and both decimals included: nine digits give
    // 9999999.99, which is ten. A tenth digit would need eleven and is refused.
    QTest::newRow("keyboard: ten characters") << "999999999" << 10 << "9999999.99" << none;
    QTest::newRow("keyboard: one more is not taken") << "9999999999" << 10 << "9999999.99" << none;
    QTest::newRow("keyboard: seven yuan digits and the point") << "1234567.89" << 10 << "1234567.89" << 2;
    // The eight digits stand at 123456.78, but the point would make them 12345678.00, eleven
    // characters. The point is refused and the entry stays as it was.
    QTest::newRow("keyboard: a point that would make too many yuan") << "12345678." << 10 << "123456.78" << none;
    QTest::newRow("keypad: eight characters") << "99999999" << 8 << "99999.99" << none;
    QTest::newRow("keypad: five yuan digits and the point") << "12345.6" << 8 << "12345.60" << 1;
    // The same rule with the limit of eight: 123456.00 would take nine characters, so the amount
    // stays 1234.56.
    QTest::newRow("keypad: six are too many") << "123456." << 8 << "1234.56" << none;
    QTest::newRow("other keys are not taken") << "1a2" << 10 << "0.12" << none;
}

void TestAmountEntry::keys()
{
    QFETCH(QString, keys);
    QFETCH(int, maxChars);
    QFETCH(QString, text);
    QFETCH(int, decimals);
    TAmountEntry entry;
    for (const QChar key : keys) {
        // An empty result means the key was refused. The fallback of -1 and -1 below equals no
        // entry reached here, so a Backspace that is refused after an accepted key fails the
        // comparison instead of passing unnoticed.
        const std::optional<TAmountEntry> next = AmountKey(entry, key, maxChars);
        // Whatever key was taken, Backspace takes back.
        if (next && key != u'\b')
            QCOMPARE(AmountKey(*next, u'\b', maxChars).value_or(TAmountEntry {-1, -1}), entry);
        // A refused key leaves the entry untouched, so the keys after it go on from the last
        // accepted state.
        if (next)
            entry = *next;
    }
    QCOMPARE(AmountEntryText(entry), text);
    // The text alone can't tell two states apart: 12.00 may come from "12." or from "1200", and
    // the next digit acts differently on each.
    QCOMPARE(entry.Decimals, decimals);
}

void TestAmountEntry::typedYuan_data()
{
    QTest::addColumn<QString>("yuan");
    QTest::addColumn<qint64>("fen");
    QTest::newRow("whole yuan") << "500" << qint64(50000);
    QTest::newRow("one decimal") << "12.5" << qint64(1250);
    QTest::newRow("blanks around") << " 0.05 " << qint64(5);
    // 0.005 yuan is exactly half a fen and counts as 1, while 0.004 is 0.4 fen and counts as 0.
    QTest::newRow("half a fen rounds up") << "0.005" << qint64(1);
    QTest::newRow("under half a fen") << "0.004" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("letters") << "12a" << qint64(0);
    QTest::newRow("negative") << "-1" << qint64(0);
    // Number parsers may accept "inf" as a valid value, so this row covers a different case from
    // the letters above.
    QTest::newRow("infinite") << "inf" << qint64(0);
    // 1e17 yuan would be 1e19 fen, above the signed 64-bit maximum of about 9.22e18, so the result
    // is 0 and not an overflowed count.
    QTest::newRow("beyond a 64-bit count") << "1e17" << qint64(0);
}

void TestAmountEntry::typedYuan()
{
    QFETCH(QString, yuan);
    QFETCH(qint64, fen);
    QCOMPARE(TypedYuanFen(yuan), fen);
}

void TestAmountEntry::caption_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("caption"); // empty: not offered
    const QLocale china(QLocale::Chinese, QLocale::China);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The fee is 100.00 times 0.08, or 8.00. Six spaces follow a one-digit period and four follow
    // a two-digit one; the blanks are part of the expected text.
    QTest::newRow("one-digit period is padded") << "100.00"
                                                << "3"
                                                << "0.08" << china << QStringLiteral("分3期      花呗分期手续费 ¥8.00");
    QTest::newRow("two-digit period is not") << "100.00"
                                             << "12"
                                             << "0.08" << china << QStringLiteral("分12期    花呗分期手续费 ¥8.00");
    // 1234.56 times 0.045 is 55.5552, shown to the nearest fen as 55.56 and with ¥ even under a US
    // locale.
    QTest::newRow("yuan whatever the locale") << "1234.56"
                                              << "6"
                                              << "0.045" << us << QStringLiteral("分6期      花呗分期手续费 ¥55.56");
    QTest::newRow("half a fen rounds up, C locale")
        << "100.00"
        << "3"
        << "0.00005" << QLocale::c() << QStringLiteral("分3期      花呗分期手续费 ¥0.01");
    QTest::newRow("no thousands separator") << "20000.00"
                                            << "12"
                                            << "0.1" << china << QStringLiteral("分12期    花呗分期手续费 ¥2000.00");
    QTest::newRow("period not a number") << "100.00"
                                         << "x"
                                         << "0.08" << china << QString();
    QTest::newRow("rate not a number") << "100.00"
                                       << "3"
                                       << "" << china << QString();
    // 1e300 parses as a number, so it is the size of the fee that has to be caught here; no
    // caption is offered.
    QTest::newRow("rate too large to count a fee") << "100.00"
                                                   << "3"
                                                   << "1e300" << china << QString();
}

void TestAmountEntry::caption()
{
    QFETCH(QString, amount);
    QFETCH(QString, period);
    QFETCH(QString, rate);
    QFETCH(QLocale, locale);
    QFETCH(QString, caption);
    // The session's locale must not change the money format.
    const QLocale before;
    // The default locale belongs to the whole process, and InstalmentCaption takes no locale of
    // its own, so this is the way to vary it.
    QLocale::setDefault(locale);
    const std::optional<QString> text = InstalmentCaption(amount, period, rate);
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the row's locale set for the rows that follow.
    QLocale::setDefault(before);
    QCOMPARE(text.value_or(QString()), caption);
    // The comparison above treats a missing caption and an empty one alike; this one requires that
    // a caption not offered is really absent.
    QCOMPARE(text.has_value(), !caption.isEmpty());
}

void TestAmountEntry::fee_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("fee"); // ten-thousandths of a yuan
    QTest::newRow("100 yuan at 8%") << "100.00" << 0.08 << qint64(80000);
    // 0.01 times 0.125 is 12.5 ten-thousandths, which goes to the even 12; in the next row 37.5
    // goes to the even 38. A rate of 0.125 is exact in binary, so these are true ties.
    QTest::newRow("tie rounds down to even") << "0.01" << 0.125 << qint64(12);
    QTest::newRow("tie rounds up to even") << "0.03" << 0.125 << qint64(38);
    QTest::newRow("zero amount") << "0.00" << 0.08 << qint64(0);
}

void TestAmountEntry::fee()
{
    QFETCH(QString, amount);
    QFETCH(double, rate);
    QFETCH(qint64, fee);
    QCOMPARE(InstalmentFee(amount, rate), fee);
}

void TestAmountEntry::settling_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<qint64>("lastQueryAtMs");
    QTest::addColumn<TSettleStep>("step");
    QTest::addColumn<qint64>("nextInMs");
    // Every row: a query every 2 s, 30 s to settle.
    QTest::newRow("paid") << "1" << qint64(1500) << qint64(1000) << TSettleStep::Paid << qint64(0);
    // The state is judged before the clock: a payment reported at 31 s counts although the limit
    // is 30 s.
    QTest::newRow("paid after the deadline still counts")
        << "1" << qint64(31000) << qint64(29000) << TSettleStep::Paid << qint64(0);
    QTest::newRow("closed") << "6" << qint64(1500) << qint64(1000) << TSettleStep::Failed << qint64(0);
    QTest::newRow("cancelled") << "2" << qint64(1500) << qint64(1000) << TSettleStep::Failed << qint64(0);
    // The next query is due 2000 ms after the last one, at 3000, which is 1500 ms from now.
    QTest::newRow("awaiting payment asks again")
        << "0" << qint64(1500) << qint64(1000) << TSettleStep::AskAgain << qint64(1500);
    QTest::newRow("no state asks again") << "" << qint64(1500) << qint64(1000) << TSettleStep::AskAgain << qint64(1500);
    QTest::newRow("unknown code is not final")
        << "99" << qint64(1500) << qint64(1000) << TSettleStep::AskAgain << qint64(1500);
    // The query was due at 3000 and it is already 5000, so the wait is 0 and never negative.
    QTest::newRow("a late answer asks at once")
        << "0" << qint64(5000) << qint64(1000) << TSettleStep::AskAgain << qint64(0);
    // The interval alone would give 31000 - 29500 = 1500 ms, but only 500 ms remain until the
    // limit, and the shorter wait wins.
    QTest::newRow("the next query stops at the deadline")
        << "0" << qint64(29500) << qint64(29000) << TSettleStep::AskAgain << qint64(500);
    // The limit itself is already too late: at exactly 30000 ms there is no further query.
    QTest::newRow("time up") << "0" << qint64(30000) << qint64(29000) << TSettleStep::GiveUp << qint64(0);
    QTest::newRow("time up without a state")
        << "" << qint64(45000) << qint64(29000) << TSettleStep::GiveUp << qint64(0);
}

void TestAmountEntry::settling()
{
    QFETCH(QString, state);
    QFETCH(qint64, nowMs);
    QFETCH(qint64, lastQueryAtMs);
    QFETCH(TSettleStep, step);
    QFETCH(qint64, nextInMs);
    // The interval and the limit are passed in seconds, the two times in milliseconds counted from
    // the start of settling.
    const TSettleDecision d = DecideSettling(state, nowMs, lastQueryAtMs, 2, 30);
    QCOMPARE(d.Step, step);
    QCOMPARE(d.NextQueryInMs, nextInMs);
}

// The guiless main creates a QCoreApplication, so this test runs without a display; code that
// needs widgets or fonts can't be tested here.
QTEST_GUILESS_MAIN(TestAmountEntry)
#include "tst_amountentry.moc"
