/*
 * Builds the settings rows and turns mouse clicks and main-keyboard digits into settings writes or
 * embedded windows. Both kinds of input end in the same click methods, so a row behaves alike
 * either way. Enter loads the controls from the shared TUserInfoAndParam, and later changes go
 * back to it through Store. SubState works as the lock: Embed sets it when a window opens and
 * refuses a second one until DialogClosed, Enter or Leave puts it back to 0. Rows 1 and 4 open
 * nothing until SetDialogs has supplied their windows.
 */
#include "SettingsPanel.h"

#include "Announcement.h"
#include "LogOutFrm.h"
#include "MsgBox.h"
#include "PanelHost.h"
#include "PwdModify.h"
#include "UserInfo.h"
#include "Voice.h"
#include "WidgetKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int PanelWidth = 430;
constexpr int RowLeft = 10;
// 430 - 2 * 10 = 410, which leaves the same margin left and right of a bar.
constexpr int RowWidth = PanelWidth - 2 * RowLeft;
constexpr int RowHeight = 44;

// The account row's picture: a grey head and shoulders.
QPixmap AccountPicture()
{
    QPixmap pm(32, 32);
    // A new QPixmap starts with undefined content, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x60, 0x80, 0xa0));
    p.drawEllipse(QRectF(10, 3, 12, 12));
    // Angles count in sixteenths of a degree, so 180 * 16 is the upper half of the ellipse. Its
    // flat edge lies at y = 17 + 13 = 30, just inside the 32-pixel picture.
    p.drawChord(QRectF(4, 17, 24, 26), 0, 180 * 16);
    return pm;
}

} // namespace

// The controls are children of the panel, so Qt deletes them with it. The 5 given to ModePanel is
// the mode number MainDigitKey checks for.
SettingsPanel::SettingsPanel(PanelHost* host, QWidget* parent)
    : ModePanel(host, 5, QStringLiteral("PT5"), parent)
{
    setFocusPolicy(Qt::ClickFocus);
    const QFont font = SettingsCard::Yahei(16);

    auto label = [this, &font](const char* name, const QString& text, const QRect& geometry) {
        auto* l = new QLabel(text, this);
        if (name)
            l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(geometry);
        l->setFont(font);
        // Captions on a bar let the mouse through to it.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    // The filter goes on every bar, but eventFilter acts only on Image2 and Image3. Bars made
    // without a name are plain background, and their events pass through.
    auto bar = [this](const char* name, int top) {
        auto* b = new QLabel(this);
        if (name)
            b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(RowLeft, top, RowWidth, RowHeight);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoFillBackground(true);
        b->setStyleSheet(QStringLiteral("QLabel { background: #f4f7fb; }"));
        b->installEventFilter(this);
        return b;
    };
    auto line = [this](int top) {
        auto* l = new QLabel(QString(60, QLatin1Char('_')), this);
        l->setGeometry(RowLeft, top, RowWidth, 14);
        l->setStyleSheet(QStringLiteral("color: #b0b0b0;"));
    };

    auto* picture = new QLabel(this);
    picture->setGeometry(16, 22, 32, 32);
    picture->setPixmap(AccountPicture());
    CnAALabel10 = label("CnAALabel10", QStringLiteral("账户名称："), QRect(56, 26, 100, 24));
    CnAALabel12 = label("CnAALabel12", QString(), QRect(156, 26, 260, 24));
    line(62);

    // Five rows end clear of the notice line at the panel's foot (ModePanel::ShowNotice).
    const int top1 = 84, top2 = 144, top3 = 204, top4 = 264, top5 = 324;
    const int text = 10; // caption offset inside a row
    Image2 = bar("Image2", top1);
    CnAALabel8 = label("CnAALabel8", QStringLiteral("修改密码"), QRect(40, top1 + text, 200, 24));
    CnAALabel13 = label("CnAALabel13", QStringLiteral("(1)"), QRect(376, top1 + text, 40, 24));
    // The separator starts at 84 + 44 + 1 = 129 and is 14 high, so it ends before the next bar at
    // 144.
    line(top1 + RowHeight + 1);

    bar(nullptr, top2);
    CnAALabel15 = label("CnAALabel15", QString(), QRect(40, top2 + text, 200, 24));
    // The printer line takes the mouse for its tooltip; its bar has no click of its own to lose.
    CnAALabel15->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    CnAALabel15->setCursor(Qt::PointingHandCursor);
    // The filter lets ShowPrinter fit the text again when the label's size or font changes.
    CnAALabel15->installEventFilter(this);
    CheckBox1 = new QCheckBox(QStringLiteral("打印"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(250, top2 + text, 110, 24);
    CheckBox1->setFont(font);
    // clicked comes from the user's action and not from setChecked, so loading the switch in Enter
    // stores nothing.
    connect(CheckBox1, &QCheckBox::clicked, this, &SettingsPanel::CheckBox1Click);
    CnAALabel14 = label("CnAALabel14", QStringLiteral("(2)"), QRect(376, top2 + text, 40, 24));
    line(top2 + RowHeight + 1);

    bar(nullptr, top3);
    CnAALabel16 = label("CnAALabel16", QStringLiteral("打印联数"), QRect(40, top3 + text, 200, 24));
    RzComboBox2 = new QComboBox(this);
    RzComboBox2->setObjectName(QStringLiteral("RzComboBox2"));
    RzComboBox2->setEditable(false);
    // The order matters: list index + 1 is the copy count that gets stored.
    RzComboBox2->addItems({QStringLiteral("一联"), QStringLiteral("二联"), QStringLiteral("三联")});
    RzComboBox2->setGeometry(250, top3 + 7, 110, 30);
    RzComboBox2->setFont(font);
    // Only the cashier's choice stores; filling the list on entering the mode does not.
    connect(RzComboBox2, &QComboBox::activated, this, &SettingsPanel::RzComboBox2Change);
    CnAALabel17 = label("CnAALabel17", QStringLiteral("(3)"), QRect(376, top3 + text, 40, 24));
    line(top3 + RowHeight + 1);

    Image3 = bar("Image3", top4);
    CnAALabel7 = label("CnAALabel7", QStringLiteral("注销"), QRect(40, top4 + text, 200, 24));
    CnAALabel18 = label("CnAALabel18", QStringLiteral("(4)"), QRect(376, top4 + text, 40, 24));
    line(top4 + RowHeight + 1);

    bar(nullptr, top5);
    CnAALabel19 = label("CnAALabel19", QStringLiteral("语音播报"), QRect(40, top5 + text, 200, 24));
    CheckBox2 = new QCheckBox(QStringLiteral("播报"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setGeometry(250, top5 + text, 110, 24);
    CheckBox2->setFont(font);
    connect(CheckBox2, &QCheckBox::clicked, this, &SettingsPanel::CheckBox2Click);
    CnAALabel20 = label("CnAALabel20", QStringLiteral("(5)"), QRect(376, top5 + text, 40, 24));

    // The controls lie above the bars they sit on.
    for (QWidget* w :
         {static_cast<QWidget*>(CnAALabel8), static_cast<QWidget*>(CnAALabel13), static_cast<QWidget*>(CnAALabel15),
          static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CnAALabel14), static_cast<QWidget*>(CnAALabel16),
          static_cast<QWidget*>(RzComboBox2), static_cast<QWidget*>(CnAALabel17), static_cast<QWidget*>(CnAALabel7),
          static_cast<QWidget*>(CnAALabel18), static_cast<QWidget*>(CnAALabel19), static_cast<QWidget*>(CheckBox2),
          static_cast<QWidget*>(CnAALabel20)})
        w->raise();
}

// An embedded window is a child of the panel while open, and a QWidget deletes its children when
// it is destroyed, so CloseDialogs has to run first.
SettingsPanel::~SettingsPanel()
{
    // The windows are the program's, not the panel's: hand them back before the panel goes.
    CloseDialogs();
}

// May be called again: the old windows' connections are dropped first, so no signal arrives twice
// or from a replaced window. Null is accepted and leaves the row without effect.
void SettingsPanel::SetDialogs(TPwdModfyForm* password, TLogoutForm* logout)
{
    if (m_password)
        disconnect(m_password, nullptr, this, nullptr);
    if (m_logout)
        disconnect(m_logout, nullptr, this, nullptr);
    m_password = password;
    m_logout = logout;
    if (password)
        connect(password, &TPwdModfyForm::Closed, this, &SettingsPanel::DialogClosed);
    if (logout) {
        connect(logout, &TLogoutForm::Cancelled, this, &SettingsPanel::DialogClosed);
        connect(logout, &TLogoutForm::LoggedOut, this, &SettingsPanel::LoggedOut);
    }
}

// Serves both the password window's Closed and the logout window's Cancelled. With SubState at 0,
// Embed and MainDigitKey respond again.
void SettingsPanel::DialogClosed()
{
    host()->SetSubState(0);
}

void SettingsPanel::LoggedOut()
{
    // The main window closes without its question and without a second logout request.
    host()->SkipExitPrompt = true;
    // close() delivers the close event before it returns, so SkipExitPrompt must already be set
    // here.
    host()->ShellWindow()->close();
}

// The parent tells whether a window is embedded here at the moment; one that has another parent is
// left alone.
void SettingsPanel::CloseDialogs()
{
    if (m_password && m_password->parentWidget() == this)
        m_password->Detach();
    if (m_logout && m_logout->parentWidget() == this)
        m_logout->Detach();
}

void SettingsPanel::Enter()
{
    CloseDialogs();
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    WidgetKit::FitText(CnAALabel12, info.CompanyName);
    // The whole text is kept apart from the label, which may show a shortened form, so that it can
    // be fitted anew at another width.
    m_printerText = QStringLiteral("打印机:") + info.PrinterName;
    ShowPrinter();
    // Only "1" means on; any other stored text, an empty one included, shows the switch as off.
    ShowPrintSwitch(info.IsPrint == QLatin1String("1"));
    // Counts 1 to 3 map to indexes 0 to 2, so 2 selects 二联. A count outside that range selects
    // nothing (-1).
    RzComboBox2->setCurrentIndex(info.PrnNum >= 1 && info.PrnNum <= 3 ? info.PrnNum - 1 : -1);
    ShowVoiceSwitch(info.Voice == QLatin1String("1"));
    host()->SetSubState(0);
    // Keys reach the window (and so the digit-key rows) wherever the focus was before.
    setFocus();
}

void SettingsPanel::Leave()
{
    // A window left open here must not hold SubState for the next mode.
    CloseDialogs();
    host()->SetSubState(0);
}

void SettingsPanel::ShowPrinter()
{
    // elidedText returns the text unchanged when it fits, so comparing the result with
    // m_printerText tells whether a tooltip is needed.
    const QFontMetrics metrics(CnAALabel15->font());
    const int width = CnAALabel15->contentsRect().width();
    const QString shown = metrics.elidedText(m_printerText, Qt::ElideMiddle, width);
    CnAALabel15->setText(shown);
    CnAALabel15->setToolTip(shown == m_printerText ? QString() : m_printerText);
}

void SettingsPanel::ShowPrintSwitch(bool on)
{
    CheckBox1->setChecked(on);
    CheckBox1->setText(on ? QStringLiteral("打印") : QStringLiteral("不打印"));
}

void SettingsPanel::ShowVoiceSwitch(bool on)
{
    CheckBox2->setChecked(on);
    CheckBox2->setText(on ? QStringLiteral("播报") : QStringLiteral("不播报"));
}

// The write receives the shared settings object by reference. Only SettingsWriteError is caught
// here; any other exception goes on to the caller.
template<typename Write> void SettingsPanel::Store(Write write)
{
    try {
        write(GetUserInfoAndParam());
    } catch (const SettingsWriteError& error) {
        MsgBox::Information(host()->ShellWindow(), error.message());
    }
}

void SettingsPanel::Embed(QWidget* dialog, int subState)
{
    // A window of this panel is already open over the rows.
    if (host()->SubState != 0)
        return;
    // setParent turns the window into a plain child and hides it, so move and show must follow.
    // raise then puts it over the row controls, which the constructor raised above their bars.
    dialog->setParent(this);
    dialog->move(1, 1);
    dialog->show();
    dialog->raise();
    host()->SetSubState(subState);
}

void SettingsPanel::Image2Click()
{
    if (m_password)
        Embed(m_password, 1);
}

void SettingsPanel::Image3Click()
{
    if (m_logout)
        Embed(m_logout, 2);
}

// The box has already changed when this runs, by the click itself or by MainDigitKey, so isChecked
// gives the new state.
void SettingsPanel::CheckBox1Click()
{
    const bool on = CheckBox1->isChecked();
    CheckBox1->setText(on ? QStringLiteral("打印") : QStringLiteral("不打印"));
    Store([on](TUserInfoAndParam& info) { info.SetIsPrint(on ? QStringLiteral("1") : QStringLiteral("0")); });
}

void SettingsPanel::RzComboBox2Change()
{
    // Both callers leave a valid entry selected, so the result is 1 to 3.
    const int copies = RzComboBox2->currentIndex() + 1;
    Store([copies](TUserInfoAndParam& info) { info.SetPrnNum(copies); });
}

void SettingsPanel::StepCopies()
{
    const int index = RzComboBox2->currentIndex();
    // Index 0 goes to 1, 1 to 2, and 2 back to 0; with nothing selected (-1) it starts at 0.
    RzComboBox2->setCurrentIndex(index >= 2 || index < 0 ? 0 : index + 1);
    // setCurrentIndex does not emit activated, so the handler that stores the count is called
    // directly.
    RzComboBox2Change();
}

void SettingsPanel::CheckBox2Click()
{
    const bool on = CheckBox2->isChecked();
    CheckBox2->setText(on ? QStringLiteral("播报") : QStringLiteral("不播报"));
    Store([on](TUserInfoAndParam& info) { info.SetVoice(on ? QStringLiteral("1") : QStringLiteral("0")); });
    if (on)
        host()->Announce(VoiceTestText);
    else
        host()->Speaker()->Stop();
}

void SettingsPanel::MainDigitKey(int digit)
{
    // SubState is checked here because rows 2, 3 and 5 do not pass through Embed, which guards
    // only the windows.
    if (host()->Mode != 5 || host()->SubState != 0)
        return;
    switch (digit) {
    case 1:
        Image2Click();
        break;
    case 2:
        // setChecked emits no clicked signal, so the key flips the box and then calls the handler
        // itself.
        CheckBox1->setChecked(!CheckBox1->isChecked());
        CheckBox1Click();
        break;
    case 3:
        StepCopies();
        break;
    case 4:
        Image3Click();
        break;
    case 5:
        CheckBox2->setChecked(!CheckBox2->isChecked());
        CheckBox2Click();
        break;
    default:
        break;
    }
}

// Returning true consumes an event. The printer label's events are passed on after the refit, so
// the label still handles them.
bool SettingsPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == CnAALabel15) {
        if (e->type() == QEvent::Resize || e->type() == QEvent::FontChange)
            ShowPrinter();
        return ModePanel::eventFilter(watched, e);
    }
    if (watched != Image2 && watched != Image3)
        return ModePanel::eventFilter(watched, e);
    // Taking the press keeps the release on the bar, where a click is completed.
    if (e->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    if (e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        // The position is in the bar's own coordinates. A press dragged off the bar before release
        // therefore opens nothing, for example one let go at y = 50 on a bar 44 high.
        if (m->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(m->position().toPoint())) {
            if (watched == Image2)
                Image2Click();
            else
                Image3Click();
            return true;
        }
    }
    return ModePanel::eventFilter(watched, e);
}
