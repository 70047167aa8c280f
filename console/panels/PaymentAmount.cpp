// The amount as the cashier types it: the field and its words, the keys of the keyboard and the
// keypad, the reset, and the question before a large amount is taken.
#include "AmountEntry.h"
#include "Clock.h"
#include "CustomerState.h"
#include "ListPages.h"
#include "MsgBox.h"
#include "PanelHost.h"
#include "PaymentPanel.h"
#include "UserInfo.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

QString LargeAmountQuestion(qint64 fen)
{
    return QStringLiteral("金额较大：%1，确认收款吗？").arg(ListMoneyText(fen));
}

void PaymentPanel::CaretToEnd()
{
    Edit1->setCursorPosition(Edit1->text().size());
}

void PaymentPanel::FocusEdit1()
{
    Edit1->setFocus();
    CaretToEnd();
}

QString PaymentPanel::AmountToWords(double amount)
{
    if (amount == 0) {
        host()->SetConfirmGlyph(false);
        ResetInstalmentPanel();
        SetPrompt(PaymentPrompt::Amount);
        return {};
    }
    host()->SetConfirmGlyph(true);
    return AmountWords(amount);
}

void PaymentPanel::ShowAmount(const QString& text)
{
    ShowEntry({AmountFen(text), TAmountEntry::NoPoint});
}

void PaymentPanel::ShowEntry(const TAmountEntry& entry)
{
    m_entry = entry;
    Edit1->setText(AmountEntryText(entry));
    CaretToEnd();
    Edit2->setText(AmountToWords(static_cast<double>(entry.Fen) / 100.0));
}

void PaymentPanel::TypeAmountKey(QChar key, int maxChars)
{
    if (const std::optional<TAmountEntry> next = AmountKey(m_entry, key, maxChars))
        ShowEntry(*next);
}

void PaymentPanel::Edit1KeyPress(QKeyEvent* e)
{
    // The key's own time where the platform stamps it (X11: the server's millisecond clock, 32
    // bits, wrapping), so keys a busy thread takes late are not bunched into a false burst; else
    // the monotonic clock. Times from the two sources are never compared.
    const bool stamped = e->timestamp() != 0;
    const qint64 now = stamped ? static_cast<qint64>(e->timestamp()) : Clock::MonotonicMillis();
    qint64 t = std::numeric_limits<qint64>::max();
    if (HaveKeyTick && stamped == m_keyTickStamped)
        t = stamped ? static_cast<qint64>(static_cast<quint32>(now - LastKeyTick)) : qMax<qint64>(0, now - LastKeyTick);
    m_keyTickStamped = stamped;
    // The main window's key preview tells scans from typing and gives a person's keys here as
    // typed, rolled pairs and auto-repeat included; only keys within a millisecond of the last
    // accepted one are a scanner that got past it.
    if (t > 1) {
        LastKeyTick = now;
        HaveKeyTick = true;
        const QChar key = AmountKeyOf(e);
        if (!key.isNull())
            TypeAmountKey(key, 10);
    } else {
        // Keys that close are a scanner typing into the wrong field. The reset key
        // counts as the last key too, so the rest of the burst keeps resetting: otherwise every
        // key one gap after the last accepted one would be taken, and a code whose last digit
        // fell on such a key would end as an amount that the scanner's Enter then confirms.
        LastKeyTick = now;
        ShowAmount(ZeroAmount);
    }
}

void PaymentPanel::ButtonClickProcess(const QString& caption)
{
    if (caption.isEmpty() || caption.at(0) < u'0' || caption.at(0) > u'9' || !KeypadMayType())
        return;
    TypeAmountKey(caption.at(0), 8);
}

void PaymentPanel::SpeedButton12Click()
{
    if (host()->Mode == 1 && host()->SubState == 0)
        TypeAmountKey(u'\b', 8);
}

void PaymentPanel::Timer3Timer()
{
    Timer3->stop();
    Edit1->setEnabled(true);
    FocusEdit1();
}

void PaymentPanel::ResetAmount()
{
    PanelHost* f = host();
    DropWaitingConfirm();
    f->ShowCustomer({});
    m_entry = {};
    Edit1->setText(ZeroAmount);
    f->SetSubState(0);
    FocusEdit1();
    Edit2->setText(AmountToWords(0));
    SetPrompt(PaymentPrompt::Amount);
    CnAALabel4->clear();
}

bool PaymentPanel::LargeAmountConfirmed()
{
    const qint64 fen = AmountFen(Edit1->text());
    if (fen < GetUserInfoAndParam().ConfirmAmountFen)
        return true;
    // 否 is the default: an Enter pressed twice does not take a mistyped amount.
    Edit1->setEnabled(false);
    const bool yes = MsgBox::Question(host()->ShellWindow(), LargeAmountQuestion(fen));
    Edit1->setEnabled(true);
    if (!yes) {
        // Back to the amount as it was typed, to be corrected.
        host()->SetSubState(0);
        PayStep = 0;
        Timer3->start();
    }
    return yes;
}
