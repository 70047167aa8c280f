// The main window and the payment flow, driven through the real widgets against a sandbox.
#include "AuthApi.h"
#include "Clock.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "JournalWriter.h"
#include "LogOutFrm.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "PrtFrm.h"
#include "PwdModify.h"
#include "RefundTrade.h"
#include "SandboxProcess.h"
#include "Startup.h"
#include "TradeThread.h"
#include "UserInfo.h"
#include "flashFrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

class TestConsole : public GuiTestBase
{
    Q_OBJECT
protected slots:
    // Qt Test finds init() by name and runs it before each test function and each data row, so a
    // row starts from a fresh login and not from what the row before it left behind.
    void init() override;

private slots:

    void amountKeys_data();
    void amountKeys();
    void amountLimits();
    void pointKeys_data();
    void pointKeys();
    void keyTiming_data();
    void keyTiming();
    void scanIntoAmount_data();
    void scanIntoAmount();
    void enterAndDelete();
    void confirmOnZero();
    void modeSwitch();
    void inputMethodsOff_data();
    void inputMethodsOff();
    void modeKeysConsumed_data();
    void modeKeysConsumed();
    void keypadColourFollowsMode();
    void paymentWithoutInstalments();
    void paymentWithInstalments_data();
    void paymentWithInstalments();
    void periodsByArrowKeys_data();
    void periodsByArrowKeys();
    void escStepsBack();
    void failures_data();
    void failures();
    void heldOrderNumberNotSent();
    void modeKeysWaitForOutstandingOrder();
    void resultWindow_data();
    void resultWindow();
    void typeAheadOnResult_data();
    void typeAheadOnResult();
    void amountKeysWhileSettling();
    void largeAmount_data();
    void largeAmount();
    void largeAmountEnterMeansNo();
    void failureMessageBreaksAtPunctuation_data();
    void failureMessageBreaksAtPunctuation();
    void exitQuestion();
    void updatePrompt_data();
    void updatePrompt();
    void confirmGlyphWritesNoFile();
    void startupRefusesMissingWindow_data();
    void startupRefusesMissingWindow();

private:
    // Takes the place of the base class's login for unqualified calls in this class, so a test
    // that logs in again keeps the short time-outs without naming them.
    void login(const QString& userId, const Settings& extra = {});
    void confirmAmount();
    void waitForResult();
    // Gives the order as parsed JSON. With a non-null target it also hands out the request target,
    // whose query string carries the signature.
    ordered_json lastOrder(QString* target = nullptr);
};

void TestConsole::init()
{
    GuiTestBase::init();
    // Set for each row, so a test that clears it, as scanIntoAmount does to send its keys through
    // the window's key preview, does not change how the next test types.
    m_keysAtOnce = true; // a test may turn it off for itself
    login(SandboxProcess::plainCashierId());
}

// Logs userId in with short time-outs and printing off unless `extra` says otherwise.
void TestConsole::login(const QString& userId, const Settings& extra)
{
    // The second list holds this class's defaults and `extra` the caller's own values. The query
    // time-out of 2 seconds lets an order with an unknown outcome reach the result window within
    // the 15 seconds that waitForResult allows.
    GuiTestBase::login(userId, extra,
                       {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
                        {QStringLiteral("General/TimeOut"), QStringLiteral("3")},
                        {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
                        {QStringLiteral("General/PayQueryTimeout"), QStringLiteral("2")}});
}

// Confirms from the keyboard. This differs from clicking CnSpeedButton1 when the amount is 0.00:
// Enter then does nothing, while the click brings up a message box.
void TestConsole::confirmAmount()
{
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
}

void TestConsole::waitForResult()
{
    // The limit has to cover the transfer's own time-out plus the queries that follow it. With
    // TimeOut at 1 second that is 3 x 1 + 5 = 8 seconds, and 2 more for the queries, so 10 of the
    // 15.
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    // While it shows a result, the window is a child of the payment panel. resultWindow checks the
    // other half, that leaving it clears the parent again.
    QCOMPARE(m_result->parentWidget(), m_pay);
}

// Reads the newest entry of the sandbox's order journal. ordered_json keeps the keys in the order
// they were sent, which the tests that compare field positions rely on; plain nlohmann::json would
// sort them by name.
ordered_json TestConsole::lastOrder(QString* target)
{
    const auto orders = m_sandbox.journal(QStringLiteral("/gateway/pay/order"));
    if (orders.isEmpty())
        return {};
    if (target)
        *target = orders.last().target;
    // The last argument turns parse exceptions off, so a malformed body comes back as a discarded
    // value. An empty journal gives null. Neither is an object, which is why callers check
    // is_object() before they read a field.
    return ordered_json::parse(orders.last().body.toStdString(), nullptr, false);
}

void TestConsole::amountKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("words");
    QTest::newRow("digits enter from the right") << "1234"
                                                 << "12.34" << QStringLiteral("壹拾贰元叁角肆分");
    QTest::newRow("backspace") << "1234\b"
                               << "1.23" << QStringLiteral("壹元贰角叁分");
    QTest::newRow("backspace to zero") << "5\b"
                                       << "0.00" << QString();
    QTest::newRow("letters do nothing") << "1a0"
                                        << "0.10" << QStringLiteral("壹角整");
    QTest::newRow("point: yuan, then jiao") << "12.5"
                                            << "12.50" << QStringLiteral("壹拾贰元伍角整");
    QTest::newRow("point: whole yuan") << "12."
                                       << "12.00" << QStringLiteral("壹拾贰元整");
    QTest::newRow("point: jiao only") << "0.5"
                                      << "0.50" << QStringLiteral("伍角整");
    QTest::newRow("point: backspace undoes one key at a time") << "12.5\b\b"
                                                               << "0.12" << QStringLiteral("壹角贰分");
    QTest::newRow("words of 100.05") << "10005"
                                     << "100.05" << QStringLiteral("壹佰元零伍分");
}

// Types the keys at the amount field and compares the figure, the words and the prompt. The prompt
// has to stay at its idle text, since typing alone does not advance the payment.
void TestConsole::amountKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, amount);
    QFETCH(QString, words);
    showForm();
    typeAmount(keys);
    QCOMPARE(m_pay->Edit1->text(), amount);
    QCOMPARE(m_pay->Edit2->text(), words);
    QCOMPARE(m_pay->CnAALabel3->text(), QStringLiteral("请输入交易金额并点击\"确认\"按钮"));
    // The confirm key shows its active picture exactly when there is an amount.
    const QImage shown = m_form->CnSpeedButton1->icon().pixmap(40, 40).toImage();
    // Both pictures are brought to RGB32 before the comparison, because QImage equality also looks
    // at the format, and two images with the same pixels in different formats would count as
    // different.
    const QImage active = m_form->ConfirmPicture(true).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32) == active.convertToFormat(QImage::Format_RGB32),
             amount != QLatin1String("0.00"));
}

void TestConsole::amountLimits()
{
    showForm();
    // Keyboard: ten characters at most.
    typeAmount(QStringLiteral("99999999"));
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("999999.99"));
    typeAmount(QStringLiteral("9"));
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("9999999.99"));
    typeAmount(QStringLiteral("9"));
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("9999999.99"));

    // Keypad: eight characters at most.
    QTest::keyClick(m_pay->Edit1, Qt::Key_Delete);
    QToolButton* nine = m_form->findChild<QToolButton*>(QStringLiteral("SpeedButton9"));
    QVERIFY(nine);
    for (int i = 0; i < 6; ++i)
        nine->click();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("9999.99"));
    nine->click();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("99999.99"));
    nine->click();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("99999.99"));
    m_form->findChild<QToolButton*>(QStringLiteral("SpeedButton12"))->click();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("9999.99"));
    // "." would make 999999 yuan, too long for the keypad: it is not taken.
    m_form->findChild<QToolButton*>(QStringLiteral("SpeedButton11"))->click();
    m_form->findChild<QToolButton*>(QStringLiteral("SpeedButton10"))->click();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("99999.90"));
}

// The "." of the on-screen keypad and of the number pad mark the yuan as the keyboard's does, and
// the words follow every key.
void TestConsole::pointKeys_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("on-screen keypad") << "keypad";
    QTest::newRow("number pad") << "numberpad";
    QTest::newRow("number pad, a layout whose decimal key is a comma") << "numberpadcomma";
    // Num Lock went off while the key was down: it comes up as Delete, which clears nothing.
    QTest::newRow("number pad, released as Delete") << "numberpaddelete";
}

void TestConsole::pointKeys()
{
    QFETCH(QString, device);
    showForm();
    auto press = [&](QChar c) {
        m_tick += 60;
        Clock::SetFixedMonotonic(m_tick);
        if (device == QLatin1String("keypad")) {
            m_form->SpeedButton[c == u'.' ? 11 : c == u'0' ? 10 : c.digitValue()]->click();
        } else if (c == u'.' && device == QLatin1String("numberpaddelete")) {
            QTest::keyPress(m_pay->Edit1, Qt::Key_Period, Qt::KeypadModifier);
            QTest::keyRelease(m_pay->Edit1, Qt::Key_Delete);
        } else if (c == u'.') {
            const bool comma = device == QLatin1String("numberpadcomma");
            QTest::keyClick(m_pay->Edit1, comma ? Qt::Key_Comma : Qt::Key_Period, Qt::KeypadModifier);
        } else {
            QTest::keyClick(m_pay->Edit1, Qt::Key(Qt::Key_0 + c.digitValue()), Qt::KeypadModifier);
        }
    };
    const struct
    {
        QChar key;
        const char* amount;
        const char16_t* words;
    } steps[] = {{u'1', "0.01", u"壹分"},
                 {u'2', "0.12", u"壹角贰分"},
                 {u'.', "12.00", u"壹拾贰元整"},
                 {u'5', "12.50", u"壹拾贰元伍角整"},
                 {u'.', "12.50", u"壹拾贰元伍角整"},
                 {u'7', "12.57", u"壹拾贰元伍角柒分"}};
    for (const auto& step : steps) {
        press(step.key);
        QCOMPARE(m_pay->Edit1->text(), QString::fromLatin1(step.amount));
        QCOMPARE(m_pay->Edit2->text(), QString::fromUtf16(step.words));
    }
    m_tick += 60;
    Clock::SetFixedMonotonic(m_tick);
    if (device == QLatin1String("keypad"))
        m_form->SpeedButton[12]->click();
    else
        QTest::keyClick(m_pay->Edit1, Qt::Key_Backspace);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("12.50"));
    confirmAmount();
    QCOMPARE(m_form->SubState, 1);
    scan(SandboxProcess::alipayCode());
    waitForResult();
    QCOMPARE(QString::fromStdString(lastOrder()["total_fee"]), QStringLiteral("1250"));
}

// The expected amount shows the rule on both sides of the limit. At 0 and 1 ms the second key
// empties the field, the first digit included; from 8 ms on both digits count and give 0.12.
void TestConsole::keyTiming_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("amount");
    QTest::newRow("same millisecond") << 0 << "0.00";
    QTest::newRow("one millisecond") << 1 << "0.00";
    // The key preview gives a person's rolled pairs here as typed: only keys within a
    // millisecond are a scanner that got past it.
    QTest::newRow("a rolled pair at 8 ms") << 8 << "0.12";
    QTest::newRow("a rolled pair at 29 ms") << 29 << "0.12";
    QTest::newRow("at the gap") << 30 << "0.12";
    QTest::newRow("a person at 60 ms") << 60 << "0.12";
}

// Places two keys an exact distance apart by fixing the monotonic clock before each one, so the
// result does not depend on how fast the test machine runs.
void TestConsole::keyTiming()
{
    QFETCH(int, gapMs);
    QFETCH(QString, amount);
    showForm();
    // Moves the clock well past the last key sent, so the first digit is judged by itself and is
    // accepted as 0.01 whatever came before.
    m_tick += 100;
    Clock::SetFixedMonotonic(m_tick);
    QTest::keyClick(m_pay->Edit1, '1');
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.01"));
    Clock::SetFixedMonotonic(m_tick + gapMs);
    QTest::keyClick(m_pay->Edit1, '2');
    QCOMPARE(m_pay->Edit1->text(), amount);
    // The words must go together with the figure: they are empty exactly when the pair was
    // rejected and the amount is back at zero.
    QCOMPARE(m_pay->Edit2->text().isEmpty(), amount == QLatin1String("0.00"));
    // Brings m_tick up to the time the clock was last set to, so that later keys do not run on a
    // clock that jumps backwards.
    m_tick += gapMs;
}

// Varies the kind of code, its length and the spacing of its keys. The shortest code has nine
// digits and the widest spacing is 29 ms, 1 ms below the 30 ms that keyTiming calls the gap.
void TestConsole::scanIntoAmount_data()
{
    QTest::addColumn<QString>("typedFirst"); // what a person typed at 60 ms before the scan
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("spacingMs");
    const QString payCode = QStringLiteral("280000000000000001");
    const QString ean13 = QStringLiteral("6901234567892"); // odd length: its last key falls on a new phase
    const QString nine = QStringLiteral("123456789");
    // Twelve rows, three codes at four spacings. The rows after the loop add the spacings at the
    // ends, a code that starts with letters, and scans that land on an amount already typed.
    for (const int ms : {0, 4, 8, 16}) {
        QTest::addRow("payment code at %d ms", ms) << QString() << payCode << ms;
        QTest::addRow("EAN-13 at %d ms", ms) << QString() << ean13 << ms;
        QTest::addRow("nine digits at %d ms", ms) << QString() << nine << ms;
    }
    QTest::newRow("payment code at 1 ms") << QString() << payCode << 1;
    // At 29 ms a single pair of keys still counts as typed in keyTiming, where it gives 0.12. Here
    // thirteen keys at the same spacing must be taken as a scan and leave 0.00.
    QTest::newRow("EAN-13 at 29 ms") << QString() << ean13 << 29;
    // The amount field ignores letters anyway, so the danger is in the digits that follow them:
    // 1234567 by itself would read as 12345.67.
    QTest::newRow("letters at 8 ms") << QString() << QStringLiteral("ABC1234567") << 8;
    QTest::newRow("over a typed amount at 8 ms") << QStringLiteral("1234") << payCode << 8;
    QTest::newRow("over a typed amount at 16 ms") << QStringLiteral("1234") << ean13 << 16;
}

// A scanner firing into the idle amount field: the code never becomes an amount and its Enter
// confirms nothing; the field then takes a person's typing as before.
void TestConsole::scanIntoAmount()
{
    QFETCH(QString, typedFirst);
    QFETCH(QString, code);
    QFETCH(int, spacingMs);
    m_keysAtOnce = false; // the keys go through the window's key preview as a keyboard's do
    showForm();
    // A full second of clock time separates this row's first key from earlier ones, so an old key
    // cannot be counted as part of the scan.
    m_tick += 1000;
    typeAmount(typedFirst, 60);
    typeAmount(code, spacingMs);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QCOMPARE(m_pay->Edit2->text(), QString());
    // An amount being typed is not wiped silently: the prompt says why it is gone.
    if (!typedFirst.isEmpty())
        QCOMPARE(m_pay->CnAALabel3->text(), TMainForm::ScanResetAmountText);
    // Arrives once the field is back at 0.00, and Enter on zero confirms nothing. Had digits of
    // the code been left behind, this key would have turned them into a payment.
    confirmAmount(); // the scanner's late Enter
    QCOMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QVERIFY(shownTexts().isEmpty());
    // The next check is that no order was sent. The wait gives a request that was wrongly started
    // time to reach the sandbox's journal before it is read.
    QTest::qWait(50);
    QVERIFY(m_sandbox.journal(QStringLiteral("/gateway/pay/order")).isEmpty());
    QVERIFY(m_pay->Edit1->hasFocus());

    // A person's pace of 60 ms must work straight after a scan: the four digits give 12.34, not
    // the remains of the code with 1234 added, and Enter then confirms.
    typeAmount(QStringLiteral("1234"), 60);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("12.34"));
    confirmAmount();
    QCOMPARE(m_form->SubState, 1);
}

// Both keys on the amount field that leave it at zero. Enter on 0.00 must be silent, with no
// message box, because a scanner's trailing Enter can land here as well.
void TestConsole::enterAndDelete()
{
    showForm();
    confirmAmount(); // Enter on 0.00 does nothing
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    typeAmount(QStringLiteral("1234"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Delete);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QCOMPARE(m_pay->Edit2->text(), QString());
}

// Clicking the confirm key on zero is a deliberate act, so it is answered with a message box,
// unlike Enter in enterAndDelete. SubState and PayStep must stay 0.
void TestConsole::confirmOnZero()
{
    showForm();
    // Queued before the click because the box is shown and answered inside it: its text can be
    // read on the very next line.
    MsgBox::SetNextAnswer(MsgBox::Answer::Ok);
    m_form->CnSpeedButton1->click();
    QCOMPARE(MsgBox::ShownBoxes().size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().first().text, QStringLiteral("请输入金额!"));
    QCOMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->PayStep, 0);
    // Waits because the focus returns to the amount field through the event loop, after the click
    // has already ended.
    QTRY_VERIFY(m_pay->Edit1->hasFocus());
}

void TestConsole::modeSwitch()
{
    showForm();
    typeAmount(QStringLiteral("55"));
    // F5 stands twice to show that the key of the current mode leaves that mode in place. F1 comes
    // last, so the loop ends in mode 1 and the reset of the amount can be checked after it.
    const struct
    {
        Qt::Key key;
        int mode;
        const char* panel;
    } steps[] = {{Qt::Key_F2, 2, "PT2"}, {Qt::Key_F3, 3, "PT3"}, {Qt::Key_F4, 4, "PT4"},
                 {Qt::Key_F5, 5, "PT5"}, {Qt::Key_F5, 5, "PT5"}, {Qt::Key_F1, 1, "PT1"}};
    for (const auto& step : steps) {
        // A panel's own request (the list or statistics query its mode starts) finishes first.
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->RequestOutstanding(), 10000);
        // focusWidget() is null when nothing in the application has the focus; the key then goes
        // to the main window itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, step.key);
        QCOMPARE(m_form->Mode, step.mode);
        // Checks the five panels one by one, so a panel left visible under the new one fails the
        // test as surely as one that does not appear.
        for (int m = 1; m <= 5; ++m)
            QCOMPARE(m_form->Panel(m)->isVisible(), m == step.mode);
        QVERIFY(m_form->findChild<QWidget*>(QString::fromLatin1(step.panel))->isVisible());
    }
    // Back in mode 1 the amount starts again from zero.
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QCOMPARE(m_pay->PayStep, 0);
    // A mouse click on a mode button switches too; F1 in mode 1 changes nothing.
    QTest::mouseClick(m_form->CnButton4, Qt::LeftButton);
    QCOMPARE(m_form->Mode, 4);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->RequestOutstanding(), 10000);
    QTest::mouseClick(m_form->CnButton1, Qt::LeftButton);
    QCOMPARE(m_form->Mode, 1);
    // Entering mode 1 from another mode clears the amount, as the 0.55 typed at the start shows.
    // F1 pressed while already in mode 1 must not: 0.07 stays.
    typeAmount(QStringLiteral("7"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_F1);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.07"));
}

// `numbers` separates the two amount fields from the three code fields. It decides whether the
// hint for formatted numbers is expected and whether the letters test at the end applies.
void TestConsole::inputMethodsOff_data()
{
    QTest::addColumn<QString>("owner"); // a panel of the main window, or "refund" for the refund dialog
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("numbers");
    QTest::newRow("amount") << "PT1"
                            << "Edit1" << true;
    QTest::newRow("payment code") << "PT1"
                                  << "Edit4" << false;
    QTest::newRow("refund code") << "PT4"
                                 << "Edit3" << false;
    QTest::newRow("order number search") << "PT2"
                                         << "RzEdit1" << false;
    QTest::newRow("refund amount") << "refund"
                                   << "Edit1" << true;
}

// The amount and every scan or code field take plain ASCII: no input method is offered to
// compose or widen what the scanner types, and the hints ask for Latin letters and digits.
void TestConsole::inputMethodsOff()
{
    QFETCH(QString, owner);
    QFETCH(QString, field);
    QFETCH(bool, numbers);
    QWidget* parent
        = owner == QLatin1String("refund") ? static_cast<QWidget*>(m_refund) : m_form->findChild<QWidget*>(owner);
    QVERIFY(parent);
    auto* edit = parent->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    QVERIFY(!edit->testAttribute(Qt::WA_InputMethodEnabled));
    // What the platform's input context asks before it composes anything.
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
    // Sent straight to the field, so the answer comes from the widget itself and does not depend
    // on which input method, if one is installed, the test machine runs.
    QCoreApplication::sendEvent(edit, &query);
    QCOMPARE(query.value(Qt::ImEnabled).toBool(), false);
    const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
    QVERIFY(hints.testFlag(Qt::ImhLatinOnly));
    QVERIFY(hints.testFlag(Qt::ImhNoPredictiveText));
    QCOMPARE(hints.testFlag(Qt::ImhFormattedNumbersOnly), numbers);
    // Plain keys still type.
    if (!numbers) {
        // A disabled field takes no key events, so it is enabled before typing. The text mixes
        // upper case, lower case and digits to show that a code arrives unchanged; the amount
        // fields are left out because they ignore letters.
        edit->setEnabled(true);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("A1b2"));
        QCOMPARE(edit->text(), QStringLiteral("A1b2"));
    }
}

// F4 is the key that matters most here, since a QComboBox opens its list on F4 by itself. The rows
// that stay in the same mode keep the list on screen, where a popup could really appear.
void TestConsole::modeKeysConsumed_data()
{
    QTest::addColumn<int>("fromMode");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("toMode");
    QTest::newRow("F4 on the copies list") << 5 << "RzComboBox2" << int(Qt::Key_F4) << 4;
    QTest::newRow("F5 on the copies list, same mode") << 5 << "RzComboBox2" << int(Qt::Key_F5) << 5;
    QTest::newRow("F4 on the channel filter") << 2 << "RzComboBox1" << int(Qt::Key_F4) << 4;
    QTest::newRow("F2 on the channel filter, same mode") << 2 << "RzComboBox1" << int(Qt::Key_F2) << 2;
    QTest::newRow("F1 on the channel filter") << 2 << "RzComboBox1" << int(Qt::Key_F1) << 1;
}

// F1 to F5 switch modes and end there: the focused drop-down list under them does not open.
void TestConsole::modeKeysConsumed()
{
    QFETCH(int, fromMode);
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, toMode);
    showForm();
    (fromMode == 2 ? m_form->CnButton2 : m_form->CnButton3)->click(); // 流水 or 设置
    QCOMPARE(m_form->Mode, fromMode);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->RequestOutstanding(), 10000);
    auto* list = m_form->findChild<QComboBox*>(control);
    QVERIFY(list);
    // Remembered because the key must not change the selection either, which could happen without
    // the list being opened.
    const int index = list->currentIndex();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key(key));
    QCOMPARE(m_form->Mode, toMode);
    // Gives a popup that was opened through the event loop time to appear, so the checks after it
    // do not pass merely because they ran too early.
    QTest::qWait(50);
    QVERIFY(!list->view()->isVisible());
    QCOMPARE(list->currentIndex(), index);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
}

// The keypad shows its mode's colour as soon as the new panel does: what the window shows is
// grabbed right after the switch, with no mouse event that could repaint a key on the way.
void TestConsole::keypadColourFollowsMode()
{
    showForm();
    const QColor silver(0xc0, 0xc0, 0xc0);
    const QColor white(Qt::white);
    // A sample of the keypad: two digit keys, SpeedButton[13] and the confirm key, which is held
    // in its own member and not in the SpeedButton array.
    const QList<QWidget*> keys {m_form->SpeedButton[1], m_form->SpeedButton[10], m_form->SpeedButton[13],
                                m_form->CnSpeedButton1};
    // F1 stands between the others, so modes 2 to 5 are entered from mode 1 and left for it again.
    // That tests both changes of colour, silver to white and white to silver.
    for (const Qt::Key key :
         {Qt::Key_F2, Qt::Key_F1, Qt::Key_F3, Qt::Key_F1, Qt::Key_F4, Qt::Key_F1, Qt::Key_F5, Qt::Key_F1}) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->RequestOutstanding(), 10000);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, key);
        // Takes the pixels that are on the screen. QWidget::grab() would render the keys anew and
        // so hide a key that was not repainted after the switch.
        const QImage shown = m_form->screen()->grabWindow(m_form->winId()).toImage();
        for (QWidget* k : keys) {
            // A corner inside the key's border, clear of its caption or picture.
            const QColor face = shown.pixelColor(k->mapTo(m_form, QPoint(6, 6)));
            QVERIFY2(
                face == (m_form->Mode == 1 ? silver : white),
                qPrintable(QStringLiteral("mode %1: %2 shows %3").arg(m_form->Mode).arg(k->objectName(), face.name())));
        }
    }
}

void TestConsole::paymentWithoutInstalments()
{
    showForm();
    typeAmount(QStringLiteral("1234"));
    confirmAmount();
    QCOMPARE(m_form->SubState, 1);
    QCOMPARE(m_pay->PayStep, 3);
    QCOMPARE(m_pay->CnAALabel3->text(), QStringLiteral("扫码器已开启，请对准付款码"));
    QVERIFY(m_pay->PS->isHidden());
    QTRY_VERIFY(m_pay->Edit4->hasFocus());
    // Digits no longer change a confirmed amount.
    m_form->findChild<QToolButton*>(QStringLiteral("SpeedButton3"))->click();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("12.34"));

    scan(SandboxProcess::alipayCode());
    QVERIFY(!m_pay->Edit1->isEnabled());
    QVERIFY(!m_pay->Edit4->isEnabled());
    waitForResult();
    QVERIFY(m_result->PT1->isVisible());
    QVERIFY(!m_result->PT2->isVisible());
    QCOMPARE(m_result->cnTotalAmt->text(), QStringLiteral("12.34(元)"));
    QCOMPARE(m_result->cnRealAmt->text(), QStringLiteral("12.34(元)"));
    QCOMPARE(m_result->cnzzAmt->text(), QStringLiteral("0.00(元)"));
    QCOMPARE(m_form->TradeData.State, QStringLiteral("1"));
    QVERIFY(!m_form->TradeData.EndTime.isEmpty());

    // The order as the gateway received it.
    QString target;
    const ordered_json order = lastOrder(&target);
    QVERIFY(order.is_object());
    std::vector<std::string> names;
    for (const auto& [name, value] : order.items()) {
        names.push_back(name);
        QVERIFY2(value.is_string(), name.c_str());
    }
    const std::vector<std::string> expected
        = {"busi_id",      "operator_id", "terminal_id",  "store_id",    "total_fee",
           "channel_type", "auth_code",   "out_trade_no", "pay_subject", "fee_type"};
    QCOMPARE(names, expected);
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    const QString merchant = m_sandbox.merchantOf(SandboxProcess::plainCashierId());
    QCOMPARE(QString::fromStdString(order["busi_id"]), merchant);
    QCOMPARE(QString::fromStdString(order["operator_id"]), info.OperatorId);
    QCOMPARE(QString::fromStdString(order["total_fee"]), QStringLiteral("1234"));
    QCOMPARE(QString::fromStdString(order["channel_type"]), QStringLiteral("0"));
    QCOMPARE(QString::fromStdString(order["auth_code"]), SandboxProcess::alipayCode());
    QCOMPARE(QString::fromStdString(order["pay_subject"]), QStringLiteral("扫码支付"));
    QCOMPARE(QString::fromStdString(order["fee_type"]), QStringLiteral("CNY"));
    const QString orderNo = QString::fromStdString(order["out_trade_no"]);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{17}") + merchant.right(5) + info.TerminalNo + QLatin1Char('$'))
                 .match(orderNo)
                 .hasMatch(),
             qPrintable(orderNo));
    QCOMPARE(m_result->TradeData.OutTradeNo, orderNo);

    // Signature: sign=S:T with S the MD5 of T, the merchant key and the exact body.
    const QString query = QUrlQuery(target.section(QLatin1Char('?'), 1)).queryItemValue(QStringLiteral("sign"));
    const QString stamp = query.section(QLatin1Char(':'), 1);
    const QByteArray body = m_sandbox.journal(QStringLiteral("/gateway/pay/order")).last().body;
    const QByteArray digest = QCryptographicHash::hash(stamp.toUtf8() + m_sandbox.busiKey(merchant).toUtf8() + body,
                                                       QCryptographicHash::Md5)
                                  .toHex();
    QCOMPARE(query.section(QLatin1Char(':'), 0, 0), QString::fromLatin1(digest));

    // Enter on the result window returns to amount entry.
    QTRY_VERIFY(m_result->CnButton2->hasFocus());
    QTest::keyClick(m_result->CnButton2, Qt::Key_Return);
    QTRY_VERIFY(!m_result->isVisible());
    QTRY_COMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->PayStep, 0);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QCOMPARE(m_pay->CnAALabel3->text(), QStringLiteral("请输入交易金额并点击\"确认\"按钮"));
    QCOMPARE(m_pay->CnAALabel4->text(), QString());
    QTRY_VERIFY(m_pay->Edit1->hasFocus());
    // The next amount arms the scanner again.
    typeAmount(QStringLiteral("5"));
    confirmAmount();
    QCOMPARE(m_pay->PayStep, 3);
}

// The amount is 100.00 in all rows. Period 1 is the second button, six periods, and period 2 the
// third, twelve. The summaries show which fee table was used: twelve periods cost 8.00 in the
// customer's table but 7.50 in the merchant's.
void TestConsole::paymentWithInstalments_data()
{
    QTest::addColumn<int>("channelKey");
    QTest::addColumn<bool>("subsidy");
    QTest::addColumn<int>("period"); // radio button to click, -1 none
    QTest::addColumn<QString>("channelType");
    QTest::addColumn<QString>("periods");
    QTest::addColumn<QString>("taker");
    QTest::addColumn<QString>("summary");
    QTest::newRow("alipay and wechat") << 2 << false << -1 << "0"
                                       << ""
                                       << ""
                                       << "";
    QTest::newRow("customer pays six periods")
        << 1 << false << 1 << "3"
        << "6"
        << "CUSTOMER" << QStringLiteral("分6期      花呗分期手续费 ¥4.50  商户不贴息");
    QTest::newRow("merchant pays twelve periods")
        << 1 << true << 2 << "3"
        << "12"
        << "MERCHANT" << QStringLiteral("分12期    花呗分期手续费 ¥7.50  商户贴息");
}

void TestConsole::paymentWithInstalments()
{
    QFETCH(int, channelKey);
    QFETCH(bool, subsidy);
    QFETCH(int, period);
    QFETCH(QString, channelType);
    QFETCH(QString, periods);
    QFETCH(QString, taker);
    QFETCH(QString, summary);
    login(SandboxProcess::demoCashierId());
    showForm();
    typeAmount(QStringLiteral("10000"));
    confirmAmount();
    QCOMPARE(m_pay->PayStep, 1);
    QVERIFY(m_pay->PS->isVisible());
    QCOMPARE(m_pay->CnAALabel3->text(), QStringLiteral("请选择收款方式（可按\"1\"和\"2\"选择）"));
    // The number pad's digits are not the channel keys.
    QTest::keyClick(m_pay->PS, Qt::Key_1, Qt::KeypadModifier);
    QCOMPARE(m_pay->PayStep, 1);
    QTest::keyClick(m_pay->PS, Qt::Key(Qt::Key_0 + channelKey));
    QCOMPARE(m_pay->PayStep, 2);
    QVERIFY(m_pay->PS->isHidden());
    if (channelKey == 1) {
        QCOMPARE(m_pay->CnAALabel3->text(), QStringLiteral("选择花呗分期期数并点击\"确认\"按钮支付"));
        QVERIFY(m_pay->mcb->isVisible());
        QCOMPARE(m_pay->RB[0]->text(), QStringLiteral("分3期      花呗分期手续费 ¥2.30"));
        QCOMPARE(m_pay->RB[2]->text(), QStringLiteral("分12期    花呗分期手续费 ¥8.00"));
        QVERIFY(m_pay->RB[3]->isHidden());
        if (subsidy) {
            QTest::mouseClick(m_pay->mcb, Qt::LeftButton);
            QVERIFY(m_pay->MerchantSubsidy);
            QCOMPARE(m_pay->RB[0]->text(), QStringLiteral("分3期      花呗分期手续费 ¥1.80"));
        }
        if (period >= 0) {
            QTest::mouseClick(m_pay->RB[period], Qt::LeftButton);
            QCOMPARE(m_pay->PlanIndex, period);
        }
        m_form->CnSpeedButton1->click();
        QCOMPARE(m_pay->PayStep, 3);
        QCOMPARE(m_pay->RBT->text(), summary);
        QVERIFY(m_pay->RB[0]->isHidden());
        QVERIFY(m_pay->mcb->isHidden());
    }
    QCOMPARE(m_pay->CnAALabel3->text(), QStringLiteral("扫码器已开启，请对准付款码"));
    scan(SandboxProcess::alipayCode());
    QCOMPARE(m_pay->RBT->text(), QString()); // the summary goes once the code is in
    waitForResult();
    QVERIFY(m_result->PT1->isVisible());
    QCOMPARE(m_form->TradeData.InterestTaker, taker); // the sale receipt says who bears the fee

    const ordered_json order = lastOrder();
    QVERIFY(order.is_object());
    QCOMPARE(QString::fromStdString(order["channel_type"]), channelType);
    QCOMPARE(order.contains("check_later_nm"), !periods.isEmpty());
    QCOMPARE(order.contains("interest_taker"), !taker.isEmpty());
    if (!periods.isEmpty()) {
        // The plan follows channel_type at once.
        std::vector<std::string> names;
        for (const auto& item : order.items())
            names.push_back(item.key());
        QCOMPARE(names.at(5), std::string("channel_type"));
        QCOMPARE(names.at(6), std::string("check_later_nm"));
        QCOMPARE(names.at(7), std::string("interest_taker"));
        QCOMPARE(QString::fromStdString(order["check_later_nm"]), periods);
        QCOMPARE(QString::fromStdString(order["interest_taker"]), taker);
    }
    // After the return the next amount shows the channel panel again, with the plan reset.
    QTest::keyClick(m_result->CnButton2, Qt::Key_Return);
    QTRY_COMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->PlanIndex, -1);
    typeAmount(QStringLiteral("3"));
    confirmAmount();
    QCOMPARE(m_pay->PayStep, 1);
    QVERIFY(m_pay->PS->isVisible());
}

// The three buttons are 3, 6 and 12 periods at index 0, 1 and 2. Down at the last stays there and
// does not wrap to the first. Up on the first does not move, but it does choose that period, so
// the index goes from -1 to 0.
void TestConsole::periodsByArrowKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("planIndex");
    QTest::addColumn<QString>("periods");
    QTest::newRow("down once") << QList<int> {Qt::Key_Down} << 1 << "6";
    QTest::newRow("down twice") << QList<int> {Qt::Key_Down, Qt::Key_Down} << 2 << "12";
    QTest::newRow("down past the last") << QList<int> {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 2 << "12";
    QTest::newRow("down and up") << QList<int> {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1 << "6";
    QTest::newRow("up on the first") << QList<int> {Qt::Key_Up} << 0 << "3";
    QTest::newRow("right") << QList<int> {Qt::Key_Right} << 1 << "6";
}

// The periods are chosen with the arrow keys: the period under the focus is the one checked and
// sent, and Enter on it confirms.
void TestConsole::periodsByArrowKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, planIndex);
    QFETCH(QString, periods);
    login(SandboxProcess::demoCashierId());
    showForm();
    typeAmount(QStringLiteral("10000"));
    confirmAmount();
    QTest::keyClick(m_pay->PS, Qt::Key_1);
    QCOMPARE(m_pay->PayStep, 2);
    QTRY_VERIFY(m_pay->RB[0]->hasFocus());
    // Having the focus is not yet a choice: the first period is focused when the list opens, while
    // the plan stays at -1 until a key or a click picks one.
    QCOMPARE(m_pay->PlanIndex, -1);
    // The focus widget is asked for again for each key, because the key before it may have moved
    // the focus to another button.
    for (const int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(m_pay->PlanIndex, planIndex);
    QVERIFY(m_pay->RB[planIndex]->hasFocus());
    QVERIFY(m_pay->RB[planIndex]->isChecked());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(m_pay->PayStep, 3);
    QVERIFY(m_pay->RBT->text().startsWith(QStringLiteral("分%1期").arg(periods)));
    scan(SandboxProcess::alipayCode());
    waitForResult();
    const ordered_json order = lastOrder();
    QVERIFY(order.is_object());
    QCOMPARE(QString::fromStdString(order["channel_type"]), QStringLiteral("3"));
    QCOMPARE(QString::fromStdString(order["check_later_nm"]), periods);
}

// Walks each way back: from the periods and from the armed scanner to the channel panel, and from
// there to amount entry. It logs in twice because the plain merchant has no channel panel to step
// back to.
void TestConsole::escStepsBack()
{
    login(SandboxProcess::demoCashierId());
    showForm();
    auto esc = [this] {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_Escape);
    };
    typeAmount(QStringLiteral("2000"));
    confirmAmount();
    QTest::keyClick(m_pay->PS, Qt::Key_1);
    QTest::mouseClick(m_pay->mcb, Qt::LeftButton);
    QTest::mouseClick(m_pay->RB[1], Qt::LeftButton);
    QVERIFY(m_pay->MerchantSubsidy);
    esc(); // periods -> channel panel, plan forgotten
    QCOMPARE(m_pay->PayStep, 1);
    QVERIFY(m_pay->PS->isVisible());
    QVERIFY(m_pay->RB[0]->isHidden());
    QVERIFY(m_pay->mcb->isHidden());
    QVERIFY(!m_pay->MerchantSubsidy);
    QCOMPARE(m_pay->PlanIndex, -1);
    QTest::keyClick(m_pay->PS, Qt::Key_1); // lists the customer's table again
    // The customer's fee of 2.30 on 100.00 comes to 0.46 on 20.00. The merchant's 1.80 would give
    // 0.36, so this text shows that the subsidy chosen before Esc is gone from the table too.
    QCOMPARE(m_pay->RB[0]->text(), QStringLiteral("分3期      花呗分期手续费 ¥0.46"));
    esc();
    QCOMPARE(m_pay->PayStep, 1);
    QTest::keyClick(m_pay->PS, Qt::Key_2); // scanner armed
    QCOMPARE(m_pay->PayStep, 2);
    esc(); // armed -> channel panel
    QCOMPARE(m_pay->PayStep, 1);
    QVERIFY(m_pay->PS->isVisible());
    esc(); // channel panel -> amount entry
    QCOMPARE(m_pay->PayStep, 0);
    QCOMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QVERIFY(m_pay->PS->isHidden());

    // Without instalments Esc resets the amount at once.
    login(SandboxProcess::plainCashierId());
    showForm();
    typeAmount(QStringLiteral("99"));
    confirmAmount();
    QCOMPARE(m_pay->PayStep, 3);
    esc();
    QCOMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
}

// Two kinds of ending are covered. A refusal, from the channel or as a gateway code, has a
// definite message; a stalled or dropped transfer leaves the outcome open and is expected to give
// UnknownMessage.
void TestConsole::failures_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QByteArray>("body"); // empty: the sandbox's own answer
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("message");
    // TimeOut is 3 s, the stalled row uses 1 s: the transfer gives up within 3 x TimeOut + 5 s.
    // In the stalled and dropped rows the gateway never takes the order, so the queries that
    // follow find nothing and the outcome is unknown once PayQueryTimeout has passed.
    QTest::newRow("refused by the channel")
        << SandboxProcess::refusedCode() << 0 << QByteArray() << false << QStringLiteral("用户余额不足，支付失败");
    // The gateway's code INVALID_CONTRACT must reach the cashier as readable text and not as the
    // code itself.
    QTest::newRow("gateway code mapped")
        << SandboxProcess::alipayCode() << 0
        << QByteArray(R"({"result":{"return_code":"FAIL","return_msg":"INVALID_CONTRACT"},"data":{}})") << false
        << QStringLiteral("无效的签约状态");
    // 12 seconds is longer than the 3 x 1 + 5 = 8 seconds after which the transfer gives up. With
    // the usual TimeOut of 3 the limit would be 14 seconds and the answer would still arrive in
    // time.
    QTest::newRow("stalled gateway") << SandboxProcess::alipayCode() << 12000 << QByteArray() << false
                                     << PaymentOutcome::UnknownMessage;
    QTest::newRow("connection dropped") << SandboxProcess::alipayCode() << 0 << QByteArray() << true
                                        << PaymentOutcome::UnknownMessage;
}

void TestConsole::failures()
{
    QFETCH(QString, code);
    QFETCH(int, delayMs);
    QFETCH(QByteArray, body);
    QFETCH(bool, drop);
    QFETCH(QString, message);
    if (delayMs)
        login(SandboxProcess::plainCashierId(), {{QStringLiteral("General/TimeOut"), QStringLiteral("1")}});
    if (delayMs || !body.isEmpty() || drop) {
        SandboxProcess::Fault fault;
        fault.delayMs = delayMs;
        fault.drop = drop;
        // Set for the stalled and the dropped row, so the order is not taken behind the terminal's
        // back and the later queries cannot turn the result into a success.
        fault.skip = delayMs || drop;
        if (!body.isEmpty())
            fault.body = body;
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, fault));
    }
    showForm();
    typeAmount(QStringLiteral("250"));
    confirmAmount();
    scan(code);
    // The label counts the seconds of a running payment. Only the stalled row is sure to last long
    // enough to show the first second; the others may be answered sooner.
    if (delayMs)
        QTRY_COMPARE_WITH_TIMEOUT(m_pay->CnAALabel4->text(), QStringLiteral("正在交易中...1秒"), 2500);
    waitForResult();
    QVERIFY(!m_result->PT1->isVisible());
    // The result has a leave button for each panel: CnButton1 on the failure panel, CnButton3 on
    // the one for an unknown outcome. The one belonging to the visible panel must get the focus
    // and lead back to amount entry.
    QPushButton* leave = m_result->CnButton1;
    if (message == PaymentOutcome::UnknownMessage) {
        // Not known is not a failure: its own panel, no error code.
        QVERIFY(m_result->PT3->isVisible());
        QVERIFY(!m_result->PT2->isVisible());
        QCOMPARE(m_result->UnknownHint->text(), message);
        QCOMPARE(m_result->UnknownAmt->text(), QStringLiteral("2.50(元)"));
        QCOMPARE(m_result->UnknownOrderNo->text(), m_result->TradeData.OutTradeNo);
        leave = m_result->CnButton3;
    } else {
        QVERIFY(m_result->PT2->isVisible());
        QCOMPARE(m_result->CnAALabel3->text(), QStringLiteral("FAIL"));
        QCOMPARE(m_result->Memo1->toPlainText(), message);
        QCOMPARE(m_result->FailAmt->text(), QStringLiteral("2.50(元)"));
    }
    // The result keeps the order's own values.
    QCOMPARE(m_result->TradeData.TotalFee, QStringLiteral("250"));
    QCOMPARE(m_result->TradeData.AuthCode, code);
    QVERIFY(!m_result->TradeData.OutTradeNo.isEmpty());
    QTRY_VERIFY(leave->hasFocus());
    QTest::mouseClick(leave, Qt::LeftButton);
    QTRY_COMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    // Undoes the lock set by the scan. Without it the next customer's code could not be entered.
    QVERIFY(m_pay->Edit4->isEnabled());
}

// An order under a number the journal already holds (the clock gone back to a moment this till
// numbered before) never leaves: the result says so, nothing reaches the gateway, and the row
// that holds the number keeps what it said.
void TestConsole::heldOrderNumberNotSent()
{
    Clock::SetFixedNow(QDateTime::currentDateTime()); // near now: the gateway checks the signature's time
    const auto unpin = qScopeGuard([] { Clock::SetFixedNow(QDateTime()); });
    showForm();
    sell(QStringLiteral("100"), SandboxProcess::alipayCode());
    const QString first = m_result->TradeData.OutTradeNo;
    QTest::keyClick(m_result->CnButton2, Qt::Key_Return);
    QTRY_COMPARE(m_form->SubState, 0);
    const qsizetype orders = m_sandbox.journal(QStringLiteral("/gateway/pay/order")).size();

    sell(QStringLiteral("999"), SandboxProcess::wechatCode());
    QVERIFY2(m_sandbox.journal(QStringLiteral("/gateway/pay/order")).size() == orders,
             "an order left under a number the journal already held");
    QVERIFY(m_result->PT2->isVisible());
    QCOMPARE(m_result->MessageText, JournalWriter::RepeatedOrderText);
    QCOMPARE(m_result->TradeData.OutTradeNo, first);
    QVERIFY(!TGatewayStatus::Instance()->Unreachable()); // the gateway was never asked
    OrderJournal journal;
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    QCOMPARE(journal.entry(first).State, QStringLiteral("paid"));
    QCOMPARE(journal.entry(first).AmountFen, 100);
    QTest::keyClick(m_result->CnButton1, Qt::Key_Return);
    QTRY_COMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
}

// Tries the ways out of a running payment: mode keys, Esc, a mode button, the confirm key and
// SpeedButton[13]. None may change the mode or end the payment.
void TestConsole::modeKeysWaitForOutstandingOrder()
{
    SandboxProcess::Fault slow;
    // Long enough for all the keys and clicks below to fall within the open request, and below the
    // 3 second TimeOut, so the payment still ends in success.
    slow.delayMs = 1500;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, slow));
    showForm();
    typeAmount(QStringLiteral("800"));
    confirmAmount();
    scan(SandboxProcess::alipayCode());
    QVERIFY(m_pay->Busy());
    QWidget* anywhere = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_Escape})
        QTest::keyClick(anywhere, key);
    QTest::mouseClick(m_form->CnButton5, Qt::LeftButton);
    m_form->CnSpeedButton1->click();
    m_form->SpeedButton[13]->click();
    QCOMPARE(m_form->Mode, 1);
    QVERIFY(m_pay->isVisible());
    QCOMPARE(m_form->SubState, 1);
    waitForResult();
    QVERIFY(m_result->PT1->isVisible());
    // Still the amount that was confirmed, so the keypad and confirm clicks made during the
    // request did not reach it.
    QCOMPARE(m_result->cnTotalAmt->text(), QStringLiteral("8.00(元)"));
    // The outcome on screen stays until the cashier leaves it; then the modes switch again.
    QTest::keyClick(m_result->CnButton2, Qt::Key_Return);
    QTRY_COMPARE(m_form->SubState, 0);
    // A stray notice without a request behind it, and without a reply in it, changes nothing.
    QCoreApplication::postEvent(m_form, new QEvent(MsgTradeReply));
    QCoreApplication::processEvents();
    QVERIFY(!m_result->isVisible());
    QCOMPARE(m_form->SubState, 0);
    QTest::keyClick(m_pay->Edit1, Qt::Key_F2);
    QCOMPARE(m_form->Mode, 2);
}

// Amounts are given in fen and shown in yuan with two places, so 1 becomes 0.01(元) and 123456
// becomes 1234.56(元). Zero and an empty failure message are valid input and must be shown as they
// are.
void TestConsole::resultWindow_data()
{
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("totalFee");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown"); // amount (success) or message (failure)
    QTest::newRow("one fen") << 0 << "1"
                             << ""
                             << "0.01(元)";
    QTest::newRow("123456 fen") << 0 << "123456"
                                << ""
                                << "1234.56(元)";
    QTest::newRow("zero") << 0 << "0"
                          << ""
                          << "0.00(元)";
    QTest::newRow("failure") << 1 << "100" << QStringLiteral("超时") << QStringLiteral("超时");
    QTest::newRow("failure without message") << 1 << "100"
                                             << ""
                                             << "";
}

void TestConsole::resultWindow()
{
    QFETCH(int, failed);
    QFETCH(QString, totalFee);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    showForm();
    // Show the other panel first: only the new one may stay visible.
    m_form->TradeData.TotalFee = QStringLiteral("5");
    // Shows the opposite kind of result first, success before a failure row and failure before a
    // success row, and leaves it again.
    m_pay->ShowTradeResult(!failed, QStringLiteral("previous"));
    QVERIFY(m_result->isVisible());
    m_result->CnButton1Click();
    QTRY_COMPARE(m_form->SubState, 0);
    m_form->TradeData.TotalFee = totalFee;
    m_pay->ShowTradeResult(failed != 0, message);
    // Changes the main window's data after the result is up, and FormShow() then fills the window
    // once more. If it read the shared data and not its own copy, 9.99 would appear.
    m_form->TradeData.TotalFee = QStringLiteral("999"); // the window holds its own copy
    m_result->FormShow();
    QCOMPARE(m_result->PT2->isVisible(), failed != 0);
    QCOMPARE(m_result->PT1->isVisible(), failed == 0);
    if (failed) {
        QCOMPARE(m_result->CnAALabel3->text(), QStringLiteral("FAIL"));
        QCOMPARE(m_result->Memo1->toPlainText(), shown);
        QCOMPARE(m_result->FailAmt->text(), TErrMsgForm::AmountText(totalFee));
        QVERIFY(!m_result->PT3->isVisible());
    } else {
        QCOMPARE(m_result->cnTotalAmt->text(), shown);
        QCOMPARE(m_result->cnRealAmt->text(), shown);
        QCOMPARE(m_result->cnzzAmt->text(), QStringLiteral("0.00(元)"));
    }
    // The geometry is relative to the parent, so being equal to the panel's rect() means that the
    // window starts at its top left corner and covers it completely.
    QCOMPARE(m_result->geometry(), m_pay->rect());
    m_result->CnButton1Click();
    QVERIFY(!m_result->isVisible());
    QCOMPARE(m_result->parentWidget(), nullptr);
    QTRY_COMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
}

void TestConsole::typeAheadOnResult_data()
{
    QTest::addColumn<QString>("code"); // the sale before: paid or refused
    QTest::addColumn<QString>("device"); // where the next amount is typed
    QTest::newRow("paid, keyboard") << SandboxProcess::alipayCode() << "keyboard";
    QTest::newRow("refused, keyboard") << SandboxProcess::refusedCode() << "keyboard";
    QTest::newRow("paid, number pad") << SandboxProcess::alipayCode() << "numberpad";
    QTest::newRow("refused, on-screen keypad") << SandboxProcess::refusedCode() << "keypad";
}

// A quick cashier types the next amount while the last result still shows: the first digit leaves
// the result as Enter would and begins the amount, and the sale that follows on the instalment
// merchant (Enter, 1 for 花呗分期, 3 for the third row: 12 periods, the scan) is 1200.00 in 12
// periods, not 0.13.
void TestConsole::typeAheadOnResult()
{
    QFETCH(QString, code);
    QFETCH(QString, device);
    login(SandboxProcess::demoCashierId());
    showForm();
    typeAmount(QStringLiteral("250"));
    confirmAmount();
    QTest::keyClick(m_pay->PS, Qt::Key_2);
    scan(code);
    waitForResult();
    QTRY_VERIFY(m_result->CnButton1->hasFocus() || m_result->CnButton2->hasFocus());

    // At a person's pace, through the window's key preview as a keyboard's keys go.
    m_keysAtOnce = false;
    for (const QChar c : QStringLiteral("120000")) {
        m_tick += 60;
        Clock::SetFixedMonotonic(m_tick);
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
        if (device == QLatin1String("keypad"))
            m_form->SpeedButton[c == u'0' ? 10 : c.digitValue()]->click();
        else if (device == QLatin1String("numberpad"))
            QTest::keyClick(to, Qt::Key(Qt::Key_0 + c.digitValue()), Qt::KeypadModifier);
        else
            QTest::keyClick(to, c.toLatin1());
    }
    settleKeys();
    m_keysAtOnce = true;
    QVERIFY(!m_result->isVisible());
    QCOMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("1200.00"));
    QCOMPARE(m_pay->Edit2->text(), QStringLiteral("壹仟贰佰元整"));
    QVERIFY(m_pay->Edit1->hasFocus());

    QVERIFY(m_sandbox.clearJournal());
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QCOMPARE(m_pay->PayStep, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
    QCOMPARE(m_pay->PlanIndex, 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    scan(SandboxProcess::alipayCode());
    waitForResult();
    const ordered_json order = lastOrder();
    QVERIFY(order.is_object());
    QCOMPARE(QString::fromStdString(order["total_fee"]), QStringLiteral("120000"));
    QCOMPARE(QString::fromStdString(order["channel_type"]), QStringLiteral("3"));
    QCOMPARE(QString::fromStdString(order["check_later_nm"]), QStringLiteral("12"));
    // The result's own notice came after the amount was typed ahead and changed nothing.
    QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/order")).size(), qsizetype(1));
}

// Keys typed while an order waits for its outcome are not lost unseen: the prompt says to wait,
// and once the outcome shows, the next key begins the next amount.
void TestConsole::amountKeysWhileSettling()
{
    QVERIFY(m_sandbox.setPendingSeconds(3));
    login(SandboxProcess::plainCashierId(), {{QStringLiteral("General/PayQueryTimeout"), QStringLiteral("10")}});
    showForm();
    typeAmount(QStringLiteral("250"));
    confirmAmount();
    scan(SandboxProcess::pendingCode());
    QTRY_VERIFY_WITH_TIMEOUT(m_pay->Settling(), 5000);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, '5');
    QCOMPARE(m_pay->CnAALabel3->text(), TypedWhileBusyText);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("2.50"));
    QVERIFY(m_pay->Busy());

    waitForResult();
    QVERIFY(m_result->PT1->isVisible());
    m_tick += 100;
    Clock::SetFixedMonotonic(m_tick);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, '7');
    QVERIFY(!m_result->isVisible());
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.07"));
    QCOMPARE(m_form->SubState, 0);

    // Enter and at once a digit, before the Enter's return notice is handled: the notice that
    // follows does not wipe the digit.
    confirmAmount();
    scan(SandboxProcess::alipayCode());
    waitForResult();
    QTRY_VERIFY(m_result->CnButton2->hasFocus());
    m_tick += 100;
    Clock::SetFixedMonotonic(m_tick);
    QTest::keyClick(m_result->CnButton2, Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, '9');
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.09"));
    QTest::qWait(50);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.09"));
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(m_pay->Edit1->hasFocus());
}

void TestConsole::largeAmount_data()
{
    QTest::addColumn<QString>("setting"); // Set/ConfirmAmount; empty: not in config.ini
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("byKeypad"); // the keypad's confirm key instead of Enter
    QTest::addColumn<int>("answer"); // MsgBox::Answer, when asked
    QTest::addColumn<QString>("question"); // empty: none
    QTest::newRow("100000.00 asks, 否") << ""
                                        << "10000000" << false << int(MsgBox::Answer::No)
                                        << QStringLiteral("金额较大：¥100,000.00，确认收款吗？");
    QTest::newRow("1234567.89 asks, 是") << ""
                                         << "123456789" << false << int(MsgBox::Answer::Yes)
                                         << QStringLiteral("金额较大：¥1,234,567.89，确认收款吗？");
    QTest::newRow("confirm key asks too")
        << ""
        << "10000000" << true << int(MsgBox::Answer::No) << QStringLiteral("金额较大：¥100,000.00，确认收款吗？");
    QTest::newRow("99999.99 is not asked about") << ""
                                                 << "9999999" << false << int(MsgBox::Answer::No) << QString();
    QTest::newRow("a setting of 500 yuan")
        << "500"
        << "50000" << false << int(MsgBox::Answer::Yes) << QStringLiteral("金额较大：¥500.00，确认收款吗？");
    QTest::newRow("a setting that is no amount keeps 100000")
        << "abc"
        << "50000" << false << int(MsgBox::Answer::No) << QString();
}

// An amount of Set/ConfirmAmount yuan or more is asked about before the scanner opens; 否 leaves
// the amount as it was typed, to be corrected.
void TestConsole::largeAmount()
{
    QFETCH(QString, setting);
    QFETCH(QString, keys);
    QFETCH(bool, byKeypad);
    QFETCH(int, answer);
    QFETCH(QString, question);
    if (!setting.isEmpty())
        login(SandboxProcess::plainCashierId(), {{QStringLiteral("Set/ConfirmAmount"), setting}});
    showForm();
    typeAmount(keys);
    const QString typed = m_pay->Edit1->text();
    if (!question.isEmpty())
        MsgBox::SetNextAnswer(MsgBox::Answer(answer));
    if (byKeypad)
        m_form->CnSpeedButton1->click();
    else
        confirmAmount();
    QCOMPARE(shownTexts(), question.isEmpty() ? QStringList() : QStringList {question});
    const bool taken = question.isEmpty() || answer == int(MsgBox::Answer::Yes);
    QCOMPARE(m_form->SubState, taken ? 1 : 0);
    QCOMPARE(m_pay->PayStep, taken ? 3 : 0);
    QCOMPARE(m_pay->Edit1->text(), typed);
    if (taken) {
        QTRY_VERIFY(m_pay->Edit4->hasFocus());
        return;
    }
    QTRY_VERIFY(m_pay->Edit1->hasFocus());
    QCOMPARE(m_pay->CnAALabel3->text(), PaymentPrompt::Amount);
    typeAmount(QStringLiteral("\b"));
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("10000.00"));
}

// The real box: 否 is its default, so an Enter pressed once more (the cashier's habit) takes
// nothing.
void TestConsole::largeAmountEnterMeansNo()
{
    showForm();
    typeAmount(QStringLiteral("20000000"));
    bool asked = false;
    bool defaultWasNo = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        asked = true;
        defaultWasNo = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start(20);
    confirmAmount();
    QVERIFY(asked);
    QVERIFY(defaultWasNo);
    QCOMPARE(m_form->SubState, 0);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("200000.00"));
    // (The offscreen platform does not activate the window again after a box.)
    QTRY_COMPARE(m_form->focusWidget(), m_pay->Edit1);
}

void TestConsole::failureMessageBreaksAtPunctuation_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("no connection") << PaymentOutcome::NotSentMessage;
    QTest::newRow("a long text of the gateway")
        << QStringLiteral("商户的收款账户已被暂时冻结，请联系客服处理后再试，或改用现金收款，给您带来不便敬请谅解");
    QTest::newRow("a long Latin text") << QStringLiteral(
        "The payment service is busy at the moment, please try again in a few minutes");
}

// The failure's message wraps only after punctuation (or a blank), never inside a word, and
// what the terminal says itself fits on one line; the failure panel has one red cross only.
void TestConsole::failureMessageBreaksAtPunctuation()
{
    QFETCH(QString, message);
    showForm();
    m_form->TradeData.TotalFee = QStringLiteral("250");
    m_pay->ShowTradeResult(true, message);
    QTRY_VERIFY(m_result->PT2->isVisible());
    QTextDocument* doc = m_result->Memo1->document();
    QString shown;
    int lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QString text = block.text().mid(line.textStart(), line.textLength());
            shown += text;
            ++lines;
            const bool last = !block.next().isValid() && i == layout->lineCount() - 1;
            if (!last)
                QVERIFY2(QStringLiteral("，。、；：！？）,.;:!?) ").contains(text.back()), qPrintable(text));
        }
    }
    QCOMPARE(shown, message);
    if (message == PaymentOutcome::NotSentMessage)
        QCOMPARE(lines, 1);
    // Every line is inside the box.
    QVERIFY(doc->size().height() <= m_result->Memo1->viewport()->height());

    int pictures = 0;
    for (const QLabel* l : m_result->PT2->findChildren<QLabel*>())
        pictures += l->isVisible() && !l->pixmap().isNull();
    for (const QAbstractButton* b : m_result->PT2->findChildren<QAbstractButton*>())
        pictures += b->isVisible() && !b->icon().isNull();
    QCOMPARE(pictures, 1);
}

// Goes through the ways of closing one after another on the same window, showing it again after
// each close. The two exits in the middle must leave the logout journal empty, so the single entry
// found later belongs to the title bar exit alone.
void TestConsole::exitQuestion()
{
    showForm();
    // No: the window stays and nothing is sent.
    MsgBox::SetNextAnswer(MsgBox::Answer::No);
    QTest::mouseClick(m_form->Label6, Qt::LeftButton);
    QVERIFY(m_form->isVisible());
    // LastCloseAnswer records whether the last attempt to close was accepted, so a refused close
    // can be told from one that was not tried.
    QCOMPARE(m_form->LastCloseAnswer, false);
    QCOMPARE(MsgBox::ShownBoxes().last().text, QStringLiteral("确定要退出吗?"));
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/logout")).isEmpty());

    // The exit skipped: no question, no logout.
    m_form->SkipExitPrompt = true;
    MsgBox::ClearShownBoxes();
    QVERIFY(m_form->close());
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    QCOMPARE(m_form->LastCloseAnswer, true);
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/logout")).isEmpty());

    // Yes without the logout flag (the logon window closed before a login): no request.
    showForm();
    m_form->SkipExitPrompt = false;
    m_form->SendLogoutOnExit = false;
    MsgBox::SetNextAnswer(MsgBox::Answer::Yes);
    QVERIFY(m_form->close());
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/logout")).isEmpty());

    // Yes from the title bar's X: the cashier is logged out.
    showForm();
    MsgBox::SetNextAnswer(MsgBox::Answer::Yes);
    QTest::mouseClick(m_form->Label6, Qt::LeftButton);
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_form->LastCloseAnswer, true);
    const auto logouts = m_sandbox.journal(QStringLiteral("/authapi/logout"));
    // Exactly one entry: the closes before this one sent nothing, and this one did not send the
    // logout twice.
    QCOMPARE(logouts.size(), 1);
    QVERIFY(logouts.first().target.contains(SandboxProcess::plainCashierId()));

    // Even a silent service does not keep the program from ending.
    showForm();
    SandboxProcess::Fault silent;
    silent.drop = true;
    // The logout request fails without an answer. close() must still return true, since a service
    // that is down may not keep the window open.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/authapi/logout"), 1, silent));
    MsgBox::SetNextAnswer(MsgBox::Answer::Yes);
    QVERIFY(m_form->close());
}

// The first two rows end the same way, with the window open and a second box that refers to the
// administrator, because in neither does an updater start. The third must close the window.
void TestConsole::updatePrompt_data()
{
    QTest::addColumn<QString>("command"); // "<script>" stands for a script that records its folder
    QTest::addColumn<bool>("closes");
    QTest::newRow("no update command") << QString() << false;
    QTest::newRow("a command that is missing") << QStringLiteral("./no-such-upgrader --now") << false;
    QTest::newRow("a command that starts") << QStringLiteral("<script>") << true;
}

void TestConsole::updatePrompt()
{
    QFETCH(QString, command);
    QFETCH(bool, closes);
    // The version is raised for the login and put back right after it. LatestVersion still reads
    // 1.08 then, which shows that the window works with the value fetched at login.
    QVERIFY(m_sandbox.setAppVer(QStringLiteral("1.08")));
    login(SandboxProcess::plainCashierId());
    QVERIFY(m_sandbox.setAppVer(QStringLiteral("1.07")));
    QCOMPARE(GetUserInfoAndParam().LatestVersion, QStringLiteral("1.08"));
    const QString marker = m_dir.filePath(QStringLiteral("updater-ran"));
    // A marker left by an earlier run would make the check that the updater ran pass without it,
    // and the check that it did not run fail.
    QFile::remove(marker);
    if (command == QLatin1String("<script>")) {
        const QString script = m_dir.filePath(QStringLiteral("upgrader.sh"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writes its working directory to the file named by its first argument. The marker thus
        // proves two things, that the program started and in which folder.
        f.write("#!/bin/sh\npwd > \"$1\"\n");
        f.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Quoted words reach the program as they are: no shell sees them.
        command = u'"' + script + QStringLiteral("\" \"") + marker + u'"';
    }
    // Set after the login, directly in the loaded settings, so the command does not have to come
    // from the service or a settings file.
    GetUserInfoAndParam().UpdateCommand = command;

    // No: nothing happens.
    MsgBox::SetNextAnswer(MsgBox::Answer::No);
    showForm();
    // The question appears through the event loop after the window is shown, so the test waits for
    // it and does not read the list at once.
    QTRY_COMPARE(MsgBox::ShownBoxes().size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().first().text, QStringLiteral("应用有新版本v1.08,是否升级?"));
    QVERIFY(m_form->isVisible());

    // Yes: the window closes, without the exit question, only when the updater started.
    m_form->hide();
    MsgBox::ClearShownBoxes();
    MsgBox::SetNextAnswer(MsgBox::Answer::Yes);
    // Answers are used in the order they were queued. Where no updater starts, Yes is followed by
    // a second box with the advice to ask the administrator, and that box needs an answer of its
    // own.
    if (!closes)
        MsgBox::SetNextAnswer(MsgBox::Answer::Ok);
    // Showing the window again brings the question back, so the No given before holds for one
    // showing and is not remembered.
    m_form->show();
    if (closes) {
        QTRY_VERIFY(!m_form->isVisible());
        QCOMPARE(MsgBox::ShownBoxes().size(), 1);
        QVERIFY(m_form->SkipExitPrompt);
        // It runs in the program's own folder.
        QTRY_VERIFY(QFile::exists(marker));
        QFile f(marker);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Both paths are made canonical, because the shell may report a folder under another name
        // than Qt does when symbolic links are involved. trimmed() removes the line feed that pwd
        // adds.
        QCOMPARE(QDir(QString::fromUtf8(f.readAll().trimmed())).canonicalPath(),
                 QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    } else {
        QTRY_COMPARE(MsgBox::ShownBoxes().size(), 2);
        QCOMPARE(MsgBox::ShownBoxes().at(1).kind, MsgBox::Kind::Information);
        QCOMPARE(MsgBox::ShownBoxes().at(1).text, QStringLiteral("应用有新版本v1.08,请联系管理员升级。"));
        QTest::qWait(50);
        QVERIFY(m_form->isVisible());
        QVERIFY(!m_form->SkipExitPrompt);
        QVERIFY(!QFile::exists(marker));
    }
    // Holds for all rows: an exit for the update, like the one with SkipExitPrompt in
    // exitQuestion, does not log the cashier out.
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/logout")).isEmpty());
}

void TestConsole::confirmGlyphWritesNoFile()
{
    // The confirm key's pictures are built in memory: nothing lands in the working directory.
    showForm();
    // An amount above zero is needed, since the confirm key shows its active picture only then.
    typeAmount(QStringLiteral("1"));
    const QImage shown = m_form->CnSpeedButton1->icon().pixmap(40, 40).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, m_form->ConfirmPicture(true).toImage().convertToFormat(QImage::Format_RGB32));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("1.bmp"))));
}

// The text serves both as the row's name and as the key into the map of the test, so a new window
// needs an entry in both places; a piece without one makes at() throw.
void TestConsole::startupRefusesMissingWindow_data()
{
    QTest::addColumn<QString>("piece");
    for (const char* piece : {"MainForm", "FlashForm", "LogonForm", "ErrMsgForm", "RefundInfoForm", "LogoutForm",
                              "RefundTradeForm", "PwdModfyForm", "PrtForm"})
        QTest::newRow(piece) << QString::fromLatin1(piece);
}

// A start-up that lacks a window stops with a message naming it rather than running without it.
void TestConsole::startupRefusesMissingWindow()
{
    QFETCH(QString, piece);
    QString failure;
    // Builds a complete terminal of its own, apart from the one the fixture holds, so taking a
    // window out of it does not disturb the other tests' forms.
    std::unique_ptr<TTerminal> t = StartTerminal(&failure);
    QVERIFY2(t, qPrintable(failure));
    // Stopped before a window is removed, so the timer cannot fire in a terminal that is only
    // partly there.
    t->MainForm->Timer1->stop();
    const std::map<QString, std::function<void()>> drop {
        {QStringLiteral("MainForm"), [&] { t->MainForm.reset(); }},
        {QStringLiteral("FlashForm"), [&] { t->FlashForm.reset(); }},
        {QStringLiteral("LogonForm"), [&] { t->LogonForm.reset(); }},
        {QStringLiteral("ErrMsgForm"), [&] { t->ErrMsgForm.reset(); }},
        {QStringLiteral("RefundInfoForm"), [&] { t->RefundInfoForm.reset(); }},
        {QStringLiteral("LogoutForm"), [&] { t->LogoutForm.reset(); }},
        {QStringLiteral("RefundTradeForm"), [&] { t->RefundTradeForm.reset(); }},
        {QStringLiteral("PwdModfyForm"), [&] { t->PwdModfyForm.reset(); }},
        {QStringLiteral("PrtForm"), [&] { t->PrtForm.reset(); }},
    };
    drop.at(piece)();
    // The message ends with the name of the missing piece, so the nine rows also check that the
    // right window is named and not just that the start is refused.
    QCOMPARE(WireTerminal(*t), QStringLiteral("程序启动失败：缺少窗口 ") + piece);
    // In the MainForm row the pointer is already empty. In the others the flag keeps the exit
    // question from coming up when this window is closed.
    if (t->MainForm)
        t->MainForm->SkipExitPrompt = true;
}

// Creates the QApplication and runs the private slots as tests. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
