#include "PaymentPanel.h"

#include "AmountEntry.h"
#include "Artwork.h"
#include "Clock.h"
#include "Codes.h"
#include "ErrMsgFrm.h"
#include "GatewayApi.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <limits>

#if __has_include("PrtFrm.h")
#include "PrtFrm.h"
#define SCANPAY_HAVE_RECEIPTS 1
#endif

namespace PaymentPrompt {
const QString Amount = QStringLiteral("请输入交易金额并点击\"确认\"按钮");
const QString Channel = QStringLiteral("请选择收款方式（可按\"1\"和\"2\"选择）");
const QString Periods = QStringLiteral("选择花呗分期期数并点击\"确认\"按钮支付");
const QString Scanner = QStringLiteral("扫码器已开启，请对准付款码");
const QString Settling = QStringLiteral("等待用户确认支付");
} // namespace PaymentPrompt

namespace {

const QString ZeroAmount = QStringLiteral("0.00");

QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, h);
    return l;
}

bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A trade state that ends the payment without the money: every named state but 待付款 ("0") and
// 已付款 ("1"). A code the table does not know says nothing certain, so it is not taken as final.
bool IsFinalFailure(const QString& state)
{
    return state != QLatin1String("0") && state != QLatin1String("1") && !StateName(state).isEmpty();
}

} // namespace

PaymentPanel::PaymentPanel(TMainForm* form, QWidget* parent)
    : ModePanel(form, 1, QStringLiteral("PT1"), parent)
{
    BuildLayout();
    m_queryTimer = new QTimer(this);
    m_queryTimer->setSingleShot(true);
    connect(m_queryTimer, &QTimer::timeout, this, &PaymentPanel::SendPayQuery);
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
    TMainForm* f = form();
    const qint64 now = Clock::MonotonicMillis();
    const qint64 t = f->HaveKeyTick ? qMax<qint64>(0, now - f->LastKeyTick) : std::numeric_limits<qint64>::max();
    if (t > 1) {
        f->LastKeyTick = now;
        f->HaveKeyTick = true;
        const QString text = e->text();
        if (e->key() == Qt::Key_Backspace) {
            ShowAmount(DropLastDigit(Edit1->text()));
        } else if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) {
            if (Edit1->text().size() < 10)
                ShowAmount(AppendDigit(Edit1->text(), text.at(0).digitValue()));
        }
    } else {
        // Two keys within a millisecond are a scanner typing into the wrong field.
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
    form()->Timer3->stop();
    Edit1->setEnabled(true);
    FocusEdit1();
}

// ---- payment flow ----

bool PaymentPanel::ResultShown() const
{
    const TErrMsgForm* result = ErrMsgForm();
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
        f->SubState = 0;
        Edit1->setEnabled(true);
        f->Timer3->start();
        f->PayStep = 0;
        return;
    }
    f->SubState = 1;
    if (!GetUserInfoAndParam().InstalmentEnabled) {
        f->PayStep = 3;
        ArmScanner();
    } else if (RB[0]->isHidden() && f->PayStep == 0) {
        ShowChannelPanel();
        RBT->clear();
    } else if (f->PayStep == 2) {
        PS->hide();
        if (f->PlanIndex < 0)
            ResetInstalmentPanel();
        else
            ShowInstalmentPlan(f->PlanIndex, true);
        f->PayStep = 3;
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
    form()->PayStep = 1;
}

void PaymentPanel::Image9Click()
{
    if (PS->isHidden() || form()->Mode != 1)
        return;
    PS->hide();
    ListInstalmentPlans();
    RB[0]->setFocus();
    form()->PayStep = 2;
}

void PaymentPanel::Image11Click()
{
    if (PS->isHidden() || form()->Mode != 1)
        return;
    PS->hide();
    ResetInstalmentPanel();
    form()->PlanIndex = -1;
    form()->PayStep = 2;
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
    if (f->PayStep > 0)
        --f->PayStep;
    if (f->PayStep == 0) {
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
    f->SubState = 0;
    FocusEdit1();
    Edit2->setText(AmountToWords(0));
    SetPrompt(PaymentPrompt::Amount);
    CnAALabel4->clear();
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
    TMainForm* f = form();
    Edit4->clear();
    CnAALabel4->clear();
    f->ElapsedSeconds = 0;
    TTradeData& d = f->TradeData;
    d.OutTradeNo = NewOrderNo();
    d.TotalFee = QString::number(AmountFen(Edit1->text()));
    d.Subject = QStringLiteral("扫码支付");
    d.FeeType = QStringLiteral("CNY");
    const TSignedRequest request = BuildOrderRequest(d, f->PlanIndex, f->MerchantSubsidy);
    WriteTradeLog(QStringLiteral("发送地址:") + request.Url);
    WriteTradeLog(QStringLiteral("发送数据:") + QString::fromUtf8(request.Body));
    m_orderOutstanding = true;
    m_orderClock.start();
    f->StartRequest(this, KindTrade, request.Url, request.Body);
}

void PaymentPanel::ShowElapsed(const QString& text)
{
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
    case TReplyResult::Timeout:
        StartSettling();
        return;
    case TReplyResult::ResultFailed:
    case TReplyResult::DataFailed:
        ShowTradeResult(true, ErrorText(r.ReturnMsg));
        return;
    case TReplyResult::NoObject:
    case TReplyResult::Unreadable:
        break;
    }
    ShowTradeResult(true, QStringLiteral("未知错误"));
}

void PaymentPanel::ShowPaid()
{
    TMainForm* f = form();
    Edit1->setEnabled(true);
    Edit4->setEnabled(true);
    ShowTradeResult(false, QStringLiteral("交易成功"));
    if (GetUserInfoAndParam().IsPrint == QLatin1String("1")) {
#ifdef SCANPAY_HAVE_RECEIPTS
        if (PrtForm) {
            const QString failure = PrtForm->PrintSaleReceipt(f->TradeData, QStringLiteral("0"));
            if (!failure.isEmpty())
                MsgBox::Information(f, failure);
        }
#endif
    }
}

void PaymentPanel::ShowFinalState(const QString& state)
{
    form()->TradeData.State = state;
    ShowTradeResult(true, StateName(state));
}

// ---- settling an open outcome ----

void PaymentPanel::StartSettling()
{
    int seconds = 0;
    if (!TTradeProcess::TimeOutSeconds(GetUserInfoAndParam().TimeOut, seconds)) {
        // No worker could start, so the order never left the terminal: there is nothing to ask.
        ShowTradeResult(true, QStringLiteral("超时"));
        return;
    }
    m_settling = true;
    SetPrompt(PaymentPrompt::Settling);
    // Show the order's seconds at once: the shell's counter may not have ticked yet when the
    // order's answer came, and the panel's own count only steps at the next whole second.
    TMainForm* f = form();
    f->ElapsedSeconds = static_cast<int>(m_orderClock.elapsed() / 1000);
    if (f->Mode == 1 && f->ElapsedSeconds > 0)
        ShowElapsed(QStringLiteral("正在交易中...%1秒").arg(f->ElapsedSeconds));
    ScheduleSecond();
    SendPayQuery();
}

void PaymentPanel::SendPayQuery()
{
    if (!m_settling || m_queryOutstanding)
        return;
    TMainForm* f = form();
    TTradeData q = f->TradeData;
    q.OrigOutTradeNo = q.OutTradeNo;
    const TSignedRequest request = BuildQueryRequest(TQueryForm::FromList, q);
    WriteTradeLog(QStringLiteral("发送地址:") + request.Url);
    WriteTradeLog(QStringLiteral("发送数据:") + QString::fromUtf8(request.Body));
    m_queryOutstanding = true;
    m_lastQueryAt = m_orderClock.elapsed();
    f->StartRequest(this, KindTrade, request.Url, request.Body);
    // The shell's counter starts afresh with every request; while settling, the panel counts
    // the order's seconds itself.
    f->Timer2->stop();
    f->ElapsedSeconds = static_cast<int>(m_orderClock.elapsed() / 1000);
}

// The seconds on screen run on from the order across the queries, one step at each whole
// second since it was sent.
void PaymentPanel::ScheduleSecond()
{
    m_secondsTimer->start(static_cast<int>(1000 - m_orderClock.elapsed() % 1000));
}

void PaymentPanel::CountSecond()
{
    if (!m_settling)
        return;
    TMainForm* f = form();
    f->ElapsedSeconds = static_cast<int>((m_orderClock.elapsed() + 500) / 1000);
    if (f->Mode == 1)
        ShowElapsed(QStringLiteral("正在交易中...%1秒").arg(f->ElapsedSeconds));
    ScheduleSecond();
}

void PaymentPanel::EndSettling()
{
    m_settling = false;
    m_queryTimer->stop();
    m_secondsTimer->stop();
}

void PaymentPanel::ApplyQueryReply(const QString& reply)
{
    if (!m_settling)
        return;
    TMainForm* f = form();
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    TTradeData q = f->TradeData;
    q.State.clear();
    const TReplyResult r = ReadQueryReply(reply.toUtf8(), TQueryForm::FromList, q);
    const bool settled = q.State == QLatin1String("1") || IsFinalFailure(q.State);
    const qint64 now = m_orderClock.elapsed();
    const qint64 deadline = qint64(info.PayQueryTimeout) * 1000;
    if (settled || now >= deadline)
        EndSettling();
    if (q.State == QLatin1String("1")) {
        if (!r.Ok()) {
            // Paid, but the trade cannot be read for the result and the receipt.
            ShowTradeResult(true, QStringLiteral("未知错误"));
            return;
        }
        // The list form also copies trade_no into RefundTradeNo, which a sale does not use.
        q.RefundTradeNo = f->TradeData.RefundTradeNo;
        f->TradeData = q;
        ShowPaid();
        return;
    }
    if (IsFinalFailure(q.State)) {
        ShowFinalState(q.State);
        return;
    }
    // Still 待付款, or no state at all (no reply, an order the gateway does not know yet, a
    // reply that cannot be read): ask again, until the time is up.
    if (now >= deadline) {
        ShowTradeResult(true, QStringLiteral("超时"));
        return;
    }
    const qint64 next = qMin(m_lastQueryAt + qint64(info.PayQueryInterval) * 1000, deadline);
    m_queryTimer->start(static_cast<int>(qMax<qint64>(0, next - now)));
}

void PaymentPanel::ShowTradeResult(bool failed, const QString& message)
{
    TErrMsgForm* result = ErrMsgForm();
    if (!result)
        result = new TErrMsgForm(); // created at start-up by the program; made here when it was not
    result->setParent(this);
    result->setGeometry(rect());
    result->MessageText = message;
    result->Failed = failed ? 1 : 0;
    Edit1->setEnabled(false);
    result->TradeData = form()->TradeData;
    result->show();
    result->raise();
}

void PaymentPanel::DetachResult()
{
    TErrMsgForm* result = ErrMsgForm();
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
    f->SubState = 0;
    f->PayStep = 0;
    CaretToEnd();
    Edit2->setText(AmountToWords(0));
    SetPrompt(PaymentPrompt::Amount);
    CnAALabel4->clear();
    f->Timer3->start();
}

void PaymentPanel::Enter()
{
    TMainForm* f = form();
    DetachResult();
    Edit1->setEnabled(true);
    Edit4->setEnabled(true);
    f->PayStep = 0;
    ResetAmount();
    FocusEdit1();
    SetPrompt(PaymentPrompt::Amount);
}

// ---- instalment plan ----

void PaymentPanel::ListInstalmentPlans()
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (!info.InstalmentEnabled)
        return;
    SetPrompt(PaymentPrompt::Periods);
    const bool merchant = form()->MerchantSubsidy;
    const int n = merchant ? info.MerchantRateCount : info.CustomerRateCount;
    for (int index = 0; index < n; ++index)
        ShowInstalmentPlan(index, false);
    // Periods of the other table that this one lacks are not offered, and a chosen period that
    // this table lacks is no longer chosen.
    for (int index = qMax(0, n); index < 5; ++index) {
        RB[index]->hide();
        if (RB[index]->isChecked()) {
            RB[index]->setAutoExclusive(false);
            RB[index]->setChecked(false);
            RB[index]->setAutoExclusive(true);
        }
    }
    if (form()->PlanIndex >= n)
        form()->PlanIndex = -1;
}

void PaymentPanel::ShowInstalmentPlan(int index, bool summary)
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (!info.InstalmentEnabled)
        return;
    const bool merchant = form()->MerchantSubsidy;
    if (!summary)
        mcb->show();
    const int count = merchant ? info.MerchantRateCount : info.CustomerRateCount;
    if (index < 0 || index >= count || index >= TUserInfoAndParam::RateSlots)
        return;
    if (summary) {
        for (QRadioButton* rb : RB)
            rb->hide();
        mcb->hide();
    }
    const TRate& rate = merchant ? info.MerchantRates[index] : info.CustomerRates[index];
    const std::optional<QString> text = InstalmentCaption(Edit1->text(), rate.Key, rate.Value);
    if (summary) {
        RBT->setText(text.value_or(QString())
                     + (merchant ? QStringLiteral("  商户贴息") : QStringLiteral("  商户不贴息")));
        return;
    }
    // Five period buttons: a table's entries beyond the fifth cannot be offered.
    if (index >= 5)
        return;
    if (text) {
        RB[index]->setText(*text);
        RB[index]->show();
    } else {
        // A period or rate that is not a number cannot be priced, so it is not offered.
        RB[index]->hide();
    }
}

void PaymentPanel::ResetInstalmentPanel()
{
    if (!GetUserInfoAndParam().InstalmentEnabled)
        return;
    for (QRadioButton* rb : RB) {
        rb->hide();
        rb->setAutoExclusive(false);
        rb->setChecked(false);
        rb->setAutoExclusive(true);
    }
    form()->PlanIndex = -1;
    form()->MerchantSubsidy = false;
    mcb->hide();
    mcb->setChecked(false);
    RBT->clear();
    PS->hide();
}

void PaymentPanel::RB0Click(int tag)
{
    form()->PlanIndex = tag;
}

void PaymentPanel::RB0DblClick(int tag)
{
    if (tag != form()->PlanIndex)
        return;
    form()->PlanIndex = -1;
    RB[tag]->setAutoExclusive(false);
    RB[tag]->setChecked(false);
    RB[tag]->setAutoExclusive(true);
}

void PaymentPanel::mcbClick(bool checked)
{
    form()->MerchantSubsidy = checked;
    if (AmountFen(Edit1->text()) > 0)
        ListInstalmentPlans();
}

// ---- events of the panel's fields ----

bool PaymentPanel::eventFilter(QObject* watched, QEvent* e)
{
    TMainForm* f = form();
    const QEvent::Type type = e->type();
    if (watched == Edit1) {
        if (type == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_Escape:
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
                return false;
            case Qt::Key_Delete:
                return true; // acted on when released
            default:
                if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F35)
                    return false;
                break;
            }
            // Every other key is swallowed; characters and Backspace go through the amount rules.
            if (k->key() == Qt::Key_Backspace || !k->text().isEmpty())
                Edit1KeyPress(k);
            return true;
        }
        if (type == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->isAutoRepeat())
                return false;
            if (IsEnterKey(k->key())) {
                if (Edit1->text() != ZeroAmount)
                    CnSpeedButton1Click();
                return true;
            }
            if (k->key() == Qt::Key_Delete) {
                ShowAmount(ZeroAmount);
                return true;
            }
        }
        if (type == QEvent::FocusIn && f->Mode == 1 && f->SubState == 1) {
            // The amount is fixed once confirmed: the focus goes on to the scan field.
            QTimer::singleShot(0, this, [this] {
                if (Edit1->hasFocus() && form()->SubState == 1)
                    Edit4->setFocus();
            });
        }
    } else if (watched == Edit4) {
        if (type == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (!k->isAutoRepeat() && IsEnterKey(k->key())) {
                Edit4Scan();
                return true;
            }
        }
        if (type == QEvent::FocusIn && f->Mode == 1 && f->SubState == 0) {
            // No scan before the amount is confirmed.
            QTimer::singleShot(0, this, [this] {
                if (Edit4->hasFocus() && form()->SubState == 0)
                    FocusEdit1();
            });
        }
    } else if (watched == Image9 || watched == Image11 || watched == Image10) {
        if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            if (watched == Image9)
                Image9Click();
            else
                Image11Click();
            return true;
        }
    } else if (auto* rb = qobject_cast<QRadioButton*>(watched)) {
        const int tag = rb->property("Tag").toInt();
        if (type == QEvent::MouseButtonDblClick) {
            RB0DblClick(tag);
            return true;
        }
        if (type == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(e)->key())) {
            CnSpeedButton1Click();
            return true;
        }
    }
    return ModePanel::eventFilter(watched, e);
}
