// The payment panel's key filter: the amount field takes keys only through the amount rules, the
// scan field acts on the scanner's Enter, and the channel pictures and period buttons answer the
// mouse and Enter. Also the amount keys that come while an outcome is shown or an order is out.
#include "PanelHost.h"
#include "PaymentPanel.h"
#include "WidgetKit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>

bool PaymentPanel::eventFilter(QObject* watched, QEvent* e)
{
    PanelHost* f = host();
    const QEvent::Type type = e->type();
    if (watched == Edit1) {
        if (type == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_Escape:
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
                return false;
            case Qt::Key_Delete:
                m_deletePressed = true;
                return true; // acted on when released
            default:
                if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F35)
                    return false;
                break;
            }
            // Every other key is swallowed; characters and Backspace go through the amount rules.
            if (k->key() == Qt::Key_Backspace || !k->text().isEmpty())
                Edit1KeyPress(k);
            return true;
        }
        if (type == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->isAutoRepeat())
                return false;
            if (WidgetKit::IsEnterKey(k->key())) {
                if (Edit1->text() != ZeroAmount)
                    CnSpeedButton1Click();
                return true;
            }
            if (k->key() == Qt::Key_Delete) {
                // Only the release of a Delete pressed here: the number pad's decimal key comes
                // up as Delete when Num Lock went off while it was down.
                if (m_deletePressed)
                    ShowAmount(ZeroAmount);
                m_deletePressed = false;
                return true;
            }
        }
        if (type == QEvent::FocusIn && f->Mode == 1 && f->SubState == 1) {
            // The amount is fixed once confirmed: the focus goes on to the scan field.
            QTimer::singleShot(0, this, [this] {
                if (Edit1->hasFocus() && host()->SubState == 1)
                    Edit4->setFocus();
            });
        }
    } else if (watched == Edit4) {
        if (type == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (!k->isAutoRepeat() && WidgetKit::IsEnterKey(k->key())) {
                Edit4Scan();
                return true;
            }
        }
        if (type == QEvent::FocusIn && f->Mode == 1 && f->SubState == 0) {
            // No scan before the amount is confirmed.
            QTimer::singleShot(0, this, [this] {
                if (Edit4->hasFocus() && host()->SubState == 0)
                    FocusEdit1();
            });
        }
    } else if (watched == Image9 || watched == Image11 || watched == Image10) {
        if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            if (watched == Image9)
                Image9Click();
            else
                Image11Click();
            return true;
        }
    } else if (auto* rb = qobject_cast<QRadioButton*>(watched)) {
        const int tag = rb->property("Tag").toInt();
        if (type == QEvent::MouseButtonDblClick) {
            RB0DblClick(tag);
            return true;
        }
        if (type == QEvent::KeyPress && WidgetKit::IsEnterKey(static_cast<QKeyEvent*>(e)->key())) {
            CnSpeedButton1Click();
            return true;
        }
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Left)
                return StepPeriod(tag, -1);
            if (key == Qt::Key_Down || key == Qt::Key_Right)
                return StepPeriod(tag, +1);
        }
    }
    return ModePanel::eventFilter(watched, e);
}

// The amount key a key press stands for: a digit, '.' (also the number pad's decimal key, which
// some layouts give as a comma), Backspace as '\b'; otherwise none.
QChar PaymentPanel::AmountKeyOf(const QKeyEvent* e)
{
    if (e->key() == Qt::Key_Backspace)
        return u'\b';
    const QString text = e->text();
    if (text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9')
        return text.at(0);
    if (text == QLatin1String(".")
        || ((e->modifiers() & Qt::KeypadModifier) && (e->key() == Qt::Key_Period || e->key() == Qt::Key_Comma)))
        return u'.';
    return {};
}

bool PaymentPanel::KeypadMayType()
{
    if (host()->Mode != 1)
        return false;
    if (Busy()) {
        ShowNotice(TypedWhileBusyText);
        return false;
    }
    if (ResultShown())
        ReturnToAmountEntry();
    return host()->SubState == 0;
}

void PaymentPanel::SpeedButton11Click()
{
    if (KeypadMayType())
        TypeAmountKey(u'.', 8);
}

bool PaymentPanel::PreviewKey(QKeyEvent* key)
{
    const QChar amountKey = AmountKeyOf(key);
    if (host()->Mode != 1 || amountKey.isNull() || amountKey == u'\b')
        return false;
    if (Busy()) {
        ShowNotice(TypedWhileBusyText);
        return true;
    }
    if (!ResultShown())
        return false;
    // Type-ahead: the cashier saw the outcome and goes on with the next sale.
    ReturnToAmountEntry();
    Edit1KeyPress(key);
    return true;
}
