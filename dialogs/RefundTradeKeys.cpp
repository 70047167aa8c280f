// The refund dialog's keys: Enter and Esc act on their release in the fields, never on a release
// whose press closed a message box, and they stop here rather than reach the detail window.
#include "RefundTrade.h"
#include "WidgetKit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

void TRefundTradeForm::Timer3Timer()
{
    Timer3->stop();
    if (FocusTarget == 3)
        Edit3->setFocus();
    else if (FocusTarget == 1)
        Edit1->setFocus();
}

bool TRefundTradeForm::eventFilter(QObject* watched, QEvent* e)
{
    const bool isEdit = watched == Edit1 || watched == Edit2 || watched == Edit3;
    if (e->type() == QEvent::KeyPress && isEdit) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat())
            m_pressedKey = WidgetKit::IsEnterKey(k->key()) || k->key() == Qt::Key_Escape ? k->key() : 0;
    }
    if (e->type() == QEvent::KeyRelease && isEdit) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const bool ownKey = WidgetKit::IsEnterKey(k->key()) || k->key() == Qt::Key_Escape;
        if (!ownKey || k->isAutoRepeat())
            return QWidget::eventFilter(watched, e);
        const bool pressedHere = k->key() == m_pressedKey;
        m_pressedKey = 0;
        // The release of an Enter or Esc that closed a message box: the box has had it.
        if (!pressedHere)
            return true;
        if (k->key() == Qt::Key_Escape) {
            CnButton1Click();
            return true;
        }
        // Enter in the password field confirms once something is typed; in the other fields it
        // acts as the default button, which leads on to the password when it is still empty.
        if (WidgetKit::IsEnterKey(k->key()) && (watched != Edit3 || !Edit3->text().isEmpty())) {
            CnButton2Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TRefundTradeForm::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc belong to this dialog (they act on release); they must not travel on to the
    // detail window behind it, where Enter would apply for the refund afresh.
    if (WidgetKit::IsEnterKey(e->key()) || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
