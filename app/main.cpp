// The cashier terminal: creates every window once, in a fixed order, and runs the event loop
// until the main window has closed. The main window stays hidden; its first timer shows the
// splash, the splash shows the logon, and a successful logon shows the main window.

#include "AppPaths.h"
#include "DetailFrm.h"
#include "ErrMsgFrm.h"
#include "HttpPost.h"
#include "LogOutFrm.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "Platform.h"
#include "PrtFrm.h"
#include "PwdModify.h"
#include "RefundTrade.h"
#include "TradeThread.h"
#include "flashFrm.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace {

// The application icon, drawn in code: a blue square with a white scan line.
QIcon applicationIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1e, 0x6f, 0xd9));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(QPointF(7, 16), QPointF(25, 16));
    return QIcon(pixmap);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The folder of the config.ini in use is the working directory: the trade log sits beside its
    // settings, never in whatever folder a launcher started us in.
    EnterConfigFolder(DefaultConfigPath());
    // Standard dialogs in Chinese (是/否, 确定), like the terminal's own texts.
    LoadQtChinese(app);
    // The application title; a display name is not set, because the platform would append it
    // to every window title.
    QApplication::setApplicationName(QStringLiteral("扫码支付"));
    QApplication::setWindowIcon(applicationIcon());
    // libcurl is initialised here, before any worker thread can start a request.
    InitHttpTransport();

    // The order matters: the main window first (closing it ends the program), then the windows
    // it reaches through their accessors.
    auto mainForm = std::make_unique<TMainForm>();
    auto flashForm = std::make_unique<TFlashForm>();
    auto logonForm = std::make_unique<TLogonForm>();
    auto errMsgForm = std::make_unique<TErrMsgForm>();
    auto detailForm = std::make_unique<TRefundInfoForm>();
    auto logoutForm = std::make_unique<TLogoutForm>();
    // The refund dialog hooks itself to the detail window, so it comes after that one.
    auto refundForm = std::make_unique<TRefundTradeForm>();
    auto pwdForm = std::make_unique<TPwdModfyForm>();
    auto prtForm = std::make_unique<TPrtForm>();

    QObject::connect(mainForm.get(), &TMainForm::SplashDue, flashForm.get(), &QWidget::show);

    const int status = app.exec();
    // No worker may outlive the windows it reports to.
    TTradeProcess::ShutdownAll();
    return status;
}
