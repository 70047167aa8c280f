// 花呗分期 needs a period: confirming or scanning without one is refused, and nothing goes to the
// gateway; the main keyboard's digits 1 to 5 choose the period of that row. Driven through the
// real widgets against a sandbox, whose journal of raw requests shows what was sent.
#include "Clock.h"
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "SandboxProcess.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

class TestInstalments : public GuiTestBase
{
    Q_OBJECT
protected slots:
    void init() override;

private slots:
    void refusedWithoutPeriod_data();
    void refusedWithoutPeriod();
    void digitKeysChoosePeriod_data();
    void digitKeysChoosePeriod();
    void scanAfterChoosingPays_data();
    void scanAfterChoosingPays();

private:
    // The demo cashier (instalments, customer table 3, 6 and 12 periods), 100.00 confirmed and
    // 花呗分期 chosen: the periods are listed.
    void listPeriods();
    // Confirms with Enter on the focused control, or with the keypad's confirm key.
    void confirm(bool byKeypad);
    QList<ordered_json> orders();
    // The scanner's burst of a payment code and its Enter at 2 ms a key, wherever the focus is,
    // through the window's key preview.
    void scanAtFocus();
};

void TestInstalments::init()
{
    GuiTestBase::init();
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Ok);
    login(SandboxProcess::demoCashierId(), {},
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("3")}});
    showForm();
}

void TestInstalments::listPeriods()
{
    typeAmount(QStringLiteral("10000"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QCOMPARE(m_pay->PayStep, 1);
    QTest::keyClick(m_pay->PS, Qt::Key_1);
    QCOMPARE(m_pay->PayStep, 2);
    QVERIFY(m_pay->RB[0]->isVisible());
    QVERIFY(m_pay->RB[2]->isVisible());
    QVERIFY(m_pay->RB[3]->isHidden());
    QCOMPARE(m_pay->PlanIndex, -1);
}

void TestInstalments::confirm(bool byKeypad)
{
    if (byKeypad)
        m_form->CnSpeedButton1->click();
    else
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_Return);
}

void TestInstalments::scanAtFocus()
{
    m_keysAtOnce = false;
    for (const QChar c : SandboxProcess::alipayCode() + u'\r') {
        m_tick += 2;
        Clock::SetFixedMonotonic(m_tick);
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
        if (c == u'\r')
            QTest::keyClick(to, Qt::Key_Return);
        else
            QTest::keyClick(to, c.toLatin1());
    }
    settleKeys();
    m_keysAtOnce = true;
}

QList<ordered_json> TestInstalments::orders()
{
    QList<ordered_json> list;
    for (const auto& e : m_sandbox.journal(QStringLiteral("/gateway/pay/order")))
        list.append(ordered_json::parse(e.body.toStdString(), nullptr, false));
    return list;
}

void TestInstalments::refusedWithoutPeriod_data()
{
    QTest::addColumn<bool>("chooseAndUnchoose"); // a period double-clicked away before confirming
    QTest::addColumn<bool>("byKeypad");
    QTest::newRow("nothing chosen, Enter") << false << false;
    QTest::newRow("nothing chosen, confirm key") << false << true;
    QTest::newRow("double-clicked away, Enter") << true << false;
}

// Enter (or the confirm key, or a code scanned) with 花呗分期 chosen and no period: "请选择分期期数",
// the periods stay listed and no order goes out. A period chosen afterwards is what is sent.
void TestInstalments::refusedWithoutPeriod()
{
    QFETCH(bool, chooseAndUnchoose);
    QFETCH(bool, byKeypad);
    listPeriods();
    if (chooseAndUnchoose) {
        QTest::mouseClick(m_pay->RB[0], Qt::LeftButton);
        QTest::mouseDClick(m_pay->RB[0], Qt::LeftButton);
        QCOMPARE(m_pay->PlanIndex, -1);
    }
    MsgBox::ClearShownBoxes();
    QVERIFY(m_sandbox.clearJournal());

    confirm(byKeypad);
    QCOMPARE(shownTexts(), QStringList {QStringLiteral("请选择分期期数")});
    QCOMPARE(m_pay->PayStep, 2);
    QVERIFY(m_pay->RB[0]->isVisible());
    QVERIFY(m_pay->RBT->text().isEmpty());
    QCOMPARE(m_pay->CnAALabel3->text(), PaymentPrompt::Periods);
    QVERIFY(m_pay->RB[0]->hasFocus());

    // A code put into the scan field all the same is refused the same way, and so is a scanner's
    // burst wherever the focus is.
    m_pay->Edit4->setText(SandboxProcess::alipayCode());
    QTest::keyClick(m_pay->Edit4, Qt::Key_Return);
    QCOMPARE(shownTexts().size(), 2);
    QCOMPARE(shownTexts().last(), QStringLiteral("请选择分期期数"));
    QVERIFY(m_pay->Edit4->text().isEmpty());
    QVERIFY(!m_pay->Busy());
    scanAtFocus();
    m_tick += 1000;
    Clock::SetFixedMonotonic(m_tick);
    QCOMPARE(shownTexts().size(), 3);
    QCOMPARE(shownTexts().last(), QStringLiteral("请选择分期期数"));
    QCOMPARE(m_pay->PlanIndex, -1);
    QVERIFY(!m_pay->Busy());

    // Now a period: the one order the gateway receives is an instalment order of it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
    QCOMPARE(m_pay->PlanIndex, 1);
    confirm(byKeypad);
    QCOMPARE(m_pay->PayStep, 3);
    QVERIFY(m_pay->RBT->text().startsWith(QStringLiteral("分6期")));
    scan(SandboxProcess::alipayCode());
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    const QList<ordered_json> sent = orders();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(QString::fromStdString(sent.first()["channel_type"]), QStringLiteral("3"));
    QCOMPARE(QString::fromStdString(sent.first()["check_later_nm"]), QStringLiteral("6"));
    QCOMPARE(QString::fromStdString(sent.first()["total_fee"]), QStringLiteral("10000"));
    QCOMPARE(shownTexts().size(), 3);
}

void TestInstalments::digitKeysChoosePeriod_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("numberPad");
    QTest::addColumn<int>("planIndex"); // -1: nothing chosen
    QTest::addColumn<QString>("periods");
    QTest::newRow("1: first row") << int(Qt::Key_1) << false << 0 << "3";
    QTest::newRow("3: third row") << int(Qt::Key_3) << false << 2 << "12";
    QTest::newRow("4: no fourth row") << int(Qt::Key_4) << false << -1 << "";
    QTest::newRow("5: no fifth row") << int(Qt::Key_5) << false << -1 << "";
    QTest::newRow("number pad 2: not a choice") << int(Qt::Key_2) << true << -1 << "";
}

// Digit n of the main keyboard checks and focuses the period of row n; a row not listed and the
// number pad's digits choose nothing.
void TestInstalments::digitKeysChoosePeriod()
{
    QFETCH(int, key);
    QFETCH(bool, numberPad);
    QFETCH(int, planIndex);
    QFETCH(QString, periods);
    listPeriods();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), numberPad ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(m_pay->PlanIndex, planIndex);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_pay->RB[i]->isChecked(), i == planIndex);
    if (planIndex < 0) {
        MsgBox::ClearShownBoxes();
        confirm(false);
        QCOMPARE(shownTexts(), QStringList {QStringLiteral("请选择分期期数")});
        QCOMPARE(m_pay->PayStep, 2);
        return;
    }
    QVERIFY(m_pay->RB[planIndex]->hasFocus());
    confirm(false);
    QCOMPARE(m_pay->PayStep, 3);
    scan(SandboxProcess::alipayCode());
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    const QList<ordered_json> sent = orders();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(QString::fromStdString(sent.first()["check_later_nm"]), periods);
}

void TestInstalments::scanAfterChoosingPays_data()
{
    QTest::addColumn<QString>("choice"); // how the period is chosen
    QTest::addColumn<bool>("subsidy"); // "是否贴息" checked first
    QTest::addColumn<QString>("periods");
    QTest::addColumn<QString>("taker");
    QTest::newRow("digit 3") << "digit" << false << "12"
                             << "CUSTOMER";
    QTest::newRow("a click on the second row") << "click" << false << "6"
                                               << "CUSTOMER";
    QTest::newRow("arrow down") << "arrow" << false << "6"
                                << "CUSTOMER";
    QTest::newRow("merchant pays, digit 3") << "digit" << true << "12"
                                            << "MERCHANT";
}

// A period chosen and the customer's code scanned before Enter: the scan confirms that period and
// pays with it, as Enter and then the scan would.
void TestInstalments::scanAfterChoosingPays()
{
    QFETCH(QString, choice);
    QFETCH(bool, subsidy);
    QFETCH(QString, periods);
    QFETCH(QString, taker);
    listPeriods();
    if (subsidy)
        QTest::mouseClick(m_pay->mcb, Qt::LeftButton);
    if (choice == QLatin1String("digit"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
    else if (choice == QLatin1String("click"))
        QTest::mouseClick(m_pay->RB[1], Qt::LeftButton);
    else
        QTest::keyClick(m_pay->RB[0], Qt::Key_Down);
    QVERIFY(m_pay->PlanIndex >= 0);
    MsgBox::ClearShownBoxes();
    QVERIFY(m_sandbox.clearJournal());

    scanAtFocus();
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    QVERIFY(m_result->PT1->isVisible());
    QCOMPARE(shownTexts(), QStringList());
    const QList<ordered_json> sent = orders();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(QString::fromStdString(sent.first()["auth_code"]), SandboxProcess::alipayCode());
    QCOMPARE(QString::fromStdString(sent.first()["channel_type"]), QStringLiteral("3"));
    QCOMPARE(QString::fromStdString(sent.first()["check_later_nm"]), periods);
    QCOMPARE(QString::fromStdString(sent.first()["interest_taker"]), taker);
    QCOMPARE(QString::fromStdString(sent.first()["total_fee"]), QStringLiteral("10000"));
}

QTEST_MAIN(TestInstalments)
#include "tst_instalments.moc"
