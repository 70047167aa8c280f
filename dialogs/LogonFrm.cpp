#include "LogonFrm.h"

#include "AuthApi.h"
#include "Look.h"
#include "MsgBox.h"
#include "UserInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

namespace {

// Changes one role on a copy of the palette and sets it back, so colours given earlier for other
// roles survive a second call.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// The user and lock pictures, drawn in code so the program carries no image files.
QPixmap userPicture()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x80, 0x80, 0x80));
    painter.drawEllipse(QRectF(7, 2, 8, 8));
    // Qt counts angles in sixteenths of a degree, so 180 * 16 draws the upper half. The rectangle
    // runs down to y 28, past the 22 pixel picture, but its upper half ends at y 20 and fits.
    painter.drawChord(QRectF(3, 12, 16, 16), 0, 180 * 16);
    return pixmap;
}

QPixmap lockPicture()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
    painter.setBrush(Qt::NoBrush);
    // The half arc ends at y 8, the middle of its rectangle; the two lines carry the shackle on to
    // y 10, where the body of the lock begins.
    painter.drawArc(QRectF(6, 2, 10, 12), 0, 180 * 16);
    painter.drawLine(QPointF(6, 8), QPointF(6, 10));
    painter.drawLine(QPointF(16, 8), QPointF(16, 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x80, 0x80, 0x80));
    painter.drawRoundedRect(QRectF(4, 10, 14, 10), 2, 2);
    return pixmap;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    edit->setFrame(false);
    edit->setFont(Look::Yahei(20));
    setColour(edit, QPalette::Text, Qt::black);
    setColour(edit, QPalette::Base, Qt::white);
    return edit;
}

QWidget* makeStrip(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* strip = new QWidget(parent);
    strip->setObjectName(QLatin1String(name));
    strip->setGeometry(geometry);
    // A plain child widget does not paint its Window colour by itself; without this the strip
    // would show the grey of the form.
    strip->setAutoFillBackground(true);
    setColour(strip, QPalette::Window, Qt::white);
    return strip;
}

QLabel* makePicture(QWidget* parent, const char* name, const QPixmap& pixmap)
{
    auto* picture = new QLabel(parent);
    picture->setObjectName(QLatin1String(name));
    picture->setGeometry(12, 4, 22, 22);
    picture->setPixmap(pixmap);
    return picture;
}

} // namespace

std::optional<bool> CapsLockFromTyped(const QString& text, bool shift)
{
    if (text.size() != 1)
        return std::nullopt;
    const QChar c = text.at(0);
    if (c.isUpper() && c.toLower() != c)
        return !shift;
    if (c.isLower() && c.toUpper() != c)
        return shift;
    return std::nullopt;
}

TLogonForm::TLogonForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("LogonForm"));
    setFixedSize(399, 225);
    setAutoFillBackground(true);
    // The grey of disabled text, as the terminal's logon has always looked.
    setColour(this, QPalette::Window, QColor(0x6d, 0x6d, 0x6d));

    Label1 = new QLabel(QStringLiteral("x"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(362, 4, 13, 32);
    Label1->setFont(Look::Yahei(25));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->installEventFilter(this);

    Panel1 = makeStrip(this, "Panel1", QRect(68, 62, 264, 33));
    Image1 = makePicture(Panel1, "Image1", userPicture());
    ID = makeEdit(Panel1, "ID", QRect(42, 2, 218, 30));

    Panel2 = makeStrip(this, "Panel2", QRect(68, 95, 264, 33));
    Image2 = makePicture(Panel2, "Image2", lockPicture());
    Password = makeEdit(Panel2, "Password", QRect(43, 2, 218, 30));
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    // Under the password, right of the check box: a password typed with Caps Lock on is refused
    // with no word of why.
    CapsHint = new QLabel(QStringLiteral("大写锁定已打开"), this);
    CapsHint->setObjectName(QStringLiteral("CapsHint"));
    CapsHint->setGeometry(207, 138, 125, 21);
    CapsHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CapsHint->setFont(Look::Yahei(14));
    setColour(CapsHint, QPalette::WindowText, QColor(0xff, 0xd5, 0x4f));
    CapsHint->hide();

    CheckBox1 = new QCheckBox(QStringLiteral("记住密码"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(87, 138, 120, 21);
    CheckBox1->setFont(Look::Yahei(15));
    setColour(CheckBox1, QPalette::WindowText, Qt::white);
    connect(CheckBox1, &QCheckBox::toggled, this, &TLogonForm::CheckBox1Click);

    Button1 = new QPushButton(QStringLiteral("登    录"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(68, 164, 264, 32);
    Button1->setFont(Look::Yahei(17));
    Button1->setDefault(true);
    Button1->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: palette(highlight); "
                                          "border: none; }"
                                          "QPushButton:pressed { background-color: palette(dark); }"));
    connect(Button1, &QPushButton::clicked, this, &TLogonForm::Button1Click);
    // Enter in either box logs in, as with the default button of a dialog.
    connect(ID, &QLineEdit::returnPressed, Button1, &QPushButton::click);
    connect(Password, &QLineEdit::returnPressed, Button1, &QPushButton::click);

    setTabOrder(CheckBox1, Button1);
    setTabOrder(Button1, ID);
    setTabOrder(ID, Password);
    // Caps Lock is followed wherever the focus is in the window.
    QWidget* const keyed[] = {ID, Password, CheckBox1, Button1};
    for (QWidget* w : keyed)
        w->installEventFilter(this);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1);
    connect(Timer2, &QTimer::timeout, this, &TLogonForm::Timer2Timer);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

TLogonForm::~TLogonForm() = default;

void TLogonForm::FormCreate()
{
    // Reset here and not in FormShow, so hiding and showing the window again does not give the
    // cashier fresh attempts.
    FailCount = 0;
    setWindowTitle(QStringLiteral("扫码支付终端") + GetUserInfoAndParam().AppVersion);
}

void TLogonForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example after a restore. Running
    // FormShow for those would overwrite what the cashier has typed.
    if (!event->spontaneous())
        FormShow();
}

void TLogonForm::FormShow()
{
    const TUserInfoAndParam& settings = GetUserInfoAndParam();
    ID->setText(settings.UserID);
    Password->setFocus();
    setWindowIcon(QApplication::windowIcon());
    // The switch is stored as text. With a value other than "1" the check box and the password box
    // are left as they are.
    if (settings.KeepPwd == QLatin1String("1")) {
        CheckBox1->setChecked(true);
        Password->setText(settings.Password);
    }
}

void TLogonForm::CheckBox1Click()
{
    // The exception is caught here because it must not travel out of a slot into Qt's event loop.
    // The tick stays as the cashier set it.
    try {
        GetUserInfoAndParam().SetKeepPwd(CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const SettingsWriteError& error) {
        MsgBox::Information(this, error.message());
    }
}

void TLogonForm::Button1Click()
{
    // Clicks queued while a login was blocking the window must not start a second one.
    if (Timer2->isActive())
        return;
    // An empty box is a slip of the cashier, not a refused login: it is named here, nothing is
    // sent and no attempt is counted.
    if (ID->text().isEmpty()) {
        MsgBox::Information(this, QStringLiteral("请输入用户名"));
        ID->setFocus();
        return;
    }
    if (Password->text().isEmpty()) {
        MsgBox::Information(this, QStringLiteral("请输入密码"));
        Password->setFocus();
        return;
    }
    // Override cursors form a stack, so this one needs exactly one restore on either path below,
    // and before a message box opens, or the box would show the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TAuthResult result;
    try {
        result = Login(ID->text(), Password->text());
    } catch (const SettingsWriteError& error) {
        // The service accepted the login but the settings file refused it: nothing is handed
        // over, and since the cashier did nothing wrong the attempt is not counted.
        QApplication::restoreOverrideCursor();
        MsgBox::Information(this, error.message());
        Password->setFocus();
        return;
    }
    QApplication::restoreOverrideCursor();
    if (result.Ok()) {
        // The swap waits for the tick so that this click handler can return first. Until then the
        // running timer makes the check at the top drop further clicks.
        Timer2->start();
        return;
    }
    LoginFailed(result.Message);
}

void TLogonForm::LoginFailed(const QString& message)
{
    ++FailCount;
    MsgBox::Information(this, message);
    if (FailCount < MaxFailures) {
        // The ID was right more often than not: the next try retypes the password over the old.
        Password->setFocus();
        Password->selectAll();
        return;
    }
    MsgBox::Information(this, QStringLiteral("登录三次错误，程序退出!"));
    if (TShellState* shell = m_shell.State()) {
        shell->SkipExitPrompt = true;
        shell->SendLogoutOnExit = false;
    }
    close();
}

void TLogonForm::Timer2Timer()
{
    // The timer is not single-shot; left running it would repeat the swap every millisecond.
    Timer2->stop();
    // Hidden, not closed: close() would run closeEvent and with it the end of the program.
    hide();
    if (QWidget* main = m_shell.Window()) {
        main->show();
        emit LoggedOn();
    }
}

void TLogonForm::Label1Click()
{
    // No one is logged in yet, so there is no one to log out.
    if (TShellState* shell = m_shell.State())
        shell->SendLogoutOnExit = false;
    close();
}

void TLogonForm::closeEvent(QCloseEvent* event)
{
    // The logon window closes exactly when the main window agrees to; closing the main window
    // ends the program.
    if (QWidget* main = m_shell.Window()) {
        // The main window handles its close before this call returns, so LastCloseAnswer read next
        // belongs to this request. A shell link that yields a window must yield a state too, as it
        // is read without a check.
        main->close();
        if (!m_shell.State()->LastCloseAnswer) {
            event->ignore();
            return;
        }
    }
    event->accept();
    QCoreApplication::quit();
}

void TLogonForm::WatchCapsLock(const QKeyEvent* key)
{
    if (key->key() == Qt::Key_CapsLock) {
        // The key toggles what is known; from unknown, the next letter tells.
        if (m_capsLock && !key->isAutoRepeat())
            m_capsLock = !*m_capsLock;
    } else if (const std::optional<bool> on
               = CapsLockFromTyped(key->text(), key->modifiers().testFlag(Qt::ShiftModifier))) {
        m_capsLock = on;
    }
    CapsHint->setVisible(m_capsLock.value_or(false));
}

bool TLogonForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched != Label1)
        WatchCapsLock(static_cast<QKeyEvent*>(event));
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Label1->rect().contains(mouse->position().toPoint())) {
            Label1Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The window has no frame, so pressing anywhere on its background drags it: through the window
// manager where it offers a system move, by hand otherwise.
void TLogonForm::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (QWindow* window = windowHandle(); window && window->startSystemMove()) {
        m_dragging = false;
    } else {
        m_dragging = true;
        // The pointer's distance from the window corner stays fixed during a drag. Pressed at
        // (500, 300) on a window at (400, 250) it is (100, 50); moving to (520, 310) puts the
        // window at (420, 260).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    event->accept();
}

void TLogonForm::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry the held buttons in buttons(). While the window manager does the move,
    // m_dragging is false and nothing is moved here.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TLogonForm::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
