// Where the key path sends what it took: a whole scan to the current place for scans, as
// RouteScan decides from what that place takes now, and the fields where a person's keys go in
// at once.
#include "KeyPath.h"
#include "KeyPathHost.h"
#include "ScanRoute.h"
#include "ScanTarget.h"
#include "ScannerDevice.h"

#include <QApplication>
#include <QLineEdit>

const QString KeyPath::ScanIgnoredText = QStringLiteral("已忽略扫码");
const QString KeyPath::ScanUnreadableText = QStringLiteral("扫码内容无法识别，请重新扫码");

bool KeyPath::TakesKeysAtOnce(const QWidget* w) const
{
    // The password fields of the dialogs, and the fields of the place for scans where a person
    // types a value and only Enter acts (the amount while it is entered, the refund code, the
    // 流水 search). Where a digit acts (the channel, the periods, the settings menu) the focus
    // is elsewhere.
    const auto* edit = qobject_cast<const QLineEdit*>(w);
    if (!edit || w != QApplication::focusWidget() || !edit->isEnabled() || edit->isReadOnly())
        return false;
    if (edit->echoMode() == QLineEdit::Password)
        return true;
    return m_target && m_target->TakesKeysAtOnce(edit);
}

void KeyPath::TakeBackFromField()
{
    QLineEdit* field = m_burstField;
    m_burstField = nullptr;
    if (!field)
        return;
    if (!m_target || !m_target->RestoreFieldText(field, m_burstFieldText))
        field->setText(m_burstFieldText);
    field->setCursorPosition(m_burstFieldCursor);
}

void KeyPath::RouteWholeScan(const QString& code, bool ended, bool split, bool tail)
{
    ScanContext c;
    const QWidget* active = QApplication::activeWindow();
    c.windowOpen = QApplication::activeModalWidget() || QApplication::activePopupWidget()
        || (active && active != m_shell) || m_host->EmbeddedWindowShown();
    c.outstanding = m_host->RequestInFlight();
    QLineEdit* field = m_target ? m_target->ScanField() : nullptr;
    c.take = m_target ? m_target->TakesScan() : ScanTake::Nothing;
    c.ended = ended;
    c.split = split;
    c.tail = tail;
    c.fieldReady = field && QApplication::focusWidget() == field && field->isEnabled();
    c.fieldHasText = field && !field->text().isEmpty();
    switch (RouteScan(c)) {
    case ScanAction::Ignore:
        m_host->ShowScanNotice(ScanIgnoredText);
        return;
    case ScanAction::Refuse:
        m_target->RefuseScan();
        return;
    case ScanAction::ResetEntry:
        m_target->ResetByScan();
        return;
    case ScanAction::Take:
        // A whole code replaces what a person typed in the scan field (a habitual "2" before the
        // scan); the front of a code that stalled early came as a split scan.
        m_target->TakeCode(code);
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
            m_host->ShowScanNotice(ScanUnreadableText);
        else
            RouteWholeScan(scan.code, scan.ended, false, scan.rest);
    });
    connect(scanner, &ScannerDevice::opened, this, &KeyPath::FlushHeldKeys);
    connect(scanner, &ScannerDevice::failed, this, &KeyPath::scannerProblem);
    scanner->start();
}
