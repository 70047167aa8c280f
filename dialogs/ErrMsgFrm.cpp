#include "ErrMsgFrm.h"

#include "TradeThread.h"
#include "WidgetKit.h"

#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace {

// The font size is in pixels, not points, so the text keeps its proportion to the fixed pixel
// geometry whatever the screen's DPI setting. The label belongs to its parent, which deletes it.
QLabel* Caption(const QString& text, QWidget* parent, int x, int y, int w, int h, int px = 16)
{
    auto* l = new QLabel(text, parent);
    QFont f(QStringLiteral("微软雅黑"));
    f.setPixelSize(px);
    l->setFont(f);
    l->setGeometry(x, y, w, h);
    return l;
}

// An empty label that a result shows a value in, named so that tests find it.
QLabel* Value(const char* name, QWidget* parent, int x, int y, int w, int h)
{
    QLabel* l = Caption(QString(), parent, x, y, w, h);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// One of the window's three panels (paid, failed, not known), each over the whole window.
QFrame* Page(const char* name, QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(0, 0, 577, 577);
    return f;
}

QPushButton* GreyButton(const QString& text, QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, h);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #808080; color: white; font-size: 15px; border: none; }"
                                    "QPushButton:focus { background: #606060; }"));
    return b;
}

} // namespace

TErrMsgForm::TErrMsgForm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrMsgForm"));
    resize(577, 577);
    setAutoFillBackground(true);

    PT1 = Page("PT1", this);
    auto* ok = new QLabel(PT1);
    ok->setPixmap(OutcomePicture(TResultOutcome::Paid, 121, 111));
    ok->setGeometry(150, 20, 121, 111);
    Caption(QStringLiteral("支付成功"), PT1, 168, 135, 200, 24);
    Caption(QStringLiteral("本次消费"), PT1, 40, 175, 200, 20, 15);
    Caption(QStringLiteral("共               计："), PT1, 40, 205, 170, 24);
    cnTotalAmt = Value("cnTotalAmt", PT1, 210, 205, 180, 24);
    Caption(QStringLiteral("总     折      扣："), PT1, 40, 235, 170, 24);
    cnzzAmt = Value("cnzzAmt", PT1, 210, 235, 180, 24);
    Caption(QStringLiteral("实际消费金额："), PT1, 40, 265, 170, 24);
    cnRealAmt = Value("cnRealAmt", PT1, 210, 265, 180, 24);
    // Wide enough for its caption at the installed fonts.
    CnButton2 = GreyButton(QStringLiteral("继续收银(ENTER)"), PT1, "CnButton2", 140, 320, 140, 35);

    PT2 = Page("PT2", this);
    auto* bad = new QLabel(PT2);
    bad->setPixmap(OutcomePicture(TResultOutcome::Failed, 110, 100));
    bad->setGeometry(150, 20, 110, 100);
    FailCaption = Caption(QStringLiteral("交易失败"), PT2, 170, 125, 200, 24);
    FailCaption->setObjectName(QStringLiteral("FailCaption"));
    Caption(QStringLiteral("交易金额："), PT2, 60, 158, 100, 24);
    FailAmt = Value("FailAmt", PT2, 160, 158, 200, 24);
    Caption(QStringLiteral("错误代码："), PT2, 60, 186, 100, 24);
    CnAALabel3 = Value("CnAALabel3", PT2, 160, 186, 200, 24);
    Caption(QStringLiteral("错误信息："), PT2, 60, 214, 100, 24);
    Memo1 = new QPlainTextEdit(PT2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // As wide as the panel allows, so the terminal's own messages fit on one line.
    Memo1->setGeometry(160, 214, 250, 83);
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setStyleSheet(QStringLiteral("background: palette(window);"));
    CnButton1 = GreyButton(QStringLiteral("返回(ENTER)"), PT2, "CnButton1", 160, 310, 105, 25);

    // Not known: no red mark and no error code, so it is never taken for a failure.
    PT3 = Page("PT3", this);
    auto* unknown = new QLabel(PT3);
    unknown->setObjectName(QStringLiteral("UnknownPicture"));
    unknown->setPixmap(OutcomePicture(TResultOutcome::Unknown, 110, 100));
    unknown->setGeometry(150, 20, 110, 100);
    UnknownCaption = Caption(QStringLiteral("支付结果未知"), PT3, 40, 125, 330, 24);
    UnknownCaption->setObjectName(QStringLiteral("UnknownCaption"));
    UnknownCaption->setAlignment(Qt::AlignCenter);
    UnknownCaption->setStyleSheet(QStringLiteral("color: #c77700;"));
    Caption(QStringLiteral("交易金额："), PT3, 60, 165, 100, 24);
    UnknownAmt = Value("UnknownAmt", PT3, 160, 165, 220, 24);
    Caption(QStringLiteral("订  单  号："), PT3, 60, 195, 100, 24);
    // To the panel's right edge: an order number has 25 characters.
    UnknownOrderNo = Value("UnknownOrderNo", PT3, 160, 195, 260, 24);
    UnknownHint = Value("UnknownHint", PT3, 30, 235, 360, 48);
    UnknownHint->setAlignment(Qt::AlignCenter);
    UnknownHint->setWordWrap(true);
    UnknownHint->setStyleSheet(QStringLiteral("color: #c77700; font-weight: bold;"));
    CnButton3 = GreyButton(QStringLiteral("返回(ENTER)"), PT3, "CnButton3", 160, 300, 105, 25);

    for (QPushButton* b : {CnButton1, CnButton2, CnButton3}) {
        connect(b, &QPushButton::clicked, this, &TErrMsgForm::CnButton1Click);
        b->installEventFilter(this);
    }
    PT2->hide();
    PT3->hide();
    hide();
}

TErrMsgForm::~TErrMsgForm() = default;

// Turns a whole number of fen into yuan: "1234" becomes "12.34(元)" and "5" becomes "0.05(元)". Text
// that is empty or not a whole number, such as "12.5", gives "0.00(元)".
QString TErrMsgForm::AmountText(const QString& totalFee)
{
    bool ok = false;
    const qint64 fen = totalFee.trimmed().toLongLong(&ok);
    return QString::asprintf("%.2f", ok ? static_cast<double>(fen) / 100.0 : 0.0) + QStringLiteral("(元)");
}

void TErrMsgForm::FormShow()
{
    const QString amount = AmountText(TradeData.TotalFee);
    if (Failed != 0 && Unknown) {
        PT3->setVisible(true);
        PT1->setVisible(false);
        PT2->setVisible(false);
        UnknownCaption->setText(TitleText.isEmpty() ? QStringLiteral("支付结果未知") : TitleText);
        UnknownAmt->setText(amount);
        UnknownOrderNo->setText(TradeData.OutTradeNo);
        UnknownHint->setText(MessageText);
        CnButton3->setFocus();
    } else if (Failed != 0) {
        PT2->setVisible(true);
        PT1->setVisible(false);
        PT3->setVisible(false);
        FailCaption->setText(TitleText.isEmpty() ? QStringLiteral("交易失败") : TitleText);
        FailAmt->setText(amount);
        CnAALabel3->setText(QStringLiteral("FAIL"));
        // A longer message breaks at its punctuation, never inside a word.
        const int room = Memo1->viewport()->width() - 2 * int(Memo1->document()->documentMargin()) - 4;
        Memo1->setPlainText(WidgetKit::WrapAtPunctuation(MessageText, Memo1->fontMetrics(), room));
        CnButton1->setFocus();
    } else {
        cnTotalAmt->setText(amount);
        cnRealAmt->setText(amount);
        cnzzAmt->setText(QStringLiteral("0.00(元)"));
        PT1->setVisible(true);
        PT2->setVisible(false);
        PT3->setVisible(false);
        CnButton2->setFocus();
    }
}

// A panel counts as visible only while the window and its ancestors are shown too, so a hidden
// window yields the success panel's labels.
QList<QWidget*> TErrMsgForm::AmountLabels() const
{
    if (PT3->isVisible())
        return {UnknownAmt, UnknownOrderNo};
    if (PT2->isVisible())
        return {FailAmt};
    return {cnTotalAmt, cnzzAmt, cnRealAmt};
}

void TErrMsgForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; they leave the content and the focus alone.
    if (!e->spontaneous())
        FormShow();
}

bool TErrMsgForm::eventFilter(QObject* watched, QEvent* e)
{
    // Enter on the focused button leaves the window, as a click would.
    if (e->type() == QEvent::KeyPress && (watched == CnButton1 || watched == CnButton2 || watched == CnButton3)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (WidgetKit::IsEnterKey(key)) {
            // Goes through click() so that key and mouse share one path. Returning true consumes
            // the key press, so the button does not handle it as well.
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TErrMsgForm::CnButton1Click()
{
    // Clicks or key repeats that arrive after the window has closed stop here, so one showing
    // gives one notice.
    if (!isVisible())
        return;
    m_shell.PostReturnNotice();
    hide();
    // Without a parent the window is no longer deleted along with the panel that held it.
    setParent(nullptr);
}
