// The first sale after a login whose recovery still settles the last orders: their customer may
// still stand at the counter, so the cashier learns how those ended before a new code is taken.
#include "AmountEntry.h"
#include "PanelHost.h"
#include "PaymentPanel.h"
#include "UserInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

const QString PaymentPanel::RecentSettlingText = QStringLiteral("上次交易确认中…");

void PaymentPanel::BuildRecentLine()
{
    RecentLine = new QLabel(RecentSettlingText, this);
    RecentLine->setObjectName(QStringLiteral("RecentLine"));
    RecentLine->setGeometry(40, 200, 370, 24);
    RecentLine->setAlignment(Qt::AlignCenter);
    RecentLine->setStyleSheet(QStringLiteral("color: #b26a00; font-size: 16px;"));
    RecentLine->hide();
    m_recentTimer = new QTimer(this);
    m_recentTimer->setSingleShot(true);
    // The wait is bounded whatever the recovery does: the sale then goes on.
    connect(m_recentTimer, &QTimer::timeout, this, [this] { SetRecentOrdersSettling(false); });
}

void PaymentPanel::SetRecentOrdersSettling(bool on)
{
    m_recentSettling = on;
    RecentLine->setVisible(on);
    if (on)
        return;
    m_recentTimer->stop();
    if (!m_confirmWaiting)
        return;
    m_confirmWaiting = false;
    // The confirm made meanwhile goes on, unless the amount was cleared or the mode left since.
    const PanelHost* f = host();
    if (f->Mode == 1 && f->SubState == 0 && PayStep == 0 && !Busy() && !ResultShown() && AmountFen(Edit1->text()) > 0)
        CnSpeedButton1Click();
}

void PaymentPanel::DropWaitingConfirm()
{
    m_confirmWaiting = false;
    m_recentTimer->stop();
}

bool PaymentPanel::WaitForRecentOrders()
{
    if (!m_recentSettling)
        return false;
    if (!m_confirmWaiting) {
        m_confirmWaiting = true;
        m_recentTimer->start(qMax(1, GetUserInfoAndParam().PayQueryTimeout) * 1000);
    }
    return true;
}
