#pragma once

#include "OrderJournal.h"

class QWidget;

// Writes the payments or refunds of one window to the order journal beside config.ini: the record
// before the request leaves and its outcome after. The journal opens at the first record; one
// that cannot be opened or written is said once, over `parent`, and the money goes on moving.
class JournalWriter
{
public:
    // Fills in the operator, the time sent and the state "sent", then records the entry.
    void Sent(JournalEntry entry, QWidget* parent);
    void Outcome(const QString& outNo, const char* state);

private:
    OrderJournal m_journal;
    bool m_failureShown = false;
};
