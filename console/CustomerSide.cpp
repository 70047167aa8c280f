// The customer's side of the counter: the shell keeps the price display and hands it the states
// of the payment panel; a display that fails is said on the current panel's prompt line and on
// stderr, and the terminal goes on. The outcomes are also said aloud, as is a refund taken.
#include "Announcement.h"
#include "CustomerScreen.h"
#include "MainForm2.h"
#include "ModePanel.h"
#include "PriceDisplay.h"
#include "UserInfo.h"
#include "Voice.h"

#include <QScreen>

#include <cstdio>

namespace {

void SayOnStderr(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void TMainForm::OpenCustomerDisplay(const QString& spec)
{
    if (spec == m_priceDisplaySpec)
        return;
    delete m_priceDisplay;
    m_priceDisplay = nullptr;
    m_priceDisplaySpec = spec;
    if (spec.isEmpty())
        return;
    auto* display = new PriceDisplay(spec, this);
    if (!display->SettingError().isEmpty()) {
        const QString message = QStringLiteral("顾客显示屏设置无法识别：%1（%2）").arg(spec, display->SettingError());
        delete display;
        SayOnStderr(message);
        if (ModePanel* p = CurrentPanel())
            p->ShowNotice(message, 10000);
        return;
    }
    m_priceDisplay = display;
    connect(display, &PriceDisplay::failed, this, [this](const QString& message) {
        SayOnStderr(message);
        if (ModePanel* p = CurrentPanel())
            p->ShowNotice(message, 10000);
    });
    display->Show(TCustomerState());
}

void TMainForm::OpenCustomerScreen(bool on)
{
    QScreen* other = on ? CustomerScreen::OtherScreen(screen()) : nullptr;
    if (m_customerScreen && (!other || m_customerScreen->screen() != other)) {
        delete m_customerScreen;
        m_customerScreen = nullptr;
    }
    if (!other || m_customerScreen)
        return;
    // A window of the main window's, so it goes with it, that never keeps the program open and
    // never takes the cashier's keys.
    m_customerScreen = new CustomerScreen(GetUserInfoAndParam().PrintTitleName, other);
    m_customerScreen->setParent(this, m_customerScreen->windowFlags());
    m_customerScreen->setAttribute(Qt::WA_QuitOnClose, false);
    m_customerScreen->setScreen(other);
    m_customerScreen->setGeometry(other->geometry());
    m_customerScreen->showFullScreen();
}

void TMainForm::ShowCustomer(const TCustomerState& state)
{
    if (m_priceDisplay)
        m_priceDisplay->Show(state);
    if (m_customerScreen)
        m_customerScreen->Show(state);
    switch (state.Kind) {
    case TCustomerState::Step::Paid:
        Announce(AnnouncementText(TAnnouncement::Paid, state.AmountFen));
        break;
    case TCustomerState::Step::Failed:
        Announce(AnnouncementText(TAnnouncement::Failed, state.AmountFen));
        break;
    case TCustomerState::Step::Unknown:
        Announce(AnnouncementText(TAnnouncement::Unknown, state.AmountFen));
        break;
    case TCustomerState::Step::Rest:
    case TCustomerState::Step::Waiting:
        break;
    }
}

void TMainForm::Announce(const QString& sentence)
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (info.Voice == QLatin1String("1"))
        m_voice->Say(sentence, info.VoiceVolume);
}
