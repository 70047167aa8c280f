#pragma once

class QString;

// What the key path asks of the shell that owns it: whether something stands over the current
// panel or is in flight (a scan is then swallowed), and the notice line that says so.
class KeyPathHost
{
public:
    // A window embedded over the panel shows: the detail, the refund dialog, a settings dialog.
    virtual bool EmbeddedWindowShown() const = 0;
    // A request or a payment is with the gateway.
    virtual bool RequestInFlight() const = 0;
    // Shows `text` on the shell's notice line for a moment.
    virtual void ShowScanNotice(const QString& text) = 0;

protected:
    ~KeyPathHost() = default;
};
