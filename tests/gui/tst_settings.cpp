// The settings panel (mode 5) through its real widgets: what it shows, the digit keys and the
// mouse, what it stores in config.ini, and a settings file that refuses the write.
#include "Announcement.h"
#include "AuthApi.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "LogOutFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PwdModify.h"
#include "SandboxProcess.h"
#include "SettingsPanel.h"
#include "UserInfo.h"
#include "Voice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Drives the settings panel through keys and clicks and compares three places after a change: the
// widgets, the running program's copy from GetUserInfoAndParam(), and config.ini read afresh by
// stored(). Tests begin with open(), which logs in with the given settings, enters mode 5 and sets
// m_panel; the key and mouse steps that follow depend on that pointer. The main form's SubState
// ties the tests together: 0 means no embedded window, 1 the password window, 2 the logout window.
// The later tests check that an open window holds back the digit keys, that leaving the mode
// closes it, and that a refused write leaves the panel working.
class TestSettings : public GuiTestBase
{
    Q_OBJECT
protected slots:
    // QtTest calls these two by name: the first once before the tests, the second after each test
    // function and each data row.
    void initTestCase() override;
    void cleanup() override;

private slots:

    void showsStoredSettings_data();
    void showsStoredSettings();
    void printerLineFits_data();
    void printerLineFits();
    void copiesKeyCycles();
    void printKeyFlips();
    void voiceKeyFlips();
    void mouseStores();
    void digitKeys_data();
    void digitKeys();
    void openWindowsIgnoreDigitKeys_data();
    void openWindowsIgnoreDigitKeys();
    void reenteringClosesWindows();
    void refusedWrite();

private:
    void open(const Settings& extra = {});
    void key(int digit, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Builds a new object from the file at each call, so a change that reached only the program's
    // memory does not pass for a stored one.
    TUserInfoAndParam stored() const { return TUserInfoAndParam(m_ini); }

    QString m_ini;
    // Valid only between open() and the end of the same test; cleanup() clears it.
    SettingsPanel* m_panel = nullptr;
};

// The base runs first, and the path taken after it serves the whole run, since m_ini is not set
// again.
void TestSettings::initTestCase()
{
    GuiTestBase::initTestCase();
    m_ini = iniPath();
}

// Clears the panel pointer so that nothing from one test is used in the next, then gives the owner
// full access to the test folder again, whatever the test did to its permissions.
void TestSettings::cleanup()
{
    GuiTestBase::cleanup();
    m_panel = nullptr;
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Logs the plain cashier in with a fresh config.ini and shows the main window in mode 5.
void TestSettings::open(const Settings& extra)
{
    // A QVERIFY that fails in this helper returns from the helper only. The calling test runs on,
    // so its own checks follow even when the panel was not reached.
    MsgBox::ClearShownBoxes();
    MsgBox::SetAutoAnswer(true);
    // The tests share one sandbox, so its journal is emptied here. Tests that count requests or
    // expect none would otherwise see those of an earlier test.
    QVERIFY(m_sandbox.clearJournal());
    login(SandboxProcess::plainCashierId(), extra);
    QVERIFY(m_form);
    m_form->show();
    m_form->activateWindow();
    // Key events and focus checks need an active window, so F5 is sent only after the window
    // system has activated this one.
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QTest::keyClick(m_form, Qt::Key_F5);
    QCOMPARE(m_form->Mode, 5);
    m_panel = qobject_cast<SettingsPanel*>(m_form->findChild<QWidget*>(QStringLiteral("PT5")));
    QVERIFY(m_panel && m_panel->isVisible());
    // Cleared a second time, after login and entry into the mode, so that a test counts only the
    // boxes its own steps raise; refusedWrite() expects exactly 1 after its first key.
    MsgBox::ClearShownBoxes();
}

// A digit key of the main keyboard, typed where the focus is, as the cashier would.
void TestSettings::key(int digit, Qt::KeyboardModifiers modifiers)
{
    // focusWidget() is null when nothing in the application has the focus; the main window then
    // takes the key.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
    // Qt numbers the digit keys in a row, so digit 3 gives Key_0 + 3, which is Key_3. The number
    // pad sends the same code and differs only by KeypadModifier.
    QTest::keyClick(target, static_cast<Qt::Key>(Qt::Key_0 + digit), modifiers);
}

// The last two rows hold copy counts outside 1 to 3, and both must come up as one copy.
void TestSettings::showsStoredSettings_data()
{
    QTest::addColumn<QString>("isPrint");
    QTest::addColumn<QString>("prnNum");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("copies");
    QTest::newRow("printing on, three copies") << "1"
                                               << "3" << true << QStringLiteral("打印") << QStringLiteral("三联");
    QTest::newRow("printing off, two copies") << "0"
                                              << "2" << false << QStringLiteral("不打印") << QStringLiteral("二联");
    QTest::newRow("any other switch value is off")
        << "yes"
        << "1" << false << QStringLiteral("不打印") << QStringLiteral("一联");
    QTest::newRow("zero copies load as one") << "1"
                                             << "0" << true << QStringLiteral("打印") << QStringLiteral("一联");
    QTest::newRow("seven copies load as one") << "1"
                                              << "7" << true << QStringLiteral("打印") << QStringLiteral("一联");
}

// Checks the widgets against the row first, then the merchant line across a change of mode, and
// last that the file was not rewritten.
void TestSettings::showsStoredSettings()
{
    QFETCH(QString, isPrint);
    QFETCH(QString, prnNum);
    open({{QStringLiteral("Set/IsPrint"), isPrint},
          {QStringLiteral("Set/PrnNum"), prnNum},
          {QStringLiteral("Set/PrinterName"), QStringLiteral("Counter-58")}});
    QFETCH(bool, checked);
    QFETCH(QString, caption);
    QFETCH(QString, copies);
    QCOMPARE(m_panel->CheckBox1->isChecked(), checked);
    QCOMPARE(m_panel->CheckBox1->text(), caption);
    QCOMPARE(m_panel->RzComboBox2->currentText(), copies);
    QCOMPARE(m_panel->CnAALabel15->text(), QStringLiteral("打印机:Counter-58"));
    QCOMPARE(m_form->SubState, 0);
    // The account row shows the merchant the login named, refreshed on every entry.
    const QString company = GetUserInfoAndParam().CompanyName;
    // An empty text or the bare 有限公司 would not show that the name came from the login, so both are
    // ruled out before the row is compared.
    QVERIFY(!company.isEmpty() && company != QStringLiteral("有限公司"));
    QCOMPARE(m_panel->CnAALabel12->text(), company);
    // The name is changed behind the panel's back. Only a panel that reads it again on F5 can show
    // the new one after the trip through mode 1.
    GetUserInfoAndParam().CompanyName = QStringLiteral("另一家店");
    QTest::keyClick(m_form, Qt::Key_F1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QCOMPARE(m_panel->CnAALabel12->text(), QStringLiteral("另一家店"));
    // Showing stores nothing: the file still holds what it held.
    QCOMPARE(stored().IsPrint, isPrint);
    // The list index counts from 0 and the copies from 1: index 2 is 三联, 3 copies. For the rows
    // with 0 and 7 both sides are 1, because stored() applies the same rule on loading as the
    // program did.
    QCOMPARE(stored().PrnNum, m_panel->RzComboBox2->currentIndex() + 1);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
}

void TestSettings::printerLineFits_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("expect"); // "whole", "elided", or "either" where the font decides

    QTest::newRow("short name") << QStringLiteral("Counter-58") << QStringLiteral("whole");
    QTest::newRow("printer address") << QStringLiteral("escpos:tcp://127.0.0.1:9100") << QStringLiteral("either");
    QTest::newRow("long address") << QStringLiteral("escpos:tcp://front-counter-receipt-printer.shop.example:9100")
                                  << QStringLiteral("elided");
}

// First checks the line at its normal width against the row. A line that was shortened is then
// widened and narrowed again, to show that the text follows the label's size.
void TestSettings::printerLineFits()
{
    QFETCH(QString, printer);
    QFETCH(QString, expect);
    open({{QStringLiteral("Set/PrinterName"), printer}});
    QLabel* line = m_panel->CnAALabel15;
    const QString full = QStringLiteral("打印机:") + printer;
    const QFontMetrics metrics(line->font());
    // Measures the text now in the label against the space inside its margins. Both lambdas read
    // the label at each call, so they can be used again after a resize.
    const auto fits = [&] { return metrics.horizontalAdvance(line->text()) <= line->contentsRect().width(); };
    const auto elidedAsItShould = [&] {
        // Both ends stay: the caption and the port are what the cashier looks for.
        return line->text() != full && line->text().contains(QChar(0x2026))
            && line->text().startsWith(QStringLiteral("打印机")) && line->text().endsWith(full.back())
            && line->toolTip() == full;
    };

    // Holds for each row, whichever form the font leads to; the row's own expectation is tested
    // only afterwards.
    QVERIFY(fits());
    const bool whole = line->text() == full;
    // A tooltip belongs to the shortened form only: it carries the full text there and is empty
    // when the line already shows everything.
    if (whole)
        QVERIFY(line->toolTip().isEmpty());
    else
        QVERIFY2(elidedAsItShould(), qPrintable(line->text()));
    if (expect != QStringLiteral("either"))
        QCOMPARE(whole, expect == QStringLiteral("whole"));
    // The resizing below compares the whole text with the shortened one, so a line that fits from
    // the start has nothing more to show.
    if (whole)
        return;

    // Room to spare shows the whole line again; the old width elides it again.
    const QSize before = line->size();
    // The width the full text needs plus 20 pixels to spare, so that the text fits with room left
    // for margins.
    line->resize(metrics.horizontalAdvance(full) + 20, before.height());
    // Retried rather than compared once, because the label may take up the new width only when
    // events are processed.
    QTRY_COMPARE(line->text(), full);
    QVERIFY(line->toolTip().isEmpty());
    line->resize(before);
    QTRY_VERIFY2(elidedAsItShould(), qPrintable(line->text()));
    QVERIFY(fits());
}

// Three presses go once round: from 1 copy to 2, to 3, and back to 1. Each press must reach the
// list, the memory and the file before the next.
void TestSettings::copiesKeyCycles()
{
    open({{QStringLiteral("Set/PrnNum"), QStringLiteral("1")}});
    QCOMPARE(m_panel->RzComboBox2->currentText(), QStringLiteral("一联"));
    const struct
    {
        const char* text;
        int copies;
    } steps[] = {{"二联", 2}, {"三联", 3}, {"一联", 1}};
    for (const auto& step : steps) {
        key(3);
        QCOMPARE(m_panel->RzComboBox2->currentText(), QString::fromUtf8(step.text));
        QCOMPARE(GetUserInfoAndParam().PrnNum, step.copies);
        QCOMPARE(stored().PrnNum, step.copies);
    }
}

// Starts with printing off, so the first press tests switching on and the second switching off,
// back to the state it began in.
void TestSettings::printKeyFlips()
{
    open({{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    const struct
    {
        bool checked;
        const char* caption;
        const char* value;
    } steps[] = {{true, "打印", "1"}, {false, "不打印", "0"}};
    for (const auto& step : steps) {
        key(2);
        QCOMPARE(m_panel->CheckBox1->isChecked(), step.checked);
        QCOMPARE(m_panel->CheckBox1->text(), QString::fromUtf8(step.caption));
        QCOMPARE(GetUserInfoAndParam().IsPrint, QString::fromLatin1(step.value));
        QCOMPARE(stored().IsPrint, QString::fromLatin1(step.value));
    }
}

// The key 5 switches the voice: on, it says its test sentence at once (into the test's file);
// off, it is silent; the mouse does the same.
void TestSettings::voiceKeyFlips()
{
    open({{QStringLiteral("Set/Voice"), QStringLiteral("0")}});
    QVERIFY(!m_panel->CheckBox2->isChecked());
    QCOMPARE(m_panel->CheckBox2->text(), QStringLiteral("不播报"));
    Voice* voice = m_form->Speaker();
    // The spy is connected before the key is pressed, so that a signal sent early is counted too.
    QSignalSpy spoken(voice, &Voice::spoken);
    key(5);
    QVERIFY(m_panel->CheckBox2->isChecked());
    QCOMPARE(m_panel->CheckBox2->text(), QStringLiteral("播报"));
    QCOMPARE(stored().Voice, QStringLiteral("1"));
    QCOMPARE(voice->LastSaid(), VoiceTestText);
    // LastSaid() is set as soon as the key is handled, while the signal comes later, hence the
    // wait of up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(spoken.count(), 1, 20000);
    QCOMPARE(spoken.first().first().toString(), VoiceTestText);

    key(5);
    QCOMPARE(m_panel->CheckBox2->text(), QStringLiteral("不播报"));
    QCOMPARE(stored().Voice, QStringLiteral("0"));
    QCOMPARE(GetUserInfoAndParam().Voice, QStringLiteral("0"));
    QVERIFY(!voice->Playing());

    // Clicks 8 pixels from the left edge at half height, on the box itself. A check box answers
    // only over its box and caption, so the middle of a wide one could miss.
    QTest::mouseClick(m_panel->CheckBox2, Qt::LeftButton, {}, QPoint(8, m_panel->CheckBox2->height() / 2));
    QCOMPARE(m_panel->CheckBox2->text(), QStringLiteral("播报"));
    QCOMPARE(stored().Voice, QStringLiteral("1"));
    // The count runs on from the first key: one sentence for that, one for this click, and none
    // for switching off in between.
    QTRY_COMPARE_WITH_TIMEOUT(spoken.count(), 2, 20000);
}

void TestSettings::mouseStores()
{
    open({{QStringLiteral("Set/IsPrint"), QStringLiteral("1")}, {QStringLiteral("Set/PrnNum"), QStringLiteral("3")}});
    QTest::mouseClick(m_panel->CheckBox1, Qt::LeftButton, {}, QPoint(8, m_panel->CheckBox1->height() / 2));
    QCOMPARE(m_panel->CheckBox1->text(), QStringLiteral("不打印"));
    QCOMPARE(stored().IsPrint, QStringLiteral("0"));

    // Choosing from the list stores the choice; stepping up from 三联 by arrow stays there.
    m_panel->RzComboBox2->setFocus();
    // From 三联 at index 2, Up goes to index 1 and stores 2; Home then goes to index 0 and stores 1.
    QTest::keyClick(m_panel->RzComboBox2, Qt::Key_Up);
    QCOMPARE(m_panel->RzComboBox2->currentText(), QStringLiteral("二联"));
    QCOMPARE(stored().PrnNum, 2);
    QTest::keyClick(m_panel->RzComboBox2, Qt::Key_Home);
    QCOMPARE(stored().PrnNum, 1);
    QCOMPARE(GetUserInfoAndParam().PrnNum, 1);

    // The two clickable bars open their windows.
    QTest::mouseClick(m_panel->Image2, Qt::LeftButton);
    // While open, the window is a child of the panel, placed one pixel in from its top left
    // corner, and SubState is 1.
    QVERIFY(m_pwd->isVisible());
    QCOMPARE(m_pwd->parentWidget(), m_panel);
    QCOMPARE(m_pwd->pos(), QPoint(1, 1));
    QCOMPARE(m_form->SubState, 1);
    // Closing the window brings SubState back to 0, so the 2 read below can come only from the
    // logout window.
    m_pwd->CnButton1->click();
    QCOMPARE(m_form->SubState, 0);
    QTest::mouseClick(m_panel->Image3, Qt::LeftButton);
    QVERIFY(m_logout->isVisible());
    QCOMPARE(m_logout->parentWidget(), m_panel);
    QCOMPARE(m_form->SubState, 2);
}

// Each row gives the whole state expected after one key, not just the part that changes, so a key
// that also touches another setting fails. The voice starts switched on, as the rows expect.
void TestSettings::digitKeys_data()
{
    QTest::addColumn<int>("digit");
    QTest::addColumn<bool>("numberPad");
    QTest::addColumn<int>("subState");
    QTest::addColumn<bool>("printing");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("voice");
    QTest::newRow("1 opens the password window") << 1 << false << 1 << false << 1 << true;
    QTest::newRow("2 switches printing on") << 2 << false << 0 << true << 1 << true;
    QTest::newRow("3 steps the copies") << 3 << false << 0 << false << 2 << true;
    QTest::newRow("4 opens the logout window") << 4 << false << 2 << false << 1 << true;
    QTest::newRow("5 switches the voice off") << 5 << false << 0 << false << 1 << false;
    QTest::newRow("number pad 1 does nothing") << 1 << true << 0 << false << 1 << true;
    QTest::newRow("number pad 2 does nothing") << 2 << true << 0 << false << 1 << true;
    QTest::newRow("number pad 3 does nothing") << 3 << true << 0 << false << 1 << true;
    QTest::newRow("number pad 5 does nothing") << 5 << true << 0 << false << 1 << true;
}

void TestSettings::digitKeys()
{
    QFETCH(int, digit);
    QFETCH(bool, numberPad);
    QFETCH(int, subState);
    QFETCH(bool, printing);
    QFETCH(int, copies);
    QFETCH(bool, voice);
    open({{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}, {QStringLiteral("Set/PrnNum"), QStringLiteral("1")}});
    key(digit, numberPad ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(m_panel->CheckBox2->isChecked(), voice);
    QCOMPARE(stored().Voice, voice ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(m_form->SubState, subState);
    QCOMPARE(m_pwd->isVisible(), subState == 1);
    QCOMPARE(m_logout->isVisible(), subState == 2);
    QCOMPARE(m_panel->CheckBox1->isChecked(), printing);
    QCOMPARE(stored().IsPrint, printing ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(stored().PrnNum, copies);
    // The focus may arrive after the window is shown, so it is waited for: the first field in the
    // password window, CnButton2 in the logout window.
    if (subState == 1)
        QTRY_VERIFY(m_pwd->Edit1->hasFocus());
    if (subState == 2)
        QTRY_VERIFY(m_logout->CnButton2->hasFocus());
}

void TestSettings::openWindowsIgnoreDigitKeys_data()
{
    QTest::addColumn<int>("opener");
    QTest::newRow("password window") << 1;
    QTest::newRow("logout window") << 4;
}

// Opens one window, sends it all five menu digits, and checks that neither the settings, the
// windows nor the sandbox saw them as menu keys.
void TestSettings::openWindowsIgnoreDigitKeys()
{
    QFETCH(int, opener);
    open({{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}, {QStringLiteral("Set/PrnNum"), QStringLiteral("1")}});
    key(opener);
    const int subState = m_form->SubState;
    QCOMPARE(subState, opener == 1 ? 1 : 2);
    QWidget* window = opener == 1 ? static_cast<QWidget*>(m_pwd) : static_cast<QWidget*>(m_logout);
    // key() types where the focus is. Without this wait the digits could go to the panel instead
    // of the open window, and the test would prove something else.
    QTRY_VERIFY(window->isAncestorOf(QApplication::focusWidget()));
    for (int digit = 1; digit <= 5; ++digit)
        key(digit);
    QCOMPARE(m_form->SubState, subState);
    QVERIFY(window->isVisible());
    QCOMPARE(m_pwd->isVisible(), opener == 1);
    QCOMPARE(m_logout->isVisible(), opener == 4);
    QCOMPARE(m_panel->CheckBox1->isChecked(), false);
    QCOMPARE(m_panel->RzComboBox2->currentIndex(), 0);
    QCOMPARE(stored().IsPrint, QStringLiteral("0"));
    QCOMPARE(stored().PrnNum, 1);
    QCOMPARE(stored().Voice, QStringLiteral("1"));
    // open() emptied the journal, so an empty result means that none of the digits sent a password
    // change or a logout.
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/reset")).isEmpty());
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/logout")).isEmpty());
}

// Goes through the same steps for both windows: the password window is left by F2, the logout
// window by F1, and each must be closed when mode 5 comes back.
void TestSettings::reenteringClosesWindows()
{
    open();
    key(1);
    // Leaves something in the field, so that finding it empty after reopening shows it was
    // cleared.
    m_pwd->Edit1->setText(QStringLiteral("typed"));
    QCOMPARE(m_form->SubState, 1);
    // Leaving the mode frees SubState for the next one; coming back finds no window open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(m_form->Mode, 2);
    // Entering mode 2 sends one list request. The test waits until it is recorded and then until
    // it is answered, so that F5 is pressed with no request running.
    QTRY_COMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/queryTrades")).size(), 1);
    QTRY_VERIFY(!m_form->RequestOutstanding());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_F5);
    QCOMPARE(m_form->Mode, 5);
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(!m_pwd->isVisible());
    // Leaving the mode also takes the window out of the panel; hiding it alone would leave the
    // panel as its parent.
    QCOMPARE(m_pwd->parentWidget(), nullptr);
    // The number keys work again at once, and the window opens with empty fields.
    key(1);
    QCOMPARE(m_form->SubState, 1);
    QVERIFY(m_pwd->Edit1->text().isEmpty());
    // Closed first because an open window takes the digit keys; key 4 opens the logout window only
    // when SubState is 0.
    m_pwd->CnButton1->click();
    key(4);
    QCOMPARE(m_form->SubState, 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_F5);
    QVERIFY(!m_logout->isVisible());
    QCOMPARE(m_logout->parentWidget(), nullptr);
    QCOMPARE(m_form->SubState, 0);
}

// Each attempt to store must raise one box naming the file, so the count goes 1, 2, 3 for the key
// 2, the key 3 and the click.
void TestSettings::refusedWrite()
{
    open({{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}, {QStringLiteral("Set/PrnNum"), QStringLiteral("1")}});
    // A folder where config.ini was: every write is refused. (Permission bits alone do not stop a
    // test that runs as root.)
    QVERIFY(QFile::remove(m_ini));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("config.ini")));
    const QString refused = QStringLiteral("Unable to write to ") + m_ini;

    key(2);
    QCOMPARE(MsgBox::ShownBoxes().size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().last().text, refused);
    key(3);
    QCOMPARE(MsgBox::ShownBoxes().size(), 2);
    QCOMPARE(MsgBox::ShownBoxes().last().text, refused);
    QTest::mouseClick(m_panel->CheckBox1, Qt::LeftButton, {}, QPoint(8, m_panel->CheckBox1->height() / 2));
    QCOMPARE(MsgBox::ShownBoxes().size(), 3);

    // The panel stays usable: the keys still answer and the windows still open and close.
    QCOMPARE(m_form->SubState, 0);
    // Opening and closing the password window stores nothing, so the box count stays at 3 until
    // the next key 3.
    key(1);
    QCOMPARE(m_form->SubState, 1);
    m_pwd->CnButton1->click();
    QCOMPARE(m_form->SubState, 0);
    key(3);
    // The choice moves on although the file refuses it: 1 copy became 2 at the first key 3 and
    // becomes 3 here, with a fourth box.
    QCOMPARE(m_panel->RzComboBox2->currentText(), QStringLiteral("三联"));
    QCOMPARE(MsgBox::ShownBoxes().size(), 4);
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
