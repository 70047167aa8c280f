/*
 * Draws what the customer sees on a window of their own: a title, an optional picture, a large
 * main line and a smaller one below. Show decides whether a new state is drawn at once, held back
 * or shown for a limited time, and Draw only paints the state it is given. The two are tied by
 * m_shown, the state to return to, and by the outcome timer, which redraws m_shown when it runs
 * out.
 */
#include "CustomerScreen.h"

#include "Look.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Money as the terminal shows it: "¥" and two decimals.
QString Money(qint64 fen)
{
    // The sign is split off first, as dividing a negative amount would lose it below one yuan: -5
    // fen gives whole 5 and reads "-¥0.05", 12345 reads "¥123.45".
    const qint64 whole = fen < 0 ? -fen : fen;
    return QStringLiteral("%1¥%2.%3")
        .arg(fen < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

QLabel* Line(QWidget* parent, const char* name, int pixelSize, bool bold)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = Look::Yahei(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

const QString CustomerScreen::FailedText = QStringLiteral("支付失败，请重新付款");
const QString CustomerScreen::UnknownText = QStringLiteral("正在确认，请稍候");

CustomerScreen::CustomerScreen(const QString& shopName, QScreen* screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("CustomerScreen"));
    setWindowTitle(shopName);
    // Neither shown as the active window nor given the keys later, by the platform or a window
    // manager: the cashier types on without looking.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setStyleSheet(QStringLiteral("background: white; color: #333333;"));
    // Font sizes follow the screen's height: without a screen, 600 gives 42 pixels for the title
    // and the lower line and 100 for the main line.
    const int h = screen ? screen->geometry().height() : 600;
    CustomerTitle = Line(this, "CustomerTitle", qMax(24, h / 14), true);
    CustomerTitle->setText(shopName);
    CustomerTitle->setStyleSheet(QStringLiteral("color: white; background: #1565c0;"));
    CustomerPicture = Line(this, "CustomerPicture", 16, false);
    CustomerMain = Line(this, "CustomerMain", qMax(40, h / 6), true);
    CustomerLine = Line(this, "CustomerLine", qMax(24, h / 14), false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CustomerTitle, 1);
    layout->addStretch(1);
    layout->addWidget(CustomerPicture, 2);
    layout->addWidget(CustomerMain, 3);
    layout->addWidget(CustomerLine, 2);
    layout->addStretch(2);
    m_outcomeTimer = new QTimer(this);
    m_outcomeTimer->setSingleShot(true);
    m_outcomeTimer->setInterval(OutcomeMs);
    // Reads m_shown when the time is up, so a state that arrived meanwhile is the one drawn.
    connect(m_outcomeTimer, &QTimer::timeout, this, [this] { Draw(m_shown); });
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    // Comes last: Draw needs the labels built and sizes the picture and main line by the window's
    // height.
    Draw(TCustomerState());
}

QScreen* CustomerScreen::OtherScreen(const QScreen* cashier)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        return nullptr;
    for (QScreen* s : screens) {
        if (s != cashier)
            return s;
    }
    return nullptr;
}

// A refund is drawn over the current state without being stored in m_shown, so a sale in progress
// returns once the refund has had its time.
void CustomerScreen::Show(const TCustomerState& state)
{
    if (state.Kind == TCustomerState::Step::Refunded) {
        Draw(state);
        m_outcomeTimer->start();
        return;
    }
    // A repeated state is skipped only while no timer runs; during a refund's display a repeated
    // Waiting must still go through and replace it.
    if (state == m_shown && !m_outcomeTimer->isActive())
        return;
    // Stored before the early return for Rest below, because the timer will draw it from here.
    m_shown = state;
    if (state.IsOutcome()) {
        Draw(state);
        m_outcomeTimer->start();
        return;
    }
    // A result stays for its time once the cashier has left it; the next sale replaces it at once.
    if (m_outcomeTimer->isActive() && state.Kind == TCustomerState::Step::Rest)
        return;
    m_outcomeTimer->stop();
    Draw(state);
}

void CustomerScreen::Draw(const TCustomerState& state)
{
    // Cleared for every state, so Rest and Waiting, which set no picture, don't keep the last
    // result's.
    CustomerPicture->clear();
    CustomerPicture->hide();
    const int side = qMax(64, height() / 6);
    auto picture = [&](TResultOutcome o) {
        CustomerPicture->setPixmap(OutcomePicture(o, side, side));
        CustomerPicture->show();
    };
    switch (state.Kind) {
    case TCustomerState::Step::Rest:
        CustomerMain->setText(QStringLiteral("欢迎光临"));
        CustomerLine->clear();
        break;
    case TCustomerState::Step::Waiting:
        CustomerMain->setText(Money(state.AmountFen));
        CustomerLine->setText(QStringLiteral("请出示付款码"));
        break;
    case TCustomerState::Step::Paid:
        picture(TResultOutcome::Paid);
        CustomerMain->setText(QStringLiteral("支付成功"));
        CustomerLine->setText(Money(state.AmountFen));
        break;
    case TCustomerState::Step::Failed:
        // The amount is still owed: the customer is asked to pay it again.
        picture(TResultOutcome::Failed);
        CustomerMain->setText(FailedText);
        CustomerLine->setText(Money(state.AmountFen));
        break;
    case TCustomerState::Step::Unknown:
        picture(TResultOutcome::Unknown);
        CustomerMain->setText(UnknownText);
        CustomerLine->setText(Money(state.AmountFen));
        break;
    case TCustomerState::Step::Refunded:
        picture(TResultOutcome::Paid);
        CustomerMain->setText(QStringLiteral("退款成功 ") + Money(state.AmountFen));
        CustomerLine->clear();
        break;
    }
    FitMain();
}

void CustomerScreen::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FitMain();
}

// Shrinks the main line until it fits nine tenths of the width. It starts from the full size each
// time, so a short text after a long one grows back. At height 600 it tries 100, 90, 81, 72 and so
// on; the first size of 16 or less is taken even if the text is still too wide, which ends the
// loop.
void CustomerScreen::FitMain()
{
    QFont f = CustomerMain->font();
    int size = qMax(40, height() / 6);
    const int room = width() * 9 / 10;
    for (;;) {
        f.setPixelSize(size);
        if (size <= 16 || QFontMetrics(f).horizontalAdvance(CustomerMain->text()) <= room)
            break;
        size = size * 9 / 10;
    }
    CustomerMain->setFont(f);
}
