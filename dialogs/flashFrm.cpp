#include "flashFrm.h"

#include "LogonFrm.h"
#include "Look.h"
#include "UserInfo.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text, int pixelSize)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(Look::Yahei(pixelSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

// A scanner-window motif drawn in code, so the program carries no image files.
QPixmap splashPicture()
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), 3));
    // The 3 pixel pen is centred on the outline, so a rectangle from 3 to 37 paints from 1.5 to
    // 38.5 and stays inside the 40 pixel picture.
    painter.drawRoundedRect(QRectF(3, 3, 34, 34), 6, 6);
    painter.setPen(QPen(QColor(0xd9, 0x3a, 0x1e), 2));
    painter.drawLine(QPointF(8, 20), QPointF(32, 20));
    return pixmap;
}

} // namespace

TFlashForm::TFlashForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FlashForm"));
    setWindowTitle(QStringLiteral("扫码支付"));
    setFixedSize(422, 199);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);

    // Created before the labels, so it lies beneath them; rect() is already the full 422 by 199
    // because setFixedSize has run.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(rect());
    Bevel1->setFrameShape(QFrame::Panel);
    Bevel1->setFrameShadow(QFrame::Raised);
    Bevel1->setLineWidth(2);

    Label2 = makeLabel(this, "Label2", QRect(116, 43, 172, 57), QStringLiteral("扫码支付"), 43);
    Label6 = makeLabel(this, "Label6", QRect(20, 128, 210, 20), QString(), 15);
    Label5 = makeLabel(this, "Label5", QRect(20, 155, 210, 20), QStringLiteral("版权所有，保留一切权利"), 15);
    Label4 = makeLabel(this, "Label4", QRect(20, 101, 30, 16), QString(10, QLatin1Char(' ')), 12);
    Label7 = makeLabel(this, "Label7", QRect(207, 128, 3, 16), QString(), 12);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(345, 138, 40, 40);
    Image1->setPixmap(splashPicture());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(ShowMillis);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TFlashForm::Timer1Timer);

    // On a free area of 1920 by 1080 at the origin the centres are (959, 539) and (210, 99), so
    // the window moves to (749, 440).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFlashForm::~TFlashForm() = default;

void TFlashForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // they must not start the timer again.
    if (!event->spontaneous())
        FormShow();
}

void TFlashForm::FormShow()
{
    Timer1->start();
    Label6->setText(QStringLiteral("版本@2017 v") + GetUserInfoAndParam().AppVersion + QString(5, QLatin1Char(' ')));
}

void TFlashForm::Timer1Timer()
{
    // The timer repeats, so without this stop a new notice would be posted every 800 ms.
    Timer1->stop();
    PostNotice(this, FlashShowMessage);
}

bool TFlashForm::event(QEvent* event)
{
    if (event->type() == FlashShowMessage) {
        Receive_FlashShow_Message();
        return true;
    }
    return QWidget::event(event);
}

void TFlashForm::Receive_FlashShow_Message()
{
    // The guarded pointer is null when no logon window was set or it has been destroyed; the
    // picture then simply goes.
    if (TLogonForm* logon = m_logon.data())
        logon->show();
    hide();
}
