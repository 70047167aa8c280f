#include "MainForm2.h"

#include "Artwork.h"
#include "AuthApi.h"
#include "ErrMsgFrm.h"
#include "ListPanel.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "Platform.h"
#include "RefundPanel.h"
#include "RefundTrade.h"
#include "SettingsPanel.h"
#include "StatsPanel.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

TMainForm* theMainForm = nullptr;

constexpr int WindowWidth = 651;
constexpr int WindowHeight = 446;
constexpr int TitleHeight = 26;
constexpr int ColumnWidth = 221;
constexpr int PanelWidth = 430;

const char* const TagProperty = "Tag";

int TagOf(const QObject* o)
{
    return o ? o->property(TagProperty).toInt() : 0;
}

// The request kind a notice number answers.
int KindOf(QEvent::Type type)
{
    return type == MsgTradeQueryFinished ? KindList : type == MsgTradeStatFinished ? KindStat : KindTrade;
}

// Receives the notice of one request, so each reply reaches the panel that asked for it even
// when requests overlap; the main window's single reply slot is filled just before acting.
class RequestTicket : public QObject
{
public:
    RequestTicket(TMainForm* form, ModePanel* owner)
        : QObject(form)
        , Owner(owner)
        , OwnerMode(owner ? owner->mode() : 0)
    { }

    QPointer<ModePanel> Owner;
    int OwnerMode;
    std::function<void(RequestTicket*, const TTradeNotice&)> Deliver;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == MsgTradeReply || e->type() == MsgTradeQueryFinished || e->type() == MsgTradeStatFinished) {
            if (const auto* notice = dynamic_cast<const TTradeNotice*>(e); Deliver && notice)
                Deliver(this, *notice);
            else if (Deliver)
                Deliver(this, TTradeNotice(e->type(), QByteArray(), KindOf(e->type())));
            deleteLater();
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

TMainForm* MainForm()
{
    return theMainForm;
}

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    theMainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setFixedSize(WindowWidth, WindowHeight);
    setWindowIcon(QIcon(Artwork::AppIcon(32)));

    BuildLayout();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);

    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(200);
    Timer3->setSingleShot(true);
    connect(Timer3, &QTimer::timeout, this, [this] { Payment()->Timer3Timer(); });

    ResetTradeData(TradeData);
    qApp->installEventFilter(this);
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    // The result window may be embedded in PT1; hand it back before the panels go.
    if (TErrMsgForm* result = ErrMsgForm(); result && result->parentWidget() && isAncestorOf(result)) {
        result->hide();
        result->setParent(nullptr);
    }
    if (theMainForm == this)
        theMainForm = nullptr;
}

void TMainForm::BuildLayout()
{
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    // Title bar.
    Panel10 = new QFrame(this);
    named(Panel10, "Panel10");
    Panel10->setGeometry(0, 0, WindowWidth, TitleHeight);
    Panel10->setAutoFillBackground(true);
    Panel10->setStyleSheet(QStringLiteral("QFrame#Panel10 { background: #c0c0c0; }"));
    Panel10->installEventFilter(this);

    Image8 = new QLabel(Panel10);
    named(Image8, "Image8");
    Image8->setGeometry(1, 1, 25, 24);
    Image8->setPixmap(Artwork::AppIcon(22));
    Image8->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label7 = new QLabel(Panel10);
    named(Label7, "Label7");
    Label7->setGeometry(30, 3, 300, 20);
    Label7->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    Label7->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label5 = new QLabel(QStringLiteral("__"), Panel10);
    named(Label5, "Label5");
    Label5->setGeometry(612, 0, 18, 22);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->installEventFilter(this);

    Label6 = new QLabel(QStringLiteral("X"), Panel10);
    named(Label6, "Label6");
    Label6->setGeometry(633, 4, 16, 18);
    Label6->setCursor(Qt::PointingHandCursor);
    Label6->installEventFilter(this);

    // Right-hand column.
    Panel1 = new QFrame(this);
    named(Panel1, "Panel1");
    Panel1->setGeometry(WindowWidth - ColumnWidth, TitleHeight, ColumnWidth, WindowHeight - TitleHeight);

    Panel2 = new QLabel(QStringLiteral("您好"), Panel1);
    named(Panel2, "Panel2");
    Panel2->setGeometry(0, 0, ColumnWidth, 58);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setAutoFillBackground(true);
    Panel2->setStyleSheet(QStringLiteral("background: white; font-size: 16px;"));

    Panel3 = new QFrame(Panel1);
    named(Panel3, "Panel3");
    Panel3->setGeometry(0, 58, ColumnWidth, 36);
    CnAALabel2 = new QLabel(QStringLiteral("欢迎使用扫码系统"), Panel3);
    named(CnAALabel2, "CnAALabel2");
    CnAALabel2->setGeometry(0, 0, ColumnWidth, 36);
    CnAALabel2->setAlignment(Qt::AlignCenter);

    auto modeButton = [this](QWidget* parent, const char* name, const QString& caption, int tag, int x, int w) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty(TagProperty, tag);
        b->setGeometry(x, 0, w, 64);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, b] { CmdProcess(b); });
        return b;
    };
    Panel4 = new QFrame(Panel1);
    named(Panel4, "Panel4");
    Panel4->setGeometry(0, 94, ColumnWidth, 64);
    CnButton1 = modeButton(Panel4, "CnButton1", QStringLiteral("收银（F1）"), 1, 0, 110);
    CnButton2 = modeButton(Panel4, "CnButton2", QStringLiteral("流水（F2）"), 2, 111, 110);

    Panel6 = new QFrame(Panel1);
    named(Panel6, "Panel6");
    Panel6->setGeometry(1, 158, 219, 196);
    Panel6->setAutoFillBackground(true);
    Panel6->setStyleSheet(QStringLiteral("QFrame#Panel6 { background: white; }"));

    auto key = [this](const char* name, const QString& caption, int x, int y, int w, int h) {
        auto* b = new QToolButton(Panel6);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setGeometry(x, y, w, h);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        return b;
    };
    const char* const digitNames[] = {nullptr,        "SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4",
                                      "SpeedButton5", "SpeedButton6", "SpeedButton7", "SpeedButton8", "SpeedButton9"};
    for (int d = 1; d <= 9; ++d) {
        const int row = (d - 1) / 3;
        const int col = (d - 1) % 3;
        QToolButton* b = key(digitNames[d], QString::number(d), col * 55, row * 50, 55, 50);
        b->setProperty(TagProperty, d);
        SpeedButton[d] = b;
    }
    SpeedButton[10] = key("SpeedButton10", QStringLiteral("0"), 0, 150, 110, 46);
    SpeedButton[11] = key("SpeedButton11", QStringLiteral("."), 110, 150, 55, 46);
    SpeedButton[12] = key("SpeedButton12", QString(), 165, 0, 54, 50);
    SpeedButton[12]->setIcon(QIcon(Artwork::BackKey()));
    SpeedButton[12]->setIconSize(QSize(32, 24));
    SpeedButton[13] = key("SpeedButton13", QString(), 165, 50, 54, 50);
    SpeedButton[13]->setIcon(QIcon(Artwork::ClearKey()));
    CnSpeedButton1 = key("CnSpeedButton1", QString(), 165, 100, 54, 96);
    CnSpeedButton1->setIconSize(QSize(40, 40));
    for (int d = 1; d <= 10; ++d) {
        QToolButton* b = SpeedButton[d];
        connect(b, &QToolButton::clicked, this, [this, b] {
            if (ModePanel* p = CurrentPanel())
                p->KeypadDigit(b->text().left(1));
        });
    }
    connect(SpeedButton[12], &QToolButton::clicked, this, [this] {
        if (ModePanel* p = CurrentPanel())
            p->KeypadBack();
    });
    connect(SpeedButton[13], &QToolButton::clicked, this, [this] {
        if (ModePanel* p = CurrentPanel())
            p->KeypadClear();
    });
    connect(CnSpeedButton1, &QToolButton::clicked, this, [this] {
        if (ModePanel* p = CurrentPanel())
            p->KeypadConfirm();
    });

    Panel5 = new QFrame(Panel1);
    named(Panel5, "Panel5");
    Panel5->setGeometry(0, WindowHeight - TitleHeight - 64, ColumnWidth, 64);
    CnButton5 = modeButton(Panel5, "CnButton5", QStringLiteral("统计（F3）"), 3, 0, 73);
    CnButton4 = modeButton(Panel5, "CnButton4", QStringLiteral("退款（F4）"), 4, 74, 73);
    CnButton3 = modeButton(Panel5, "CnButton3", QStringLiteral("设置（F5）"), 5, 148, 73);

    // Left-hand panels. Modes 2 to 5 get their own panel classes with their features.
    const QRect area(0, TitleHeight, PanelWidth, WindowHeight - TitleHeight);
    PT1 = new PaymentPanel(this, this);
    PT2 = new ListPanel(this, this);
    PT3 = new StatsPanel(this, this);
    PT4 = new RefundPanel(this, this);
    PT5 = new SettingsPanel(this, this);
    for (ModePanel* p : {PT1, PT2, PT3, PT4, PT5}) {
        p->setGeometry(area);
        p->setVisible(p == PT1);
    }
    HighlightModeButton();
    ColourKeypad(QColor(0xc0, 0xc0, 0xc0));
}

ModePanel* TMainForm::Panel(int mode) const
{
    switch (mode) {
    case 1:
        return PT1;
    case 2:
        return PT2;
    case 3:
        return PT3;
    case 4:
        return PT4;
    case 5:
        return PT5;
    default:
        return nullptr;
    }
}

PaymentPanel* TMainForm::Payment() const
{
    return static_cast<PaymentPanel*>(PT1);
}

QPushButton* TMainForm::ModeButton(int mode) const
{
    switch (mode) {
    case 1:
        return CnButton1;
    case 2:
        return CnButton2;
    case 3:
        return CnButton5;
    case 4:
        return CnButton4;
    case 5:
        return CnButton3;
    default:
        return nullptr;
    }
}

bool TMainForm::RequestOutstanding() const
{
    for (int m = 1; m <= 5; ++m)
        if (const ModePanel* p = Panel(m); p && p->Busy())
            return true;
    // A refund with the gateway holds its window, whichever panel the detail window is in.
    if (const TRefundTradeForm* refund = RefundTradeForm(); refund && refund->Busy())
        return true;
    return false;
}

void TMainForm::ColourKeypad(const QColor& colour)
{
    const QString sheet = QStringLiteral("QToolButton { background: %1; border: 1px solid #d8d8d8; font-size: 20px; }")
                              .arg(colour.name());
    for (int i = 1; i <= 13; ++i)
        SpeedButton[i]->setStyleSheet(sheet);
    CnSpeedButton1->setStyleSheet(sheet);
}

QPixmap TMainForm::ConfirmPicture(bool active) const
{
    const QToolButton* holder = active ? Payment()->cnok1 : Payment()->cnok;
    return holder->icon().pixmap(QSize(40, 40));
}

void TMainForm::SetConfirmGlyph(bool active)
{
    // The template key's own icon, so the picture keeps the screen's full resolution.
    CnSpeedButton1->setIcon((active ? Payment()->cnok1 : Payment()->cnok)->icon());
    const QColor face = active ? palette().color(QPalette::Highlight) : QColor(0xc0, 0xc0, 0xc0);
    if (active || Mode == 1)
        CnSpeedButton1->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border: 1px solid #d8d8d8; }").arg(face.name()));
}

void TMainForm::HighlightModeButton()
{
    const QColor highlight = palette().color(QPalette::Highlight);
    for (int m = 1; m <= 5; ++m) {
        QPushButton* b = ModeButton(m);
        if (m == Mode)
            b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid #d0d0d0; }")
                                 .arg(highlight.name()));
        else
            b->setStyleSheet(
                QStringLiteral("QPushButton { background: white; color: black; border: 1px solid #d0d0d0; }"));
    }
}

void TMainForm::FormShow()
{
    TUserInfoAndParam& info = GetUserInfoAndParam();
    SendLogoutOnExit = true;
    const QString title = QStringLiteral("扫码支付v") + info.AppVersion;
    setWindowTitle(title);
    Label7->setText(title);
    Panel2->setText(info.UserName + QStringLiteral(",您好!"));
    if (Mode == 1)
        Payment()->Enter();
    ColourKeypad(Mode == 1 ? QColor(0xc0, 0xc0, 0xc0) : QColor(Qt::white));
    SetConfirmGlyph(false);
    // The update question is asked once the window is on screen, not inside the show itself.
    QTimer::singleShot(0, this, &TMainForm::OfferUpdate);
}

void TMainForm::OfferUpdate()
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    bool latestOk = false;
    bool currentOk = false;
    const double latest = info.LatestVersion.trimmed().toDouble(&latestOk);
    const double current = info.AppVersion.trimmed().toDouble(&currentOk);
    // Versions that are not decimal numbers never call for an update.
    if (!latestOk || !currentOk || !(latest > current))
        return;
    if (!MsgBox::Question(this, QStringLiteral("应用有新版本v") + info.LatestVersion + QStringLiteral(",是否升级?")))
        return;
    // The terminal closes only for an updater that really started; otherwise the cashier learns
    // which version to ask for and keeps working.
    if (!StartUpdateCommand(info.UpdateCommand, QCoreApplication::applicationDirPath())) {
        MsgBox::Information(this, UpdateByHandText(info.LatestVersion));
        return;
    }
    SkipExitPrompt = true;
    close();
}

void TMainForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

void TMainForm::CmdProcess(QObject* Sender)
{
    const int m = TagOf(Sender);
    if (m < 1 || m > 5 || Sender != ModeButton(m))
        return;
    if (m == Mode)
        return;
    // An outstanding payment or lookup keeps its mode, so its outcome is shown where it was asked.
    if (RequestOutstanding())
        return;
    if (ModePanel* old = CurrentPanel())
        old->Leave();
    Mode = m;
    HighlightModeButton();
    for (int i = 1; i <= 5; ++i)
        Panel(i)->setVisible(i == m);
    ColourKeypad(m == 1 ? QColor(0xc0, 0xc0, 0xc0) : QColor(Qt::white));
    if (m == 5)
        SubState = 0;
    CurrentPanel()->Enter();
    SetConfirmGlyph(false);
    // Paint the new panel and the keypad's colour before returning, so the switch is on screen
    // whole at once and does not wait for the event loop's next deferred repaint.
    repaint();
}

void TMainForm::StartRequest(ModePanel* owner, int kind, const QString& url, const QByteArray& body)
{
    auto* ticket = new RequestTicket(this, owner);
    ticket->Deliver = [this](RequestTicket* t, const TTradeNotice& notice) {
        DeliverNotice(t->OwnerMode, t->Owner, notice.Kind, QString::fromUtf8(notice.Reply));
    };
    ReplyText.clear();
    ElapsedSeconds = 0;
    const QString refused = TTradeProcess::Start(ticket, url, body, kind);
    if (!refused.isEmpty()) {
        // No worker runs (a TimeOut setting that is not a number): answer at once as a failed
        // transfer, so the panel ends its wait the normal way; the reason goes to a box first.
        delete ticket;
        MsgBox::Information(this, refused);
        QTimer::singleShot(0, this, [this, owner = QPointer<ModePanel>(owner), kind] {
            DeliverNotice(owner ? owner->mode() : 0, owner, kind, QString());
        });
        return;
    }
    Timer2->start();
}

void TMainForm::DeliverNotice(int ownerMode, ModePanel* owner, int kind, const QString& reply)
{
    ReplyText = reply;
    if (findChildren<RequestTicket*>(Qt::FindDirectChildrenOnly).size() <= 1)
        Timer2->stop();
    if (kind == KindTrade)
        WriteTradeLog(QStringLiteral("接收数据:") + ReplyText);
    // A reply for a mode the cashier has left is dropped rather than read as something else.
    if (!owner || ownerMode != Mode)
        return;
    owner->TradeReply(kind, reply);
}

void TMainForm::Timer2Timer()
{
    ++ElapsedSeconds;
    if (ModePanel* p = CurrentPanel())
        p->ShowElapsed(QStringLiteral("正在交易中...%1秒").arg(ElapsedSeconds));
}

void TMainForm::Timer1Timer()
{
    Timer1->stop();
    emit SplashDue();
}

bool TMainForm::event(QEvent* e)
{
    const QEvent::Type t = e->type();
    if (t == MsgTradeFinished) {
        if (ModePanel* p = CurrentPanel())
            p->ReturnNotice();
        return true;
    }
    if (t == MsgTradeReply || t == MsgTradeQueryFinished || t == MsgTradeStatFinished) {
        // A notice addressed to the window itself rather than to a request: read it as the reply
        // of the current mode's request of that kind, if the current panel is waiting for one.
        // A bare event of that number carries no reply: it reads as an empty one.
        const auto* notice = dynamic_cast<const TTradeNotice*>(e);
        ModePanel* p = CurrentPanel();
        DeliverNotice(Mode, p && p->Busy() ? p : nullptr, notice ? notice->Kind : KindOf(t),
                      notice ? QString::fromUtf8(notice->Reply) : QString());
        return true;
    }
    return QWidget::event(e);
}

void TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, quint32 nativeVirtualKey)
{
    Q_UNUSED(nativeVirtualKey)
    switch (key) {
    case Qt::Key_F4:
        CnButton4->click();
        return;
    case Qt::Key_F1:
        CnButton1->click();
        return;
    case Qt::Key_F2:
        CnButton2->click();
        return;
    case Qt::Key_F3:
        CnButton5->click();
        return;
    case Qt::Key_F5:
        CnButton3->click();
        return;
    case Qt::Key_Escape:
        if (Mode == 1)
            Payment()->SpeedButton13Click();
        return;
    default:
        break;
    }
    // Digits 1 to 4 of the main keyboard only: the number pad types amounts and codes.
    if (key >= Qt::Key_1 && key <= Qt::Key_4 && !(modifiers & Qt::KeypadModifier)) {
        if (ModePanel* p = CurrentPanel())
            p->MainDigitKey(key - Qt::Key_0);
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress: {
        // The key preview: every key bound for this window passes here once, before the
        // focused control, and is never consumed. A key that no control takes travels up to
        // the parents and through this filter again; only its first delivery counts.
        auto* k = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->window() != this || !isVisible())
            break;
        if (m_keyInFlight == e && m_keyReceiver && w->isAncestorOf(m_keyReceiver))
            break;
        m_keyInFlight = e;
        m_keyReceiver = w;
        FormKeyDown(k->key(), k->modifiers(), k->nativeVirtualKey());
        break;
    }
    case QEvent::KeyRelease:
        m_keyInFlight = nullptr;
        m_keyReceiver = nullptr;
        break;
    case QEvent::MouseButtonPress:
        if (watched == Panel10) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                // Let the window system move the window as if its caption were grabbed; where it
                // cannot (no window manager), follow the mouse ourselves.
                QWindow* handle = windowHandle();
                m_dragging = !(handle && handle->startSystemMove());
                m_dragOffset = m->globalPosition().toPoint() - frameGeometry().topLeft();
            }
        } else if (watched == Label5 || watched == Label6) {
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                if (watched == Label5)
                    Label5Click();
                else
                    Label6Click();
                return true;
            }
        }
        break;
    case QEvent::MouseMove:
        if (watched == Panel10 && m_dragging)
            move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - m_dragOffset);
        break;
    case QEvent::MouseButtonRelease:
        if (watched == Panel10)
            m_dragging = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

void TMainForm::CnButton1Click()
{
    CmdProcess(CnButton1);
}

void TMainForm::CnButton2Click()
{
    CmdProcess(CnButton2);
}

void TMainForm::CnButton3Click()
{
    CmdProcess(CnButton3);
}

void TMainForm::CnButton4Click()
{
    CmdProcess(CnButton4);
}

void TMainForm::CnButton5Click()
{
    CmdProcess(CnButton5);
}

void TMainForm::Label5Click()
{
    showMinimized();
}

void TMainForm::Label6Click()
{
    SendLogoutOnExit = true;
    close();
}

bool TMainForm::FormCloseQuery()
{
    bool canClose = true;
    if (!SkipExitPrompt) {
        canClose = MsgBox::Question(this, QStringLiteral("确定要退出吗?"));
        if (canClose && SendLogoutOnExit) {
            // Best effort: the exit goes ahead whatever the service answers, or if it is silent.
            Logout(GetUserInfoAndParam().UserID);
        }
    }
    LastCloseAnswer = canClose;
    return canClose;
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    e->accept();
    emit Closed();
}
