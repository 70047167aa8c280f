// The password change window, embedded in the settings panel, against a sandbox over HTTPS: the
// local checks and where they put the focus, a change the service then honours at the next login,
// refusals and transport failures, the keys, and a remembered copy that cannot be stored.
#include "AuthApi.h"
#include "GuiTestBase.h"
#include "HttpPost.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PwdModify.h"
#include "SandboxProcess.h"
#include "SettingsPanel.h"
#include "UserInfo.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// The whole file as bytes, so that even a rewrite with equal values in another order would show. A
// file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Tests of the password window. Each goes through open(), which logs in and brings up the window
// by keys, then fill(), then one way of confirming or cancelling. The sandbox keeps changed
// passwords from one test to the next, so a test that changes one must record it in m_passwords,
// or the login in the next open() is refused.
class TestPassword : public GuiTestBase
{
    Q_OBJECT
protected slots:
    // Runs once for the whole class, unlike open(), which each test calls for itself.
    void initTestCase() override;

private slots:

    void failedChecks_data();
    void failedChecks();
    void changeIsHonouredAtNextLogin_data();
    void changeIsHonouredAtNextLogin();
    void serviceFailures_data();
    void serviceFailures();
    void escapeKey_data();
    void escapeKey();
    void rememberedCopyRefused();

private:
    void open(const QString& userId, const QString& keepPwd);
    void fill(const QString& old, const QString& fresh, const QString& confirm);
    // Field by number, 1 to 3 from old password to confirmation; the focus columns and FocusTarget
    // use the same numbers.
    QLineEdit* edit(int n) const;

    QString m_ini;
    QMap<QString, QString> m_passwords; // what the sandbox holds now, per user
};

void TestPassword::initTestCase()
{
    // The base sets up first, because the loop below already asks the sandbox for passwords.
    GuiTestBase::initTestCase();
    m_ini = iniPath();
    // Both accounts the tests use must be listed: for an unknown user m_passwords.value() gives an
    // empty string, and the login in open() would fail.
    for (const QString& id : {SandboxProcess::demoCashierId(), SandboxProcess::plainCashierId()})
        m_passwords[id] = m_sandbox.password(id);
}

// Logs userId in with a fresh config.ini, shows the main window and opens the password window
// with the key 1 of the settings mode.
void TestPassword::open(const QString& userId, const QString& keepPwd)
{
    MsgBox::SetAutoAnswer(true);
    // A fault that an earlier test set but did not use up would otherwise hit the requests made
    // here.
    QVERIFY(m_sandbox.clearFaults());
    // The password the sandbox holds now, which a test before may have changed.
    writeSettings({{QStringLiteral("General/KeepPwd"), keepPwd}, {QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    // Logs in by a direct call, without the logon window, so that the session is in place before
    // the main window is built.
    const TAuthResult r = Login(userId, m_passwords.value(userId));
    QVERIFY2(r.Ok(), qPrintable(r.Message));
    startTerminal();
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QTest::keyClick(m_form, Qt::Key_F5);
    // Keys go to the widget that has the focus, as they would from a keyboard; after F5 there may
    // be none, and then the main window takes them.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_1);
    // SubState is 1 while the password window is open and 0 once it has been closed again.
    QCOMPARE(m_form->SubState, 1);
    QVERIFY(m_pwd->isVisible());
    QTRY_VERIFY(m_pwd->Edit1->hasFocus());
    // Clears the traces of the login and of opening the window, so that the tests can count
    // requests and boxes from zero.
    QVERIFY(m_sandbox.clearJournal());
    MsgBox::ClearShownBoxes();
}

// Types into the three fields as the cashier would.
void TestPassword::fill(const QString& old, const QString& fresh, const QString& confirm)
{
    // Field n takes texts[n - 1]: Edit2 gets the new password from index 1.
    const QString texts[] = {old, fresh, confirm};
    for (int n = 1; n <= 3; ++n) {
        edit(n)->setFocus();
        QTest::keyClicks(edit(n), texts[n - 1]);
        // keyClicks() adds to the existing text, so this catches a field that was not empty as
        // well as a character that was not accepted.
        QCOMPARE(edit(n)->text(), texts[n - 1]);
    }
}

QLineEdit* TestPassword::edit(int n) const
{
    return n == 1 ? m_pwd->Edit1 : n == 2 ? m_pwd->Edit2 : m_pwd->Edit3;
}

void TestPassword::failedChecks_data()
{
    // "*" stands for the cashier's password as the session holds it.
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    // Number of the field that must have the focus afterwards, as edit() takes it.
    QTest::addColumn<int>("focus");
    QTest::newRow("all empty: the old one first") << ""
                                                  << ""
                                                  << "" << QStringLiteral("原密码不能为空") << 1;
    // The new password and its confirmation differ as well, yet only the empty old password may be
    // reported.
    QTest::newRow("old empty before any comparison") << ""
                                                     << "n1"
                                                     << "n2" << QStringLiteral("原密码不能为空") << 1;
    QTest::newRow("old wrong") << "wrong"
                               << "n1"
                               << "n1" << QStringLiteral("原密码不符") << 1;
    QTest::newRow("old differs in case only") << "*upper"
                                              << "n1"
                                              << "n1" << QStringLiteral("原密码不符") << 1;
    // Two empty fields are equal, so comparing them would not object; the check for emptiness has
    // to come before that.
    QTest::newRow("new and confirmation empty: the new one") << "*"
                                                             << ""
                                                             << "" << QStringLiteral("新密码不能为空") << 2;
    QTest::newRow("confirmation empty") << "*"
                                        << "n1"
                                        << "" << QStringLiteral("确认密码不能为空") << 3;
    // The cashier is sent to field 2, not to the confirmation, because either of the two may be
    // the mistyped one.
    QTest::newRow("confirmation differs: focus on the new one") << "*"
                                                                << "n1"
                                                                << "n2" << QStringLiteral("两次密码不一致") << 2;
}

void TestPassword::failedChecks()
{
    QFETCH(QString, old);
    QFETCH(QString, fresh);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    QFETCH(int, focus);
    const QString userId = SandboxProcess::plainCashierId();
    // With KeepPwd at "1" the remembered password is in play, which gives the later check for an
    // unchanged file its point.
    open(userId, QStringLiteral("1"));
    const QString current = m_passwords.value(userId);
    // "*upper" must differ from the password in case only. "ab1" becomes "AB1"; a password already
    // in capitals, such as "AB1", becomes "ab1" instead. This needs at least one letter in it.
    if (old == QLatin1String("*"))
        old = current;
    else if (old == QLatin1String("*upper"))
        old = current.toUpper() == current ? current.toLower() : current.toUpper();
    fill(old, fresh, confirm);
    // Taken after the typing, so the comparison at the end covers the confirmation alone.
    const QByteArray before = fileBytes(m_ini);

    // Enter in a field confirms once.
    QTest::keyClick(m_pwd->Edit3, Qt::Key_Return);
    // A list of exactly one text also shows that checking stops at the first failure.
    QCOMPARE(shownTexts(), QStringList {message});
    // The focus may arrive through the event loop, so it is polled, while FocusTarget already
    // holds its number.
    QTRY_VERIFY(edit(focus)->hasFocus());
    QCOMPARE(m_pwd->FocusTarget, focus);
    // A local failure leaves all three fields as typed; some failures from the service empty the
    // confirmation, see serviceFailures().
    QCOMPARE(m_pwd->Edit1->text(), old);
    QCOMPARE(m_pwd->Edit2->text(), fresh);
    QCOMPARE(m_pwd->Edit3->text(), confirm);
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/reset")).isEmpty());
    QVERIFY(m_pwd->isVisible());
    QCOMPARE(m_form->SubState, 1);
    QCOMPARE(GetUserInfoAndParam().Password, current);
    QCOMPARE(fileBytes(m_ini), before);
}

void TestPassword::changeIsHonouredAtNextLogin_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("keepPwd");
    QTest::addColumn<QString>("fresh");
    QTest::newRow("remembered") << SandboxProcess::demoCashierId() << "1"
                                << "N3w-pass";
    // Each of these characters has a meaning in a URL: "&" ends a value, "#" starts the fragment,
    // "%" starts an escape. Unless they are encoded, the service would store a different password
    // and the login at the end would fail.
    QTest::newRow("not remembered, URL characters") << SandboxProcess::plainCashierId() << "0"
                                                    << "a&b=c #d%";
    // Qt Test runs rows in the order they are added, so the first row has already set this
    // password and m_passwords supplies it as the old one. Old and new are then equal, which must
    // still count as a normal change.
    QTest::newRow("remembered, same as before") << SandboxProcess::demoCashierId() << "1"
                                                << "N3w-pass";
}

void TestPassword::changeIsHonouredAtNextLogin()
{
    QFETCH(QString, userId);
    QFETCH(QString, keepPwd);
    QFETCH(QString, fresh);
    open(userId, keepPwd);
    const QString old = m_passwords.value(userId);
    const QByteArray before = fileBytes(m_ini);
    fill(old, fresh, fresh);
    QTest::mouseClick(m_pwd->CnButton2, Qt::LeftButton);

    QCOMPARE(shownTexts(), QStringList {QStringLiteral("修改成功")});
    // Recorded before the remaining checks: if one of them fails, the next test can still log in.
    m_passwords[userId] = fresh;
    const auto resets = m_sandbox.journal(QStringLiteral("/authapi/reset"));
    QCOMPARE(resets.size(), 1);
    // The journal holds the target as sent, so the query is decoded before the name is looked for.
    QVERIFY(QUrl(resets.first().target).query(QUrl::FullyDecoded).contains(QStringLiteral("username=") + userId));
    QCOMPARE(GetUserInfoAndParam().Password, fresh);
    // A second settings object reads the file afresh, independent of the session. Without a
    // remembered password the file must not change by a single byte.
    if (keepPwd == QLatin1String("1"))
        QCOMPARE(TUserInfoAndParam(m_ini).Password, fresh);
    else
        QCOMPARE(fileBytes(m_ini), before);

    // The window is closed and handed back, and the panel's keys work again at once.
    QVERIFY(!m_pwd->isVisible());
    QCOMPARE(m_pwd->parentWidget(), nullptr);
    QCOMPARE(m_form->SubState, 0);
    // open() wrote IsPrint as "0" and key 2 switches it to "1", which shows that the panel
    // receives keys again.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_2);
    QCOMPARE(GetUserInfoAndParam().IsPrint, QStringLiteral("1"));

    // The service honours the new password and no longer the old one (unless they are equal).
    if (old != fresh)
        QCOMPARE(Login(userId, old).Code, TAuthResult::Refused);
    // Login() asks the service itself, so the answer does not rest on the password the session
    // holds.
    const TAuthResult again = Login(userId, fresh);
    QVERIFY2(again.Ok(), qPrintable(again.Message));
}

void TestPassword::serviceFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // True where any answer came back, even an unreadable one: the confirmation must then be typed
    // again. After a transport failure it stays, so the cashier can simply confirm once more.
    QTest::addColumn<bool>("confirmEmptied");
    // No fault is involved: the session still holds the old password, so the local check passes
    // and the refusal comes from the service.
    QTest::newRow("refused by the service") << "changed elsewhere" << QStringLiteral("原密码错误") << true;
    QTest::newRow("refusal with its own text") << "refusal body" << QStringLiteral("新密码过于简单") << true;
    QTest::newRow("transport failure") << "drop" << QStringLiteral("超时") << false;
    QTest::newRow("reply not JSON") << "garbage" << QStringLiteral("账户服务的应答无法识别，请稍后重试") << true;
}

void TestPassword::serviceFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, confirmEmptied);
    const QString userId = SandboxProcess::plainCashierId();
    open(userId, QStringLiteral("1"));
    const QString current = m_passwords.value(userId);
    if (kind == QLatin1String("changed elsewhere")) {
        // Another terminal changed the password since this one logged in.
        const QString elsewhere = current + QStringLiteral("x");
        auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
        // The three-argument arg() replaces all placeholders in one pass. Chained calls could take
        // part of an encoded password, such as the "%2" in "%23", for a placeholder.
        const auto reply = m_sandbox.post(QStringLiteral("/authapi/reset?username=%1&password=%2&newPassword=%3")
                                              .arg(userId, encoded(current), encoded(elsewhere)),
                                          {});
        // The service reports success as the JSON string "true", not as a boolean, hence the
        // quotes in the search.
        QVERIFY(reply.body.contains("\"true\""));
        m_passwords[userId] = elsewhere;
        // The request just sent went to the same path, so without this the count below would be 2.
        QVERIFY(m_sandbox.clearJournal());
    } else {
        SandboxProcess::Fault fault;
        fault.skip = true; // the service does not act on it: the password stays as it is
        if (kind == QLatin1String("refusal body"))
            fault.body = QStringLiteral(R"({"success":"false","message":"新密码过于简单"})").toUtf8();
        else if (kind == QLatin1String("garbage"))
            fault.body = QByteArray("<html>busy</html>");
        else
            fault.drop = true;
        // Set for one request, which is the one the window is about to send.
        QVERIFY(m_sandbox.setFault(QStringLiteral("/authapi/reset"), 1, fault));
    }
    const QByteArray before = fileBytes(m_ini);
    fill(current, QStringLiteral("next1"), QStringLiteral("next1"));
    // Key_Enter is the key on the number pad, pressed here in the middle field; failedChecks()
    // uses Key_Return in the last one.
    QTest::keyClick(m_pwd->Edit2, Qt::Key_Enter);

    QCOMPARE(m_sandbox.journal(QStringLiteral("/authapi/reset")).size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().size(), 1);
    QCOMPARE(MsgBox::ShownBoxes().first().text, message);
    QCOMPARE(m_pwd->Edit1->text(), current);
    QCOMPARE(m_pwd->Edit2->text(), QStringLiteral("next1"));
    QCOMPARE(m_pwd->Edit3->text(), confirmEmptied ? QString() : QStringLiteral("next1"));
    // The focus goes to the confirmation in every row, whether or not it was emptied.
    QTRY_VERIFY(m_pwd->Edit3->hasFocus());
    QVERIFY(m_pwd->isVisible());
    QCOMPARE(m_form->SubState, 1);
    // In the "changed elsewhere" row the service already holds another password; the session must
    // still keep the one it logged in with.
    QCOMPARE(GetUserInfoAndParam().Password, current);
    QCOMPARE(fileBytes(m_ini), before);
}

void TestPassword::escapeKey_data()
{
    // Object name of the widget that receives the key, looked up with findChild().
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("cancels");
    QTest::newRow("old password field") << "Edit1" << true << true;
    QTest::newRow("new password field") << "Edit2" << true << true;
    QTest::newRow("confirmation field") << "Edit3" << true << true;
    QTest::newRow("cancel button") << "CnButton1" << true << true;
    // The confirm button is the one place in this window where Esc is expected to do nothing.
    QTest::newRow("confirm button") << "CnButton2" << true << false;
    // Such a release can be left over from an Esc that closed a message box; only a press and
    // release in the same place may cancel.
    QTest::newRow("release of an Esc pressed elsewhere") << "Edit1" << false << false;
}

void TestPassword::escapeKey()
{
    QFETCH(QString, where);
    QFETCH(bool, pressed);
    QFETCH(bool, cancels);
    const QString userId = SandboxProcess::plainCashierId();
    open(userId, QStringLiteral("1"));
    const QByteArray before = fileBytes(m_ini);
    // Filled in completely and correctly, so a confirmation sent by mistake would reach the
    // service and show in the journal.
    fill(m_passwords.value(userId), QStringLiteral("z1"), QStringLiteral("z1"));
    auto* target = m_pwd->findChild<QWidget*>(where);
    QVERIFY(target);
    target->setFocus();
    if (pressed)
        QTest::keyPress(target, Qt::Key_Escape);
    // Nothing happens before the release.
    QVERIFY(m_pwd->isVisible());
    QTest::keyRelease(target, Qt::Key_Escape);

    // Closing and SubState go together: a cancelled window is hidden, has no parent and leaves the
    // panel at 0; otherwise it stays open at 1.
    QCOMPARE(m_pwd->isVisible(), !cancels);
    QCOMPARE(m_form->SubState, cancels ? 0 : 1);
    if (cancels)
        QCOMPARE(m_pwd->parentWidget(), nullptr);
    QVERIFY(MsgBox::ShownBoxes().isEmpty());
    QVERIFY(m_sandbox.journal(QStringLiteral("/authapi/reset")).isEmpty());
    QCOMPARE(fileBytes(m_ini), before);
}

void TestPassword::rememberedCopyRefused()
{
    const QString userId = SandboxProcess::plainCashierId();
    open(userId, QStringLiteral("1"));
    // A folder where config.ini was: the remembered copy cannot be written.
    QVERIFY(QFile::remove(m_ini));
    // The folder has to stand at the very path in m_ini, since the message expected below names
    // that path.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("config.ini")));
    // Adding a character makes the new password differ from the present one, whatever earlier
    // tests have set.
    const QString fresh = m_passwords.value(userId) + QStringLiteral("2");
    fill(m_passwords.value(userId), fresh, fresh);
    m_pwd->CnButton2->click();
    // The service has accepted the change by now, so the map follows it before any check can end
    // the test.
    m_passwords[userId] = fresh;

    // The service changed it, so the session holds it; the cashier learns the file refused it.
    QCOMPARE(shownTexts(), (QStringList {QStringLiteral("Unable to write to ") + m_ini, QStringLiteral("修改成功")}));
    QCOMPARE(GetUserInfoAndParam().Password, fresh);
    // The failed write does not hold the window open: it closes as after any successful change.
    QVERIFY(!m_pwd->isVisible());
    QCOMPARE(m_form->SubState, 0);
}

// Supplies main() with a QApplication. The .moc include after it is needed because a class with
// Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestPassword)
#include "tst_password.moc"
