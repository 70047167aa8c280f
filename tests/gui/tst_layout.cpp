// What the cashier reads stays readable: every label and button that shows a variable text keeps
// it inside its box at the fonts the package installs, and message boxes stand clear of the
// amount they are about; the box of a refused close goes by itself when the payment ends.
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "FakeEscPosPrinter.h"
#include "GuiTestBase.h"
#include "ListPanel.h"
#include "LogOutFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "PrintFailureBox.h"
#include "PrtFrm.h"
#include "PwdModify.h"
#include "RefundPanel.h"
#include "RefundTrade.h"
#include "SettingsPanel.h"
#include "StatsPanel.h"
#include "UserInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

namespace {

// Maps the widget's own rectangle to screen coordinates, so that controls from different windows
// and the frame of a message box can be compared directly.
QRect GlobalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Why `w`'s text does not fit its box, or empty text when it does.
QString Overflow(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        // The room for text is what is left inside the label's frame once its margin is taken off
        // all four sides.
        const QRect room
            = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        const QFontMetrics fm(label->font());
        if (label->wordWrap()) {
            // A wrapped text is laid out in the width of the room and may grow past its bottom, so
            // the height decides. A text that needs 40 px in a room of 30 is reported as "40 px
            // high in 30".
            const QRect need = fm.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
            return need.height() <= room.height()
                ? QString()
                : QStringLiteral("%1 px high in %2").arg(need.height()).arg(room.height());
        }
        // Without word wrap the text stands on one line, so its full advance width is what must
        // fit.
        const int need = fm.horizontalAdvance(label->text());
        return need <= room.width() ? QString() : QStringLiteral("%1 px wide in %2").arg(need).arg(room.width());
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(w)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        // The box of the check mark and the gap after it take their share of the width before the
        // text starts. Both come from the style, since they differ from one style to another.
        const int indicator = check->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, check)
            + check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, check);
        const int need = indicator + QFontMetrics(check->font()).horizontalAdvance(check->text());
        return need <= check->width() ? QString() : QStringLiteral("%1 px wide in %2").arg(need).arg(check->width());
    }
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        // The text and the frame's margins, as the style would draw them; a style sheet's
        // borders are a pixel or two, so 4 px a side stand for them.
        const int need = QFontMetrics(button->font()).horizontalAdvance(button->text()) + 8;
        return need <= button->width() ? QString() : QStringLiteral("%1 px wide in %2").arg(need).arg(button->width());
    }
    // A widget of another kind gives a reason instead of empty text, so a wrong name in the table
    // fails the test and does not pass unmeasured.
    return QStringLiteral("not a label or a button");
}

TTradeData LongTrade()
{
    TTradeData d;
    d.OutTradeNo = QStringLiteral("2026121423595912388001999"); // the longest the terminal makes
    d.TradeNo = QStringLiteral("420000123456789012345678");
    d.RefundTradeNo = d.TradeNo;
    d.TotalFee = QStringLiteral("9999999999");
    d.ChannelType = QStringLiteral("3");
    d.CheckLaterNm = QStringLiteral("12");
    d.ServiceCharges = QStringLiteral("8999999.99");
    d.State = QStringLiteral("1");
    d.BeginTime = QStringLiteral("2026-12-14 23:59:59");
    d.EndTime = QStringLiteral("2026-12-14 23:59:59");
    return d;
}

} // namespace

class TestLayout : public GuiTestBase
{
    Q_OBJECT

private slots:
    void textFits_data();
    void textFits();
    void placeBox_data();
    void placeBox();
    void boxKeepsAmountClear_data();
    void boxKeepsAmountClear();
    void busyBoxGoesWithTheTrade();
    void printFailuresShareOneBox();
    void boxTitleWhole_data();
    void boxTitleWhole();

private:
    void reach(const QString& state);
    QWidget* control(const QString& state, const QString& name) const;
};

// Brings the program to the window or panel that `state` names, from a fresh login. "amount"
// matches no branch and stays at the amount entry, where showForm leaves it. A check that fails in
// here ends this method but not its caller, so textFits looks for the control again by itself.
void TestLayout::reach(const QString& state)
{
    GuiTestBase::login(SandboxProcess::demoCashierId(), {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    // These long values go in after the login and before the form is shown, so the labels that
    // show them already have them when the form appears.
    GetUserInfoAndParam().UserName = QStringLiteral("收银员欧阳娜娜");
    GetUserInfoAndParam().AppVersion = QStringLiteral("10.12.345");
    GetUserInfoAndParam().CompanyName = QStringLiteral("北京市朝阳区好运来超市连锁经营管理有限公司");
    GetUserInfoAndParam().PrinterName
        = QStringLiteral("escpos:serial:/dev/serial/by-id/usb-Printer_Co_58mm-if00?baud=9600");
    showForm();
    if (state == QLatin1String("paid") || state == QLatin1String("failed") || state == QLatin1String("unknown")) {
        // ShowTradeResult is given texts and flags but no trade, so the trade has to stand in the
        // form before the call.
        m_form->TradeData = LongTrade();
        if (state == QLatin1String("paid"))
            m_pay->ShowTradeResult(false, QStringLiteral("交易成功"));
        else if (state == QLatin1String("failed"))
            m_pay->ShowTradeResult(true, QStringLiteral("订单已撤销，请重新下单"), QStringLiteral("交易关闭"));
        else
            m_pay->ShowTradeResult(true, QStringLiteral("请勿重复收款，请在流水中对帐"), QStringLiteral("支付结果未知"),
                                   true);
        QTRY_VERIFY(m_result->isVisible());
    } else if (state == QLatin1String("detail")) {
        // F4 brings up the refund panel first, because the detail window is then shown on PT4 and
        // is visible only when that panel is.
        QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
        m_detail->ShowTrade(m_form->PT4, LongTrade());
        QTRY_VERIFY(m_detail->isVisible());
    } else if (state == QLatin1String("refunddialog")) {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
        m_detail->ShowTrade(m_form->PT4, LongTrade());
        // The refund dialog is opened by the detail window's own button handler, so the detail
        // window has to show a trade before this call.
        m_detail->CnButton2Click();
        QTRY_VERIFY(m_refund->isVisible());
    } else if (state == QLatin1String("password") || state == QLatin1String("logout")) {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F5);
        // The two handlers belong to SettingsPanel, while the form keeps the panel under a more
        // general type. The cast is unchecked and relies on PT5 being the settings panel.
        auto* settings = static_cast<SettingsPanel*>(m_form->PT5);
        if (state == QLatin1String("password"))
            settings->Image2Click();
        else
            settings->Image3Click();
    } else if (state == QLatin1String("list")) {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F2);
    } else if (state == QLatin1String("stats")) {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F3);
    } else if (state == QLatin1String("refund")) {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F4);
    } else if (state == QLatin1String("settings")) {
        QTest::keyClick(m_pay->Edit1, Qt::Key_F5);
    }
    // Entering a panel can send a request whose reply changes the texts. Measuring waits until
    // none is out, for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->RequestOutstanding(), 10000);
}

// The visible control `name` of the window that `state` shows.
QWidget* TestLayout::control(const QString& state, const QString& name) const
{
    // The dialogs and the result window are searched on their own, since names such as CnButton1
    // occur in several windows. The casts give all branches one type, which the conditional
    // operator needs. States without a window of their own fall through to the main form.
    const QWidget* root = state == QLatin1String("detail") ? static_cast<QWidget*>(m_detail)
        : state == QLatin1String("refunddialog")           ? static_cast<QWidget*>(m_refund)
        : state == QLatin1String("password")               ? static_cast<QWidget*>(m_pwd)
        : state == QLatin1String("logout")                 ? static_cast<QWidget*>(m_logout)
        : state == QLatin1String("paid") || state == QLatin1String("failed") || state == QLatin1String("unknown")
        ? static_cast<QWidget*>(m_result)
        : static_cast<QWidget*>(m_form);
    // Several controls below one window can bear the same name, for instance on different panels,
    // so the first visible one is taken. A null result means that none of them is shown.
    for (QWidget* w : root->findChildren<QWidget*>(name)) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

void TestLayout::textFits_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("name");
    // Each entry names a state and the controls to measure in it. The state is a plain C string
    // because addRow formats the row's name with %s, giving names such as "paid cnTotalAmt".
    const QList<QPair<const char*, QStringList>> rows {
        {"amount",
         {"Label7", "Panel2", "CnAALabel2", "CnButton1", "CnButton2", "CnButton3", "CnButton4", "CnButton5",
          "CnAALabel1", "CnAALabel3"}},
        {"paid", {"cnTotalAmt", "cnzzAmt", "cnRealAmt", "CnButton2"}},
        {"failed", {"FailCaption", "FailAmt", "CnAALabel3", "CnButton1"}},
        {"unknown", {"UnknownCaption", "UnknownAmt", "UnknownOrderNo", "UnknownHint", "CnButton3"}},
        {"list", {"RzLabel1", "RzLabel2", "RzLabel3", "RzButton1", "RzButton2", "RzButton3", "RzButton4"}},
        {"detail",
         {"orderNo", "Label10", "Label6", "Label13", "Label16", "Label19", "Label21", "Label23", "Label26", "Label32",
          "Label35", "CnButton1", "CnButton2"}},
        {"stats", {"RzBitBtn1", "RzBitBtn2", "RzBitBtn3", "RzBitBtn4", "CnButton6"}},
        {"refund", {"CnAALabel6"}},
        {"settings",
         {"CnAALabel10", "CnAALabel12", "CnAALabel8", "CnAALabel15", "CheckBox1", "CnAALabel19", "CheckBox2"}},
        {"refunddialog", {"CnAALabel1", "CnButton1", "CnButton2"}},
        {"password", {"CnButton1", "CnButton2"}},
        {"logout", {"CnButton1", "CnButton2"}},
    };
    // One row per control, not per state, so a text that is too long is reported by name and the
    // other controls of that state are still measured.
    for (const auto& [state, names] : rows) {
        for (const QString& name : names)
            QTest::addRow("%s %s", state, qPrintable(name)) << QString::fromLatin1(state) << name;
    }
}

// One row per control that shows a variable text, in the state that shows it, with long values.
void TestLayout::textFits()
{
    QFETCH(QString, state);
    QFETCH(QString, name);
    reach(state);
    QWidget* w = control(state, name);
    // Tells a control that is missing or hidden from one whose text is too long; both would
    // otherwise end in the same failure below.
    QVERIFY2(w, qPrintable(name + QStringLiteral(" is not shown")));
    const QString overflow = Overflow(w);
    QVERIFY2(overflow.isEmpty(), qPrintable(name + QStringLiteral(": ") + overflow));
    // A text shortened to fit keeps the whole of it as the tooltip.
    if (const auto* label = qobject_cast<const QLabel*>(w); label && label->text().contains(QChar(0x2026)))
        QVERIFY2(!label->toolTip().isEmpty(), qPrintable(name + QStringLiteral(" is elided without a tooltip")));
}

// The expected points follow from QRect's whole numbers. The panel spans 100 to 529 across and 100
// to 519 down, so its centre is (314, 309). Half of a 200 x 100 box taken off that gives (214,
// 259).
void TestLayout::placeBox_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("keepClear");
    QTest::addColumn<QPoint>("topLeft");
    // The panel: 430 x 420 at 100,100 on a 1280 x 800 screen.
    QTest::newRow("nothing to keep clear: centred") << QSize(200, 100) << QList<QRect>() << QPoint(214, 259);
    // Centred, the box would cover 259 to 358 and so the amount at 300 to 329. It moves below it
    // with a gap of 6 px: 330 + 6 = 336.
    QTest::newRow("amount in the middle: below it")
        << QSize(200, 100) << QList<QRect> {QRect(100, 300, 430, 30)} << QPoint(214, 336);
    // Below the rows at 250 to 449 the box would run from 456 to 555, past the panel's end at 519.
    // Above them it starts at 250 - 6 - 100 = 144, still within the panel.
    QTest::newRow("no room below: above it")
        << QSize(200, 100) << QList<QRect> {QRect(100, 250, 430, 200)} << QPoint(214, 144);
    // A box 300 high fits neither above nor below the rows at 200 to 399 within the panel. Below
    // them, 406 to 705, it leaves the panel but stays on the screen of 800.
    QTest::newRow("no room in the panel: below it on the screen")
        << QSize(200, 300) << QList<QRect> {QRect(100, 200, 430, 200)} << QPoint(214, 406);
    // Centring a box 500 wide would start it at 314 - 250 = 64, left of the panel, so its left
    // edge is held at 100.
    QTest::newRow("wider than the panel: from its left edge") << QSize(500, 100) << QList<QRect>() << QPoint(100, 259);
}

// A box stands over the panel, clear of the rows it keeps clear: centred, else below, else above.
void TestLayout::placeBox()
{
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, keepClear);
    QFETCH(QPoint, topLeft);
    // The screen's rectangle is passed in like the panel's, so the rule is tested on numbers
    // alone, with no window and whatever the real screen's size.
    const MsgBox::Placement place {QRect(100, 100, 430, 420), keepClear};
    QCOMPARE(MsgBox::PlaceBox(size, place, QRect(0, 0, 1280, 800)), topLeft);
}

void TestLayout::boxKeepsAmountClear_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("amount entry, a refusal") << QStringLiteral("amount");
    QTest::newRow("paid, a receipt that did not print") << QStringLiteral("paid");
    QTest::newRow("instalments, no period chosen") << QStringLiteral("periods");
}

// A box over the main window stands over the panel, clear of the amount or prompt on it.
void TestLayout::boxKeepsAmountClear()
{
    QFETCH(QString, state);
    // All three cases start at the amount entry; the steps below lead on from there to the box
    // each of them is about.
    reach(QStringLiteral("amount"));
    QList<QWidget*> keep;
    QRect box;
    if (state == QLatin1String("amount") || state == QLatin1String("periods")) {
        keep = {m_pay->Edit1, m_pay->CnAALabel3};
        if (state == QLatin1String("periods")) {
            // 花呗分期 chosen and no period: "请选择分期期数" leaves the periods and their fees,
            // and who bears the fee, readable.
            typeAmount(QStringLiteral("10000"));
            QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
            QTest::keyClick(m_pay->PS, Qt::Key_1);
            // Without the periods on show, the confirmation below would bring up another box, and
            // the radio buttons to be kept clear would not be where the cashier sees them.
            QVERIFY(m_pay->RB[2]->isVisible());
            keep << m_pay->RB[0] << m_pay->RB[1] << m_pay->RB[2] << m_pay->mcb;
        }
        // The box runs its own event loop inside KeypadConfirm, which does not return until the
        // box is closed. The timer has to be set beforehand: it fires in that inner loop, notes
        // where the box stands and closes it.
        QTimer::singleShot(0, this, [&box] {
            auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!open)
                return;
            box = open->frameGeometry();
            open->close();
        });
        m_pay->KeypadConfirm(); // "请输入金额!" for an amount of 0.00, or "请选择分期期数"
        // The rectangle stays null when no box came up, so a missing box fails here and does not
        // count as one that covers nothing.
        QVERIFY(!box.isNull());
    } else {
        // The login in reach switched receipts off; this case needs one to be tried.
        GetUserInfoAndParam().IsPrint = QStringLiteral("1");
        // The receipt goes to a file in a folder that does not exist, so printing fails after a
        // payment that succeeded.
        m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_dir.filePath(QStringLiteral("missing/dir/r.pdf"))));
        typeAmount(QStringLiteral("12345"));
        QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
        scan(SandboxProcess::alipayCode());
        QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
        QWidget* failure = nullptr;
        // The assignment stands inside the condition, so each try looks through the top-level
        // widgets again until the box is there. The search runs beside the box, which therefore
        // must not hold up the caller as the boxes above do.
        QTRY_VERIFY_WITH_TIMEOUT((failure =
                                      [] {
                                          for (QWidget* w : QApplication::topLevelWidgets())
                                              if (w->objectName() == QLatin1String("PrintFailureBox") && w->isVisible())
                                                  return w;
                                          // The cast gives both return statements of the lambda
                                          // the same type; a bare nullptr would not compile.
                                          return static_cast<QWidget*>(nullptr);
                                      }()),
                                 15000);
        // The geometry is read while the box is still open, since it is closed before the
        // comparison.
        box = failure->frameGeometry();
        keep = {m_result->cnTotalAmt, m_result->cnzzAmt, m_result->cnRealAmt};
        failure->close();
    }
    const QRect panel = GlobalRect(m_pay);
    // A box somewhere else on the screen would be clear of the amount without showing anything
    // about its placing.
    QVERIFY2(box.intersects(panel), "the box stands over the panel");
    for (const QWidget* w : keep) {
        const QRect r = GlobalRect(w);
        // The whole row across the panel is to stay clear, not just the control. A control at 300
        // with a height of 30 forbids 300 to 329 over the panel's full width, so a box beside the
        // amount fails as well.
        QVERIFY2(!box.intersects(QRect(panel.left(), r.top(), panel.width(), r.height())),
                 qPrintable(w->objectName() + QStringLiteral(" is covered")));
    }
}

// The close refused while an order is out says so in a box that does not wait; the box goes by
// itself once the payment has its outcome, so it never stands over the result.
void TestLayout::busyBoxGoesWithTheTrade()
{
    SandboxProcess::Fault slow;
    // The delayed order reply leaves two seconds in which the payment is still out while the form
    // is asked to close.
    slow.delayMs = 2000;
    QVERIFY(m_sandbox.setFault(QStringLiteral("/gateway/pay/order"), 1, slow));
    reach(QStringLiteral("amount"));
    typeAmount(QStringLiteral("800"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    scan(SandboxProcess::alipayCode());
    // If the order were already answered, the click below would be an ordinary close and the
    // refusal would not be tested.
    QVERIFY(m_form->PaymentOutstanding());
    QTest::mouseClick(m_form->Label6, Qt::LeftButton);
    QVERIFY(m_form->isVisible());
    QMessageBox* busy = nullptr;
    // The box does not block, so the click has returned and the box is found among the top-level
    // widgets by its text.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* b = qobject_cast<QMessageBox*>(w);
        if (b && b->isVisible() && b->text() == TMainForm::BusyCloseText)
            busy = b;
    }
    QVERIFY(busy);
    // The box may be deleted as it goes, not just hidden. The QPointer turns null then, where a
    // plain pointer would dangle, and the wait below accepts either.
    QPointer<QMessageBox> watch = busy;
    const QRect r = GlobalRect(m_pay->Edit1);
    QVERIFY(!busy->frameGeometry().intersects(QRect(GlobalRect(m_pay).left(), r.top(), m_pay->width(), r.height())));
    QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 15000);
    // The outcome is awaited first and the box is then given two more seconds, so a box that stays
    // over the result fails the test.
    QTRY_VERIFY_WITH_TIMEOUT(!watch || !watch->isVisible(), 2000);
    QVERIFY(m_result->PT1->isVisible());
}

// The printer runs out of paper over two sales in a row: one box lists both receipts, each with
// its own 重打印, and stands clear of the result's amounts and of what amount entry shows (the
// amount, its words, the prompt and the channel icons), while the cashier goes on. 重打印 prints
// that receipt again and takes its line away; 确定 closes the box.
void TestLayout::printFailuresShareOneBox()
{
    FakeEscPosPrinter printer;
    printer.SetStatus(FakeEscPosPrinter::Status::PaperOut);
    const quint16 port = printer.ListenTcp();
    QVERIFY(port != 0);
    reach(QStringLiteral("amount"));
    GetUserInfoAndParam().IsPrint = QStringLiteral("1");
    GetUserInfoAndParam().PrnNum = 1;
    GetUserInfoAndParam().PrinterName = QStringLiteral("escpos:tcp://127.0.0.1:%1").arg(port);

    auto boxes = [] {
        QList<TPrintFailureBox*> open;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<TPrintFailureBox*>(w); box && box->isVisible())
                open << box;
        }
        return open;
    };
    auto lines = [](const TPrintFailureBox* box) {
        QStringList texts;
        for (const QLabel* l : box->findChildren<QLabel*>(QStringLiteral("PrintFailureText")))
            if (l->isVisible())
                texts << l->toolTip();
        return texts;
    };
    // Where `w`'s row across the panel and the box meet, or empty text.
    auto covers = [this](const QWidget* box, const QList<QWidget*>& keep) {
        const QRect panel = GlobalRect(m_pay);
        QStringList covered;
        for (const QWidget* w : keep) {
            const QRect r = GlobalRect(w);
            if (box->frameGeometry().intersects(QRect(panel.left(), r.top(), panel.width(), r.height())))
                covered << w->objectName();
        }
        return covered.join(QStringLiteral(", "));
    };

    auto sale = [this](const QString& amount) {
        typeAmount(amount);
        QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
        QTest::keyClick(m_pay->PS, Qt::Key_2); // 支付宝&微信
        QTRY_VERIFY(m_pay->Edit4->hasFocus());
        scan(SandboxProcess::alipayCode());
        QTRY_VERIFY_WITH_TIMEOUT(m_result->isVisible(), 20000);
    };
    auto leaveResult = [this] {
        QTRY_VERIFY(m_result->CnButton2->hasFocus());
        QTest::keyClick(m_result->CnButton2, Qt::Key_Return);
        QTRY_VERIFY(!m_result->isVisible());
        QTRY_VERIFY(m_pay->Edit1->hasFocus());
    };
    const QList<QWidget*> resultShows = m_result->AmountLabels() << m_result->CnButton2;

    QStringList orders;
    for (const QString& amount : {QStringLiteral("1234"), QStringLiteral("5678")}) {
        sale(amount);
        orders << m_result->TradeData.OutTradeNo;
        auto described = [&] {
            QStringList each;
            for (const TPrintFailureBox* b : boxes())
                each << QString::number(lines(b).size());
            return QStringLiteral(
                       "%1 boxes of the receipts that did not print are open, with %2 lines, for %3 receipts")
                .arg(boxes().size())
                .arg(each.join(QStringLiteral(" and ")))
                .arg(orders.size());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(boxes().size() == 1 && lines(boxes().first()).size() == orders.size(),
                                  qPrintable(described()), 15000);
        // The offscreen platform activates every window it shows; a real X server leaves the
        // keyboard with the main window (the box accepts no focus), so the test puts it back.
        m_form->activateWindow();
        QTRY_VERIFY(m_form->isActiveWindow());
        const QString covered = covers(boxes().first(), resultShows);
        QVERIFY2(covered.isEmpty(), qPrintable(covered + QStringLiteral(" covered on the result")));
        leaveResult();
    }
    TPrintFailureBox* box = boxes().first();
    QCOMPARE(lines(box),
             (QStringList {QStringLiteral("订单 %1 的销售小票未打印：打印机缺纸").arg(orders.at(0)),
                           QStringLiteral("订单 %1 的销售小票未打印：打印机缺纸").arg(orders.at(1))}));
    typeAmount(QStringLiteral("100"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return); // the channel icons show
    QVERIFY(m_pay->PS->isVisible());
    QString covered = covers(box, {m_pay->Edit1, m_pay->Edit2, m_pay->CnAALabel3, m_pay->PS});
    QVERIFY2(covered.isEmpty(), qPrintable(covered + QStringLiteral(" covered in amount entry")));
    QTest::keyClick(m_pay->Edit4, Qt::Key_Escape);
    QTest::keyClick(m_pay->Edit1, Qt::Key_Escape);

    // Paper is in: the second receipt is printed again, and only the first is left. The box, set
    // again in amount entry, stays clear of the next sale's result.
    printer.SetStatus(FakeEscPosPrinter::Status::Ready);
    const QList<QPushButton*> reprint = box->findChildren<QPushButton*>(QStringLiteral("ReprintButton"));
    QCOMPARE(reprint.size(), 2);
    QTest::mouseClick(reprint.at(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(printer.Decoded().Cuts, 1, 15000);
    QTRY_COMPARE(lines(box), QStringList {QStringLiteral("订单 %1 的销售小票未打印：打印机缺纸").arg(orders.at(0))});
    m_form->activateWindow();
    QTRY_VERIFY(m_form->isActiveWindow());
    sale(QStringLiteral("900"));
    QTRY_COMPARE_WITH_TIMEOUT(printer.Decoded().Cuts, 2, 15000);
    QCOMPARE(boxes(), QList<TPrintFailureBox*> {box});
    covered = covers(box, resultShows);
    QVERIFY2(covered.isEmpty(), qPrintable(covered + QStringLiteral(" covered on the next result")));
    QPointer<TPrintFailureBox> watch = box;
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("OkButton")), Qt::LeftButton);
    QTRY_VERIFY(!watch || !watch->isVisible());
    QCOMPARE(printer.Decoded().Cuts, 2);
}

void TestLayout::boxTitleWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("overMainWindow");
    QTest::newRow("a second start, before any window") << QStringLiteral("程序已在运行") << false;
    QTest::newRow("a reconciliation's answer") << QStringLiteral("待付款") << true;
}

// A box with a short text is still wide enough for its title beside the icon and the three
// buttons a window manager draws in the title bar, each about as wide as the bar is high, and
// the room they leave between them.
void TestLayout::boxTitleWhole()
{
    QFETCH(QString, text);
    QFETCH(bool, overMainWindow);
    if (overMainWindow)
        reach(QStringLiteral("amount"));
    // The program's own title, as main() sets it.
    const QString testName = QApplication::applicationName();
    QApplication::setApplicationName(QStringLiteral("扫码支付"));
    MsgBox::SetAutoAnswer(false);
    QRect box;
    QString title;
    int need = 0;
    const BoxCloser closer([&](QMessageBox* open) {
        box = open->frameGeometry();
        title = open->windowTitle();
        QFont bold = open->font();
        bold.setBold(true);
        need = QFontMetrics(bold).horizontalAdvance(title)
            + 5 * open->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, open);
    });
    if (overMainWindow)
        MsgBox::Information(m_form, text);
    else
        MsgBox::InformationOnTop(text);
    QApplication::setApplicationName(testName);
    QVERIFY(!box.isNull());
    QCOMPARE(title, QStringLiteral("扫码支付"));
    QVERIFY2(box.width() >= need, qPrintable(QStringLiteral("%1 px wide, %2 needed").arg(box.width()).arg(need)));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
