#pragma once

#include <QList>
#include <QString>

#include <initializer_list>

struct sqlite3;

// One order or refund that the terminal sent to the gateway, as the journal keeps it.
struct JournalEntry
{
    QString Kind; // "order" or "refund"
    QString OutNo; // out_trade_no of an order, out_refund_no of a refund
    QString TradeNo; // a refund: the gateway's trade_no of the trade it refunds
    QString TradeOutNo; // a refund: the out_trade_no of the trade it refunds
    QString TradeState; // a refund: the refunded trade's state when the refund was sent ("1", "4")
    bool WholeRemainder = false; // a refund: it asked for all that was left of the trade
    qint64 AmountFen = 0;
    QString Operator;
    QString MaskedCode; // the customer's payment code, first 6 and last 4 characters at most
    qint64 SentAtMs = 0; // UTC milliseconds since the epoch
    QString State; // last known state, one of the OrderJournal::State* texts
    QString MerchantId; // the merchant the request was sent for; empty in rows of an older journal
    QString Outcome; // state "settled": the final state the row takes once the cashier was told
    QString Report; // the last line the cashier was given (or is to be given) about the row
    qint64 ToldAtMs = 0; // when the cashier was last told about the open row, 0: never
};

// The write-ahead record of money-moving requests: a row is written durably before the request
// leaves the terminal and updated when its outcome is known, so that an outcome lost to a crash,
// a kill or a power cut can be settled by query at the next start. SQLite in WAL mode; the file
// and its companions are owner-only, since they name operators and amounts.
//
// Every call reports failure as a value: a journal that cannot be written must never stop a
// payment, so callers show the error once and carry on.
class OrderJournal
{
public:
    static constexpr auto KindOrder = "order";
    static constexpr auto KindRefund = "refund";

    static constexpr auto StateSent = "sent"; // sent, no answer yet
    static constexpr auto StatePending = "pending"; // the gateway answered, the outcome is still open
    static constexpr auto StateUnknown = "unknown"; // gave up asking; settle at the next start
    static constexpr auto StatePaid = "paid";
    static constexpr auto StateFailed = "failed";
    static constexpr auto StateClosed = "closed";
    static constexpr auto StateRefunded = "refunded";
    // A refund whose outcome the trade's state cannot tell: the cashier was told to check it in
    // the list, and asking the gateway again would tell no more. Final.
    static constexpr auto StateReferred = "referred";
    // The outcome is known (in Outcome) but the cashier has not been told yet: the row is reported
    // again at the next login, without asking the gateway, until the cashier has seen it.
    static constexpr auto StateSettled = "settled";
    // The request never left the terminal (no worker could start). Final.
    static constexpr auto StateNotSent = "notsent";

    OrderJournal() = default;
    ~OrderJournal();
    OrderJournal(const OrderJournal&) = delete;
    OrderJournal& operator=(const OrderJournal&) = delete;

    // Opens (creating when missing, owner-only) the journal at path. False with error set when
    // the file cannot be opened or is not a journal.
    bool open(const QString& path, QString* error = nullptr);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    // Records a request before it is sent. Durable on return (synchronous FULL): a crash right
    // after cannot lose it. The code in entry.MaskedCode is masked again here, whatever it holds.
    // A number the journal already holds is refused and its row left as it is: false, with held
    // (when given) set, so the caller sends nothing under it.
    bool recordSent(const JournalEntry& entry, QString* error = nullptr, bool* held = nullptr);

    // Sets the last known state of the row for outNo. False when there is no such row.
    bool updateState(const QString& outNo, const QString& state, QString* error = nullptr);

    // The outcome of the row for outNo is known: state "settled" with the final state and the
    // line the cashier is to be told. False when there is no such row.
    bool settle(const QString& outNo, const QString& finalState, const QString& line, QString* error = nullptr);
    // The cashier has been told about a settled row: it takes its final state. A row in another
    // state is left alone.
    bool markReported(const QString& outNo, QString* error = nullptr);
    // The row stays open; the cashier was told line at atMs.
    bool markTold(const QString& outNo, const QString& line, qint64 atMs, QString* error = nullptr);

    // The refunds of the trade (by its trade_no or out_trade_no) this journal holds as taken, in fen.
    qint64 refundedFen(const QString& tradeNo, const QString& tradeOutNo) const;

    // Every row whose state is not final (paid, failed, closed, refunded, referred, notsent), oldest first.
    QList<JournalEntry> openEntries(QString* error = nullptr) const;

    // The row for outNo; State is empty when there is none.
    JournalEntry entry(const QString& outNo) const;

    // Deletes rows with a final state sent before nowMs minus the given days. Returns the count
    // deleted, or -1 on failure.
    int pruneFinished(qint64 nowMs, int days = 30, QString* error = nullptr);

    // The journal beside the settings file in use.
    static QString DefaultPath();

    static bool IsFinal(const QString& state);

    // What of a payment code may be kept: its first 6 and last 4 characters, the rest as '*'.
    // A code of 10 characters or fewer keeps only its last quarter, so no code is ever whole.
    static QString MaskCode(const QString& code);

private:
    struct BoundValue
    {
        BoundValue(const QString& text)
            : IsText(true)
            , Text(text)
        { }
        BoundValue(qint64 number)
            : Number(number)
        { }
        bool IsText = false;
        QString Text;
        qint64 Number = 0;
    };
    // Runs one UPDATE with the values bound in order.
    bool change(const char* sql, std::initializer_list<BoundValue> values, QString* error);
    bool exec(const char* sql, QString* error) const;
    bool addMissingColumns(QString* error);
    QString lastError() const;

    sqlite3* m_db = nullptr;
    QString m_path;
};
