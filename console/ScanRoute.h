#pragma once

// Where a whole scan goes, from what the terminal shows when it arrives. Plain logic, so the
// table of states and targets can be read in one place and checked as a table.
enum class ScanTarget {
    AmountReset, // mode 1, amount entry: the amount goes back to "0.00", nothing is confirmed
    // mode 1, channel panel shown: choose 支付宝&微信; or a period chosen: confirm it; then the code
    // to the scan field, send
    ChannelThenScan,
    ScanField, // mode 1, scan field armed: the code to the scan field, send
    RefundLookup, // mode 4: the code to the refund field, look it up
    ListSearch, // mode 2: the code to the order-number search field, search
    Ignore, // swallowed whole; the panel says so for a moment
};

struct ScanContext
{
    int mode = 1; // 1..5
    bool windowOpen = false; // a message box, a modal window, the detail or refund window is up
    bool outstanding = false; // an order, its settling, a lookup, a list or a refund is with the gateway
    bool resultShown = false; // the payment result window is up
    bool amountEntry = false; // mode 1: the amount is being typed (not confirmed yet)
    bool channelPanel = false; // mode 1: the channel choice is shown
    bool periodChosen = false; // mode 1: a 花呗分期 period is chosen, not yet confirmed
    bool scannerArmed = false; // mode 1: the scan field waits for the code
};

ScanTarget RouteScan(const ScanContext& c);
