#include "LogOutFrm.h"

#include "AuthApi.h"
#include "MsgBox.h"
#include "PwdModify.h"
#include "UserInfo.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// The window covers the settings panel, so none of its rows shows beside it.
constexpr int WindowWidth = 428;
constexpr int WindowHeight = 418;

} // namespace

TLogoutForm::TLogoutForm(QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("LogoutForm"));
    resize(WindowWidth, WindowHeight);
    SettingsCard::PaintWorkspace(this);

    Pt1 = SettingsCard::MakeCard(this, QStringLiteral("注    销"), 16, QRect((WindowWidth - 320) / 2, 87, 320, 172),
                                 &Panel1);
    auto* question = new QLabel(QStringLiteral("是否注销?"), Panel1);
    question->setGeometry(0, 14, 318, 30);
    question->setAlignment(Qt::AlignCenter);
    question->setFont(SettingsCard::Yahei(19));

    CnButton1 = SettingsCard::MakeButton(Panel1, "CnButton1", QStringLiteral("取消(ESC)"), 16, QRect(28, 66, 120, 40));
    CnButton2
        = SettingsCard::MakeButton(Panel1, "CnButton2", QStringLiteral("确认(ENTER)"), 16, QRect(170, 66, 120, 40));
    CnButton2->setDefault(true);
    for (QPushButton* b : {CnButton1, CnButton2})
        b->installEventFilter(this);
    connect(CnButton1, &QPushButton::clicked, this, &TLogoutForm::CnButton1Click);
    connect(CnButton2, &QPushButton::clicked, this, &TLogoutForm::CnButton2Click);

    hide();
}

TLogoutForm::~TLogoutForm() = default;

void TLogoutForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void TLogoutForm::FormShow()
{
    m_pressedKey = 0;
    CnButton2->setFocus();
}

void TLogoutForm::CnButton2Click()
{
    // Clicks and keys queued while the request blocked the window reach a closed window.
    if (!isVisible())
        return;
    TAuthResult result;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    result = Logout(GetUserInfoAndParam().UserID);
    QApplication::restoreOverrideCursor();

    if (result.Code == TAuthResult::Timeout) {
        MsgBox::Information(this, QStringLiteral("超时"));
        return;
    }
    if (!result.Ok()) {
        MsgBox::Information(this, result.Message);
        return;
    }
    // Logged out: the main window closes without its question and without a second logout,
    // which ends the program.
    emit LoggedOut();
}

void TLogoutForm::CnButton1Click()
{
    if (!isVisible())
        return;
    Detach();
    emit Cancelled();
}

void TLogoutForm::Detach()
{
    hide();
    if (parentWidget())
        setParent(nullptr);
}

bool TLogoutForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != CnButton1 && watched != CnButton2)
        return QWidget::eventFilter(watched, e);
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = WidgetKit::IsEnterKey(k->key());
    if (k->key() != Qt::Key_Escape && !enter)
        return QWidget::eventFilter(watched, e);
    if (k->isAutoRepeat())
        return true;
    // Both keys act on their release, and only when their press came here too: the release of
    // the key that closed a message box must not cancel or confirm again.
    if (e->type() == QEvent::KeyPress) {
        m_pressedKey = enter ? Qt::Key_Return : Qt::Key_Escape;
        return true;
    }
    const int pressed = m_pressedKey;
    m_pressedKey = 0;
    if (k->key() == Qt::Key_Escape && pressed == Qt::Key_Escape)
        CnButton1->click();
    else if (enter && pressed == Qt::Key_Return)
        static_cast<QPushButton*>(watched)->click();
    return true;
    return QWidget::eventFilter(watched, e);
}
