#include "PaymentPanel.h"

#include "AmountEntry.h"
#include "Artwork.h"
#include "Clock.h"
#include "Codes.h"
#include "ErrMsgFrm.h"
#include "GatewayApi.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PrtFrm.h"
#include "Settling.h"
#include "TerminationSignals.h"
#include "TradeThread.h"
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
} // namespace PaymentOutcome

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

PaymentPanel::PaymentPanel(TMainForm* form, QWidget* parent)
    : ModePanel(form, 1, QStringLiteral("PT1"), parent)
{
    BuildLayout();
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
        Edit1->setText(m_amountText);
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
        form()->SetConfirmGlyph(false);
        ResetInstalmentPanel();
        SetPrompt(PaymentPrompt::Amount);
        return {};
    }
    form()->SetConfirmGlyph(true);
    return AmountWords(amount);
}

void PaymentPanel::ShowAmount(const QString& text)
{
    m_amountText = text;
    Edit1->setText(text);
    CaretToEnd();
    Edit2->setText(AmountToWords(static_cast<double>(AmountFen(text)) / 100.0));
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
        const QString text = e->text();
        if (e->key() == Qt::Key_Backspace) {
            ShowAmount(DropLastDigit(Edit1->text()));
        } else if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) {
            if (Edit1->text().size() < 10)
                ShowAmount(AppendDigit(Edit1->text(), text.at(0).digitValue()));
        }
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
    if (form()->Mode != 1 || form()->SubState != 0 || caption.isEmpty() || !caption.at(0).isDigit())
        return;
    if (Edit1->text().size() < 8)
        ShowAmount(AppendDigit(Edit1->text(), caption.at(0).digitValue()));
}

void PaymentPanel::SpeedButton12Click()
{
    if (form()->Mode == 1 && form()->SubState == 0)
        ShowAmount(DropLastDigit(Edit1->text()));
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
    const TErrMsgForm* result = form()->Windows().Result;
    return result && result->parentWidget() == this && !result->isHidden();
}

void PaymentPanel::CnSpeedButton1Click()
{
    TMainForm* f = form();
    // While an order is outstanding or its outcome is on screen, the keys leave the flow alone.
    if (f->Mode != 1 || Busy() || ResultShown())
        return;
    if (AmountFen(Edit1->text()) == 0) {
        Edit1->setEnabled(false);
        MsgBox::Information(f, QStringLiteral("请输入金额!"));
        f->SetSubState(0);
        Edit1->setEnabled(true);
        Timer3->start();
        PayStep = 0;
        return;
    }
    f->SetSubState(1);
    if (!GetUserInfoAndParam().InstalmentEnabled) {
        PayStep = 3;
        ArmScanner();
    } else if (RB[0]->isHidden() && PayStep == 0) {
        ShowChannelPanel();
        RBT->clear();
    } else if (PayStep == 2) {
        PS->hide();
        if (PlanIndex < 0)
            ResetInstalmentPanel();
        else
            ShowInstalmentPlan(PlanIndex, true);
        PayStep = 3;
        ArmScanner();
    }
}

void PaymentPanel::ArmScanner()
{
    SetPrompt(PaymentPrompt::Scanner);
    Edit4->setFocus();
    Edit4->clear();
}

void PaymentPanel::ShowChannelPanel()
{
    PS->show();
    SetPrompt(PaymentPrompt::Channel);
    PS->setFocus();
    PayStep = 1;
}

void PaymentPanel::Image9Click()
{
    if (PS->isHidden() || form()->Mode != 1)
        return;
    PS->hide();
    ListInstalmentPlans();
    RB[0]->setFocus();
    PayStep = 2;
}

void PaymentPanel::Image11Click()
{
    if (PS->isHidden() || form()->Mode != 1)
        return;
    PS->hide();
    ResetInstalmentPanel();
    PlanIndex = -1;
    PayStep = 2;
    ArmScanner();
}

void PaymentPanel::MainDigitKey(int digit)
{
    if (form()->Mode != 1 || PS->isHidden())
        return;
    if (digit == 1)
        Image9Click();
    else if (digit == 2)
        Image11Click();
}

void PaymentPanel::SpeedButton13Click()
{
    TMainForm* f = form();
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
    TMainForm* f = form();
    m_amountText = ZeroAmount;
    Edit1->setText(ZeroAmount);
    f->SetSubState(0);
    FocusEdit1();
    Edit2->setText(AmountToWords(0));
    SetPrompt(PaymentPrompt::Amount);
    CnAALabel4->clear();
}

bool PaymentPanel::ChannelPanelShown() const
{
    return form()->Mode == 1 && form()->SubState == 1 && !PS->isHidden();
}

bool PaymentPanel::ScannerArmed() const
{
    // Armed once the channel is settled: straight away without instalments, after 支付宝&微信, or
    // after the periods were confirmed.
    const TMainForm* f = form();
    return f->Mode == 1 && f->SubState == 1 && PS->isHidden() && Edit4->isEnabled()
        && (PayStep == 3 || (PayStep == 2 && RB[0]->isHidden()));
}

void PaymentPanel::ScanIntoAmount()
{
    if (form()->Mode != 1 || form()->SubState != 0)
        return;
    ShowAmount(ZeroAmount);
    FocusEdit1();
}

void PaymentPanel::ScanPaymentCode(const QString& code)
{
    if (ChannelPanelShown())
        Image11Click();
    if (!ScannerArmed())
        return;
    Edit4->setText(code);
    Edit4Scan();
}

void PaymentPanel::Edit4Scan()
{
    TMainForm* f = form();
    if (f->Mode != 1 || f->SubState != 1 || Busy() || Edit4->text().isEmpty())
        return;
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

void PaymentPanel::SendOrder()
{
    if (Quitting())
        return; // the program is on its way out: no order starts, none is journalled
    TMainForm* f = form();
    Edit4->clear();
    CnAALabel4->clear();
    f->ElapsedSeconds = 0;
    TTradeData& d = f->TradeData;
    d.OutTradeNo = NewOrderNo();
    d.TotalFee = QString::number(AmountFen(Edit1->text()));
    d.Subject = QStringLiteral("扫码支付");
    d.FeeType = QStringLiteral("CNY");
    const TSignedRequest request = BuildOrderRequest(d, PlanIndex, MerchantSubsidy);
    JournalSent();
    m_orderOutstanding = true;
    m_orderClock.start();
    f->StartRequest(this, KindTrade, request);
}

// The order is written to the journal before it leaves, so that an outcome lost to a crash can
// be settled later. A journal that cannot be opened or written is said once; payment goes on.
void PaymentPanel::JournalSent()
{
    const TTradeData& d = form()->TradeData;
    JournalEntry e;
    e.Kind = QString::fromLatin1(OrderJournal::KindOrder);
    e.OutNo = d.OutTradeNo;
    e.AmountFen = d.TotalFee.toLongLong();
    e.MaskedCode = OrderJournal::MaskCode(d.AuthCode);
    m_journalOutNo = e.OutNo;
    m_journal.Sent(e, form());
}

// The row is the terminal's own order number's, whatever number a reply echoes.
void PaymentPanel::JournalOutcome(const char* state)
{
    m_journal.Outcome(m_journalOutNo, state);
}

void PaymentPanel::ShowElapsed(const QString& text)
{
    // The line shows a trade in progress only while there is one.
    if (!Busy())
        return;
    CnAALabel4->setText(text);
}

void PaymentPanel::TradeReply(int kind, const QString& reply)
{
    if (kind != KindTrade)
        return;
    if (m_queryOutstanding) {
        m_queryOutstanding = false;
        ApplyQueryReply(reply);
        return;
    }
    if (!m_orderOutstanding)
        return;
    m_orderOutstanding = false;
    ApplyReply(reply);
}

void PaymentPanel::ApplyReply(const QString& reply)
{
    TMainForm* f = form();
    if (reply.isEmpty() || !reply.contains(QLatin1Char('{'))) {
        // The gateway may have taken the payment all the same: ask it before saying anything.
        StartSettling();
        return;
    }
    const TReplyResult r = ReadOrderReply(reply.toUtf8(), f->TradeData);
    switch (r.Code) {
    case TReplyResult::Success:
        if (f->TradeData.State == QLatin1String("1"))
            ShowPaid();
        else if (IsFinalFailure(f->TradeData.State))
            ShowFinalState(f->TradeData.State);
        else
            StartSettling(); // the customer has not confirmed yet
        return;
    case TReplyResult::ResultFailed:
    case TReplyResult::DataFailed:
        // A gateway that broke says nothing of the customer's money: ask it.
        if (IsGatewayFault(r.ReturnMsg)) {
            StartSettling();
            return;
        }
        // The gateway's own refusal: the only answer that is a failure at once.
        JournalOutcome(OrderJournal::StateFailed);
        ShowTradeResult(true, ErrorText(r.ReturnMsg));
        return;
    case TReplyResult::Unreadable:
        // An answer about a trade that exists, not read whole: a named final failure can be
        // shown as it is; anything else (paid included, whose receipt needs every member) is
        // asked about, and a paid trade is then shown as the query reads it.
        if (r.Member == QLatin1String("data.return_msg")) {
            // data.return_code said the order failed; only its message is missing.
            JournalOutcome(OrderJournal::StateFailed);
            ShowTradeResult(true, QStringLiteral("未知错误"));
            return;
        }
        if (r.Answered && IsFinalFailure(f->TradeData.State)) {
            ShowFinalState(f->TradeData.State);
            return;
        }
        StartSettling();
        return;
    case TReplyResult::Timeout:
    case TReplyResult::NoObject:
        // No answer that can be read: the gateway may have taken the payment all the same.
        StartSettling();
        return;
    }
    StartSettling();
}

void PaymentPanel::ShowPaid()
{
    TMainForm* f = form();
    JournalOutcome(OrderJournal::StatePaid);
    Edit1->setEnabled(true);
    Edit4->setEnabled(true);
    ShowTradeResult(false, QStringLiteral("交易成功"));
    if (GetUserInfoAndParam().IsPrint == QLatin1String("1")) {
        // Queued: a failure is reported by the printer's own box, naming this order.
        if (TPrtForm* printer = f->Windows().Printer)
            printer->PrintSaleReceipt(f->TradeData, QStringLiteral("0"));
        else
            MsgBox::Information(f, NoReceiptPrinter);
    }
}

void PaymentPanel::ShowFinalState(const QString& state)
{
    form()->TradeData.State = state;
    JournalOutcome(state == QLatin1String("6") ? OrderJournal::StateClosed : OrderJournal::StateFailed);
    ShowTradeResult(true, StateName(state));
}

void PaymentPanel::ShowTradeResult(bool failed, const QString& message, const QString& title, bool unknown)
{
    TErrMsgForm* result = form()->Windows().Result;
    if (!result) {
        // Only a start-up that skipped the wiring gets here: say so rather than lose the outcome.
        MsgBox::Information(form(), message);
        return;
    }
    result->setParent(this);
    result->setGeometry(rect());
    result->MessageText = message;
    result->TitleText = title;
    result->Failed = failed ? 1 : 0;
    result->Unknown = unknown;
    Edit1->setEnabled(false);
    result->TradeData = form()->TradeData;
    result->show();
    result->raise();
}

void PaymentPanel::DetachResult()
{
    TErrMsgForm* result = form()->Windows().Result;
    if (result && result->parentWidget() == this) {
        result->hide();
        result->setParent(nullptr);
    }
}

void PaymentPanel::ReturnNotice()
{
    // Only a shown outcome is left; a stray notice must not open the amount entry while the
    // order is still with the gateway.
    if (Busy())
        return;
    TMainForm* f = form();
    DetachResult();
    Edit1->setEnabled(true);
    Edit4->setEnabled(true);
    m_amountText = ZeroAmount;
    Edit1->setText(ZeroAmount);
    f->SetSubState(0);
    PayStep = 0;
    CaretToEnd();
    Edit2->setText(AmountToWords(0));
    SetPrompt(PaymentPrompt::Amount);
    CnAALabel4->clear();
    Timer3->start();
}

void PaymentPanel::Enter()
{
    DetachResult();
    Edit1->setEnabled(true);
    Edit4->setEnabled(true);
    PayStep = 0;
    ResetAmount();
    FocusEdit1();
    SetPrompt(PaymentPrompt::Amount);
}
