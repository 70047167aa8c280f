// The logon window against a real sandbox over HTTPS: remembered password, login, refusal,
// time-out, three failures, Caps Lock, the "x" and its exit question, and the splash hand-over.

#include "GuiTestBase.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "SandboxProcess.h"
#include "UserInfo.h"
#include "flashFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The raw value of one key of an ini file, as the file holds it (sections and keys without
// regard to case).
QString iniValue(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QString section;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        // A header line only switches the section. Keys that stand before the first header match
        // only an empty group name, since section starts out empty.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
        } else if (section.compare(group, Qt::CaseInsensitive) == 0) {
            // The first "=" divides the line, so later ones stay in the value: "PassWord = ab="
            // gives key "PassWord" and value "ab=". A blank line gives -1 and a line starting with
            // "=" gives 0, and both are passed over.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0 && line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return line.mid(equals + 1).trimmed();
        }
    }
    // A missing key, a missing section and an unreadable file all give the same null string. A
    // test that needs the key to exist must check for a non-empty value first.
    return QString();
}

// Counts the logout calls that reached the sandbox. Zero means the windows closed without telling
// the service anything.
int logoutRequests(SandboxProcess& sandbox)
{
    return int(sandbox.journal(QStringLiteral("/authapi/logout")).size());
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name with
// "_data" supplies rows, and calls init() before each run. A test first prepares the settings it
// needs, then calls createWindows() and showLogon(), and then drives the real widgets with keys
// and clicks.
class TestLogon : public GuiTestBase
{
    Q_OBJECT

protected slots:
    void init() override;

private slots:

    void firstStartShowsDefaults();
    void rememberedPasswordIsFilledIn();
    void untickingWritesKeepPwdAtOnce();
    void enterLogsInAndShowsMainWindow();
    void failedAttemptKeepsWindowOpen_data();
    void failedAttemptKeepsWindowOpen();
    void thirdFailureEndsProgram();
    void capsLockHint_data();
    void capsLockHint();
    void capsLockLoginRetyped();
    void emptyBoxIsRefusedLocally_data();
    void emptyBoxIsRefusedLocally();
    void closeBoxAsksBeforeQuitting_data();
    void closeBoxAsksBeforeQuitting();
    void splashHandsOverToLogon();
    void refusedSettingsWriteIsShownNotCounted();
    void backgroundDragsWindow();

private:
    void createWindows();
    void showLogon();
    // Keys into `to` as a keyboard sends them: "CAPS" is the Caps Lock key, "S+x" the character
    // x typed with Shift held, anything else that character without Shift (an "A" so is a
    // capital that Caps Lock made).
    void typeKeys(QWidget* to, const QStringList& keys);

    // Path of the settings file, taken anew in init(). Tests read it raw through iniValue() or
    // reload the settings object from it.
    QString m_ini;
};

// The base class goes first, because the path and the settings written here build on its set-up.
// Message boxes are answered with Ok automatically, so a box raised inside a key click returns and
// the test can go on to read its text.
void TestLogon::init()
{
    GuiTestBase::init();
    m_ini = iniPath();
    writeSettings({});
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Ok);
}

// The window pointers are used only after this call, so settings that the logon is to find at its
// start must be in the file before it.
void TestLogon::createWindows()
{
    startTerminal();
}

// Waits until the window is active, because a widget reports hasFocus() only in the active window
// and several tests check the focus.
void TestLogon::showLogon()
{
    m_logon->show();
    m_logon->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_logon));
}

// The Caps Lock key sent here does not change the state of any real keyboard, so the lists spell
// out the case of each letter that follows it. "S+p" becomes Key_P with Shift and the text "p";
// "A" becomes Key_A without Shift and the text "A". Both are what a keyboard sends with Caps Lock
// on.
void TestLogon::typeKeys(QWidget* to, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (key == QLatin1String("CAPS")) {
            QTest::keyClick(to, Qt::Key_CapsLock);
            continue;
        }
        const bool shift = key.startsWith(QLatin1String("S+"));
        const QString text = shift ? key.mid(2) : key;
        // Qt's key codes for letters are those of the capitals, so "p" must be raised to "P"
        // (0x50) to become Key_P. Digits are unchanged by this.
        const auto code = Qt::Key(text.at(0).toUpper().unicode());
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        // The text is passed apart from the key code and the modifiers, so that its case can
        // disagree with Shift. That disagreement is what the hint is tested on.
        QTest::sendKeyEvent(QTest::Press, to, code, text, mods);
        QTest::sendKeyEvent(QTest::Release, to, code, text, mods);
    }
}

void TestLogon::firstStartShowsDefaults()
{
    createWindows();
    showLogon();
    QCOMPARE(m_logon->findChild<QLineEdit*>(QStringLiteral("ID"))->text(), QStringLiteral("test"));
    auto* password = m_logon->findChild<QLineEdit*>(QStringLiteral("Password"));
    QVERIFY(password->text().isEmpty());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(password->hasFocus());
    QVERIFY(!m_logon->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
    QCOMPARE(m_logon->windowTitle(), QStringLiteral("扫码支付终端1.07"));
    QVERIFY(!m_form->isVisible());
}

void TestLogon::rememberedPasswordIsFilledIn()
{
    TUserInfoAndParam& settings = GetUserInfoAndParam();
    settings.SetUserID(m_sandbox.demoCashierId());
    settings.SetKeepPwd(QStringLiteral("1"));
    settings.SetPassword(m_sandbox.demoPassword());
    // Reloading from the file makes the test prove that the remembered values survive on disk, not
    // just in memory.
    ResetUserInfoAndParam(m_ini);

    createWindows();
    showLogon();
    QCOMPARE(m_logon->ID->text(), m_sandbox.demoCashierId());
    QVERIFY(m_logon->CheckBox1->isChecked());
    QCOMPARE(m_logon->Password->text(), m_sandbox.demoPassword());
    // The display text has one asterisk per character, so a password of six characters must show
    // as "******".
    QCOMPARE(m_logon->Password->displayText(), QString(m_sandbox.demoPassword().size(), QLatin1Char('*')));

    // Enter logs in at once with what was remembered.
    QTest::keyClick(m_logon->Password, Qt::Key_Return);
    // The main window may appear only after the key click has returned, hence the wait.
    QTRY_VERIFY(m_form->isVisible());
    QVERIFY(!m_logon->isVisible());
}

void TestLogon::untickingWritesKeepPwdAtOnce()
{
    TUserInfoAndParam& settings = GetUserInfoAndParam();
    settings.SetKeepPwd(QStringLiteral("1"));
    settings.SetPassword(QStringLiteral("secret"));
    // The raw value is kept for comparison, so the test need not know in what form the file holds
    // the password. Without the check that it is not empty, the comparison at the end would also
    // pass if the key were missing both times.
    const QString stored = iniValue(m_ini, QStringLiteral("General"), QStringLiteral("PassWord"));
    QVERIFY(!stored.isEmpty());
    ResetUserInfoAndParam(m_ini);

    createWindows();
    showLogon();
    QVERIFY(m_logon->CheckBox1->isChecked());
    QTest::mouseClick(m_logon->CheckBox1, Qt::LeftButton);
    // Read straight after the click, with no login and no closing of the window in between, so the
    // write must happen in the click itself.
    QCOMPARE(iniValue(m_ini, QStringLiteral("General"), QStringLiteral("KeepPwd")), QStringLiteral("0"));
    QCOMPARE(GetUserInfoAndParam().KeepPwd, QStringLiteral("0"));
    // The stored password stays in the file, unread from now on.
    QCOMPARE(iniValue(m_ini, QStringLiteral("General"), QStringLiteral("PassWord")), stored);
    QVERIFY(m_sandbox.journal().isEmpty());
}

void TestLogon::enterLogsInAndShowsMainWindow()
{
    createWindows();
    showLogon();
    m_logon->Password->setFocus();
    m_logon->CheckBox1->setChecked(true);
    m_logon->ID->setText(m_sandbox.demoCashierId());
    QTest::keyClicks(m_logon->Password, m_sandbox.demoPassword());
    QTest::keyClick(m_logon->Password, Qt::Key_Return);

    QTRY_VERIFY(m_form->isVisible());
    QVERIFY(!m_logon->isVisible());
    QCOMPARE(m_logon->FailCount, 0);
    QVERIFY(shownTexts().isEmpty());

    // Merchant and key are filled in by the login. The failure test relies on the opposite:
    // BusiKey stays empty when no login succeeded.
    const TUserInfoAndParam& settings = GetUserInfoAndParam();
    QCOMPARE(settings.OperatorId, m_sandbox.demoCashierId());
    QVERIFY(!settings.MerchantId.isEmpty());
    QVERIFY(!settings.BusiKey.isEmpty());
    // The ticked box made the login remember the password under the ID just used.
    ResetUserInfoAndParam(m_ini);
    QCOMPARE(GetUserInfoAndParam().UserID, m_sandbox.demoCashierId());
    QCOMPARE(GetUserInfoAndParam().Password, m_sandbox.demoPassword());
}

// An empty password in a row does not mean an empty box: the test puts in the right password for
// rows with a fault, so the fault alone makes the attempt fail. The last row shows that a refusal
// without a message still gets a text of its own.
void TestLogon::failedAttemptKeepsWindowOpen_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("dropConnection");
    QTest::addColumn<QString>("expected"); // empty: the service's own refusal text
    QTest::addColumn<QByteArray>("reply"); // replaces the service's answer when not empty

    QTest::newRow("refused") << QStringLiteral("wrong-password") << false << QString() << QByteArray();
    QTest::newRow("no answer") << QString() << true << QStringLiteral("超时") << QByteArray();
    QTest::newRow("refused without words")
        << QString() << false << QStringLiteral("登录失败") << QByteArray(R"({"success":"lruee","message":""})");
}

void TestLogon::failedAttemptKeepsWindowOpen()
{
    QFETCH(QString, password);
    QFETCH(bool, dropConnection);
    QFETCH(QString, expected);
    QFETCH(QByteArray, reply);

    if (dropConnection || !reply.isEmpty()) {
        SandboxProcess::Fault fault;
        fault.drop = dropConnection;
        if (!reply.isEmpty())
            fault.body = reply;
        // The count of 1 limits the fault to the first login request.
        m_sandbox.setFault(QStringLiteral("/authapi/login"), 1, fault);
        password = m_sandbox.demoPassword();
    }
    createWindows();
    showLogon();
    // Taken before the ID box is changed, to show at the end that a failed login does not store
    // the name that was typed.
    const QString userBefore = GetUserInfoAndParam().UserID;
    m_logon->ID->setText(m_sandbox.demoCashierId());
    m_logon->Password->setText(password);
    QTest::keyClick(m_logon->Password, Qt::Key_Return);

    // Checked without waiting: the whole attempt, time-out included, has to be over when the key
    // click returns.
    QCOMPARE(m_logon->FailCount, 1);
    const QStringList texts = shownTexts();
    QCOMPARE(texts.size(), 1);
    // The wording of the refusal belongs to the service, so the test asks only for some text that
    // is not the time-out message.
    if (expected.isEmpty())
        QVERIFY2(!texts.first().isEmpty() && texts.first() != QStringLiteral("超时"), qPrintable(texts.first()));
    else
        QCOMPARE(texts.first(), expected);
    QVERIFY(m_logon->isVisible());
    QVERIFY(!m_form->isVisible());
    // The next try retypes the password over the old one.
    QVERIFY(m_logon->Password->hasFocus());
    QCOMPARE(m_logon->Password->selectedText(), m_logon->Password->text());
    QVERIFY(GetUserInfoAndParam().BusiKey.isEmpty());
    QCOMPARE(GetUserInfoAndParam().UserID, userBefore);
}

void TestLogon::thirdFailureEndsProgram()
{
    // Two time-outs and then a refusal.
    SandboxProcess::Fault fault;
    fault.drop = true;
    // The fault covers the first two logins. The third reaches the service, which refuses the
    // wrong password, so time-outs and refusals are shown to add up in one count.
    m_sandbox.setFault(QStringLiteral("/authapi/login"), 2, fault);
    createWindows();
    showLogon();
    m_logon->ID->setText(m_sandbox.demoCashierId());
    m_logon->Password->setText(QStringLiteral("wrong-password"));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QTest::mouseClick(m_logon->Button1, Qt::LeftButton);
        QCOMPARE(m_logon->FailCount, attempt);
    }

    const QStringList texts = shownTexts();
    // Three failure messages and the closing one make four. The third, at index 2, is the
    // service's own wording and is not compared.
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.at(0), QStringLiteral("超时"));
    QCOMPARE(texts.at(1), QStringLiteral("超时"));
    QCOMPARE(texts.at(3), QStringLiteral("登录三次错误，程序退出!"));
    // No exit question, no logout: the window closed and the main window agreed.
    QVERIFY(!texts.contains(QStringLiteral("确定要退出吗?")));
    QVERIFY(!m_logon->isVisible());
    QVERIFY(m_form->SkipExitPrompt);
    QVERIFY(!m_form->SendLogoutOnExit);
    QVERIFY(m_form->LastCloseAnswer);
    QCOMPARE(logoutRequests(m_sandbox), 0);
}

// The rows call for three states: unknown, on and off. A letter settles the state by its case and
// Shift, and the Caps Lock key flips a known state: "A" means on, then "CAPS" means off. While the
// state is unknown, a press leaves it unknown and the hint hidden, until a letter such as "B"
// without Shift tells.
void TestLogon::capsLockHint_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("shown");
    QTest::newRow("nothing typed yet") << QStringList() << false;
    QTest::newRow("a capital without Shift") << QStringList {"P", "A"} << true;
    QTest::newRow("a small letter with Shift") << QStringList {"S+p"} << true;
    QTest::newRow("small letters, a capital with Shift") << QStringList {"p", "S+A", "s"} << false;
    // Caps Lock changes nothing of digits, so they tell nothing and hide nothing.
    QTest::newRow("digits only") << QStringList {"1", "2", "3"} << false;
    QTest::newRow("digits after a capital") << QStringList {"A", "1", "2"} << true;
    QTest::newRow("Caps Lock pressed once it was seen on") << QStringList {"A", "CAPS"} << false;
    QTest::newRow("Caps Lock off, then on again") << QStringList {"a", "CAPS"} << true;
    QTest::newRow("Caps Lock pressed before anything told") << QStringList {"CAPS", "1"} << false;
    QTest::newRow("then a capital tells") << QStringList {"CAPS", "1", "B"} << true;
    QTest::newRow("a Chinese character tells nothing") << QStringList {"A", "收"} << true;
}

// "大写锁定已打开" stands under the password while the keys typed say Caps Lock is on.
void TestLogon::capsLockHint()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, shown);
    createWindows();
    showLogon();
    auto* hint = m_logon->findChild<QLabel*>(QStringLiteral("CapsHint"));
    QVERIFY(hint);
    QCOMPARE(hint->text(), QStringLiteral("大写锁定已打开"));
    typeKeys(m_logon->Password, keys);
    QCOMPARE(hint->isVisible(), shown);
    if (shown) {
        // Under the password box, clear of the check box beside it.
        const QRect strip = m_logon->Panel2->geometry();
        // geometry() is relative to the parent widget, so these comparisons mean something only
        // while the hint, the panel, the check box and the button share one parent.
        QVERIFY(hint->geometry().top() >= strip.bottom());
        QVERIFY(hint->geometry().right() <= strip.right());
        QVERIFY(!hint->geometry().intersects(m_logon->CheckBox1->geometry()));
        QVERIFY(!hint->geometry().intersects(m_logon->Button1->geometry()));
    }
}

// The cashier's password typed with Caps Lock on is refused; the hint says why, the focus is in
// the password with it selected, and after Caps Lock the password typed again logs in.
void TestLogon::capsLockLoginRetyped()
{
    const QString password = m_sandbox.demoPassword();
    // Without a small letter the capitals would equal the real password and the first login would
    // succeed: "ab1" becomes "AB1", but "12" stays "12".
    QVERIFY(password.contains(QRegularExpression(QStringLiteral("[a-z]"))));
    createWindows();
    showLogon();
    m_logon->ID->setText(m_sandbox.demoCashierId());
    QStringList capitals;
    for (const QChar c : password)
        capitals << QString(c.toUpper());
    typeKeys(m_logon->Password, capitals);
    QVERIFY(m_logon->CapsHint->isVisible());
    QTest::keyClick(m_logon->Password, Qt::Key_Return);
    QCOMPARE(m_logon->FailCount, 1);
    QVERIFY(m_logon->Password->hasFocus());
    QCOMPARE(m_logon->Password->selectedText(), password.toUpper());
    QVERIFY(m_logon->CapsHint->isVisible());

    typeKeys(m_logon->Password, {QStringLiteral("CAPS")});
    QVERIFY(!m_logon->CapsHint->isVisible());
    QTest::keyClicks(m_logon->Password, password);
    // Equality shows that the typing replaced the selected text; had the selection been lost, the
    // new password would stand beside the old one.
    QCOMPARE(m_logon->Password->text(), password);
    QVERIFY(!m_logon->CapsHint->isVisible());
    QTest::keyClick(m_logon->Password, Qt::Key_Return);
    QTRY_VERIFY(m_form->isVisible());
    QCOMPARE(m_logon->ID->text(), m_sandbox.demoCashierId());
}

void TestLogon::emptyBoxIsRefusedLocally_data()
{
    QTest::addColumn<bool>("emptyId");
    QTest::addColumn<bool>("emptyPassword");
    QTest::addColumn<QString>("expected");

    // Blanks are sent as typed, like any other character, so only a box with nothing in it is
    // refused here.
    QTest::newRow("empty name") << true << false << QStringLiteral("请输入用户名");
    QTest::newRow("empty password") << false << true << QStringLiteral("请输入密码");
    QTest::newRow("both empty") << true << true << QStringLiteral("请输入用户名");
}

void TestLogon::emptyBoxIsRefusedLocally()
{
    QFETCH(bool, emptyId);
    QFETCH(bool, emptyPassword);
    QFETCH(QString, expected);

    // A remembered password must not stand in for an empty name.
    writeSettings({{QStringLiteral("KeepPwd"), QStringLiteral("1")}});
    createWindows();
    showLogon();
    m_logon->ID->setText(emptyId ? QString() : m_sandbox.demoCashierId());
    m_logon->Password->setText(emptyPassword ? QString() : m_sandbox.demoPassword());
    // More tries than it takes to end the program on refusals.
    for (int attempt = 1; attempt <= TLogonForm::MaxFailures + 1; ++attempt)
        QTest::keyClick(emptyId ? m_logon->ID : m_logon->Password, Qt::Key_Return);

    const QStringList texts = shownTexts();
    // This list constructor repeats one text, so each try must give the same message and nothing
    // else.
    QCOMPARE(texts, QStringList(TLogonForm::MaxFailures + 1, expected));
    QCOMPARE(m_logon->FailCount, 0);
    QVERIFY(m_logon->isVisible());
    QVERIFY(!m_form->isVisible());
    QVERIFY((emptyId ? m_logon->ID : m_logon->Password)->hasFocus());
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/login")).isEmpty());

    // Filling the box in then logs in as usual.
    m_logon->ID->setText(m_sandbox.demoCashierId());
    m_logon->Password->setText(m_sandbox.demoPassword());
    QTest::keyClick(m_logon->Password, Qt::Key_Return);
    QTRY_VERIFY(m_form->isVisible());
    // The journal still holds everything since the start, so a count of one also shows that the
    // earlier tries sent nothing.
    QCOMPARE(m_sandbox.journal(QStringLiteral("/authapi/login")).size(), 1);
}

void TestLogon::closeBoxAsksBeforeQuitting_data()
{
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("No keeps the logon") << false;
    QTest::newRow("Yes quits") << true;
}

void TestLogon::closeBoxAsksBeforeQuitting()
{
    QFETCH(bool, answerYes);
    createWindows();
    showLogon();
    m_logon->ID->setText(QStringLiteral("cashier-7"));
    // Replaces the automatic Ok from init(). The answer must be set before the click, because the
    // question is asked while the click is handled.
    MsgBox::SetAutoAnswer(false);
    MsgBox::SetNextAnswer(answerYes ? MsgBox::Answer::Yes : MsgBox::Answer::No);

    QTest::mouseClick(m_logon->Label1, Qt::LeftButton);

    QCOMPARE(shownTexts(), QStringList {QStringLiteral("确定要退出吗?")});
    QCOMPARE(m_logon->isVisible(), !answerYes);
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_form->SendLogoutOnExit);
    // After "No" the cashier carries on with the name already typed.
    QCOMPARE(m_logon->ID->text(), QStringLiteral("cashier-7"));
    // No one was logged in, so no logout goes out either way.
    QCOMPARE(logoutRequests(m_sandbox), 0);
}

void TestLogon::splashHandsOverToLogon()
{
    createWindows();
    QElapsedTimer clock;
    m_flash->show();
    clock.start();
    QCOMPARE(m_flash->Label6->text(), QStringLiteral("版本@2017 v1.07     "));
    QTRY_VERIFY(m_logon->isVisible());
    // The clock starts after show(), so the splash's own timing may have begun a little earlier;
    // the 50 ms allow for that. The wait above gives up after Qt's default of five seconds, so
    // ShowMillis has to stay below it.
    QVERIFY(clock.elapsed() >= TFlashForm::ShowMillis - 50);
    QVERIFY(!m_flash->isVisible());
    QVERIFY(!m_form->isVisible());
}

void TestLogon::refusedSettingsWriteIsShownNotCounted()
{
    createWindows();
    showLogon();
    // config.ini turns into a folder after loading, so the login's settings write is refused.
    QVERIFY(QFile::remove(m_ini));
    QVERIFY(QDir().mkdir(m_ini));
    m_logon->ID->setText(m_sandbox.demoCashierId());
    m_logon->Password->setText(m_sandbox.demoPassword());
    QTest::keyClick(m_logon->Password, Qt::Key_Return);

    const QStringList texts = shownTexts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().startsWith(QStringLiteral("Unable to write to ")), qPrintable(texts.first()));
    QCOMPARE(m_logon->FailCount, 0);
    // Lets events that are still queued run, so that a late switch to the main window would be
    // noticed.
    QTest::qWait(50);
    QVERIFY(m_logon->isVisible());
    QVERIFY(!m_form->isVisible());
}

void TestLogon::backgroundDragsWindow()
{
    createWindows();
    showLogon();
    const QPoint start = m_logon->pos();
    const QPoint grip(20, 20); // background, away from every control
    QTest::mousePress(m_logon, Qt::LeftButton, {}, grip);
    // Built by hand to state that no button changed with this event while the left one is held.
    // The pointer goes from (20, 20) to (50, 35) in the window, so a window at (100, 100) must end
    // at (130, 115).
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 15)),
                     QPointF(m_logon->mapToGlobal(grip + QPoint(30, 15))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(m_logon, &move);
    QTest::mouseRelease(m_logon, Qt::LeftButton, {}, grip + QPoint(30, 15));
    // The window system may carry out the move later, so the position is polled.
    QTRY_COMPARE(m_logon->pos(), start + QPoint(30, 15));
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file, not in a header.
QTEST_MAIN(TestLogon)
#include "tst_logon.moc"
