#include "ScanRoute.h"

ScanTarget RouteScan(const ScanContext& c)
{
    // Whatever is on top or in flight owns the keyboard: a scan must not press its keys.
    if (c.windowOpen || c.outstanding || c.resultShown)
        return ScanTarget::Ignore;
    switch (c.mode) {
    case 1:
        if (c.channelPanel || c.periodChosen)
            return ScanTarget::ChannelThenScan;
        if (c.scannerArmed)
            return ScanTarget::ScanField;
        if (c.amountEntry)
            return ScanTarget::AmountReset;
        return ScanTarget::Ignore; // the instalment periods wait for a choice
    case 2:
        return ScanTarget::ListSearch;
    case 4:
        return ScanTarget::RefundLookup;
    default:
        return ScanTarget::Ignore; // statistics and settings take no codes
    }
}
