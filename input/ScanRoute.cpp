#include "ScanRoute.h"

ScanAction RouteScan(const ScanContext& c)
{
    // Whatever is on top or in flight owns the keyboard: a scan must not press its keys.
    const ScanTake take = c.windowOpen || c.outstanding ? ScanTake::Nothing : c.take;
    if (take == ScanTake::EntryReset)
        return ScanAction::ResetEntry;
    if (c.tail) {
        // The rest of a code whose front stalled too long and was not acted on: the armed scan
        // field shows the front, and now the whole code, for the cashier's Enter; anywhere else
        // the front was dropped and the rest goes with it.
        return take == ScanTake::CodeInField && c.fieldHasText ? ScanAction::AppendToField : ScanAction::Ignore;
    }
    if (c.split && take != ScanTake::Nothing && take != ScanTake::Refusal) {
        // Perhaps the rest of a code whose front, cut off by a stall, was typed into the field:
        // the field shows the front and the rest together and the cashier's Enter decides.
        // Typed elsewhere, the front is lost: nothing acts on the rest.
        return take != ScanTake::CodeAfterChoice && c.fieldReady ? ScanAction::InsertInField : ScanAction::Ignore;
    }
    if (!c.ended) {
        // A code ended by a pause alone may be the front of one that never finished: nothing
        // acts on it. The armed scan field shows it for the cashier to check and confirm with
        // Enter; anywhere else it is dropped.
        return take == ScanTake::CodeInField ? ScanAction::ShowInField : ScanAction::Ignore;
    }
    switch (take) {
    case ScanTake::CodeAfterChoice:
    case ScanTake::CodeInField:
    case ScanTake::CodeToLookUp:
        return ScanAction::Take;
    case ScanTake::Refusal:
        return ScanAction::Refuse;
    case ScanTake::EntryReset:
    case ScanTake::Nothing:
        break;
    }
    return ScanAction::Ignore;
}
