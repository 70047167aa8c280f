// The refund dialog's four pages (confirm, waiting, success, failure or unknown) and how an
// outcome is shown on them.
#include "AmountWords.h"
#include "RefundTrade.h"
#include "WidgetKit.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The free functions below are not members, so they need their own short names for the form's
// size; the header stays the one place to change it.
constexpr int FormWidth = TRefundTradeForm::FormWidth;
constexpr int FormHeight = TRefundTradeForm::FormHeight;

// Positions are fixed pixels within the parent, which also owns the label. Pass a null name for a
// caption that no other code has to find; its objectName then stays empty.
QLabel* Text(QWidget* parent, const char* name, const QString& text, const QRect& where, int px = 15,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    l->setGeometry(where);
    l->setAlignment(align);
    return l;
}

QLineEdit* Field(QWidget* parent, const char* name, const QRect& where)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(where);
    QFont f = e->font();
    f.setPixelSize(18);
    e->setFont(f);
    return e;
}

// The grey turns blue on focus, so the colour shows which button Enter will click.
QPushButton* Button(QWidget* parent, const char* name, const QString& text, const QRect& where)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(where);
    // Enter on the focused button clicks it, as on the default button of a dialog.
    b->setAutoDefault(true);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #808080; color: white; font-size: 15px; border: none; }"
                                    "QPushButton:focus { background: #1e6fd9; }"));
    return b;
}

// The pages share one rectangle covering the whole form, so two visible at once would hide one
// another. Creating a page does not hide it; ShowOutcome hides the other three when it shows a
// result.
QFrame* Page(QWidget* parent, const char* name)
{
    auto* p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setGeometry(0, 0, FormWidth, FormHeight);
    return p;
}

// A large coloured sign standing for the outcome.
QLabel* Sign(QWidget* parent, const QString& glyph, const QColor& colour, const QRect& where)
{
    QLabel* l = Text(parent, nullptr, glyph, where, 64, Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return l;
}

// An amount in fen as yuan with two decimals and 元.
QString YuanText(const QString& Fen)
{
    // "1250" becomes "12.50元". Empty or non-numeric text converts to 0 and so reads "0.00元", with
    // no error raised.
    return QString::asprintf("%.2f元", static_cast<double>(Fen.trimmed().toLongLong()) / 100.0);
}

} // namespace

// Must run once, before anything else touches the controls: the other methods use these pointers
// unchecked, and a second run would build a second set of pages and connections.
void TRefundTradeForm::BuildLayout()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Pt1 = Page(this, "Pt1");
    CnAALabel1 = Text(Pt1, "CnAALabel1", QStringLiteral("确认金额"), QRect(0, 12, FormWidth, 30), 20, Qt::AlignCenter);
    Text(Pt1, nullptr, QStringLiteral("金额(元):"), QRect(30, 60, 95, 36));
    Edit1 = Field(Pt1, "Edit1", QRect(130, 60, 220, 36));
    WidgetKit::PlainAsciiInput(Edit1, true);
    // The amount is typed in yuan; its words say what that is before anyone confirms ("伍佰元整").
    Text(Pt1, nullptr, QStringLiteral("大写"), QRect(30, 99, 45, 22), 14);
    Edit1Words = Text(Pt1, "Edit1Words", QString(), QRect(75, 99, 275, 22), 14, Qt::AlignRight | Qt::AlignVCenter);
    Edit1Words->setStyleSheet(QStringLiteral("color: #1565c0;"));
    // textChanged also fires when code sets the text, so the words follow a prefilled amount too.
    // Typing 500 gives 50000 fen, which goes to AmountWords as 500.0.
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& yuan) {
        Edit1Words->setText(AmountWords(static_cast<double>(TypedYuanFen(yuan)) / 100.0));
    });
    Text(Pt1, nullptr, QStringLiteral("账号:"), QRect(30, 130, 95, 36));
    Edit2 = Field(Pt1, "Edit2", QRect(130, 130, 220, 36));
    Text(Pt1, nullptr, QStringLiteral("密码:"), QRect(30, 185, 95, 36));
    Edit3 = Field(Pt1, "Edit3", QRect(130, 185, 220, 36));
    Edit3->setEchoMode(QLineEdit::Password);
    // These hints ask an on-screen keyboard not to predict or remember the password. The call
    // replaces the field's whole set of hints, so a further one has to be added to this list.
    Edit3->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    CnButton1 = Button(Pt1, "CnButton1", QStringLiteral("取消(ESC)"), QRect(50, 260, 130, 40));
    CnButton2 = Button(Pt1, "CnButton2", QStringLiteral("确认(ENTER)"), QRect(210, 260, 130, 40));
    // Enter in a field does not depend on this mark: eventFilter calls CnButton2Click itself when
    // the key is released.
    CnButton2->setDefault(true);
    // The chain must be set in this sequence, each call starting from the widget the last one
    // placed. Confirm comes before cancel, although cancel is created first and stands on the
    // left.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, CnButton2);
    setTabOrder(CnButton2, CnButton1);

    pt2 = Page(this, "pt2");
    CnAALabel4
        = Text(pt2, "CnAALabel4", QStringLiteral("交易中，请稍候"), QRect(0, 110, FormWidth, 34), 20, Qt::AlignCenter);
    // Empty until Timer2Timer writes the first count, one second into the wait.
    CnAALabel3 = Text(pt2, "CnAALabel3", QString(), QRect(0, 170, FormWidth, 30), 16, Qt::AlignCenter);

    Pt3 = Page(this, "Pt3");
    CnAALabel2 = Text(Pt3, "CnAALabel2", QStringLiteral("提示"), QRect(12, 8, 100, 26), 16);
    Sign(Pt3, QStringLiteral("✔"), QColor(0x43, 0xa0, 0x47), QRect(0, 50, FormWidth, 100));
    CnAALabel5 = Text(Pt3, "CnAALabel5", QStringLiteral("退款成功"), QRect(0, 160, FormWidth, 32), 20, Qt::AlignCenter);
    RefundAmt = Text(Pt3, "RefundAmt", QString(), QRect(0, 200, FormWidth, 28), 16, Qt::AlignCenter);
    CnButton3 = Button(Pt3, "CnButton3", QStringLiteral("确认(ENTER)"), QRect(130, 260, 130, 40));
    CnButton3->setDefault(true);

    PT4 = Page(this, "PT4");
    CnAALabel6 = Text(PT4, "CnAALabel6", QStringLiteral("提示"), QRect(12, 8, 100, 26), 16);
    // Kept in a member, unlike the success sign, because ShowUnknown changes its glyph and colour
    // and ShowOutcome changes them back.
    FailSign = Sign(PT4, QStringLiteral("✘"), QColor(0xe5, 0x39, 0x35), QRect(0, 36, FormWidth, 90));
    CnAALabel7 = Text(PT4, "CnAALabel7", QStringLiteral("退款失败"), QRect(0, 128, FormWidth, 30), 20, Qt::AlignCenter);
    CnAALabel8 = Text(PT4, "CnAALabel8", QStringLiteral("错误代码:"), QRect(30, 170, 95, 24));
    CnAALabel10 = Text(PT4, "CnAALabel10", QString(), QRect(125, 170, 240, 24));
    CnAALabel9 = Text(PT4, "CnAALabel9", QStringLiteral("错误信息:"), QRect(30, 200, 95, 24));
    // Wraps and starts at the top because it may hold several lines: ShowUnknown puts the order
    // number and a warning here. The box ends at y 254, clear of the button at 280.
    CnAALabel11 = Text(PT4, "CnAALabel11", QString(), QRect(125, 200, 260, 54), 15, Qt::AlignLeft | Qt::AlignTop);
    CnAALabel11->setWordWrap(true);
    CnButton4 = Button(PT4, "CnButton4", QStringLiteral("确认(ENTER)"), QRect(130, 280, 130, 40));
    CnButton4->setDefault(true);

    // eventFilter recognises exactly these three fields. Qt runs the filter installed last first,
    // so on Edit1 this dialog sees a key before the filter from PlainAsciiInput does.
    for (QLineEdit* e : {Edit1, Edit2, Edit3})
        e->installEventFilter(this);
    connect(CnButton1, &QPushButton::clicked, this, &TRefundTradeForm::CnButton1Click);
    connect(CnButton2, &QPushButton::clicked, this, &TRefundTradeForm::CnButton2Click);
    connect(CnButton3, &QPushButton::clicked, this, &TRefundTradeForm::CnButton3Click);
    connect(CnButton4, &QPushButton::clicked, this, &TRefundTradeForm::CnButton4Click);
}

// Code and Message are used only for a failure and may be empty, which leaves those lines blank. A
// success shows the amount held in TradeData, not the text in Edit1.
void TRefundTradeForm::ShowOutcome(bool Failed, const QString& Code, const QString& Message)
{
    Pt1->hide();
    pt2->hide();
    const QString amount = YuanText(TradeData.TotalFee);
    if (Failed) {
        // The form is reused, so the title, sign and captions are set afresh each time; otherwise
        // a failure after an unknown outcome would keep the amber look and the wrong captions.
        CnAALabel7->setText(QStringLiteral("退款失败"));
        CnAALabel7->setStyleSheet(QString());
        FailSign->setText(QStringLiteral("✘"));
        FailSign->setStyleSheet(QStringLiteral("color: #e53935;"));
        CnAALabel8->setText(QStringLiteral("错误代码:"));
        CnAALabel9->setText(QStringLiteral("错误信息:"));
        PT4->show();
        Pt3->hide();
        CnAALabel10->setText(Code);
        CnAALabel11->setText(Message);
        // Focus goes to the page's only button, so Enter closes the result without the mouse.
        CnButton4->setFocus();
    } else {
        RefundAmt->setText(QStringLiteral("退款金额：") + amount);
        Pt3->show();
        PT4->hide();
        CnButton3->setFocus();
    }
}

// Not a failure: an amber question mark, the amount and the order, and the warning not to refund
// again.
void TRefundTradeForm::ShowUnknown()
{
    // Has to come first: it switches to the failure page and focuses its button, but also writes
    // the failure texts that the lines below replace.
    ShowOutcome(true);
    CnAALabel7->setText(RefundOutcome::UnknownTitle);
    CnAALabel7->setStyleSheet(QStringLiteral("color: #c77700;"));
    FailSign->setText(QStringLiteral("?"));
    FailSign->setStyleSheet(QStringLiteral("color: #ffa000; font-weight: bold;"));
    CnAALabel8->setText(QStringLiteral("退款金额:"));
    // The error code's place now carries the amount, under the caption changed just above.
    CnAALabel10->setText(YuanText(TradeData.TotalFee));
    CnAALabel9->setText(QStringLiteral("订 单 号:"));
    // SendRefund has moved the refunded trade's own number into OrigOutTradeNo and given
    // OutTradeNo a new one for the refund, so this is the number of the original order.
    CnAALabel11->setText(TradeData.OrigOutTradeNo + QLatin1Char('\n') + RefundOutcome::UnknownMessage);
}
