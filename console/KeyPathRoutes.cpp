// Where the key path sends what it took: a whole scan to the one place it belongs in the current
// mode and state (RouteScan decides), and the fields where a person's keys go in at once. These
// are the parts of the key path that know the panels.
#include "AmountEntry.h"
#include "DetailFrm.h"
#include "KeyPath.h"
#include "ListPanel.h"
#include "PanelHost.h"
#include "PaymentPanel.h"
#include "RefundPanel.h"
#include "RefundTrade.h"
#include "ScanNotice.h"
#include "ScanRoute.h"
#include "ScannerDevice.h"

#include <QApplication>
#include <QLineEdit>

const QString KeyPath::ScanIgnoredText = QStringLiteral("已忽略扫码");
const QString KeyPath::ScanUnreadableText = QStringLiteral("扫码内容无法识别，请重新扫码");
const QString KeyPath::ScanResetAmountText = QStringLiteral("扫码已清除金额，请重新输入金额");

bool KeyPath::TakesKeysAtOnce(const QWidget* w) const
{
    const PanelHost& host = *m_routes.host;
    // The password fields of the dialogs, and the console's fields where a person types a value
    // and only Enter acts: the amount while it is entered, the refund code, the 流水 search.
    // Where a digit acts (the channel, the periods, the settings menu) the focus is elsewhere.
    const auto* edit = qobject_cast<const QLineEdit*>(w);
    if (!edit || w != QApplication::focusWidget() || !edit->isEnabled() || edit->isReadOnly())
        return false;
    if (edit->echoMode() == QLineEdit::Password)
        return true;
    if (edit == m_routes.payment->Edit1)
        return host.Mode == 1 && host.SubState == 0;
    return (host.Mode == 4 && edit == m_routes.refund->Edit3) || (host.Mode == 2 && edit == m_routes.list->RzEdit1);
}

void KeyPath::TakeBackFromField()
{
    QLineEdit* field = m_burstField;
    m_burstField = nullptr;
    if (!field)
        return;
    if (field == m_routes.payment->Edit1)
        m_routes.payment->ShowAmount(m_burstFieldText);
    else
        field->setText(m_burstFieldText);
    field->setCursorPosition(m_burstFieldCursor);
}

void KeyPath::RouteWholeScan(const QString& code, bool ended, bool split, bool tail)
{
    PanelHost& host = *m_routes.host;
    PaymentPanel* pay = m_routes.payment;
    ScanContext c;
    const QWidget* active = QApplication::activeWindow();
    const TRefundInfoForm* detail = host.Windows().Detail;
    const TRefundTradeForm* refund = host.Windows().Refund;
    c.windowOpen = QApplication::activeModalWidget() || QApplication::activePopupWidget()
        || (active && active != host.ShellWindow()) || (detail && detail->isVisible())
        || (refund && refund->isVisible()) || (host.Mode == 5 && host.SubState != 0);
    c.outstanding = m_routes.outstanding && m_routes.outstanding();
    QLineEdit* field = nullptr;
    switch (host.Mode) {
    case 1:
        field = pay->Edit4;
        if (pay->ResultShown())
            c.take = pay->AwaitingPeriod() ? ScanTake::Refusal : ScanTake::Nothing;
        else if (pay->ChannelPanelShown() || pay->PeriodChosen())
            c.take = ScanTake::CodeAfterChoice;
        else if (pay->ScannerArmed())
            c.take = ScanTake::CodeInField;
        else if (host.SubState == 0)
            c.take = ScanTake::EntryReset;
        else
            c.take = pay->AwaitingPeriod() ? ScanTake::Refusal : ScanTake::Nothing;
        break;
    case 2:
        field = m_routes.list->RzEdit1;
        c.take = ScanTake::CodeToLookUp;
        break;
    case 4:
        field = m_routes.refund->Edit3;
        c.take = ScanTake::CodeToLookUp;
        break;
    default:
        break;
    }
    c.ended = ended;
    c.split = split;
    c.tail = tail;
    c.fieldReady = field && QApplication::focusWidget() == field && field->isEnabled();
    c.fieldHasText = field && !field->text().isEmpty();
    switch (RouteScan(c)) {
    case ScanAction::Ignore:
        m_routes.notice->Show(ScanIgnoredText);
        return;
    case ScanAction::Refuse:
        // A code while the instalment periods wait for a choice: the cashier is told what is missing.
        pay->RefuseWithoutPeriod();
        return;
    case ScanAction::ResetEntry: {
        const bool typed = AmountFen(pay->Edit1->text()) != 0;
        pay->ScanIntoAmount();
        // The cashier was typing an amount: say why it is gone.
        if (typed)
            pay->ShowNotice(ScanResetAmountText);
        return;
    }
    case ScanAction::Take:
        // A whole code replaces what a person typed in the scan field (a habitual "2" before the
        // scan); the front of a code that stalled early came as a split scan.
        if (host.Mode == 1)
            pay->ScanPaymentCode(code);
        else if (host.Mode == 4)
            m_routes.refund->LookUp(code);
        else
            m_routes.list->SearchOrder(code);
        return;
    case ScanAction::InsertInField:
        field->insert(code);
        return;
    case ScanAction::ShowInField:
        field->setText(code);
        field->setFocus();
        return;
    case ScanAction::AppendToField:
        field->setText(field->text() + code);
        field->setFocus();
        return;
    }
}

void KeyPath::OpenScanner(const QString& spec)
{
    if (spec == m_scannerSpec)
        return;
    delete m_scanner;
    m_scanner = nullptr;
    m_scannerSpec = spec;
    if (spec.isEmpty())
        return;
    auto* scanner = new ScannerDevice(spec, this);
    if (!scanner->settingError().isEmpty() || scanner->kind() == ScannerDevice::Kind::None) {
        const QString message = QStringLiteral("扫码枪设置无法识别：%1（%2）").arg(spec, scanner->settingError());
        delete scanner;
        emit scannerProblem(message, message);
        return;
    }
    m_scanner = scanner;
    // Each code is routed as a keyboard scan is: one a pause or the device's going ended, or
    // its rest, is acted on nowhere. Keys held until the device opened go out as typed.
    connect(scanner, &ScannerDevice::scanRead, this, [this](const DeviceScan& scan) {
        FlushHeldKeys();
        if (scan.unreadable)
            m_routes.notice->Show(ScanUnreadableText);
        else
            RouteWholeScan(scan.code, scan.ended, false, scan.rest);
    });
    connect(scanner, &ScannerDevice::opened, this, &KeyPath::FlushHeldKeys);
    connect(scanner, &ScannerDevice::failed, this, &KeyPath::scannerProblem);
    scanner->start();
}
