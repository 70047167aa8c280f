// Where the message boxes of the main window stand, and the box of a refused close that goes by
// itself.
#include "DetailFrm.h"
#include "MainForm2.h"
#include "ModePanel.h"
#include "MsgBox.h"

#include <QPointer>
#include <QTimer>

namespace {

// In screen coordinates, as the box's own placing reckons them: from the window's position as a
// widget. (Under a window manager that reparents the frameless main window, the position its
// platform window holds can stay at 0,0, and mapToGlobal with it.)
QRect GlobalRect(const QWidget* w)
{
    const QWidget* window = w->window();
    return QRect(window->geometry().topLeft() + w->mapTo(window, QPoint(0, 0)), w->size());
}

} // namespace

void TMainForm::PlaceBoxes()
{
    QPointer<TMainForm> self = this;
    MsgBox::SetPlacer([self](const QWidget* owner, MsgBox::Kind kind) -> std::optional<MsgBox::Placement> {
        if (!self || owner != self.data() || !self->isVisible())
            return std::nullopt;
        const ModePanel* panel = self->CurrentPanel();
        if (!panel)
            return std::nullopt;
        MsgBox::Placement place;
        place.Area = GlobalRect(panel);
        auto keepRow = [&place](const QRect& r) {
            // A row is kept clear across the panel, caption and value alike.
            place.KeepClear << QRect(place.Area.left(), r.top(), place.Area.width(), r.height());
        };
        QList<QWidget*> clear;
        // The box of the receipts that did not print stays open while the cashier goes on, so it
        // keeps clear of what the panel may show next, not only of what it shows now.
        if (kind == MsgBox::Kind::PrintFailure) {
            for (const QRect& r : panel->KeepClearAlways())
                keepRow(r.translated(place.Area.topLeft()));
        } else {
            clear = panel->KeepClear();
        }
        // The detail window, in the list or refund panel, names what it shows that a box must
        // not cover.
        if (const TRefundInfoForm* detail = self->Windows().Detail; detail && detail->isVisible())
            clear << detail->KeepClear();
        for (const QWidget* w : clear) {
            if (w && w->isVisible())
                keepRow(GlobalRect(w));
        }
        return place;
    });
}

void TMainForm::SayBusyClose()
{
    QWidget* box = MsgBox::OpenInformation(this, BusyCloseText);
    if (!box)
        return;
    m_busyBox = box;
    if (!m_busyBoxTimer) {
        m_busyBoxTimer = new QTimer(this);
        m_busyBoxTimer->setInterval(200);
        connect(m_busyBoxTimer, &QTimer::timeout, this, [this] {
            if (m_busyBox && PaymentOutstanding())
                return;
            m_busyBoxTimer->stop();
            if (m_busyBox)
                m_busyBox->close();
        });
    }
    m_busyBoxTimer->start();
}
