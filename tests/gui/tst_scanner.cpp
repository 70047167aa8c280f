// A keyboard-wedge scanner firing at the real windows in every mode and state: timed key events go
// through the main window's key preview, which holds a burst back and routes it whole, and lets a
// person's typing through in order.
#include "Clock.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "InputRecords.h"
#include "ListPanel.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "RefundPanel.h"
#include "ScanNotice.h"
#include "ScannerDevice.h"
#include "SettingsPanel.h"
#include "TradeThread.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

class TestScanner : public GuiTestBase
{
    Q_OBJECT
public:
    TestScanner() { m_keysAtOnce = false; }

private slots:
    void amountEntry_data();
    void amountEntry();
    void channelPanel_data();
    void channelPanel();
    void scanFieldArmed_data();
    void scanFieldArmed();
    void scanReplacesTypedKey_data();
    void scanReplacesTypedKey();
    void repeatedDigitsInScan();
    void refundFromAnyFocus();
    void listSearch();
    void listScanThenEnter_data();
    void listScanThenEnter();
    void settingsSwallowed_data();
    void settingsSwallowed();
    void messageBoxOpen();
    void orderOutstanding();
    void resultWindow();
    void noticeCoversNothing_data();
    void noticeCoversNothing();
    void personTyping();
    void repeatAndCombinations();
    void deviceScanner();
    void serialDeviceNoise();
    void evdevDeviceCut_data();
    void evdevDeviceCut();
    void deviceProblem_data();
    void deviceProblem();

private:
    void login(const QString& userId);
    // Types `text` where the focus is, stepping the monotonic clock `spacingMs` before each key;
    // '\r' is Enter.
    void keys(const QString& text, int spacingMs);
    // The scanner: the code at `spacingMs` a character, then Enter at the same spacing.
    void scanAt(const QString& code, int spacingMs) { keys(code + u'\r', spacingMs); }
    // Requests the sandbox received whose body carries `text`.
    int requestsCarrying(const QString& text);
    QStringList authCodes();
    // Logs in with the scanner read as its own device `spec`; true when it opened.
    bool loginWithDevice(const QString& spec);
    // A pseudo-terminal standing in for a serial scanner: its master side, or -1; `spec` gets the
    // setting that names the other side.
    static int SerialScanner(QString* spec);
    // The line that says a scan was swallowed.
    QLabel* scanNotice() const { return m_form->findChild<QLabel*>(QStringLiteral("ScanNotice")); }
};

void TestScanner::login(const QString& userId)
{
    GuiTestBase::login(userId, {},
                       {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
                        {QStringLiteral("General/TimeOut"), QStringLiteral("3")},
                        {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
                        {QStringLiteral("General/PayQueryTimeout"), QStringLiteral("2")}});
    showForm();
    m_tick += 1000;
}

bool TestScanner::loginWithDevice(const QString& spec)
{
    GuiTestBase::login(SandboxProcess::plainCashierId(), {{QStringLiteral("Set/ScannerDevice"), spec}},
                       {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    return m_form->Scanner() && m_form->Scanner()->isOpen();
}

int TestScanner::SerialScanner(QString* spec)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    *spec = QStringLiteral("serial:%1?baud=9600").arg(QString::fromLocal8Bit(ptsname(master)));
    return master;
}

void TestScanner::keys(const QString& text, int spacingMs)
{
    for (const QChar c : text) {
        m_tick += spacingMs;
        Clock::SetFixedMonotonic(m_tick);
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
        if (c == u'\r')
            QTest::keyClick(to, Qt::Key_Return);
        else
            QTest::keyClick(to, c.toLatin1());
    }
}

int TestScanner::requestsCarrying(const QString& text)
{
    int n = 0;
    for (const auto& request : m_sandbox.journal())
        n += request.body.contains(text.toUtf8()) ? 1 : 0;
    return n;
}

QStringList TestScanner::authCodes()
{
    QStringList codes;
    for (const auto& order : m_sandbox.journal(QStringLiteral("/gateway/pay/order"))) {
        const ordered_json body = ordered_json::parse(order.body.toStdString(), nullptr, false);
        codes.append(QString::fromStdString(body.value("auth_code", std::string())));
    }
    return codes;
}

void TestScanner::amountEntry_data()
{
    QTest::addColumn<int>("spacingMs");
    for (const int ms : {0, 4, 8, 16})
        QTest::addRow("%d ms", ms) << ms;
}

// At the idle amount field a scan never becomes an amount, and its Enter confirms nothing.
void TestScanner::amountEntry()
{
    QFETCH(int, spacingMs);
    login(SandboxProcess::plainCashierId());
    typeAmount(QStringLiteral("56"));
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.56"));
    m_tick += 500;
    scanAt(SandboxProcess::alipayCode(), spacingMs);
    settleKeys();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(shownTexts().isEmpty());
    QVERIFY(authCodes().isEmpty());
}

void TestScanner::channelPanel_data()
{
    QTest::addColumn<int>("spacingMs");
    QTest::newRow("1 ms") << 1;
    QTest::newRow("8 ms") << 8;
}

// With the channel panel shown, the code's first digit chooses nothing: the whole code is the
// 支付宝&微信 payment code and the order goes out.
void TestScanner::channelPanel()
{
    QFETCH(int, spacingMs);
    login(SandboxProcess::demoCashierId());
    typeAmount(QStringLiteral("800"));
    keys(QStringLiteral("\r"), 60);
    QVERIFY(m_pay->PS->isVisible());
    m_tick += 500;
    scanAt(SandboxProcess::alipayCode(), spacingMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QCOMPARE(authCodes(), QStringList {SandboxProcess::alipayCode()});
    const auto orders = m_sandbox.journal(QStringLiteral("/gateway/pay/order"));
    QVERIFY(!orders.last().body.contains("check_later_nm"));
    QCOMPARE(m_pay->PlanIndex, -1);
}

void TestScanner::scanFieldArmed_data()
{
    QTest::addColumn<int>("spacingMs");
    QTest::addColumn<int>("stallAfter"); // keys typed before the stall (0: none)
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<bool>("withEnter"); // the scanner ends the code with Enter
    QTest::addColumn<bool>("waitsForEnter"); // the field shows the code and the cashier confirms
    QTest::newRow("8 ms") << 8 << 0 << 0 << true << false;
    QTest::newRow("stall of 60 ms after eight keys") << 8 << 8 << 60 << true << false;
    QTest::newRow("stall of 0.6 s after fourteen keys") << 8 << 14 << 600 << true << false;
    QTest::newRow("stall of 0.99 s before the last key") << 4 << 17 << 990 << true << false;
    QTest::newRow("stall of 100 ms before Enter") << 8 << 18 << 100 << true << false;
    // A stall before the eighth key: the keys before it are typing, the rest is a scan; the
    // field shows both together and nothing goes out before the cashier's Enter.
    QTest::newRow("stall of 150 ms after two keys") << 4 << 2 << 150 << true << true;
    QTest::newRow("no Enter") << 8 << 0 << 0 << false << true;
    QTest::newRow("no Enter, stall of 0.3 s") << 8 << 10 << 300 << false << true;
}

// The armed scan field pays with the whole code, also when the burst stalls on its way in: a
// busy machine never turns one code into a shorter one and a loose rest. What the field cannot
// know to be whole waits in it for the cashier's Enter.
void TestScanner::scanFieldArmed()
{
    QFETCH(int, spacingMs);
    QFETCH(int, stallAfter);
    QFETCH(int, stallMs);
    QFETCH(bool, withEnter);
    QFETCH(bool, waitsForEnter);
    login(SandboxProcess::plainCashierId());
    typeAmount(QStringLiteral("1234"));
    keys(QStringLiteral("\r"), 60);
    QVERIFY(m_pay->ScannerArmed());
    const QString code = SandboxProcess::wechatCode();
    QCOMPARE(code.size(), 18);
    keys(code.left(stallAfter), spacingMs);
    if (stallMs > 0) {
        // The stall passes on the clock the keys are timed by, and the window's timer sees it.
        m_tick += stallMs;
        Clock::SetFixedMonotonic(m_tick);
        if (stallAfter >= 8)
            QTRY_VERIFY(m_form->ScanStalled());
        else
            QTRY_COMPARE(m_pay->Edit4->text(), code.left(stallAfter));
    }
    keys(code.mid(stallAfter) + (withEnter ? QStringLiteral("\r") : QString()), spacingMs);
    if (waitsForEnter) {
        settleKeys();
        QCOMPARE(m_pay->Edit4->text(), code);
        QVERIFY(m_pay->ScannerArmed()); // nothing was sent
        QVERIFY(!m_pay->Busy());
        keys(QStringLiteral("\r"), 400);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QCOMPARE(authCodes(), QStringList {code});
}

void TestScanner::scanReplacesTypedKey_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("scanAfterMs");
    QTest::newRow("a habitual 2, then the scan") << QStringLiteral("2") << 150;
    QTest::newRow("two keys a second before") << QStringLiteral("25") << 1000;
}

// Keys a person typed into the armed scan field before the customer's code came: the whole code
// replaces them, and the order carries the code alone.
void TestScanner::scanReplacesTypedKey()
{
    QFETCH(QString, typed);
    QFETCH(int, scanAfterMs);
    login(SandboxProcess::plainCashierId());
    typeAmount(QStringLiteral("1234"));
    keys(QStringLiteral("\r"), 60);
    QVERIFY(m_pay->ScannerArmed());
    keys(typed, 200);
    settleKeys();
    QCOMPARE(m_pay->Edit4->text(), typed);
    m_tick += scanAfterMs;
    scanAt(SandboxProcess::wechatCode(), 8);
    QTRY_COMPARE_WITH_TIMEOUT(authCodes(), QStringList {SandboxProcess::wechatCode()}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
}

// X turns a press of the same key in the same millisecond as its release into an auto-repeat
// (and drops that release): the "000" of a fast scan arrives so, and still belongs to the scan.
void TestScanner::repeatedDigitsInScan()
{
    login(SandboxProcess::demoCashierId());
    typeAmount(QStringLiteral("1234"));
    keys(QStringLiteral("\r"), 60);
    QVERIFY(m_pay->PS->isVisible()); // a "2" typed here would choose a channel
    const QString code = SandboxProcess::alipayCode();
    QWidget* to = QApplication::focusWidget();
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QString ch = code.mid(i, 1);
        const auto key = Qt::Key(Qt::Key_0 + ch.at(0).digitValue());
        const bool repeat = i > 0 && code.at(i - 1) == code.at(i);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch, repeat);
        QApplication::sendEvent(to, &press);
        if (i + 1 == code.size() || code.at(i + 1) != code.at(i)) {
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
            QApplication::sendEvent(to, &release);
        }
    }
    keys(QStringLiteral("\r"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QCOMPARE(authCodes(), QStringList {code});
}

// Mode 4: the code lands in Edit3 and is looked up, though the focus was on a mode button.
void TestScanner::refundFromAnyFocus()
{
    login(SandboxProcess::plainCashierId());
    QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    QCOMPARE(m_form->Mode, 4);
    auto* refund = static_cast<RefundPanel*>(m_form->PT4);
    refund->Edit3->setText(QStringLiteral("77"));
    m_form->CnButton2->setFocus();
    QVERIFY(m_sandbox.clearJournal());
    const QString code = QStringLiteral("4200001234202612130001");
    scanAt(code, 4);
    QCOMPARE(m_form->Mode, 4); // the "2" of the code pressed no mode button
    QCOMPARE(m_form->TradeData.RefundTradeNo, code);
    QTRY_COMPARE_WITH_TIMEOUT(requestsCarrying(code), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!refund->Busy(), 10000);
}

// Mode 2: the code lands in the order-number field and is searched for.
void TestScanner::listSearch()
{
    login(SandboxProcess::plainCashierId());
    QTest::keyClick(m_pay->Edit1, Qt::Key_F2);
    QCOMPARE(m_form->Mode, 2);
    auto* list = static_cast<ListPanel*>(m_form->PT2);
    QTRY_VERIFY_WITH_TIMEOUT(!list->Busy(), 10000); // the list of today asked for on entry
    list->DataListJy->setFocus();
    QVERIFY(m_sandbox.clearJournal());
    const QString code = QStringLiteral("20261213093000112345");
    scanAt(code, 8);
    QCOMPARE(list->RzEdit1->text(), code);
    QTRY_COMPARE_WITH_TIMEOUT(requestsCarrying(code), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!list->Busy(), 10000);
}

void TestScanner::listScanThenEnter_data()
{
    QTest::addColumn<bool>("onList"); // the focus on the rows; else on the order-number field
    QTest::addColumn<bool>("twoEnters"); // the scanner ends its codes with CR LF: Enter twice
    QTest::newRow("rows focused") << true << false;
    QTest::newRow("field focused") << false << false;
    QTest::newRow("rows focused, two Enters") << true << true;
    QTest::newRow("field focused, two Enters") << false << true;
}

// A scan in the list searches; the trade it finds opens by the cashier's next Enter, never by
// the scanner's own: the second Enter of its CR LF, which comes after the search's answer has
// focused the rows, is the scan's.
void TestScanner::listScanThenEnter()
{
    QFETCH(bool, onList);
    QFETCH(bool, twoEnters);
    login(SandboxProcess::demoCashierId());
    static int serial = 0;
    const QString no = QStringLiteral("20261214090000%1").arg(++serial, 3, 10, QLatin1Char('0'))
        + m_sandbox.demoMerchantId().right(5);
    QVERIFY(!m_sandbox.payOrder(no, QStringLiteral("1234")).isEmpty());
    QTest::keyClick(m_pay->Edit1, Qt::Key_F2);
    QCOMPARE(m_form->Mode, 2);
    auto* list = static_cast<ListPanel*>(m_form->PT2);
    QTRY_VERIFY_WITH_TIMEOUT(!list->Busy(), 10000);
    if (onList) {
        list->DataListJy->setFocus();
        list->DataListJy->setCurrentRow(0);
    } else {
        list->RzEdit1->setFocus();
    }
    QVERIFY(m_sandbox.clearJournal());
    scanAt(no, 8);
    QCOMPARE(list->RzEdit1->text(), no);
    QTRY_VERIFY_WITH_TIMEOUT(!list->Busy(), 10000);
    if (twoEnters) {
        // The answer came at once, on the clock the keys are timed by: the LF follows the CR.
        QTRY_VERIFY(list->DataListJy->hasFocus());
        keys(QStringLiteral("\r"), 8);
    }
    QCOMPARE(list->DataListJy->count(), 1);
    QTRY_VERIFY(list->DataListJy->hasFocus());
    QCOMPARE(list->DataListJy->currentRow(), 0);
    settleKeys();
    QTRY_COMPARE_WITH_TIMEOUT(TTradeProcess::Outstanding(), 0, 10000);
    QCoreApplication::processEvents();
    QCOMPARE(requestsCarrying(no), 1); // the search, once; no detail query
    QVERIFY(!m_detail->isVisible());

    QVERIFY(m_sandbox.clearJournal());
    m_tick += 1000;
    keys(QStringLiteral("\r"), 60);
    QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
    QCOMPARE(m_sandbox.journal(QStringLiteral("/gateway/pay/query")).size(), 1);
    QCOMPARE(m_detail->orderNo->text().trimmed(), no);
}

void TestScanner::settingsSwallowed_data()
{
    QTest::addColumn<int>("spacingMs");
    QTest::newRow("0 ms") << 0;
    QTest::newRow("8 ms") << 8;
}

// Mode 5: the digits of a scan press no menu key and its Enter confirms no logout; the settings
// file stays as it was, the program runs on, and the panel says the scan was ignored.
void TestScanner::settingsSwallowed()
{
    QFETCH(int, spacingMs);
    login(SandboxProcess::plainCashierId());
    QTest::keyClick(m_pay->Edit1, Qt::Key_F5);
    QCOMPARE(m_form->Mode, 5);
    QFile ini(iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    scanAt(QStringLiteral("4232323232324"), spacingMs);
    settleKeys();
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), before);
    ini.close();
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->Mode, 5);
    QCOMPARE(m_form->SubState, 0);
    QVERIFY(shownTexts().isEmpty());
    QLabel* notice = scanNotice();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), TMainForm::ScanIgnoredText);
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 4000);
    // The menu keys still work when pressed by hand.
    keys(QStringLiteral("3"), 200);
    settleKeys();
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll() != before);
}

// A message box open: the scan's Enter does not dismiss it and nothing behind it changes.
void TestScanner::messageBoxOpen()
{
    login(SandboxProcess::plainCashierId());
    bool stillOpen = false;
    QString prompt;
    QTimer::singleShot(100, this, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        scanAt(SandboxProcess::alipayCode(), 8);
        stillOpen = QApplication::activeModalWidget() == box && box->isVisible();
        prompt = m_pay->CnAALabel3->text();
        box->close();
    });
    MsgBox::Information(m_form, QStringLiteral("请输入金额!"));
    QVERIFY(stillOpen);
    QCOMPARE(prompt, PaymentPrompt::Amount);
    QCOMPARE(scanNotice()->text(), TMainForm::ScanIgnoredText);
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QTRY_COMPARE_WITH_TIMEOUT(m_pay->CnAALabel3->text(), PaymentPrompt::Amount, 4000);
}

// An order with the gateway: a second scan is swallowed, no second order goes out.
void TestScanner::orderOutstanding()
{
    SandboxProcess::Fault slow;
    slow.delayMs = 1500;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, slow));
    login(SandboxProcess::plainCashierId());
    typeAmount(QStringLiteral("800"));
    keys(QStringLiteral("\r"), 60);
    scanAt(SandboxProcess::alipayCode(), 8);
    QVERIFY(m_pay->Busy());
    scanAt(SandboxProcess::wechatCode(), 8);
    QVERIFY(scanNotice()->isVisible());
    QCOMPARE(scanNotice()->text(), TMainForm::ScanIgnoredText);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QCOMPARE(authCodes(), QStringList {SandboxProcess::alipayCode()});
}

// The result window up: the scan's Enter does not leave it and no order goes out.
void TestScanner::resultWindow()
{
    login(SandboxProcess::plainCashierId());
    typeAmount(QStringLiteral("800"));
    keys(QStringLiteral("\r"), 60);
    scanAt(SandboxProcess::alipayCode(), 8);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    scanAt(SandboxProcess::wechatCode(), 8);
    settleKeys();
    QVERIFY(m_result->isVisible());
    QCOMPARE(m_form->SubState, 1);
    QLabel* notice = scanNotice();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), TMainForm::ScanIgnoredText);
    QCOMPARE(authCodes(), QStringList {SandboxProcess::alipayCode()});
}

void TestScanner::noticeCoversNothing_data()
{
    QTest::addColumn<QString>("where");
    for (const char* where : {"设置", "统计", "结果窗口", "交易详情", "交易进行中"})
        QTest::newRow(where) << QString::fromUtf8(where);
}

// Wherever a scan is swallowed, "已忽略扫码" shows on a line of its own that covers no control
// of the window, of a panel or of a window embedded in it.
void TestScanner::noticeCoversNothing()
{
    QFETCH(QString, where);
    if (where == QStringLiteral("交易进行中")) {
        SandboxProcess::Fault slow;
        slow.delayMs = 1500;
        QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, slow));
    }
    login(SandboxProcess::plainCashierId());
    if (where == QStringLiteral("设置") || where == QStringLiteral("统计")) {
        QTest::keyClick(m_pay->Edit1, where == QStringLiteral("设置") ? Qt::Key_F5 : Qt::Key_F3);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->RequestOutstanding(), 10000);
    } else {
        typeAmount(QStringLiteral("800"));
        keys(QStringLiteral("\r"), 60);
        scanAt(SandboxProcess::alipayCode(), 8);
        if (where != QStringLiteral("交易进行中")) {
            QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
        }
        if (where == QStringLiteral("交易详情")) {
            const QString tradeNo = m_form->TradeData.TradeNo;
            m_result->CnButton2->click();
            QTRY_VERIFY_WITH_TIMEOUT(!m_result->isVisible(), 5000);
            QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
            QCOMPARE(m_form->Mode, 4);
            scanAt(tradeNo, 4);
            QTRY_VERIFY_WITH_TIMEOUT(m_detail->isVisible(), 10000);
        }
    }
    m_tick += 500;
    scanAt(SandboxProcess::wechatCode(), 8);
    settleKeys();
    QLabel* notice = scanNotice();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), TMainForm::ScanIgnoredText);
    const QRect place(notice->mapToGlobal(QPoint(0, 0)), notice->size());
    QStringList covered;
    const QList<QWidget*> all = m_form->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Controls only: a frame or a window that holds controls is not drawn over by its own line.
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)
            || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QAbstractSpinBox*>(w);
        if (w == notice || !control || !w->isVisible() || w->isAncestorOf(notice))
            continue;
        if (qobject_cast<QAbstractScrollArea*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget())
            || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue; // a part of a control counted whole
        if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).intersects(place))
            covered << w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
    }
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QStringLiteral(", "))));
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 4000);
    QVERIFY(m_form->CnAALabel2->isVisible());
}

// A person typing at 60 ms: every key arrives, whole and in order, in each field.
void TestScanner::personTyping()
{
    login(SandboxProcess::plainCashierId());
    keys(QStringLiteral("12034"), 60);
    settleKeys();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("120.34"));

    QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    auto* refund = static_cast<RefundPanel*>(m_form->PT4);
    QVERIFY(refund->Edit3->hasFocus());
    QVERIFY(m_sandbox.clearJournal());
    const QString refundCode = QStringLiteral("A1b2C3d4E5f6");
    keys(refundCode, 60);
    settleKeys();
    QCOMPARE(refund->Edit3->text(), refundCode);
    keys(QStringLiteral("\r"), 60);
    QCOMPARE(m_form->TradeData.RefundTradeNo, refundCode);
    QTRY_COMPARE_WITH_TIMEOUT(requestsCarrying(refundCode), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!refund->Busy(), 10000);

    QTest::keyClick(static_cast<QWidget*>(m_form), Qt::Key_F2);
    QCOMPARE(m_form->Mode, 2);
    auto* list = static_cast<ListPanel*>(m_form->PT2);
    QTRY_VERIFY_WITH_TIMEOUT(!list->Busy(), 10000);
    list->RzEdit1->setFocus();
    const QString orderNo = QStringLiteral("2026121309300011");
    keys(orderNo + u'\r', 60);
    QCOMPARE(list->RzEdit1->text(), orderNo);
    QTRY_COMPARE_WITH_TIMEOUT(requestsCarrying(orderNo), 1, 10000);
}

// Auto-repeat and Ctrl combinations are a person's: they pass at once, after the keys held
// before them, so nothing is reordered, lost or doubled.
void TestScanner::repeatAndCombinations()
{
    login(SandboxProcess::plainCashierId());
    QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    auto* refund = static_cast<RefundPanel*>(m_form->PT4);
    QVERIFY(refund->Edit3->hasFocus());
    keys(QStringLiteral("12"), 60);
    // A held 3: the key, half a second later the first of ten repeats 10 ms apart, then its
    // release.
    for (int i = 0; i < 11; ++i) {
        if (i == 1)
            settleKeys();
        m_tick += i == 1 ? 500 : 10;
        Clock::SetFixedMonotonic(m_tick);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"), i > 0);
        QApplication::sendEvent(refund->Edit3, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
    QApplication::sendEvent(refund->Edit3, &release);
    settleKeys();
    QCOMPARE(refund->Edit3->text(), QStringLiteral("12") + QString(11, u'3'));
    // 4, and within the gap Ctrl+A: the 4 lands first, then all is selected, and 9 replaces it.
    keys(QStringLiteral("4"), 60);
    m_tick += 5;
    Clock::SetFixedMonotonic(m_tick);
    QTest::keyClick(refund->Edit3, Qt::Key_A, Qt::ControlModifier);
    keys(QStringLiteral("9"), 60);
    settleKeys();
    QCOMPARE(refund->Edit3->text(), QStringLiteral("9"));
}

// The scanner read as its own device (here a serial one, through a pseudo-terminal): its code
// is routed whole as a keyboard scan is, and the keyboard is typing only: no key is held.
void TestScanner::deviceScanner()
{
    QString spec;
    const int master = SerialScanner(&spec);
    QVERIFY(master >= 0);
    QVERIFY(loginWithDevice(spec));
    QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    auto* refund = static_cast<RefundPanel*>(m_form->PT4);
    QVERIFY(refund->Edit3->hasFocus());
    // Keys at scanner speed from the keyboard are a person's now, and land at once.
    keys(QStringLiteral("12345678"), 1);
    QVERIFY(!m_form->KeysHeld());
    QCOMPARE(refund->Edit3->text(), QStringLiteral("12345678"));
    QVERIFY(m_sandbox.clearJournal());
    const QString code = QStringLiteral("4200001234202612130001");
    const QByteArray line = code.toLatin1() + "\r\n";
    QCOMPARE(write(master, line.constData(), size_t(line.size())), ssize_t(line.size()));
    QTRY_COMPARE(m_form->TradeData.RefundTradeNo, code);
    QTRY_COMPARE_WITH_TIMEOUT(requestsCarrying(code), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!refund->Busy(), 10000);
    ::close(master);
}

// A serial scanner's noise and cut codes in the armed scan field: a part without its CR is
// dropped at the pause, and the rest that follows it is refused as unreadable, so no order goes
// out with part of a code; so is a code with a byte that is no character. The next whole code
// pays.
void TestScanner::serialDeviceNoise()
{
    QString spec;
    const int master = SerialScanner(&spec);
    QVERIFY(master >= 0);
    QVERIFY(loginWithDevice(spec));
    typeAmount(QStringLiteral("1234"));
    keys(QStringLiteral("\r"), 60);
    QVERIFY(m_pay->ScannerArmed());
    const auto send = [&](const QByteArray& bytes) {
        return write(master, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    };
    const QByteArray code = SandboxProcess::wechatCode().toLatin1();
    QVERIFY(send(code.left(10)));
    QTest::qWait(300);
    QVERIFY(send(code.mid(10) + "\r\n"));
    QTRY_COMPARE(scanNotice()->text(), TMainForm::ScanUnreadableText);
    QVERIFY(scanNotice()->isVisible());
    QVERIFY(send("\x01" + code + "\r\n"));
    QTest::qWait(300);
    QVERIFY(m_pay->ScannerArmed());
    QCOMPARE(m_pay->Edit4->text(), QString());
    QVERIFY(authCodes().isEmpty());
    QVERIFY(send(code + "\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QCOMPARE(authCodes(), QStringList {QString::fromLatin1(code)});
    ::close(master);
}

void TestScanner::evdevDeviceCut_data()
{
    QTest::addColumn<bool>("gone"); // the device goes away; else the scanner pauses
    QTest::newRow("a pause of 150 ms after 10 of 18 digits") << false;
    QTest::newRow("the device gone after 10 of 18 digits") << true;
}

// An input device that stops inside a code: the armed scan field shows the part and waits for
// the cashier, nothing goes out; the rest, if it comes, joins it there. In 退款 the part looks
// nothing up.
void TestScanner::evdevDeviceCut()
{
    QFETCH(bool, gone);
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    QVERIFY(loginWithDevice(QStringLiteral("evdev:/proc/self/fd/%1").arg(fds[0])));
    typeAmount(QStringLiteral("1234"));
    keys(QStringLiteral("\r"), 60);
    QVERIFY(m_pay->ScannerArmed());
    const QByteArray code = SandboxProcess::wechatCode().toLatin1();
    const auto send = [&](const QByteArray& records) {
        return write(fds[1], records.constData(), size_t(records.size())) == ssize_t(records.size());
    };
    QVERIFY(send(inputrecords::Typed(code.left(10))));
    if (gone)
        ::close(fds[1]);
    QTRY_COMPARE(m_pay->Edit4->text(), QString::fromLatin1(code.left(10)));
    QTest::qWait(200);
    QVERIFY(m_pay->ScannerArmed() && !m_pay->Busy());
    QVERIFY(authCodes().isEmpty());
    if (gone) {
        ::close(fds[0]);
        return;
    }
    QVERIFY(send(inputrecords::Typed(code.mid(10) + "\r")));
    QTRY_COMPARE(m_pay->Edit4->text(), QString::fromLatin1(code));
    QTest::qWait(200);
    QVERIFY(authCodes().isEmpty());
    keys(QStringLiteral("\r"), 400);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QCOMPARE(authCodes(), QStringList {QString::fromLatin1(code)});

    // 退款: a part is looked up nowhere.
    m_result->CnButton2->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_result->isVisible(), 5000);
    QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    QCOMPARE(m_form->Mode, 4);
    QVERIFY(m_sandbox.clearJournal());
    QVERIFY(send(inputrecords::Typed("4200001234")));
    QTRY_COMPARE(scanNotice()->text(), TMainForm::ScanIgnoredText);
    QTest::qWait(200);
    QVERIFY(m_sandbox.journal().isEmpty());
    ::close(fds[1]);
    ::close(fds[0]);
}

void TestScanner::deviceProblem_data()
{
    QTest::addColumn<QString>("spec"); // "%1" stands for a path in the test's folder
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("toolTip");
    const QString missing = QStringLiteral(" 无法打开：设备不存在，请检查扫码枪是否已连接");
    QTest::newRow("a device that is not there")
        << QStringLiteral("evdev:%1/usb-Scanner_Co_Ltd_2D_Barcode_Scanner_0123456789-event-kbd")
        << QStringLiteral("扫码枪 usb-Scanner_Co_Ltd_2D_Barcode_Scanner_0123456789-event-kbd") + missing
        << QStringLiteral("扫码枪 %1/usb-Scanner_Co_Ltd_2D_Barcode_Scanner_0123456789-event-kbd") + missing;
    const QString speed
        = QStringLiteral("扫码枪设置无法识别：serial:/dev/ttyACM0?baud=12345（波特率 12345 不支持，可用 "
                         "1200、2400、4800、9600、19200、38400、57600、115200、230400）");
    QTest::newRow("a speed the line cannot run at")
        << QStringLiteral("serial:/dev/ttyACM0?baud=12345") << speed << speed;
}

// A scanner device that cannot be used: the cashier is told which and why, whole (the line
// wraps where it must, and its tooltip names the device by its whole path), and the keyboard
// path stays on (a scan typed by the keyboard is still taken whole).
void TestScanner::deviceProblem()
{
    QFETCH(QString, spec);
    QFETCH(QString, shown);
    QFETCH(QString, toolTip);
    const QString folder = m_dir.path();
    GuiTestBase::login(SandboxProcess::plainCashierId(),
                       {{QStringLiteral("Set/ScannerDevice"), QString(spec).replace(QStringLiteral("%1"), folder)}},
                       {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    m_tick += 1000;
    QVERIFY(!m_form->Scanner() || !m_form->Scanner()->isOpen());
    QLabel* line = m_pay->CnAALabel3;
    QCOMPARE(line->text(), shown);
    QCOMPARE(line->toolTip(), QString(toolTip).replace(QStringLiteral("%1"), folder));
    // Every line of it fits the label: nothing is cut off at either end.
    const QFontMetrics metrics = line->fontMetrics();
    const QRect room = line->contentsRect();
    const QRect needed = metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, shown);
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2 in %3x%4")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(room.width())
                            .arg(room.height())));
    typeAmount(QStringLiteral("56"));
    m_tick += 500;
    scanAt(SandboxProcess::alipayCode(), 4);
    settleKeys();
    QCOMPARE(m_pay->Edit1->text(), QStringLiteral("0.00"));
    QCOMPARE(m_pay->CnAALabel3->text(), TMainForm::ScanResetAmountText);
}

QTEST_MAIN(TestScanner)
#include "tst_scanner.moc"
