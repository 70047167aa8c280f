// The whole key path of the real window, as a table: a person's keys (35 to 400 ms apart, rolled
// pairs 10 to 25 ms apart, Shift, Backspace and digits held until they repeat) and a scanner's
// bursts (0 to 16 ms a key, stalls of 0.1 to 1 s, with Enter or without) interleaved, stamped on
// the monotonic clock and fed to the window as a keyboard delivers them. What the fields hold and
// what went to the gateway is compared with a model of what the cashier meant: every typed key
// once and in order, every scan whole or not at all.
#include "Clock.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "KeyScript.h"
#include "ListPanel.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "RefundPanel.h"
#include "RefundTrade.h"
#include "ScanNotice.h"
#include "SettingsPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <nlohmann/json.hpp>

using namespace keyscript;

class TestKeyPath : public GuiTestBase
{
    Q_OBJECT
public:
    TestKeyPath() { m_keysAtOnce = false; }

private slots:
    void amountEntry_data();
    void amountEntry();
    void refundField_data();
    void refundField();
    void splitByEarlyStall_data();
    void splitByEarlyStall();
    void restAfterLongStall_data();
    void restAfterLongStall();
    void takeBack_data();
    void takeBack();
    void heldKeysOnModeChange_data();
    void heldKeysOnModeChange();
    void refundDialogFirstEnter();
    void boxGetsItsKeys();
    void escOnceBehindHeldKey();

private:
    void login();
    // Sends the script's keys to the focused control, the clock set to each key's time; where
    // the script pauses, the window's own timer gets to see the pause.
    // `afterKey`, when given, looks at the window after each key event.
    void play(const Script& s, const std::function<void(const KeyEv&)>& afterKey = {});
    int ordersSent();
    // Logs in, confirms an amount and types key into the armed scan field, where the key preview
    // holds it (only Enter acts there, but a scan must never reach it key by key).
    bool keyHeldInScanField(Qt::Key key);
    // Logs in and brings up the field a table row names, with the focus in it: "amount", "scan"
    // (the armed scan field after 12.00), "refund", "list" (the 流水 search) or "password" (the
    // settings' password dialog). Null when it cannot be reached.
    QLineEdit* openField(const QString& field);
};

void TestKeyPath::login()
{
    GuiTestBase::login(SandboxProcess::plainCashierId(), {}, {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    m_tick += 1000;
}

void TestKeyPath::play(const Script& s, const std::function<void(const KeyEv&)>& afterKey)
{
    const qint64 start = m_tick;
    qint64 last = 0;
    for (const KeyEv& e : s.events()) {
        Clock::SetFixedMonotonic(start + e.ms);
        if (e.ms - last >= 300)
            QTest::qWait(60); // the window's timer runs on its own
        last = e.ms;
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
        QKeyEvent k(e.press ? QEvent::KeyPress : QEvent::KeyRelease, e.key, e.mods, e.text, e.repeat);
        QApplication::sendEvent(to, &k);
        if (afterKey)
            afterKey(e);
    }
    m_tick = start + s.end() + 10;
    Clock::SetFixedMonotonic(m_tick);
    settleKeys();
}

bool TestKeyPath::keyHeldInScanField(Qt::Key key)
{
    login();
    typeAmount(QStringLiteral("12"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    if (!m_pay->ScannerArmed() || !m_pay->Edit4->hasFocus())
        return false;
    m_tick += 100;
    Clock::SetFixedMonotonic(m_tick);
    QTest::keyClick(m_pay->Edit4, key);
    return m_form->KeysHeld() && m_pay->Edit4->text().isEmpty();
}

QLineEdit* TestKeyPath::openField(const QString& field)
{
    login();
    QLineEdit* edit = m_pay->Edit1;
    if (field == u"scan") {
        typeAmount(QStringLiteral("12"));
        QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
        if (!m_pay->ScannerArmed())
            return nullptr;
        edit = m_pay->Edit4;
    } else if (field == u"refund") {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
        edit = static_cast<RefundPanel*>(m_form->PT4)->Edit3;
    } else if (field == u"list") {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F2);
        if (!QTest::qWaitFor([&] { return m_form->SubState == 0; }, 10000))
            return nullptr;
        edit = static_cast<ListPanel*>(m_form->PT2)->RzEdit1;
        QTest::mouseClick(edit, Qt::LeftButton);
    } else if (field == u"password") {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F5);
        static_cast<SettingsPanel*>(m_form->PT5)->Image2Click();
        if (!QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }))
            return nullptr;
        edit = static_cast<QLineEdit*>(QApplication::focusWidget());
        if (edit->echoMode() != QLineEdit::Password)
            return nullptr;
    }
    return QTest::qWaitFor([&] { return edit->hasFocus(); }) ? edit : nullptr;
}

int TestKeyPath::ordersSent()
{
    return int(m_sandbox.journal(QStringLiteral("/gateway/pay/order")).size());
}

void TestKeyPath::amountEntry_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QString>("fixed"); // a named sequence instead of a random one
    for (quint32 seed = 1; seed <= 12; ++seed)
        QTest::addRow("random %u", seed) << seed << QString();
    QTest::newRow("a digit after Backspace held") << 0u << QStringLiteral("held backspace");
    QTest::newRow("three Backspaces 12 ms apart, then 10000") << 0u << QStringLiteral("quick backspaces");
    QTest::newRow("typing at 40 ms") << 0u << QStringLiteral("40 ms");
    QTest::newRow("rolled pairs") << 0u << QStringLiteral("rolled");
    QTest::newRow("a stalled scan, then typing") << 0u << QStringLiteral("stall");
}

// Amount entry: the amount is the person's digits and Backspaces since the last scan (a scan
// clears it); a scan confirms nothing. The amount then confirmed and a scan in the armed field
// send one order, with that amount and that code whole.
void TestKeyPath::amountEntry()
{
    QFETCH(quint32, seed);
    QFETCH(QString, fixed);
    login();
    Script s(seed ? seed : 7);
    if (fixed.isEmpty()) {
        Mix(s, QStringLiteral("0123456789"), true, 30);
    } else if (fixed == u"held backspace") {
        s.type(u'8', 200);
        s.type(u'8', 150);
        s.type(u'8', 150);
        s.hold(u'\b', 15, QChar(), 300);
        for (const QChar c : QStringLiteral("2500"))
            s.type(c, s.between(130, 150));
    } else if (fixed == u"quick backspaces") {
        s.type(u'5', 200);
        for (int i = 0; i < 3; ++i)
            s.type(u'\b', 12);
        for (const QChar c : QStringLiteral("10000"))
            s.type(c, 12);
    } else if (fixed == u"40 ms") {
        for (const QChar c : QStringLiteral("123456789"))
            s.type(c, 40);
    } else if (fixed == u"rolled") {
        s.rolledPair(u'2', u'5', 200);
        s.rolledPair(u'8', u'0', 40);
        s.rolledPair(u'0', u'0', 40);
    } else if (fixed == u"stall") {
        s.type(u'9', 200);
        s.scan(s.digits(18), 8, 14, 600, true, 200);
        s.pause(1200);
        s.type(u'7', 100);
        s.type(u'5', 100);
    }
    play(s);

    QString amount = QStringLiteral("0.00");
    for (const Item& item : s.items())
        amount = item.scan ? QStringLiteral("0.00") : AmountAfter(amount, item.text);
    QCOMPARE(m_pay->Edit1->text(), amount);
    QCOMPARE(m_form->SubState, 0);
    QCOMPARE(ordersSent(), 0);
    if (amount == u"0.00")
        return;

    Script pay(seed + 100);
    pay.type(u'\r', 300);
    const QString code = SandboxProcess::wechatCode();
    pay.scan(code, pay.between(0, 16), pay.between(8, 17), pay.between(100, 999), true, 500);
    play(pay);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    const auto orders = m_sandbox.journal(QStringLiteral("/gateway/pay/order"));
    QCOMPARE(orders.size(), 1);
    const auto body = nlohmann::json::parse(orders.first().body.toStdString(), nullptr, false);
    QCOMPARE(QString::fromStdString(body.value("auth_code", std::string())), code);
    const QString fee = QString::fromStdString(body.contains("total_fee") ? body["total_fee"].dump() : std::string());
    QCOMPARE(QString(fee).remove(u'"'), QString::number(QString(amount).remove(u'.').toLongLong()));
}

void TestKeyPath::refundField_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 12; ++seed)
        QTest::addRow("random %u", seed) << seed;
}

// The refund code field: it holds exactly the person's characters (capitals and symbols with
// Shift, Backspace as typed); a scan without Enter is dropped whole and looks nothing up (one
// within 1.5 s of a pair typed at scanner speed joins the field and waits); the last scan,
// with its Enter, replaces the field and is looked up once.
void TestKeyPath::refundField()
{
    QFETCH(quint32, seed);
    login();
    QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    auto* refund = static_cast<RefundPanel*>(m_form->PT4);
    QVERIFY(refund->Edit3->hasFocus());
    QVERIFY(m_sandbox.clearJournal());
    Script s(seed);
    Mix(s, QStringLiteral("0123456789abcXYZ#&+"), false, 30);
    play(s);
    QString text;
    for (const Item& item : s.items()) {
        // A scan is dropped whole; right after a pair at scanner speed (perhaps the front of
        // it) it joins the field's text instead and waits for Enter.
        if (item.scan && item.split)
            text += item.text;
        if (item.scan)
            continue;
        for (const QChar c : item.text) {
            if (c == u'\b')
                text.chop(1);
            else
                text += c;
        }
    }
    QCOMPARE(refund->Edit3->text(), text);
    QVERIFY(m_sandbox.journal().isEmpty());

    Script last(seed + 100);
    const QString code = last.digits(22);
    last.scan(code, last.between(0, 16), last.between(8, 21), last.between(100, 999), true, 300);
    play(last);
    QCOMPARE(m_form->TradeData.RefundTradeNo, code);
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.journal().size(), qsizetype(1), 10000);
    QVERIFY(m_sandbox.journal().first().body.contains(code.toUtf8()));
    QTRY_VERIFY_WITH_TIMEOUT(!refund->Busy(), 10000);
}

void TestKeyPath::splitByEarlyStall_data()
{
    QTest::addColumn<int>("stallAfter");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<bool>("withEnter");
    QTest::newRow("after three keys, 300 ms") << 3 << 300 << true;
    QTest::newRow("after seven keys, 900 ms") << 7 << 900 << true;
    QTest::newRow("after two keys, 150 ms, no Enter") << 2 << 150 << false;
}

// A scan that stalls before its eighth key: the front is typed, the rest comes as a scan. The
// refund field shows the whole code and nothing is looked up before the cashier's Enter.
void TestKeyPath::splitByEarlyStall()
{
    QFETCH(int, stallAfter);
    QFETCH(int, stallMs);
    QFETCH(bool, withEnter);
    login();
    QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    auto* refund = static_cast<RefundPanel*>(m_form->PT4);
    QVERIFY(refund->Edit3->hasFocus());
    QVERIFY(m_sandbox.clearJournal());
    Script s(1);
    const QString code = QStringLiteral("4200001234202612130001");
    s.scan(code, 6, stallAfter, stallMs, withEnter, 300);
    play(s);
    QCOMPARE(refund->Edit3->text(), code);
    QTest::qWait(100);
    QVERIFY(m_sandbox.journal().isEmpty());
    Script enter(2);
    enter.type(u'\r', 400);
    play(enter);
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.journal().size(), qsizetype(1), 10000);
    QVERIFY(m_sandbox.journal().first().body.contains(code.toUtf8()));
    QTRY_VERIFY_WITH_TIMEOUT(!refund->Busy(), 10000);
}

void TestKeyPath::restAfterLongStall_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("stallAt");
    QTest::addColumn<int>("stallMs");
    QTest::newRow("amount, the last four keys after 1.2 s") << "amount" << 14 << 1200;
    QTest::newRow("armed scan field, the last key after 1.5 s") << "scan" << 17 << 1500;
    QTest::newRow("armed scan field, ten keys after 1.1 s") << "scan" << 8 << 1100;
    QTest::newRow("refund code, the last four keys after 1.2 s") << "refund" << 14 << 1200;
    QTest::newRow("refund code, ten keys after 1.9 s") << "refund" << 8 << 1900;
    QTest::newRow("list search, the last two keys after 1.3 s") << "list" << 16 << 1300;
}

// A scan that stalls longer than a scan may pause: the front ends by the pause and is acted on
// nowhere, and the rest, with the scanner's Enter, is no code of its own. The amount stays reset
// and nothing is confirmed; the refund code and the search look nothing up; the armed scan field
// shows the whole code, and the cashier's Enter pays it.
void TestKeyPath::restAfterLongStall()
{
    QFETCH(QString, field);
    QFETCH(int, stallAt);
    QFETCH(int, stallMs);
    QLineEdit* edit = openField(field);
    QVERIFY(edit);
    QVERIFY(m_sandbox.clearJournal());
    Script s(5);
    if (field == u"amount")
        s.type(u'9', 200);
    const QString code = field == u"scan" ? SandboxProcess::wechatCode() : s.digits(18);
    s.scan(code, 8, stallAt, stallMs, true, 300);
    s.pause(500);
    play(s);
    QTest::qWait(100);
    QVERIFY(m_sandbox.journal().isEmpty());
    if (field == u"amount") {
        QCOMPARE(edit->text(), QStringLiteral("0.00"));
        QCOMPARE(m_form->SubState, 0);
        return;
    }
    if (field != u"scan") {
        QCOMPARE(edit->text(), QString());
        QCOMPARE(m_form->ScanIgnoredLine()->text(), TMainForm::ScanIgnoredText);
        return;
    }
    QCOMPARE(edit->text(), code);
    Script enter(6);
    enter.type(u'\r', 400);
    play(enter);
    QTRY_COMPARE_WITH_TIMEOUT(ordersSent(), 1, 10000);
    const auto body = nlohmann::json::parse(
        m_sandbox.journal(QStringLiteral("/gateway/pay/order")).first().body.toStdString(), nullptr, false);
    QCOMPARE(QString::fromStdString(body.value("auth_code", std::string())), code);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
}

void TestKeyPath::takeBack_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed"); // a person's keys; '<' is the Left key
    QTest::addColumn<int>("scanAfter"); // the scan's first key, this long after the last typed one
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("stallAt"); // the scan stalls 600 ms before this key, or never (-1)
    QTest::addColumn<bool>("enter");
    QTest::newRow("amount, scan with Enter") << "amount"
                                             << "25\b80" << 40 << 8 << 10 << true;
    QTest::newRow("amount, scan ended by a pause") << "amount"
                                                   << "7" << 35 << 0 << -1 << false;
    QTest::newRow("refund code, scan ended by a pause") << "refund"
                                                        << "ab12<<Z" << 35 << 0 << 9 << false;
    QTest::newRow("refund code, scan with Enter") << "refund"
                                                  << "X9" << 50 << 16 << -1 << true;
    QTest::newRow("refund code, scan joins the last key") << "refund"
                                                          << "4711" << 20 << 4 << -1 << false;
    QTest::newRow("list search, scan ended by a pause") << "list"
                                                        << "1234<5" << 36 << 4 << 12 << false;
    QTest::newRow("refund code, scan at 0 ms with Enter") << "refund"
                                                          << "77" << 35 << 0 << -1 << true;
    QTest::newRow("list search, scan at 0 ms with Enter") << "list"
                                                          << "5" << 35 << 0 << -1 << true;
    QTest::newRow("list search, scan with Enter") << "list"
                                                  << "99" << 40 << 1 << -1 << true;
    QTest::newRow("password, scan ended by a pause") << "password"
                                                     << "pa55<<#" << 35 << 0 << -1 << false;
    QTest::newRow("password, scan with Enter") << "password"
                                               << "Secret1" << 45 << 8 << 9 << true;
}

// A person's keys into a plain text field land at once; when a burst turns into a scan (its
// eighth key) the field is put back as it was before the burst, text and cursor, at once, and
// the scan is then routed whole or swallowed: the amount is reset with its notice, the refund
// code and the search are looked up with the whole code after its Enter, a password field keeps
// the person's text; a scan ended by a pause alone leaves nothing in the field and sends nothing.
void TestKeyPath::takeBack()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, scanAfter);
    QFETCH(int, spacing);
    QFETCH(int, stallAt);
    QFETCH(bool, enter);
    QLineEdit* edit = openField(field);
    QVERIFY(edit);
    QVERIFY(m_sandbox.clearJournal());

    // The model: the field after the person's keys, and where its cursor is.
    const bool amount = field == u"amount";
    QString text = edit->text();
    int cursor = edit->cursorPosition();
    Script s(1);
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed.at(i);
        // The last key a scan joins (closer than the gap) goes with the scan.
        const bool joined = i == typed.size() - 1 && scanAfter < 30;
        if (c == u'<') {
            s.plainKey(Qt::Key_Left, 80);
            cursor = qMax(0, cursor - 1);
        } else {
            s.type(c, 80);
            if (joined)
                continue;
            if (amount) {
                text = AmountAfter(text, QString(c));
                cursor = int(text.size());
            } else {
                text.insert(cursor++, c);
            }
        }
    }
    const QString code = scanAfter < 30 ? QString(typed.back()) + s.digits(17) : s.digits(18);
    const qint64 scanStart = s.now() + scanAfter;
    s.scan(scanAfter < 30 ? code.mid(1) : code, spacing, stallAt, 600, enter, scanAfter);
    s.pause(1500);

    int scanKeys = 0;
    play(s, [&](const KeyEv& e) {
        if (!e.press || e.ms < scanStart || e.key == Qt::Key_Return)
            return;
        ++scanKeys;
        const int burst = scanKeys + (scanAfter < 30 ? 1 : 0);
        // Each key of the burst is in the field at once, until the eighth: then none is.
        if (!amount && burst < 8 && scanAfter >= 30) {
            QCOMPARE(edit->text(), QString(text).insert(cursor, code.left(burst)));
        } else if (burst >= 8) {
            QCOMPARE(edit->text(), text);
            QCOMPARE(edit->cursorPosition(), cursor);
        }
    });
    if (amount) {
        QCOMPARE(m_form->SubState, 0);
        QCOMPARE(edit->text(), QStringLiteral("0.00"));
        QCOMPARE(m_pay->CnAALabel3->text(), TMainForm::ScanResetAmountText);
        QCOMPARE(ordersSent(), 0);
        return;
    }
    if (enter && field != u"password") {
        // Looked up or searched once, with the whole code.
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.journal().size(), qsizetype(1), 10000);
        QVERIFY(m_sandbox.journal().first().body.contains(code.toUtf8()));
        QTRY_COMPARE_WITH_TIMEOUT(m_form->SubState, 0, 10000);
        return;
    }
    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->cursorPosition(), cursor);
    QTest::qWait(100);
    QVERIFY(m_sandbox.journal().isEmpty());
}

// A refund opened from a code scanned in 退款: the supervisor's password typed at 40 ms a key
// lands whole, and the first Enter applies for the refund.
void TestKeyPath::refundDialogFirstEnter()
{
    GuiTestBase::login(SandboxProcess::demoCashierId(), {}, {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    m_tick += 1000;
    const QString outTradeNo = QStringLiteral("20240301120000001") + m_sandbox.demoMerchantId().right(5);
    const QString tradeNo = m_sandbox.payOrder(outTradeNo, QStringLiteral("1000"));
    QVERIFY(!tradeNo.isEmpty());
    QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    auto* panel = static_cast<RefundPanel*>(m_form->PT4);
    Script scan(3);
    scan.scan(tradeNo, 4, -1, 0, true, 200);
    play(scan);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->ShownIn(panel) && m_detail->CnButton2->isVisible(), 10000);
    QTest::mouseClick(m_detail->CnButton2, Qt::LeftButton);
    QVERIFY(m_refund->isVisible());
    QTRY_VERIFY(m_refund->Edit3->hasFocus());
    m_refund->Edit2->setText(m_sandbox.supervisorId());
    QVERIFY(m_sandbox.clearJournal());
    Script typing(4);
    for (const QChar c : m_sandbox.supervisorPassword())
        typing.type(c, 40);
    typing.type(u'\r', 300);
    play(typing);
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.journal(QStringLiteral("/gateway/pay/refund")).size(), qsizetype(1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_refund->Pt3->isVisible(), 10000);
}

void TestKeyPath::heldKeysOnModeChange_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a mouse click") << "mouse";
    QTest::newRow("the button's click(), as an accessibility action does") << "click";
    QTest::newRow("F4") << "F4";
}

// A key typed in one mode and still held when the cashier changes the mode lands where it was
// typed, never in the new mode's field, however the mode changes.
void TestKeyPath::heldKeysOnModeChange()
{
    QFETCH(QString, how);
    QVERIFY2(keyHeldInScanField(Qt::Key_5), "the key typed into the scan field is not held");
    if (how == u"mouse") {
        QTest::mouseClick(m_form->CnButton4, Qt::LeftButton);
    } else if (how == u"click") {
        m_form->CnButton4->click();
    } else {
        m_tick += 5; // still within the gap: the 5 is held when F4 comes
        Clock::SetFixedMonotonic(m_tick);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    }
    QCOMPARE(m_form->Mode, 4);
    QVERIFY2(!m_form->KeysHeld(), "a key is still held after the mode changed");
    settleKeys();
    QCOMPARE(m_pay->Edit4->text(), QStringLiteral("5"));
    QCOMPARE(static_cast<RefundPanel*>(m_form->PT4)->Edit3->text(), QString());
}

// A box opening gives back the keys typed before it to where they were typed; the box then gets
// its own keys, Esc once.
void TestKeyPath::boxGetsItsKeys()
{
    QVERIFY2(keyHeldInScanField(Qt::Key_7), "the key typed into the scan field is not held");
    bool closedByEsc = false;
    QString typedBefore;
    QTimer::singleShot(0, this, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        typedBefore = m_pay->Edit4->text();
        QTRY_VERIFY(box->isActiveWindow());
        m_tick += 200;
        Clock::SetFixedMonotonic(m_tick);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Escape);
        closedByEsc = !box->isVisible();
        if (!closedByEsc)
            box->close();
    });
    MsgBox::Information(m_form, QStringLiteral("请输入金额!"));
    QCOMPARE(typedBefore, QStringLiteral("7"));
    QVERIFY(closedByEsc);
    QCOMPARE(m_form->Mode, 1);
    QVERIFY(m_pay->ScannerArmed());
    QCOMPARE(m_pay->Edit4->text(), QStringLiteral("7"));
}

// Esc typed while a digit is still held in the armed scan field steps back once: from the armed
// scanner to the channel panel, not on to amount entry.
void TestKeyPath::escOnceBehindHeldKey()
{
    GuiTestBase::login(SandboxProcess::demoCashierId(), {}, {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    m_tick += 1000;
    typeAmount(QStringLiteral("500"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QVERIFY(m_pay->ChannelPanelShown());
    m_pay->Image11Click();
    QCOMPARE(m_pay->PayStep, 2);
    QTRY_VERIFY(m_pay->Edit4->hasFocus());
    Script s(5);
    s.type(u'3', 100);
    s.plainKey(Qt::Key_Escape, 12);
    play(s);
    QCOMPARE(m_pay->PayStep, 1);
    QVERIFY(m_pay->ChannelPanelShown());
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("5.00"));
}

QTEST_MAIN(TestKeyPath)
#include "tst_keypath.moc"
