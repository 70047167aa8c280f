// The shell's key map and its side of the key path: every key passes the key path first, then
// the current panel's own keys, then the mode keys F1 to F5 and the digits of the main keyboard;
// the title bar is dragged here too.
#include "DetailFrm.h"
#include "KeyPath.h"
#include "MainForm2.h"
#include "PaymentPanel.h"
#include "RefundTrade.h"
#include "ScanNotice.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

const QString& TMainForm::ScanIgnoredText = KeyPath::ScanIgnoredText;
const QString& TMainForm::ScanResetAmountText = PaymentPanel::ScanResetAmountText;
const QString& TMainForm::ScanUnreadableText = KeyPath::ScanUnreadableText;

void TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, quint32 nativeVirtualKey)
{
    Q_UNUSED(nativeVirtualKey)
    switch (key) {
    case Qt::Key_F4:
        CnButton4->click();
        return;
    case Qt::Key_F1:
        CnButton1->click();
        return;
    case Qt::Key_F2:
        CnButton2->click();
        return;
    case Qt::Key_F3:
        CnButton5->click();
        return;
    case Qt::Key_F5:
        CnButton3->click();
        return;
    case Qt::Key_Escape:
        if (Mode == 1)
            Payment()->SpeedButton13Click();
        return;
    default:
        break;
    }
    // Digits 1 to 5 of the main keyboard only: the number pad types amounts and codes.
    if (key >= Qt::Key_1 && key <= Qt::Key_5 && !(modifiers & Qt::KeypadModifier)) {
        if (ModePanel* p = CurrentPanel())
            p->MainDigitKey(key - Qt::Key_0);
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress: {
        // The key preview (KeyPath) sees every key first; the mode keys F1 to F5 then end here:
        // no control under them acts on them too (F4 would open a focused drop-down list).
        auto* k = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !isVisible())
            break;
        const KeyPath::Press fate = m_keys->FilterPress(w, k);
        if (fate == KeyPath::Press::Taken)
            return true;
        if (fate == KeyPath::Press::Travelling || w->window() != this)
            break;
        if (ModePanel* p = CurrentPanel(); p && p->PreviewKey(k))
            return true;
        FormKeyDown(k->key(), k->modifiers(), k->nativeVirtualKey());
        if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F5)
            return true;
        break;
    }
    case QEvent::KeyRelease: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && isVisible() && m_keys->FilterRelease(w, static_cast<QKeyEvent*>(e)))
            return true;
        break;
    }
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
        m_keys->WindowChanged(watched, e->type() == QEvent::Show);
        break;
    case QEvent::MouseButtonPress:
        // A click acts after every key typed before it.
        if (KeysHeld())
            FlushHeldKeys();
        if (watched == Panel10) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                // Let the window system move the window as if its caption were grabbed; where it
                // cannot (no window manager), follow the mouse ourselves.
                QWindow* handle = windowHandle();
                m_dragging = !(handle && handle->startSystemMove());
                m_dragOffset = m->globalPosition().toPoint() - frameGeometry().topLeft();
            }
        } else if (watched == Label5 || watched == Label6) {
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                if (watched == Label5)
                    Label5Click();
                else
                    Label6Click();
                return true;
            }
        }
        break;
    case QEvent::MouseMove:
        if (watched == Panel10 && m_dragging)
            move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - m_dragOffset);
        break;
    case QEvent::MouseButtonRelease:
        if (watched == Panel10)
            m_dragging = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

bool TMainForm::KeysHeld() const
{
    return m_keys->KeysHeld();
}

void TMainForm::FlushHeldKeys()
{
    m_keys->FlushHeldKeys();
}

bool TMainForm::ScanStalled() const
{
    return m_keys->ScanStalled();
}

bool TMainForm::EmbeddedWindowShown() const
{
    const TRefundInfoForm* detail = m_windows.Detail;
    const TRefundTradeForm* refund = m_windows.Refund;
    return (detail && detail->isVisible()) || (refund && refund->isVisible()) || (Mode == 5 && SubState != 0);
}

bool TMainForm::RequestInFlight() const
{
    return RequestOutstanding() || PaymentOutstanding();
}

void TMainForm::ShowScanNotice(const QString& text)
{
    m_scanNotice->Show(text);
}

ScannerDevice* TMainForm::Scanner() const
{
    return m_keys->Scanner();
}

void TMainForm::OpenScanner(const QString& spec)
{
    m_keys->OpenScanner(spec);
}
