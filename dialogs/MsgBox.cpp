#include "MsgBox.h"

#include "PrintFailureBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace MsgBox {
namespace {

QList<Answer> queued;
QList<Shown> shown;
Placer placer;
bool autoAnswer = false;
Answer autoValue = Answer::Ok;

// Takes a queued answer before the automatic one: with No queued and the automatic answer Ok, the
// first box gets No and the next Ok. When it returns false, out is untouched.
bool takePreset(Answer& out)
{
    if (!queued.isEmpty()) {
        out = queued.takeFirst();
        return true;
    }
    if (autoAnswer) {
        out = autoValue;
        return true;
    }
    return false;
}

QString boxTitle()
{
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("扫码支付") : name;
}

// The window a box belongs to: its parent's window while that is on screen; otherwise (the
// exit question of the hidden main window, asked from the logon window) the window the cashier
// is working in.
QWidget* ownerWindow(QWidget* parent)
{
    if (parent && parent->window()->isVisible())
        return parent->window();
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    // Last resort, with no promised order among the candidates. The type test passes over popups
    // and tool tips, which could vanish under the box.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !w->isMinimized() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            return w;
    }
    // May be null or hidden; CentredBox then keeps the position Qt gave it.
    return parent;
}

// A message box placed once it has its final size, also where no window manager places it, and
// kept on the owner's screen: where its owner's placer says (over the working area, clear of the
// amount it is about), or over the middle of its owner.
class CentredBox : public QMessageBox
{
public:
    CentredBox(Icon icon, const QString& text, StandardButtons buttons, QWidget* owner)
        : QMessageBox(icon, boxTitle(), text, buttons, owner)
    {
        // A window manager draws an icon and up to three buttons beside the title, where Qt
        // leaves 50 px: the title of a box with a short text was cut to "扫… 付", or to nothing.
        // The row of buttons asks for the room, so the box is laid out that wide.
        QFont bold = font();
        bold.setBold(true);
        const int titled = QFontMetrics(bold).horizontalAdvance(windowTitle()) + 5 * TitleBarHeight() + 20;
        const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
        if (auto* row = findChild<QDialogButtonBox*>())
            row->setMinimumWidth(titled - margins.left() - margins.right());
    }

protected:
    int TitleBarHeight() const { return style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this); }

    void showEvent(QShowEvent* e) override
    {
        QMessageBox::showEvent(e); // sets the box's final size
        MoveToPlace(this, Kind::Information);
    }
};

} // namespace

void Information(QWidget* parent, const QString& text)
{
    shown.append({Kind::Information, text});
    Answer preset;
    // The answer's value does not matter with a single button, but it has been taken off the
    // queue.
    if (takePreset(preset))
        return;
    CentredBox box(QMessageBox::Information, text, QMessageBox::Ok, ownerWindow(parent));
    box.exec();
}

void InformationOnTop(const QString& text)
{
    shown.append({Kind::Information, text});
    Answer preset;
    if (takePreset(preset))
        return;
    CentredBox box(QMessageBox::Information, text, QMessageBox::Ok, nullptr);
    // Set before the box is shown, because changing window flags on a visible widget hides it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

QWidget* OpenInformation(QWidget* parent, const QString& text)
{
    shown.append({Kind::Information, text});
    Answer preset;
    if (takePreset(preset))
        return nullptr;
    QWidget* owner = ownerWindow(parent);
    // The object name tells these boxes from the modal ones, so a blocking box with the same text
    // is never returned as the open one.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<QMessageBox*>(w);
        if (open && open->isVisible() && open->parentWidget() == owner && open->text() == text
            && open->objectName() == QLatin1String("OpenInformation")) {
            open->raise();
            return open;
        }
    }
    auto* box = new CentredBox(QMessageBox::Information, text, QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("OpenInformation"));
    // The box deletes itself when dismissed, so a caller that keeps the pointer needs a QPointer
    // or a similar guard.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

bool InformationWithAction(QWidget* parent, const QString& text, const QString& action)
{
    shown.append({Kind::Information, text});
    Answer preset;
    // Any preset other than Action counts as OK.
    if (takePreset(preset))
        return preset == Answer::Action;
    CentredBox box(QMessageBox::Information, text, QMessageBox::Ok, ownerWindow(parent));
    QPushButton* extra = box.addButton(action, QMessageBox::ActionRole);
    extra->setObjectName(QStringLiteral("ActionButton"));
    // Enter chooses OK, so the extra action needs a deliberate choice.
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == extra;
}

bool Question(QWidget* parent, const QString& text)
{
    shown.append({Kind::Question, text});
    Answer preset;
    // Any preset but Yes means no, including the Ok that SetAutoAnswer uses by default.
    if (takePreset(preset))
        return preset == Answer::Yes;
    CentredBox box(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, ownerWindow(parent));
    // No is the default, so a stray Enter does not agree to anything.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void PrintFailure(QWidget* parent, const QString& text, std::function<void()> reprint)
{
    shown.append({Kind::PrintFailure, text});
    Answer preset;
    if (takePreset(preset)) {
        if ((preset == Answer::Reprint || preset == Answer::Yes) && reprint)
            reprint();
        return;
    }
    QWidget* owner = ownerWindow(parent);
    TPrintFailureBox* box = TPrintFailureBox::Of(owner);
    if (!box)
        box = new TPrintFailureBox(owner, boxTitle());
    box->Add(text, std::move(reprint));
}

void SetPlacer(Placer p)
{
    // There is one slot: a new placer replaces the previous one, and an empty one brings back
    // centring for all windows.
    placer = std::move(p);
}

std::optional<Placement> PlacementFor(const QWidget* owner, Kind kind)
{
    return placer ? placer(owner, kind) : std::nullopt;
}

void MoveToPlace(QWidget* box, Kind kind)
{
    QWidget* owner = box->parentWidget();
    if (!owner || !owner->isVisible())
        return;
    QRect frame = box->frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    const std::optional<Placement> place = PlacementFor(owner, kind);
    if (place && owner->screen()) {
        // Before its first showing the box's frame is not known (X11): the place asked for is
        // the box's own, and a window manager puts its title bar above that. The bar is
        // reckoned in, so it too stands clear of what the box must not cover.
        const bool frameUnknown
            = box->frameGeometry() == box->geometry() && !box->windowFlags().testFlag(Qt::FramelessWindowHint);
        const QPoint titleRoom(0,
                               frameUnknown ? box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box) : 0);
        frame.setHeight(frame.height() + titleRoom.y());
        frame.moveTopLeft(PlaceBox(frame.size(), *place, owner->screen()->availableGeometry()));
        box->move(frame.topLeft() + titleRoom);
        return;
    }
    if (const QScreen* screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height() + 1)));
    }
    box->move(frame.topLeft());
}

QPoint PlaceBox(const QSize& size, const Placement& placement, const QRect& screen)
{
    const QRect area = placement.Area;
    // Centred over the area; a box wider than the area starts at its left edge, so it spreads over
    // the window's own right-hand side rather than off the window.
    int x = size.width() > area.width() ? area.left() : area.center().x() - size.width() / 2;
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() - size.width() + 1));
    // The start values are reversed on purpose, so the first rectangle replaces them unless it
    // lies outside the area.
    int clearTop = area.bottom();
    int clearBottom = area.top();
    for (const QRect& r : placement.KeepClear) {
        clearTop = std::min(clearTop, r.top());
        clearBottom = std::max(clearBottom, r.bottom());
    }
    const int gap = 6;
    // Tried in this order. In an area of 1000 x 600 at the origin with a full-width strip at y 250
    // to 349, a 200 high box centred at 199 would cover the strip; below it, 349 + 1 + 6 = 356
    // ends at 555 and fits.
    const int tops[] = {area.center().y() - size.height() / 2, clearBottom + 1 + gap, clearTop - gap - size.height()};
    auto keepsClear = [&](int top) {
        const QRect box(QPoint(x, top), size);
        return std::none_of(placement.KeepClear.cbegin(), placement.KeepClear.cend(),
                            [&](const QRect& r) { return r.intersects(box); });
    };
    // Inside the area from top to bottom first (a box wider than the area spreads beside it),
    // then anywhere on the screen.
    for (const QRect& room : {area, screen}) {
        for (int top : tops) {
            // The screen is tested in both rounds because the area itself may reach beyond it.
            if (keepsClear(top) && top >= room.top() && top + size.height() - 1 <= room.bottom() && top >= screen.top()
                && top + size.height() - 1 <= screen.bottom())
                return {x, top};
        }
    }
    // No place is clear, so covering the amount is accepted, but the box stays on the screen; one
    // too tall for it starts at the top.
    return {x, std::clamp(tops[0], screen.top(), std::max(screen.top(), screen.bottom() - size.height() + 1))};
}

void SetNextAnswer(Answer answer)
{
    queued.append(answer);
}

void SetAutoAnswer(bool on, Answer answer)
{
    autoAnswer = on;
    autoValue = answer;
}

QList<Shown> ShownBoxes()
{
    return shown;
}

void ClearShownBoxes()
{
    // Empties the record only; queued answers and the automatic answer stay in force.
    shown.clear();
}

} // namespace MsgBox
