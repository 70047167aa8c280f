#include "DetailFrm.h"

#include "Codes.h"
#include "MsgBox.h"
#include "PrtFrm.h"
#include "UserInfo.h"
#include "WidgetKit.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int FormWidth = 416;
constexpr int FormHeight = 391;
const QString Pad = QStringLiteral("     ");
const QString RefundCaption = QStringLiteral("申请退款");

// The grey the window takes behind an open refund dialog (the usual application-workspace grey).
const QColor WorkspaceGrey(0xab, 0xab, 0xab);

QString YuanText(const QString& fen)
{
    bool ok = false;
    const qint64 value = fen.trimmed().toLongLong(&ok);
    return QString::asprintf("%.2f", ok ? static_cast<double>(value) / 100.0 : 0.0);
}

} // namespace

const QString TRefundInfoForm::ReconcileCaption = QStringLiteral("对帐(ENTER)");
const QString TRefundInfoForm::CheckingRefundCaption = QStringLiteral("正在确认退款...");
const QString TRefundInfoForm::ReconcilingCaption = QStringLiteral("正在对帐...");

QString InstalmentFeeText(const QString& ServiceCharges)
{
    bool ok = false;
    const double yuan = ServiceCharges.trimmed().toDouble(&ok);
    return ok ? QString::asprintf("%.2f", yuan) : ServiceCharges;
}

namespace {

QPixmap ClosePicture()
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9e, 0x9e, 0x9e));
    p.drawEllipse(QRectF(1, 1, 22, 22));
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(16, 16));
    p.drawLine(QPointF(16, 8), QPointF(8, 16));
    return pm;
}

} // namespace

TDetailButtons DetailButtonsFor(const QString& State)
{
    TDetailButtons b;
    if (State == QLatin1String("1") || State == QLatin1String("4")) {
        b.Reprint = true;
        b.Refund = true;
    } else if (State == QLatin1String("0")) {
        b.Reconcile = true;
    }
    return b;
}

TRefundInfoForm::TRefundInfoForm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RefundInfoForm"));
    setFixedSize(FormWidth, FormHeight);
    setAutoFillBackground(true);
    SetBackground(Qt::white);

    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(13);
    setFont(font);

    auto label = [this](const char* name, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, 20);
        return l;
    };
    auto separator = [this](int y, const char* name = nullptr) {
        auto* l = new QLabel(this);
        if (name)
            l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::HLine);
        l->setStyleSheet(QStringLiteral("color: #d0d0d0;"));
        l->setGeometry(16, y, FormWidth - 32, 2);
        return l;
    };

    RzShapeButton1 = new QToolButton(this);
    RzShapeButton1->setObjectName(QStringLiteral("RzShapeButton1"));
    RzShapeButton1->setGeometry(FormWidth - 32, 4, 28, 28);
    RzShapeButton1->setIcon(QIcon(ClosePicture()));
    RzShapeButton1->setIconSize(QSize(24, 24));
    RzShapeButton1->setAutoRaise(true);
    RzShapeButton1->setCursor(Qt::PointingHandCursor);
    RzShapeButton1->setFocusPolicy(Qt::NoFocus);

    // One row per value: the caption on the left, its value beside it, a rule underneath.
    constexpr int CaptionX = 20;
    constexpr int ValueX = 130;
    constexpr int ValueW = FormWidth - ValueX - 12;
    constexpr int Step = 25;
    int y = 34;
    auto row
        = [&](QLabel*& caption, const char* captionName, const QString& text, QLabel*& value, const char* valueName) {
              caption = label(captionName, text, CaptionX, y, ValueX - CaptionX);
              value = label(valueName, QString(), ValueX, y, ValueW);
              value->setTextInteractionFlags(Qt::TextSelectableByMouse);
              separator(y + 21);
              y += Step;
          };
    row(Label4, "Label4", QStringLiteral("订单号："), orderNo, "orderNo");
    row(Label9, "Label9", QStringLiteral("交易号："), Label10, "Label10");
    row(Label11, "Label11", QStringLiteral("商户编号："), Label12, "Label12");
    row(Label5, "Label5", QStringLiteral("商户名称："), Label6, "Label6");
    row(Label8, "Label8", QStringLiteral("金额："), Label13, "Label13");
    row(Label15, "Label15", QStringLiteral("实付金额：   "), Label16, "Label16");
    row(Label18, "Label18", QStringLiteral("交易状态：  "), Label19, "Label19");
    row(Label20, "Label20", QStringLiteral("下单完成时间： "), Label21, "Label21");
    row(Label22, "Label22", QStringLiteral("交易完成时间："), Label23, "Label23");
    row(Label25, "Label25", QStringLiteral("支付渠道：   "), Label26, "Label26");

    // Instalment row: count on the left half, fee on the right half, with its own rule.
    Label27 = label("Label27", QStringLiteral("花呗分期数：        "), CaptionX, y, 100);
    Label32 = label("Label32", QString(), CaptionX + 100, y, 80);
    Label34 = label("Label34", QStringLiteral("花呗分期手续费：             "), 210, y, 110);
    Label35 = label("Label35", QString(), 320, y, FormWidth - 332);
    Label33 = separator(y + 21, "Label33");
    y += Step;
    Label30 = label("Label30", QStringLiteral("备注：   "), CaptionX, y, 100);
    RefundNote = label("RefundNote", QString(), ValueX, y, ValueW);

    auto button = [this](const char* name, const QString& caption, int x) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, FormHeight - 52, 130, 36);
        // Enter on the focused button clicks it, as in a dialog.
        b->setAutoDefault(true);
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: #1e6fd9; color: white; font-size: 15px; border: none; }"
                           "QPushButton:focus { background: #1558b0; }"));
        return b;
    };
    CnButton1 = button("CnButton1", QStringLiteral("补打小票"), 60);
    CnButton2 = button("CnButton2", RefundCaption, FormWidth - 60 - 130);
    CnButton2->setDefault(true);
    CnButton7 = button("CnButton7", ReconcileCaption, (FormWidth - 130) / 2);

    m_refunds = new TDetailRefunds(this, CnButton1);
    RefundReprint = m_refunds->Button();
    connect(m_refunds, &TDetailRefunds::Clicked, this, &TRefundInfoForm::RefundReprintClick);

    connect(CnButton1, &QPushButton::clicked, this, &TRefundInfoForm::CnButton1Click);
    connect(CnButton2, &QPushButton::clicked, this, &TRefundInfoForm::CnButton2Click);
    connect(CnButton7, &QPushButton::clicked, this, &TRefundInfoForm::CnButton7Click);
    connect(RzShapeButton1, &QToolButton::clicked, this, &TRefundInfoForm::RzShapeButton1Click);
    setFocusPolicy(Qt::StrongFocus);
    installEventFilter(this);

    hide();
}

TRefundInfoForm::~TRefundInfoForm() = default;

void TRefundInfoForm::SetBackground(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

void TRefundInfoForm::ShowTrade(QWidget* Panel, const TTradeData& Trade)
{
    // A window still open for another trade (and any refund dialog in it) goes first.
    if (isVisible())
        Detach();
    setParent(Panel);
    move(7, 11);
    TradeData = Trade;
    show();
    raise();
}

void TRefundInfoForm::Detach()
{
    emit Detaching();
    hide();
    if (parentWidget())
        setParent(nullptr);
}

bool TRefundInfoForm::ShownIn(const QWidget* Panel) const
{
    return Panel && parentWidget() == Panel && isVisible();
}

QList<QWidget*> TRefundInfoForm::KeepClear() const
{
    return {Label13, Label16, Label19};
}

void TRefundInfoForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void TRefundInfoForm::FormShow()
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    SetBackground(Qt::white);

    orderNo->setText(TradeData.OutTradeNo + Pad);
    Label10->setText(TradeData.TradeNo + Pad);
    Label12->setText(info.MerchantId + Pad);
    WidgetKit::FitText(Label6, info.CompanyName + Pad);

    m_refundOpened = false;

    const QString yuan = YuanText(TradeData.TotalFee);
    Label13->setText(yuan + Pad);
    // Nothing is paid yet while the trade awaits payment.
    Label16->setText(TradeData.State == QLatin1String("0") ? QString() : yuan + Pad);
    // Of a partly refunded trade the refunds this till made are known from the order journal.
    RefundNote->clear();
    if (TradeData.State == QLatin1String("4")) {
        const qint64 refunded = m_journal.RefundedFen(TradeData.RefundTradeNo, TradeData.OutTradeNo);
        const qint64 total = TradeData.TotalFee.trimmed().toLongLong();
        if (refunded > 0 && refunded <= total)
            RefundNote->setText(
                QStringLiteral("已退金额：%1元  可退金额：%2元")
                    .arg(YuanText(QString::number(refunded)), YuanText(QString::number(total - refunded))));
    }
    Label19->setText(StateName(TradeData.State) + Pad);
    ShowJournalRefunds();

    const TDetailButtons buttons = DetailButtonsFor(TradeData.State);
    CnButton1->setVisible(buttons.Reprint);
    // Another trade's reprint may still wait in the queue; this trade's own is not.
    m_reprintJob = 0;
    CnButton1->setEnabled(true);
    CnButton2->setVisible(buttons.Refund);
    CnButton7->setVisible(buttons.Reconcile);
    // One reconciliation at a time: the button rests while one is with the gateway.
    CnButton7->setEnabled(!m_reconciling);
    CnButton7->setText(m_reconciling ? ReconcilingCaption : ReconcileCaption);
    WidgetKit::ButtonRow({CnButton1, RefundReprint, CnButton7, CnButton2}, width());

    Label21->setText(TradeData.BeginTime + Pad);
    Label23->setText(TradeData.EndTime + Pad);
    Label26->setText(ChannelName(TradeData.ChannelType) + Pad);

    const bool instalment = TradeData.ChannelType == QLatin1String("3");
    Label27->setVisible(instalment);
    Label33->setVisible(instalment);
    Label34->setVisible(instalment);
    Label32->setText(instalment ? TradeData.CheckLaterNm : QString());
    Label35->setText(instalment ? InstalmentFeeText(TradeData.ServiceCharges) : QString());

    FocusAction();
}

void TRefundInfoForm::FocusAction()
{
    // Enter acts on the button the trade calls for: reconcile while awaiting payment, else the
    // refund application.
    if (CnButton7->isVisibleTo(this))
        CnButton7->setFocus();
    else if (CnButton2->isVisibleTo(this))
        CnButton2->setFocus();
    else
        setFocus();
}

void TRefundInfoForm::SetPrinter(TPrtForm* Printer)
{
    m_refunds->SetPrinter(Printer);
    if (m_printer)
        disconnect(m_printer, nullptr, this, nullptr);
    m_printer = Printer;
    if (m_printer) {
        connect(m_printer, &TPrtForm::PrintFinished, this, [this](quint64 id) {
            if (id == m_reprintJob) {
                m_reprintJob = 0;
                CnButton1->setEnabled(true);
            }
        });
    }
}

TPrtForm* TRefundInfoForm::ReprintPrinter()
{
    if (GetUserInfoAndParam().IsPrint != QLatin1String("1"))
        return nullptr;
    if (!m_printer)
        MsgBox::Information(this, NoReceiptPrinter);
    return m_printer;
}

void TRefundInfoForm::CnButton1Click()
{
    if (!ReprintPrinter())
        return;
    // Only the printing copy carries the reprint mark; the window's own trade stays as it is.
    // The button rests while its job is queued, so a second press adds nothing.
    m_reprintJob = m_printer->PrintSaleReceipt(TradeData, QStringLiteral("1"));
    if (m_reprintJob != 0)
        CnButton1->setEnabled(false);
}

void TRefundInfoForm::CnButton2Click()
{
    if (m_checkingRefund)
        return;
    // A refund whose outcome is not known must be settled first: the same refund made twice would
    // give the money back twice.
    if (m_refunds->Unknown() > 0) {
        if (!isSignalConnected(QMetaMethod::fromSignal(&TRefundInfoForm::RefundCheckRequested))) {
            MsgBox::Information(this, RefundNote->text());
            return;
        }
        m_checkingRefund = true;
        CnButton2->setEnabled(false);
        CnButton2->setText(CheckingRefundCaption);
        setCursor(Qt::WaitCursor);
        emit RefundCheckRequested();
        return;
    }
    m_refundOpened = true;
    emit RefundRequested();
    SetBackground(WorkspaceGrey);
}

// What the journal knows of the trade's refunds: while one is not known the remarks say so in
// place of the amounts (what is left is not known either).
void TRefundInfoForm::ShowJournalRefunds()
{
    m_refunds->Read(TradeData);
    if (m_refunds->Unknown() > 0)
        RefundNote->setText(m_refunds->UnknownText());
    RefundNote->setStyleSheet(m_refunds->Unknown() > 0 ? QStringLiteral("color: #c62828;") : QString());
    CnButton2->setText(m_checkingRefund ? CheckingRefundCaption : RefundCaption);
    CnButton2->setEnabled(!m_checkingRefund);
}

void TRefundInfoForm::RefundCheckDone(const TTradeData& trade, bool openRefund)
{
    if (!m_checkingRefund)
        return;
    m_checkingRefund = false;
    unsetCursor();
    CnButton2->setEnabled(true);
    CnButton2->setText(RefundCaption);
    // The answer is about the trade asked for; another one shown since keeps its own.
    if (!isVisible() || trade.OutTradeNo != TradeData.OutTradeNo)
        return;
    TradeData = trade;
    FormShow();
    if (openRefund && m_refunds->Unknown() == 0 && DetailButtonsFor(TradeData.State).Refund)
        CnButton2Click();
}

void TRefundInfoForm::RefundReprintClick()
{
    if (TPrtForm* printer = ReprintPrinter())
        m_refunds->Reprint(printer);
}

void TRefundInfoForm::RzShapeButton1Click()
{
    // While a refund is with the gateway the window stays, so its outcome is always shown.
    if (RefundWaiting)
        return;
    m_shell.PostReturnNotice();
    Detach();
}

bool TRefundInfoForm::eventFilter(QObject* watched, QEvent* e)
{
    // Enter anywhere in the window (outside a button, which clicks itself) acts like the
    // focused default: reconcile for a pending trade, else the refund application.
    if (watched == this && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (WidgetKit::IsEnterKey(key)) {
            if (CnButton7->isVisible())
                CnButton7->click();
            else if (CnButton2->isVisible())
                CnButton2->click();
            return true;
        }
        // Esc closes the window like its close picture, so a keyboard-only cashier gets back to
        // the code field. Once the refund dialog was opened over it, that dialog owns Esc.
        if (key == Qt::Key_Escape && !m_refundOpened && !RefundWaiting) {
            RzShapeButton1Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}
