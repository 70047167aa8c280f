#include "GuiTestBase.h"

#include "AuthApi.h"
#include "Clock.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "HttpPost.h"
#include "LogOutFrm.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "PrtFrm.h"
#include "PwdModify.h"
#include "RefundTrade.h"
#include "Startup.h"
#include "TerminationSignals.h"
#include "TradeThread.h"
#include "UserInfo.h"
#include "flashFrm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>

BoxCloser::BoxCloser(std::function<void(QMessageBox* box)> seen)
    : m_seen(std::move(seen))
{
    m_poll.setInterval(20);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!open || !open->isVisible())
            return;
        m_poll.stop();
        if (m_seen)
            m_seen(open);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : open, Qt::Key_Return);
        m_closed = true;
    });
    m_poll.start();
}

GuiTestBase::GuiTestBase() = default;

GuiTestBase::~GuiTestBase() = default;

void GuiTestBase::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QVERIFY2(m_sandbox.start(sandboxArgs()), qPrintable(m_sandbox.errorString()));
    QVERIFY(m_dir.isValid());
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    InitHttpTransport();
    // The terminal's voice speaks into a file in the test's folder, never aloud.
    qputenv("SCANPAY_VOICE_WAV", QFile::encodeName(voiceFile()));
}

void GuiTestBase::cleanupTestCase()
{
    TTradeProcess::ShutdownAll();
    stopTerminal();
    MsgBox::SetAutoAnswer(false);
    QDir::setCurrent(m_oldCwd);
    Clock::SetFixedMonotonic(-1);
}

void GuiTestBase::init()
{
    // A terminal closed by the test before this one left the process quitting.
    SetQuitting(false);
    MsgBox::ClearShownBoxes();
    MsgBox::SetAutoAnswer(false);
    QVERIFY(m_sandbox.clearFaults());
    QVERIFY(m_sandbox.clearJournal());
}

void GuiTestBase::cleanup()
{
    // Every test waits for its own replies; none may reach the next test's windows.
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 15000);
    stopTerminal();
    MsgBox::SetAutoAnswer(false);
}

QString GuiTestBase::iniPath() const
{
    return m_dir.filePath(QStringLiteral("config.ini"));
}

QString GuiTestBase::voiceFile() const
{
    return m_dir.filePath(QStringLiteral("voice.wav"));
}

void GuiTestBase::writeSettings(const Settings& settings, const Settings& defaults)
{
    Settings all = settings;
    for (const QPair<QString, QString>& fallback : defaults) {
        if (std::none_of(settings.begin(), settings.end(), [&](const auto& s) { return s.first == fallback.first; }))
            all.append(fallback);
    }
    const QString ini = iniPath();
    // A test may have left a folder where the file goes, to see a refused write.
    if (QFileInfo(ini).isDir())
        QDir(ini).removeRecursively();
    QFile::remove(ini);
    QVERIFY(m_sandbox.writeConfig(ini, all));
    ResetUserInfoAndParam(ini);
}

void GuiTestBase::login(const QString& userId, const Settings& settings, const Settings& defaults)
{
    writeSettings(settings, defaults);
    const TAuthResult r = Login(userId, m_sandbox.password(userId));
    QVERIFY2(r.Ok(), qPrintable(r.Message));
    startTerminal();
}

void GuiTestBase::startTerminal(bool splash)
{
    stopTerminal();
    // Closing the last terminal left the process quitting; this one starts afresh.
    SetQuitting(false);
    QString failure;
    m_terminal = StartTerminal(&failure);
    QVERIFY2(m_terminal, qPrintable(failure));
    m_form = m_terminal->MainForm.get();
    m_pay = m_form->Payment();
    // Installed after the main window's own filter, so it sees each key first.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    m_flash = m_terminal->FlashForm.get();
    m_logon = m_terminal->LogonForm.get();
    m_result = m_terminal->ErrMsgForm.get();
    m_detail = m_terminal->RefundInfoForm.get();
    m_logout = m_terminal->LogoutForm.get();
    m_refund = m_terminal->RefundTradeForm.get();
    m_pwd = m_terminal->PwdModfyForm.get();
    m_prt = m_terminal->PrtForm.get();
    if (!splash)
        m_form->Timer1->stop();
    terminalStarted();
}

void GuiTestBase::stopTerminal()
{
    if (m_form) {
        m_form->SkipExitPrompt = true;
        m_form->close();
    }
    m_terminal.reset();
    m_form = nullptr;
    m_pay = nullptr;
    m_flash = nullptr;
    m_logon = nullptr;
    m_result = nullptr;
    m_detail = nullptr;
    m_logout = nullptr;
    m_refund = nullptr;
    m_pwd = nullptr;
    m_prt = nullptr;
}

void GuiTestBase::showForm()
{
    QVERIFY(m_form);
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QCoreApplication::processEvents(); // the deferred update check
}

void GuiTestBase::typeAmount(const QString& keys, int spacingMs)
{
    for (const QChar c : keys) {
        m_tick += spacingMs;
        Clock::SetFixedMonotonic(m_tick);
        if (c == QLatin1Char('\b'))
            QTest::keyClick(m_pay->Edit1, Qt::Key_Backspace);
        else
            QTest::keyClick(m_pay->Edit1, c.toLatin1());
    }
    settleKeys();
}

bool GuiTestBase::eventFilter(QObject* watched, QEvent* e)
{
    // A test's key event has no timestamp; the copies the preview delivers carry one.
    if (m_keysAtOnce && m_form && e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->timestamp() == 0)
        m_form->FlushHeldKeys();
    return QObject::eventFilter(watched, e);
}

void GuiTestBase::settleKeys()
{
    // The window's key preview holds the last keys back for one scan gap (a scan may be
    // forming), a scan that paused for up to a second; they come out once that time has passed
    // on the clock the keys are timed by, which the test steps: the pause is stepped here.
    if (m_form && m_form->KeysHeld()) {
        m_tick += 1500;
        Clock::SetFixedMonotonic(m_tick);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->KeysHeld(), 5000);
    }
}

void GuiTestBase::sell(const QString& keys, const QString& code)
{
    typeAmount(keys);
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QTRY_VERIFY(m_pay->Edit4->hasFocus());
    scan(code);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 20000);
}

void GuiTestBase::scan(const QString& code, int spacingMs)
{
    if (spacingMs <= 0) {
        QTest::keyClicks(m_pay->Edit4, code);
    } else {
        for (const QChar c : code) {
            m_tick += spacingMs;
            Clock::SetFixedMonotonic(m_tick);
            QTest::keyClick(m_pay->Edit4, c.toLatin1());
        }
    }
    QTest::keyClick(m_pay->Edit4, Qt::Key_Return);
}

QStringList GuiTestBase::shownTexts() const
{
    QStringList texts;
    for (const MsgBox::Shown& box : MsgBox::ShownBoxes())
        texts.append(box.text);
    return texts;
}
