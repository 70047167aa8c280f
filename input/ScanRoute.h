#pragma once

// Where a whole scan goes, from what the terminal shows when it arrives and the shape the scan
// came in. Plain logic, so every case can be read in one place and checked as a table.

// How the place that takes scans now (the current panel) takes one.
enum class ScanTake {
    Nothing, // no scan now: swallowed, the shell's notice line says so
    Refusal, // none now, and the place says why (the instalment periods wait for a choice)
    EntryReset, // a scan resets the entry under way (the amount), whatever its shape
    CodeAfterChoice, // a whole code only; the pending choice is made first (支付宝&微信, the period)
    // The armed scan field: a whole code is taken; one that may be cut short shows in the field
    // for the cashier's Enter; the rest of a stalled one joins what the field shows.
    CodeInField,
    // A whole code is looked up; the rest of a code split by an early stall goes into the field
    // where the focus is; a code that may be cut short is dropped.
    CodeToLookUp,
};

struct ScanContext
{
    // A box, a modal or popup, another active window, or a window embedded over the panel.
    bool windowOpen = false;
    bool outstanding = false; // a request or a payment is with the gateway
    ScanTake take = ScanTake::Nothing; // what the current place answered (Nothing without one)
    bool ended = true; // the scan's terminator came: not ended by a pause alone
    bool split = false; // it may be the rest of a code cut short before its eighth key
    bool tail = false; // the rest of a code whose front stalled too long
    bool fieldReady = false; // the place's scan field has the focus and is enabled
    bool fieldHasText = false; // the place's scan field shows something
};

enum class ScanAction {
    Ignore, // swallowed; the shell's notice line says so
    Refuse, // the place says why it takes none now
    ResetEntry, // the entry under way starts afresh
    Take, // the whole code goes to the place
    InsertInField, // the code goes into the scan field at its cursor
    ShowInField, // the scan field shows the code, for the cashier's Enter
    AppendToField, // the scan field shows what it showed and the code after it
};

ScanAction RouteScan(const ScanContext& c);
