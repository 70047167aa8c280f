#include "PaymentPanel.h"

#include "AmountEntry.h"
#include "Artwork.h"
#include "Clock.h"
#include "ErrMsgFrm.h"
#include "ListPages.h"
#include "MsgBox.h"
#include "PanelHost.h"
#include "PriceDisplay.h"
#include "UserInfo.h"
#include "WidgetKit.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <limits>

namespace PaymentPrompt {
const QString Amount = QStringLiteral("请输入交易金额并点击\"确认\"按钮");
const QString Channel = QStringLiteral("请选择收款方式（可按\"1\"和\"2\"选择）");
const QString Periods = QStringLiteral("选择花呗分期期数并点击\"确认\"按钮支付");
const QString Scanner = QStringLiteral("扫码器已开启，请对准付款码");
const QString Settling = QStringLiteral("等待用户确认支付");
} // namespace PaymentPrompt

namespace PaymentOutcome {
const QString UnknownTitle = QStringLiteral("支付结果未知");
const QString UnknownMessage = QStringLiteral("请勿重复收款，请在流水中对帐");
const QString NotSentMessage = QStringLiteral("无法连接支付服务器，未扣款，请重试");
const QString NumberTakenMessage = QStringLiteral("订单号重复，未扣款，请重新扫码");
} // namespace PaymentOutcome

const QString NoPeriodText = QStringLiteral("请选择分期期数");

const QString TypedWhileBusyText = QStringLiteral("交易进行中，请等待结果后再输入金额");

QString LargeAmountQuestion(qint64 fen)
{
    return QStringLiteral("金额较大：%1，确认收款吗？").arg(ListMoneyText(fen));
}

const QString PaymentPanel::ZeroAmount = QStringLiteral("0.00");

namespace {

QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, h);
    return l;
}

} // namespace

PaymentPanel::PaymentPanel(PanelHost* host, QWidget* parent)
    : ModePanel(host, 1, QStringLiteral("PT1"), parent)
{
    BuildLayout();
    BuildRecentLine();
    m_queryTimer = new QTimer(this);
    m_queryTimer->setSingleShot(true);
    connect(m_queryTimer, &QTimer::timeout, this, &PaymentPanel::SendPayQuery);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(200);
    Timer3->setSingleShot(true);
    connect(Timer3, &QTimer::timeout, this, &PaymentPanel::Timer3Timer);
    m_secondsTimer = new QTimer(this);
    m_secondsTimer->setSingleShot(true);
    m_secondsTimer->setTimerType(Qt::PreciseTimer);
    connect(m_secondsTimer, &QTimer::timeout, this, &PaymentPanel::CountSecond);
}

void PaymentPanel::BuildLayout()
{
    CnAALabel1 = MakeLabel(QStringLiteral("交易金额"), this, "CnAALabel1", 55, 14, 200, 26);
    CnAALabel1->setStyleSheet(QStringLiteral("font-size: 18px;"));

    Edit1 = new QLineEdit(ZeroAmount, this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(55, 42, 321, 60);
    Edit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = Edit1->font();
    big.setPixelSize(32);
    Edit1->setFont(big);
    Edit1->setContextMenuPolicy(Qt::NoContextMenu);
    Edit1->setAcceptDrops(false);
    Edit1->installEventFilter(this);
    WidgetKit::PlainAsciiInput(Edit1, true);
    // The amount changes only through the amount rules; a paste or undo is taken back.
    connect(Edit1, &QLineEdit::textEdited, this, [this] {
        Edit1->setText(AmountEntryText(m_entry));
        CaretToEnd();
    });
    CnEdit1 = MakeLabel(QStringLiteral("￥"), Edit1, "CnEdit1", 6, 12, 40, 36);
    CnEdit1->setFont(big);
    CnEdit1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(55, 106, 321, 30);
    Edit2->setReadOnly(true);
    Edit2->setFocusPolicy(Qt::NoFocus);
    Edit2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit2->setStyleSheet(QStringLiteral("color: #1565c0;"));
    CnEdit2 = MakeLabel(QStringLiteral("大写"), Edit2, "CnEdit2", 6, 5, 40, 20);
    CnEdit2->setAttribute(Qt::WA_TransparentForMouseEvents);

    CnAALabel3 = MakeLabel(PaymentPrompt::Amount, this, "CnAALabel3", 40, 138, 370, 22);
    CnAALabel3->setAlignment(Qt::AlignCenter);

    RBT = MakeLabel(QString(), this, "RBT", 66, 160, 340, 22);

    PS = new QFrame(this);
    PS->setObjectName(QStringLiteral("PS"));
    PS->setGeometry(52, 166, 325, 156);
    PS->setFocusPolicy(Qt::StrongFocus);
    PS->setFrameShape(QFrame::StyledPanel);
    Image9 = MakeLabel(QString(), PS, "Image9", 30, 10, 80, 80);
    Image9->setPixmap(Artwork::InstalmentChannel());
    Image11 = MakeLabel(QString(), PS, "Image11", 150, 10, 80, 80);
    Image11->setPixmap(Artwork::WalletChannel(QColor(0x00, 0x9f, 0xe8), QStringLiteral("支")));
    Image10 = MakeLabel(QString(), PS, "Image10", 235, 10, 80, 80);
    Image10->setPixmap(Artwork::WalletChannel(QColor(0x1a, 0xad, 0x19), QStringLiteral("微")));
    for (QLabel* image : {Image9, Image11, Image10}) {
        image->setCursor(Qt::PointingHandCursor);
        image->installEventFilter(this);
    }
    MakeLabel(QStringLiteral("花呗分期"), PS, nullptr, 30, 95, 80, 20)->setAlignment(Qt::AlignCenter);
    MakeLabel(QStringLiteral("[1]"), PS, nullptr, 30, 118, 80, 20)->setAlignment(Qt::AlignCenter);
    MakeLabel(QStringLiteral("支付宝&微信"), PS, nullptr, 150, 95, 165, 20)->setAlignment(Qt::AlignCenter);
    MakeLabel(QStringLiteral("[2]"), PS, nullptr, 150, 118, 165, 20)->setAlignment(Qt::AlignCenter);
    PS->hide();

    const int tops[5] = {176, 202, 229, 256, 283};
    for (int i = 0; i < 5; ++i) {
        auto* rb = new QRadioButton(this);
        rb->setObjectName(QStringLiteral("RB%1").arg(i));
        rb->setProperty("Tag", i);
        rb->setGeometry(59, tops[i], 287, 24);
        rb->installEventFilter(this);
        rb->hide();
        connect(rb, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                RB0Click(i);
        });
        RB[i] = rb;
    }
    mcb = new QCheckBox(QStringLiteral("是否贴息"), this);
    mcb->setObjectName(QStringLiteral("mcb"));
    mcb->setGeometry(284, 305, 120, 24);
    mcb->setStyleSheet(QStringLiteral("color: #1565c0;"));
    mcb->hide();
    connect(mcb, &QCheckBox::clicked, this, &PaymentPanel::mcbClick);

    Edit4 = new QLineEdit(this);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setGeometry(70, 338, 290, 32);
    Edit4->setFrame(false);
    Edit4->setStyleSheet(QStringLiteral("background: palette(button);"));
    Edit4->installEventFilter(this);
    WidgetKit::PlainAsciiInput(Edit4, false);

    CnAALabel4 = MakeLabel(QString(), this, "CnAALabel4", 40, 378, 370, 24);
    CnAALabel4->setAlignment(Qt::AlignCenter);

    // The two pictures of the confirm key, held by keys that are never shown.
    cnok = new QToolButton(this);
    cnok->setObjectName(QStringLiteral("cnok"));
    cnok->setIcon(QIcon(Artwork::ConfirmKey(false)));
    cnok->hide();
    cnok1 = new QToolButton(this);
    cnok1->setObjectName(QStringLiteral("cnok1"));
    cnok1->setIcon(QIcon(Artwork::ConfirmKey(true)));
    cnok1->hide();
}

void PaymentPanel::SetPrompt(const QString& text)
{
    CnAALabel3->setText(text);
}

void PaymentPanel::CaretToEnd()
{
    Edit1->setCursorPosition(Edit1->text().size());
}

void PaymentPanel::FocusEdit1()
{
    Edit1->setFocus();
    CaretToEnd();
}

// ---- amount entry ----

QString PaymentPanel::AmountToWords(double amount)
{
    if (amount == 0) {
        host()->SetConfirmGlyph(false);
        ResetInstalmentPanel();
        SetPrompt(PaymentPrompt::Amount);
        return {};
    }
    host()->SetConfirmGlyph(true);
    return AmountWords(amount);
}

void PaymentPanel::ShowAmount(const QString& text)
{
    ShowEntry({AmountFen(text), TAmountEntry::NoPoint});
}

void PaymentPanel::ShowEntry(const TAmountEntry& entry)
{
    m_entry = entry;
    Edit1->setText(AmountEntryText(entry));
    CaretToEnd();
    Edit2->setText(AmountToWords(static_cast<double>(entry.Fen) / 100.0));
}

void PaymentPanel::TypeAmountKey(QChar key, int maxChars)
{
    if (const std::optional<TAmountEntry> next = AmountKey(m_entry, key, maxChars))
        ShowEntry(*next);
}

void PaymentPanel::Edit1KeyPress(QKeyEvent* e)
{
    // The key's own time where the platform stamps it (X11: the server's millisecond clock, 32
    // bits, wrapping), so keys a busy thread takes late are not bunched into a false burst; else
    // the monotonic clock. Times from the two sources are never compared.
    const bool stamped = e->timestamp() != 0;
    const qint64 now = stamped ? static_cast<qint64>(e->timestamp()) : Clock::MonotonicMillis();
    qint64 t = std::numeric_limits<qint64>::max();
    if (HaveKeyTick && stamped == m_keyTickStamped)
        t = stamped ? static_cast<qint64>(static_cast<quint32>(now - LastKeyTick)) : qMax<qint64>(0, now - LastKeyTick);
    m_keyTickStamped = stamped;
    // The main window's key preview tells scans from typing and gives a person's keys here as
    // typed, rolled pairs and auto-repeat included; only keys within a millisecond of the last
    // accepted one are a scanner that got past it.
    if (t > 1) {
        LastKeyTick = now;
        HaveKeyTick = true;
        const QChar key = AmountKeyOf(e);
        if (!key.isNull())
            TypeAmountKey(key, 10);
    } else {
        // Keys that close are a scanner typing into the wrong field. The reset key
        // counts as the last key too, so the rest of the burst keeps resetting: otherwise every
        // key one gap after the last accepted one would be taken, and a code whose last digit
        // fell on such a key would end as an amount that the scanner's Enter then confirms.
        LastKeyTick = now;
        ShowAmount(ZeroAmount);
    }
}

void PaymentPanel::ButtonClickProcess(const QString& caption)
{
    if (caption.isEmpty() || caption.at(0) < u'0' || caption.at(0) > u'9' || !KeypadMayType())
        return;
    TypeAmountKey(caption.at(0), 8);
}

void PaymentPanel::SpeedButton12Click()
{
    if (host()->Mode == 1 && host()->SubState == 0)
        TypeAmountKey(u'\b', 8);
}

void PaymentPanel::Timer3Timer()
{
    Timer3->stop();
    Edit1->setEnabled(true);
    FocusEdit1();
}

// ---- payment flow ----

bool PaymentPanel::ResultShown() const
{
    // In another mode the panel, and its result, are not on screen (entering mode 1 again closes it).
    return m_outcomeShown && host()->Mode == 1;
}

void PaymentPanel::CnSpeedButton1Click()
{
    PanelHost* f = host();
    // While an order is outstanding or its outcome is on screen, the keys leave the flow alone.
    if (f->Mode != 1 || Busy() || ResultShown())
        return;
    if (AmountFen(Edit1->text()) == 0) {
        Edit1->setEnabled(false);
        MsgBox::Information(f->ShellWindow(), QStringLiteral("请输入金额!"));
        f->SetSubState(0);
        Edit1->setEnabled(true);
        Timer3->start();
        PayStep = 0;
        return;
    }
    // The last orders' customer may still be at the counter: this sale starts once they are told.
    if (PayStep == 0 && WaitForRecentOrders())
        return;
    if (f->SubState == 0 && !LargeAmountConfirmed())
        return;
    f->SetSubState(1);
    if (!GetUserInfoAndParam().InstalmentEnabled) {
        PayStep = 3;
        ArmScanner();
    } else if (RB[0]->isHidden() && PayStep == 0) {
        ShowChannelPanel();
        RBT->clear();
    } else if (PayStep == 2) {
        // The cashier chose instalments: without a period the order would go out as a plain
        // payment of the whole amount, which is not what was asked for.
        if (AwaitingPeriod()) {
            RefuseWithoutPeriod();
            return;
        }
        PS->hide();
        if (PlanIndex < 0)
            ResetInstalmentPanel();
        else
            ShowInstalmentPlan(PlanIndex, true);
        m_periodsListed = false;
        PayStep = 3;
        ArmScanner();
    }
}

bool PaymentPanel::LargeAmountConfirmed()
{
    const qint64 fen = AmountFen(Edit1->text());
    if (fen < GetUserInfoAndParam().ConfirmAmountFen)
        return true;
    // 否 is the default: an Enter pressed twice does not take a mistyped amount.
    Edit1->setEnabled(false);
    const bool yes = MsgBox::Question(host()->ShellWindow(), LargeAmountQuestion(fen));
    Edit1->setEnabled(true);
    if (!yes) {
        // Back to the amount as it was typed, to be corrected.
        host()->SetSubState(0);
        PayStep = 0;
        Timer3->start();
    }
    return yes;
}

void PaymentPanel::ArmScanner()
{
    // The customer is asked for the code: the display shows what to pay.
    host()->ShowCustomer({TCustomerState::Step::Waiting, AmountFen(Edit1->text())});
    SetPrompt(PaymentPrompt::Scanner);
    Edit4->setFocus();
    Edit4->clear();
}

void PaymentPanel::ShowChannelPanel()
{
    // Back from an armed scan field: nothing is asked of the customer until a channel is chosen.
    host()->ShowCustomer({});
    PS->show();
    SetPrompt(PaymentPrompt::Channel);
    PS->setFocus();
    PayStep = 1;
}

void PaymentPanel::Image9Click()
{
    if (PS->isHidden() || host()->Mode != 1)
        return;
    PS->hide();
    ListInstalmentPlans();
    m_periodsListed = true;
    RB[0]->setFocus();
    PayStep = 2;
}

void PaymentPanel::Image11Click()
{
    if (PS->isHidden() || host()->Mode != 1)
        return;
    PS->hide();
    ResetInstalmentPanel();
    PlanIndex = -1;
    PayStep = 2;
    ArmScanner();
}

void PaymentPanel::MainDigitKey(int digit)
{
    if (host()->Mode != 1)
        return;
    if (!PS->isHidden()) {
        if (digit == 1)
            Image9Click();
        else if (digit == 2)
            Image11Click();
        return;
    }
    // While the periods are listed, digit n chooses the period of row n.
    if (m_periodsListed && !Busy())
        ChoosePeriod(digit - 1);
}

void PaymentPanel::SpeedButton13Click()
{
    PanelHost* f = host();
    if (f->Mode != 1 || Busy() || ResultShown())
        return;
    if (!GetUserInfoAndParam().InstalmentEnabled) {
        ResetAmount();
        return;
    }
    if (PayStep > 0)
        --PayStep;
    if (PayStep == 0) {
        ResetAmount();
    } else {
        ResetInstalmentPanel();
        RBT->clear();
        ShowChannelPanel();
    }
}

void PaymentPanel::ResetAmount()
{
    PanelHost* f = host();
    DropWaitingConfirm();
    f->ShowCustomer({});
    m_entry = {};
    Edit1->setText(ZeroAmount);
    f->SetSubState(0);
    FocusEdit1();
    Edit2->setText(AmountToWords(0));
    SetPrompt(PaymentPrompt::Amount);
    CnAALabel4->clear();
}

bool PaymentPanel::ChannelPanelShown() const
{
    return host()->Mode == 1 && host()->SubState == 1 && !PS->isHidden();
}

bool PaymentPanel::ScannerArmed() const
{
    // Armed once the channel is settled: straight away without instalments, after 支付宝&微信, or
    // after the periods were confirmed.
    const PanelHost* f = host();
    return f->Mode == 1 && f->SubState == 1 && PS->isHidden() && Edit4->isEnabled()
        && (PayStep == 3 || (PayStep == 2 && RB[0]->isHidden()));
}

void PaymentPanel::ScanIntoAmount()
{
    if (host()->Mode != 1 || host()->SubState != 0)
        return;
    ShowAmount(ZeroAmount);
    FocusEdit1();
}

bool PaymentPanel::PeriodChosen() const
{
    const PanelHost* f = host();
    return f->Mode == 1 && f->SubState == 1 && m_periodsListed && PlanIndex >= 0 && !Busy();
}

void PaymentPanel::ScanPaymentCode(const QString& code)
{
    if (ChannelPanelShown())
        Image11Click();
    else if (PeriodChosen())
        CnSpeedButton1Click(); // as the cashier's Enter would: the plan's summary, the scanner armed
    if (!ScannerArmed())
        return;
    Edit4->setText(code);
    Edit4Scan();
}

void PaymentPanel::Edit4Scan()
{
    PanelHost* f = host();
    if (f->Mode != 1 || f->SubState != 1 || Busy() || Edit4->text().isEmpty())
        return;
    if (AwaitingPeriod()) {
        // 花呗分期 without a period: the code must not go out as a plain payment.
        Edit4->clear();
        RefuseWithoutPeriod();
        return;
    }
    CnAALabel4->clear();
    f->ElapsedSeconds = 0;
    RBT->clear();
    ResetTradeData(f->TradeData);
    f->TradeData.TradeType = QStringLiteral("1");
    f->TradeData.AuthCode = Edit4->text();
    Edit1->setEnabled(false);
    Edit4->setEnabled(false);
    SendOrder();
}

void PaymentPanel::Leave()
{
    // A sale left for another mode is over for the customer (an order with the gateway keeps
    // the mode from changing).
    if (!Busy())
        host()->ShowCustomer({});
}

void PaymentPanel::Enter()
{
    DetachResult();
    m_outcomeShown = false;
    Edit1->setEnabled(true);
    Edit4->setEnabled(true);
    PayStep = 0;
    ResetAmount();
    FocusEdit1();
    SetPrompt(PaymentPrompt::Amount);
}
