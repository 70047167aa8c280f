#include "CustomerSide.h"

#include "Announcement.h"
#include "CustomerScreen.h"
#include "PriceDisplay.h"
#include "UserInfo.h"
#include "Voice.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void SayOnStderr(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

CustomerSide::CustomerSide(QWidget* cashierWindow, const QString& voiceFile, QObject* parent)
    : QObject(parent)
    , m_cashier(cashierWindow)
{
    m_voice = new Voice(voiceFile, this);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &CustomerSide::PlaceWindow);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &CustomerSide::ScreenRemoved);
}

CustomerSide::~CustomerSide()
{
    CloseWindow();
}

void CustomerSide::Show(const TCustomerState& state)
{
    // A refund is told over the payment's side, which stays as it is underneath.
    if (state.Kind != TCustomerState::Step::Refunded) {
        m_state = state;
        if (m_display)
            m_display->Show(state);
    }
    if (m_window)
        m_window->Show(state);
    if (state.IsOutcome() || state.Kind == TCustomerState::Step::Refunded)
        QTimer::singleShot(0, this, [this, state] { Announce(state); });
}

void CustomerSide::Announce(const TCustomerState& state)
{
    switch (state.Kind) {
    case TCustomerState::Step::Paid:
        Say(AnnouncementText(TAnnouncement::Paid, state.AmountFen));
        break;
    case TCustomerState::Step::Failed:
        Say(AnnouncementText(TAnnouncement::Failed, state.AmountFen));
        break;
    case TCustomerState::Step::Unknown:
        Say(AnnouncementText(TAnnouncement::Unknown, state.AmountFen));
        break;
    case TCustomerState::Step::Refunded:
        Say(AnnouncementText(TAnnouncement::Refunded, state.AmountFen));
        break;
    case TCustomerState::Step::Rest:
    case TCustomerState::Step::Waiting:
        break;
    }
}

void CustomerSide::Say(const QString& sentence)
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (info.Voice == QLatin1String("1"))
        m_voice->Say(sentence, info.VoiceVolume);
}

void CustomerSide::OpenDisplay(const QString& spec)
{
    // A setting that cannot be used is said again each time it is asked for (at each login).
    if (spec == m_displaySpec && (m_display || spec.isEmpty())) {
        Tell(QString());
        return;
    }
    delete m_display;
    m_display = nullptr;
    m_displaySpec = spec;
    if (spec.isEmpty())
        return;
    auto* display = new PriceDisplay(spec, this);
    if (!display->SettingError().isEmpty()) {
        const QString message = QStringLiteral("顾客显示屏设置无法识别：%1（%2）").arg(spec, display->SettingError());
        delete display;
        SayOnStderr(message);
        Tell(message);
        return;
    }
    m_display = display;
    connect(display, &PriceDisplay::failed, this, [this](const QString& message) {
        SayOnStderr(message);
        Tell(message);
    });
    display->Show(m_state);
}

void CustomerSide::Tell(const QString& message)
{
    if (!message.isEmpty())
        m_heldProblem = message;
    // Before the login nobody reads the cashier's window: the problem waits for it.
    if (m_heldProblem.isEmpty() || !m_cashier || !m_cashier->isVisible())
        return;
    const QString problem = m_heldProblem;
    m_heldProblem.clear();
    emit failed(problem);
}

void CustomerSide::OpenScreen(bool on, const QString& shopName)
{
    if (shopName != m_shopName)
        CloseWindow();
    m_windowWanted = on;
    m_shopName = shopName;
    PlaceWindow();
}

void CustomerSide::PlaceWindow()
{
    // The cashier's window moved onto another screen (dragged by its title bar, or by the
    // platform when its screen went) takes that screen from the customer's.
    if (QWindow* cashier = m_cashier ? m_cashier->windowHandle() : nullptr)
        connect(cashier, &QWindow::screenChanged, this, &CustomerSide::PlaceWindow, Qt::UniqueConnection);
    QScreen* other = m_windowWanted && m_cashier ? CustomerScreen::OtherScreen(m_cashier->screen()) : nullptr;
    if (m_window && m_window->screen() != other)
        CloseWindow();
    if (!other || m_window)
        return;
    // A window of the cashier's, so it goes with it, that never keeps the program open and never
    // takes the cashier's keys.
    auto* window = new CustomerScreen(m_shopName, other);
    window->setParent(m_cashier, window->windowFlags());
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setScreen(other);
    window->setGeometry(other->geometry());
    connect(other, &QScreen::geometryChanged, window,
            [window](const QRect& geometry) { window->setGeometry(geometry); });
    window->Show(m_state);
    // Not showFullScreen(), which activates the window it shows.
    window->setWindowState(Qt::WindowFullScreen);
    window->show();
    m_window = window;
}

void CustomerSide::ScreenRemoved(QScreen* screen)
{
    // Hidden before the platform moves it onto a screen that is left, which may be the cashier's;
    // placed again once the windows have moved (the cashier's may now stand on another screen).
    if (m_window && m_window->screen() == screen)
        CloseWindow();
    QTimer::singleShot(0, this, &CustomerSide::PlaceWindow);
}

void CustomerSide::CloseWindow()
{
    if (!m_window)
        return;
    CustomerScreen* window = m_window;
    m_window = nullptr;
    window->hide();
    window->deleteLater();
}

CustomerScreen* CustomerSide::Window() const
{
    return m_window;
}
