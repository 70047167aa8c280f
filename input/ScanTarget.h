#pragma once

#include "ScanRoute.h"

class QLineEdit;
class QString;

// A place in a panel that takes whole scans, as the key path sees it. The shell tells the key
// path which one is current; the key path knows nothing else of the panel.
class ScanTarget
{
public:
    // Does it take a scan now, and how.
    virtual ScanTake TakesScan() const = 0;
    // Where a code's text shows when it cannot be taken whole (split, cut short, its rest).
    virtual QLineEdit* ScanField() const = 0;
    // Takes the whole code.
    virtual void TakeCode(const QString& code) = 0;
    // A scan came while the entry under way resets (ScanTake::EntryReset).
    virtual void ResetByScan() { }
    // A scan came while none is taken, and the place says why (ScanTake::Refusal).
    virtual void RefuseScan() { }
    // A person's keys go into `field` at once, not held back while a scan may be forming.
    virtual bool TakesKeysAtOnce(const QLineEdit* field) const = 0;
    // Puts a field's text back when a burst typed into it turns into a scan; false: the key path
    // sets the text itself.
    virtual bool RestoreFieldText(QLineEdit* field, const QString& text)
    {
        (void)field;
        (void)text;
        return false;
    }

protected:
    ~ScanTarget() = default;
};
