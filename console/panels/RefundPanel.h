#pragma once

#include "ModePanel.h"
#include "ScanTarget.h"

class QLabel;
class QLineEdit;

// Mode 4 (退款: refund entry), panel PT4. A scanned or typed code (the sale receipt's bar code
// carries the gateway's trade number) is looked up at the gateway as trade number and as order
// number at once; a paid or partly refunded trade opens the detail window over this panel, from
// which the refund dialog is reached. Every other outcome is one line under the field.
class RefundPanel : public ModePanel, public ScanTarget
{
    Q_OBJECT
public:
    RefundPanel(PanelHost* host, QWidget* parent);

    // Controls, named as their objectName.
    QLabel* CnAALabel6 = nullptr; // prompt "请扫退款码"
    QLineEdit* Edit3 = nullptr; // the refund code; a scanner types it and Enter
    QLabel* CnAALabel5 = nullptr; // status line: seconds, failure texts, state names

    // Enter released in Edit3 with a code: starts the lookup.
    void Edit3KeyUp(int key);
    // Builds, logs and sends the lookup of the code in the trade's RefundTradeNo.
    void QueryForRefund();

    // ModePanel
    void Enter() override;
    void Leave() override;
    // The keypad edits the refund code: a digit appends its caption, back removes the last
    // character, clear empties the field. A disabled field (lookup out, detail shown) stays.
    void KeypadDigit(const QString& caption) override;
    void KeypadBack() override;
    void KeypadClear() override;
    void TradeReply(int kind, const QString& reply) override;
    void ShowElapsed(const QString& text) override;
    void ReturnNotice() override;
    bool Busy() const override { return m_lookupOutstanding; }
    QLabel* PromptLine() const override { return CnAALabel6; }

    // A whole scan: the code replaces what Edit3 held and is looked up, wherever the focus was.
    // Nothing happens while Edit3 is disabled (a lookup out, the detail window shown).
    void LookUp(const QString& code);

    // Where a scan goes in the refund panel: the refund code's field.
    ScanTake TakesScan() const override { return ScanTake::CodeToLookUp; }
    QLineEdit* ScanField() const override { return Edit3; }
    void TakeCode(const QString& code) override { LookUp(code); }
    bool TakesKeysAtOnce(const QLineEdit* field) const override { return field == Edit3; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SetStatus(const QString& text);
    void Rearm();
    void CloseDetail();

    bool m_lookupOutstanding = false;
};
