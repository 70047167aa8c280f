#include "PwdModify.h"

#include "AuthApi.h"
#include "Look.h"
#include "MsgBox.h"
#include "UserInfo.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// The window fills the settings panel; the card sits in its middle.
constexpr int WindowWidth = 428;
constexpr int WindowHeight = 418;

// Restores the cursor on every way out of the blocking request.
struct WaitCursor
{
    // Override cursors are stacked, so each object must restore exactly once; a copy would restore
    // a second time and is therefore forbidden.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

namespace SettingsCard {

QFont Yahei(int pixelSize)
{
    return Look::Yahei(pixelSize);
}

void PaintWorkspace(QWidget* window)
{
    // Only the background: a background role would also pick a contrasting (light) text colour.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0xab, 0xab, 0xab));
    window->setPalette(palette);
    // Without this, an embedded window would let its panel's background show through instead of
    // the grey.
    window->setAutoFillBackground(true);
}

// Returns the card and hands the white area out through body, which is written unconditionally and
// must not be null. Both belong to the widget tree of window, so callers do not delete them.
QFrame* MakeCard(QWidget* window, const QString& heading, int headingPx, const QRect& geometry, QFrame** body)
{
    constexpr int HeadingHeight = 46;
    auto* card = new QFrame(window);
    card->setObjectName(QStringLiteral("Pt1"));
    card->setGeometry(geometry);
    // The #Pt1 selector confines the border to the card. A bare QFrame rule would also frame the
    // heading, since QLabel derives from QFrame.
    card->setStyleSheet(QStringLiteral("QFrame#Pt1 { background: #f0f0f0; border: 1px solid #c8c8c8; }"));
    auto* title = new QLabel(heading, card);
    title->setGeometry(0, 0, geometry.width(), HeadingHeight);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(Yahei(headingPx));
    auto* white = new QFrame(card);
    white->setObjectName(QStringLiteral("Panel1"));
    // Leaves the card's one pixel border visible on three sides. A 394 x 366 card gets a body 392
    // wide and 366 - 46 - 1 = 319 high, which ends just above the bottom border.
    white->setGeometry(1, HeadingHeight, geometry.width() - 2, geometry.height() - HeadingHeight - 1);
    white->setStyleSheet(QStringLiteral("QFrame#Panel1 { background: white; border: none; }"));
    *body = white;
    return card;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int px, const QRect& geometry)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    // The darker focus colour shows which button has the keyboard. px fills the %1 of the font
    // size.
    b->setStyleSheet(QStringLiteral("QPushButton { background: #1e6fd9; color: white; font-weight: bold;"
                                    " font-size: %1px; border: none; }"
                                    "QPushButton:focus { background: #1557ad; }")
                         .arg(px));
    return b;
}

} // namespace SettingsCard

// With a parent the form is an ordinary child for embedding; without one it is a frameless window
// of its own.
TPwdModfyForm::TPwdModfyForm(QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("PwdModfyForm"));
    resize(WindowWidth, WindowHeight);
    SettingsCard::PaintWorkspace(this);

    constexpr int CardWidth = 394;
    constexpr int CardHeight = 366;
    // The margins come to (428 - 394) / 2 = 17 and (418 - 366) / 2 = 26 pixels.
    Pt1 = SettingsCard::MakeCard(
        this, QStringLiteral("修改密码"), 20,
        QRect((WindowWidth - CardWidth) / 2, (WindowHeight - CardHeight) / 2, CardWidth, CardHeight), &Panel1);

    // Makes one caption with its edit below. A field takes 24 + 30 = 54 pixels, so the step of 64
    // between the y values 12, 76 and 140 leaves a gap of 10.
    auto field = [this](const QString& caption, const char* name, int y) {
        auto* label = new QLabel(caption, Panel1);
        label->setGeometry(42, y, 309, 22);
        label->setFont(SettingsCard::Yahei(16));
        auto* edit = new QLineEdit(Panel1);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setGeometry(42, y + 24, 309, 30);
        edit->setFont(SettingsCard::Yahei(23));
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
        // The filter sees the keys before the edit does, which is how Enter and Esc work from
        // inside a field.
        edit->installEventFilter(this);
        return edit;
    };
    Edit1 = field(QStringLiteral("原密码:"), "Edit1", 12);
    Edit2 = field(QStringLiteral("新密码:"), "Edit2", 76);
    Edit3 = field(QStringLiteral("确认密码:"), "Edit3", 140);

    CnButton1 = SettingsCard::MakeButton(Panel1, "CnButton1", QStringLiteral("取消(ESC)"), 20, QRect(42, 222, 145, 46));
    CnButton2
        = SettingsCard::MakeButton(Panel1, "CnButton2", QStringLiteral("确认(ENTER)"), 20, QRect(206, 222, 145, 46));
    CnButton2->setDefault(true);
    for (QPushButton* b : {CnButton1, CnButton2})
        b->installEventFilter(this);
    connect(CnButton1, &QPushButton::clicked, this, &TPwdModfyForm::CnButton1Click);
    connect(CnButton2, &QPushButton::clicked, this, &TPwdModfyForm::CnButton2Click);

    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(200);
    connect(Timer3, &QTimer::timeout, this, &TPwdModfyForm::Timer3Timer);

    // An explicit hide keeps a child from appearing together with its parent; it takes a show of
    // its own, which then runs FormShow.
    hide();
}

TPwdModfyForm::~TPwdModfyForm() = default;

void TPwdModfyForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A show event from the window system, such as a restore, must not wipe half-typed passwords.
    if (!e->spontaneous())
        FormShow();
}

void TPwdModfyForm::FormShow()
{
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    // Forgets an Esc whose release never arrived, so that a later release cannot close the freshly
    // opened window.
    m_escPressed = false;
    Edit1->setFocus();
}

void TPwdModfyForm::Refocus(int target)
{
    FocusTarget = target;
    // Starting a running timer restarts it, so after two quick calls the later target wins.
    Timer3->start();
}

void TPwdModfyForm::CnButton2Click()
{
    // Clicks and keys queued while the request blocked the window reach a closed window.
    if (!isVisible())
        return;
    TUserInfoAndParam& info = GetUserInfoAndParam();
    // The conditions are all evaluated while the table is built, then the first failure is
    // reported, so the order sets the message. An empty old password usually fails the second
    // check too, but is named as empty. Differing new passwords send the cashier back to the first
    // of the two.
    const struct
    {
        bool failed;
        const char* message;
        int target;
    } checks[] = {
        {Edit1->text().isEmpty(), "原密码不能为空", 1},        {Edit1->text() != info.Password, "原密码不符", 1},
        {Edit2->text().isEmpty(), "新密码不能为空", 2},        {Edit3->text().isEmpty(), "确认密码不能为空", 3},
        {Edit3->text() != Edit2->text(), "两次密码不一致", 2},
    };
    for (const auto& check : checks) {
        if (check.failed) {
            MsgBox::Information(this, QString::fromUtf8(check.message));
            Refocus(check.target);
            return;
        }
    }

    TAuthResult result;
    {
        // The inner block ends the wait cursor before a message box can open below.
        WaitCursor wait;
        // Edit3 can stand for the new password because the checks have shown it equal to Edit2.
        result = ResetPassword(info.UserID, Edit1->text(), Edit3->text());
    }
    switch (result.Code) {
    case TAuthResult::Success:
        break;
    case TAuthResult::Timeout:
        // The fields keep their text, so the cashier can confirm again without retyping.
        MsgBox::Information(this, QStringLiteral("超时"));
        Refocus(3);
        return;
    case TAuthResult::Refused:
    case TAuthResult::Unreadable:
        // Only the confirmation is cleared; the old and the new password stay for the next try.
        Edit3->clear();
        Refocus(3);
        MsgBox::Information(this, result.Message);
        return;
    }

    try {
        // Runs only after the service has accepted the change, because the next old-password check
        // compares with the value held in info.
        info.SetPassword(Edit3->text());
    } catch (const SettingsWriteError& error) {
        // The service has the new password and so has the session; only the remembered copy
        // could not be stored. Say so, then finish as the change it is.
        MsgBox::Information(this, error.message());
    }
    MsgBox::Information(this, QStringLiteral("修改成功"));
    Finish();
}

void TPwdModfyForm::CnButton1Click()
{
    if (!isVisible())
        return;
    Finish();
}

// Detaches before emitting, so receivers of Closed find the window already hidden and free of its
// panel.
void TPwdModfyForm::Finish()
{
    Detach();
    emit Closed();
}

void TPwdModfyForm::Detach()
{
    Timer3->stop(); // no focus moves into a closed window
    hide();
    // Without a parent the window no longer dies with the panel; from here on its holder is
    // responsible for it.
    if (parentWidget())
        setParent(nullptr);
}

void TPwdModfyForm::Timer3Timer()
{
    // The timer repeats by default; left running it would pull the focus back every 200 ms.
    Timer3->stop();
    if (FocusTarget == 3)
        Edit3->setFocus();
    else if (FocusTarget == 1)
        Edit1->setFocus();
    else if (FocusTarget == 2)
        Edit2->setFocus();
}

bool TPwdModfyForm::eventFilter(QObject* watched, QEvent* e)
{
    const bool isEdit = watched == Edit1 || watched == Edit2 || watched == Edit3;
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Repeats of a held key get no action here, so holding Enter does not make the filter
        // click again and again.
        if (k->isAutoRepeat())
            return false;
        if (WidgetKit::IsEnterKey(k->key()) && (isEdit || watched == CnButton1 || watched == CnButton2)) {
            // In a field Enter is the default button's; on a button it is that button's.
            if (watched == CnButton1)
                CnButton1->click();
            else
                CnButton2->click();
            // Consumes the key, so the button or field does not act on the same Enter a second
            // time.
            return true;
        }
        // Assigned, not just set: an Esc pressed on CnButton2 clears the mark, so that button does
        // not cancel on Esc.
        if (k->key() == Qt::Key_Escape)
            m_escPressed = isEdit || watched == CnButton1;
    } else if (e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Esc cancels on its release, and only when its press came here too: the release of an
        // Esc that closed a message box must not close this window as well.
        if (k->key() == Qt::Key_Escape && !k->isAutoRepeat() && m_escPressed && (isEdit || watched == CnButton1)) {
            // Cleared before the click, because the click closes the window.
            m_escPressed = false;
            CnButton1->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}
