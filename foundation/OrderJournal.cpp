/*
 * Keeps a row per order or refund in an SQLite table and moves it from open to final. recordSent
 * writes the row before the request goes out; later calls find it by out_no and change it with one
 * UPDATE, whose WHERE clause decides whether the row may still change. settle parks a known
 * outcome in the row, and markReported makes it the state once the cashier has been told. They
 * share the connection m_db, whose change count and error text describe its latest call, so these
 * must be read before another statement runs.
 */
#include "OrderJournal.h"

#include "OrderJournalSql.h"

using JournalSql::SetError;
using JournalSql::Statement;

namespace {

// The final states, as an SQL list.
#define FINAL_STATES "('paid', 'failed', 'closed', 'refunded', 'referred', 'notsent')"

// The rows of the refunds of one trade, named by its trade_no or its out_trade_no (two bound values).
#define OF_TRADE "kind = 'refund' AND ((trade_no != '' AND trade_no = ?) OR (trade_out_no != '' AND trade_out_no = ?))"

// Refunds whose outcome nobody knows: still open, or referred to the list because the trade's
// state could not tell (whether learnt at a login or not told yet).
#define REFUND_NOT_KNOWN                                                                                               \
    "(state IN ('sent', 'pending', 'unknown', 'referred') OR (state = 'settled' AND outcome = 'referred'))"

// ReadRow picks these columns by position, 0 for kind to 16 for sent_at_server_ms, so a column
// added or moved here needs the same change there.
constexpr const char* SelectColumns
    = "SELECT kind, out_no, trade_no, amount_fen, operator, masked_code, sent_at_ms, "
      "state, trade_out_no, trade_state, whole_remainder, merchant_id, outcome, report, "
      "told_at_ms, receipt, sent_at_server_ms FROM journal";

JournalEntry ReadRow(const Statement& row)
{
    JournalEntry e;
    e.Kind = row.text(0);
    e.OutNo = row.text(1);
    e.TradeNo = row.text(2);
    e.AmountFen = row.integer(3);
    e.Operator = row.text(4);
    e.MaskedCode = row.text(5);
    e.SentAtMs = row.integer(6);
    e.State = row.text(7);
    e.TradeOutNo = row.text(8);
    e.TradeState = row.text(9);
    e.WholeRemainder = row.integer(10) != 0;
    e.MerchantId = row.text(11);
    e.Outcome = row.text(12);
    e.Report = row.text(13);
    e.ToldAtMs = row.integer(14);
    e.Receipt = row.text(15);
    e.SentAtServerMs = row.integer(16);
    return e;
}

} // namespace

// Returns true once the row is in. On false, held tells a number already in use from a journal
// that could not be written. The receipt and the servers' time are not part of the insert;
// keepReceipt and noteServerTime add them later.
bool OrderJournal::recordSent(const JournalEntry& entry, QString* error, bool* held)
{
    if (held)
        *held = false;
    if (!m_db) {
        SetError(error, QStringLiteral("订单日志未打开"));
        return false;
    }
    // The row written before sending must survive a power cut; later updates need not, since a
    // lost update only makes the next start ask the gateway once more.
    if (!exec("PRAGMA synchronous=FULL", error))
        return false;
    Statement insert(m_db,
                     "INSERT INTO journal (out_no, kind, trade_no, amount_fen, operator, "
                     "masked_code, sent_at_ms, state, trade_out_no, trade_state, whole_remainder, merchant_id, "
                     "outcome, report, told_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.ok()) {
        SetError(error, lastError());
        return false;
    }
    insert.bind(1, entry.OutNo);
    insert.bind(2, entry.Kind);
    insert.bind(3, entry.TradeNo);
    insert.bind(4, entry.AmountFen);
    insert.bind(5, entry.Operator);
    insert.bind(6, MaskCode(entry.MaskedCode));
    insert.bind(7, entry.SentAtMs);
    // An empty state would make the row look absent to changedOne, so it is stored as sent.
    insert.bind(8, entry.State.isEmpty() ? QString::fromLatin1(StateSent) : entry.State);
    insert.bind(9, entry.TradeOutNo);
    insert.bind(10, entry.TradeState);
    insert.bind(11, qint64(entry.WholeRemainder ? 1 : 0));
    insert.bind(12, entry.MerchantId);
    insert.bind(13, entry.Outcome);
    insert.bind(14, entry.Report);
    insert.bind(15, entry.ToldAtMs);
    const bool done = insert.step() == SQLITE_DONE;
    // The extended code separates a duplicate out_no from other constraint failures.
    if (!done && sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_PRIMARYKEY) {
        // Another request went out under this number: its row must keep what it says.
        if (held)
            *held = true;
        SetError(error, QStringLiteral("订单日志中已有 %1").arg(entry.OutNo));
    } else if (!done) {
        SetError(error, lastError());
    }
    // Runs after success and failure alike, once the error text has been taken, since this call
    // would replace it.
    exec("PRAGMA synchronous=NORMAL", nullptr);
    return done;
}

// The state test sits in the UPDATE itself, so no other writer can make the row final between a
// check and the write.
bool OrderJournal::updateState(const QString& outNo, const QString& state, QString* error)
{
    if (!m_db) {
        SetError(error, QStringLiteral("订单日志未打开"));
        return false;
    }
    // A final row keeps its state: whoever learnt the outcome first (a reconciliation, the
    // recovery, the window that sent it) has told the cashier, and a later, staler writer must not
    // open the row again.
    Statement update(m_db, "UPDATE journal SET state = ? WHERE out_no = ? AND state NOT IN " FINAL_STATES);
    if (!update.ok()) {
        SetError(error, lastError());
        return false;
    }
    update.bind(1, state);
    update.bind(2, outNo);
    if (update.step() != SQLITE_DONE) {
        SetError(error, lastError());
        return false;
    }
    return changedOne(outNo, error);
}

// Must follow the UPDATE directly, because sqlite3_changes reports the latest write on the
// connection. SQLite counts matched rows, so writing the value a row already holds still succeeds.
// When nothing matched, the row is read back to tell a missing number from a state that barred the
// change.
bool OrderJournal::changedOne(const QString& outNo, QString* error) const
{
    if (sqlite3_changes(m_db) > 0)
        return true;
    const JournalEntry row = entry(outNo);
    SetError(error,
             row.State.isEmpty() ? QStringLiteral("订单日志中没有 %1").arg(outNo)
                                 : QStringLiteral("订单日志中 %1 已有结果（%2）").arg(outNo, row.State));
    return false;
}

// SQLite numbers its parameters from 1, so the values must be listed in the order of the question
// marks in the SQL.
template<typename S> void OrderJournal::BindAll(S& statement, std::initializer_list<BoundValue> values)
{
    int index = 1;
    for (const BoundValue& v : values) {
        if (v.IsText)
            statement.bind(index++, v.Text);
        else
            statement.bind(index++, v.Number);
    }
}

// True means that the statement ran, even if it matched no row; callers that need a row to have
// changed ask changedOne next.
bool OrderJournal::change(const char* sql, std::initializer_list<BoundValue> values, QString* error)
{
    if (!m_db) {
        SetError(error, QStringLiteral("订单日志未打开"));
        return false;
    }
    Statement update(m_db, sql);
    if (!update.ok()) {
        SetError(error, lastError());
        return false;
    }
    BindAll(update, values);
    if (update.step() != SQLITE_DONE) {
        SetError(error, lastError());
        return false;
    }
    return true;
}

// The settled state is not final, so openEntries still lists the row until markReported closes it.
// finalState is not checked here and later becomes the state as it stands, so pass one that
// IsFinal accepts.
bool OrderJournal::settle(const QString& outNo, const QString& finalState, const QString& line, QString* error)
{
    if (!change("UPDATE journal SET state = 'settled', outcome = ?, report = ?"
                " WHERE out_no = ? AND state NOT IN " FINAL_STATES,
                {BoundValue(finalState), BoundValue(line), BoundValue(outNo)}, error))
        return false;
    return changedOne(outNo, error);
}

// Copies outcome into state: a settled row with outcome paid becomes paid. A second call matches
// nothing and still returns true, as changedOne is not asked. The test for an empty outcome keeps
// a row from losing its state.
bool OrderJournal::markReported(const QString& outNo, QString* error)
{
    return change("UPDATE journal SET state = outcome WHERE out_no = ? AND state = 'settled' AND outcome != ''",
                  {BoundValue(outNo)}, error);
}

bool OrderJournal::markTold(const QString& outNo, const QString& line, qint64 atMs, QString* error)
{
    if (!change("UPDATE journal SET report = ?, told_at_ms = ? WHERE out_no = ? AND state NOT IN " FINAL_STATES,
                {BoundValue(line), BoundValue(atMs), BoundValue(outNo)}, error))
        return false;
    return changedOne(outNo, error);
}

// Has no state test, so a row that is already final can be stamped too; AgeMs and pruneFinished
// then prefer this time to the till's.
bool OrderJournal::noteServerTime(const QString& outNo, qint64 serverMs, QString* error)
{
    if (!change("UPDATE journal SET sent_at_server_ms = ? WHERE out_no = ?", {BoundValue(serverMs), BoundValue(outNo)},
                error))
        return false;
    return changedOne(outNo, error);
}

bool OrderJournal::keepReceipt(const QString& outNo, const QString& receipt, QString* error)
{
    if (!change("UPDATE journal SET receipt = ? WHERE out_no = ?", {BoundValue(receipt), BoundValue(outNo)}, error))
        return false;
    return changedOne(outNo, error);
}

// The one way out of referred, which the other updates treat as final. The row goes straight to
// finalState without passing through settled, and a refund already known as refunded or failed
// does not match.
bool OrderJournal::resolveRefund(const QString& outNo, const QString& finalState, QString* error)
{
    if (!IsFinal(finalState)) {
        SetError(error, QStringLiteral("%1 不是最终状态").arg(finalState));
        return false;
    }
    if (!change("UPDATE journal SET state = ? WHERE out_no = ? AND " REFUND_NOT_KNOWN " AND kind = 'refund'",
                {BoundValue(finalState), BoundValue(outNo)}, error))
        return false;
    return changedOne(outNo, error);
}

// Refunds of 300 refunded, 200 settled as refunded and 100 pending give 500. A closed journal, a
// failed query or two empty numbers give 0, the same as no refunds.
qint64 OrderJournal::refundedFen(const QString& tradeNo, const QString& tradeOutNo) const
{
    if (!m_db || (tradeNo.isEmpty() && tradeOutNo.isEmpty()))
        return 0;
    // A refund counts once the gateway took it, whether or not the cashier has been told yet.
    Statement sum(m_db,
                  "SELECT COALESCE(SUM(amount_fen), 0) FROM journal WHERE " OF_TRADE
                  " AND (state = 'refunded' OR (state = 'settled' AND outcome = 'refunded'))");
    if (!sum.ok())
        return 0;
    sum.bind(1, tradeNo);
    sum.bind(2, tradeOutNo);
    return sum.step() == SQLITE_ROW ? sum.integer(0) : 0;
}

// where is pasted into the SQL, so it must be fixed text with anything variable passed in values.
// Rows sent in the same millisecond keep their insertion order through rowid.
QList<JournalEntry> OrderJournal::select(const char* where, std::initializer_list<BoundValue> values,
                                         QString* error) const
{
    QList<JournalEntry> rows;
    if (!m_db) {
        SetError(error, QStringLiteral("订单日志未打开"));
        return rows;
    }
    const QByteArray sql = QByteArray(SelectColumns) + " WHERE " + where + " ORDER BY sent_at_ms, rowid";
    Statement select(m_db, sql.constData());
    if (!select.ok()) {
        SetError(error, lastError());
        return rows;
    }
    BindAll(select, values);
    int rc;
    // A failure midway sets error but still returns the rows read so far, so an empty list is no
    // test for failure.
    while ((rc = select.step()) == SQLITE_ROW)
        rows.append(ReadRow(select));
    if (rc != SQLITE_DONE)
        SetError(error, lastError());
    return rows;
}

// Shares no row with the sum in refundedFen: that takes refunds known to be taken, this the ones
// that may or may not have been.
QList<JournalEntry> OrderJournal::unknownRefunds(const QString& tradeNo, const QString& tradeOutNo,
                                                 QString* error) const
{
    if (tradeNo.isEmpty() && tradeOutNo.isEmpty())
        return {};
    return select(OF_TRADE " AND " REFUND_NOT_KNOWN, {BoundValue(tradeNo), BoundValue(tradeOutNo)}, error);
}

QList<JournalEntry> OrderJournal::refundReceipts(const QString& tradeNo, const QString& tradeOutNo,
                                                 QString* error) const
{
    if (tradeNo.isEmpty() && tradeOutNo.isEmpty())
        return {};
    return select(OF_TRADE
                  " AND receipt != '' AND (state = 'refunded' OR (state = 'settled' AND outcome = 'refunded'))",
                  {BoundValue(tradeNo), BoundValue(tradeOutNo)}, error);
}

// Includes settled rows, whose outcome is known but still has to be told.
QList<JournalEntry> OrderJournal::openEntries(QString* error) const
{
    return select("state NOT IN " FINAL_STATES, {}, error);
}

JournalEntry OrderJournal::entry(const QString& outNo) const
{
    if (!m_db)
        return {};
    const QByteArray sql = QByteArray(SelectColumns) + " WHERE out_no = ?";
    Statement select(m_db, sql.constData());
    if (!select.ok())
        return {};
    select.bind(1, outNo);
    return select.step() == SQLITE_ROW ? ReadRow(select) : JournalEntry {};
}

// A row is aged by the servers' time when both it and the caller have one, otherwise by the till's
// clock. The comparison is strict, so a row exactly at the limit stays.
int OrderJournal::pruneFinished(qint64 nowMs, int days, QString* error, qint64 serverNowMs)
{
    if (!m_db) {
        SetError(error, QStringLiteral("订单日志未打开"));
        return -1;
    }
    // A row stamped with the servers' time is aged by it, so a till clock set wrong when the row
    // was sent, or now, neither keeps it for ever nor drops it early.
    Statement prune(m_db,
                    "DELETE FROM journal WHERE state IN " FINAL_STATES
                    " AND ((? > 0 AND sent_at_server_ms > 0 AND sent_at_server_ms < ?)"
                    " OR ((? = 0 OR sent_at_server_ms = 0) AND sent_at_ms < ?))");
    if (!prune.ok()) {
        SetError(error, lastError());
        return -1;
    }
    // Widening days first matters: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
    const qint64 keepMs = qint64(days) * 24 * 3600 * 1000;
    // Zero stands for no server time and turns the first branch of the WHERE clause off, so the
    // negative limit bound next has no effect.
    const qint64 server = qMax<qint64>(0, serverNowMs);
    prune.bind(1, server);
    prune.bind(2, server - keepMs);
    prune.bind(3, server);
    prune.bind(4, nowMs - keepMs);
    if (prune.step() != SQLITE_DONE) {
        SetError(error, lastError());
        return -1;
    }
    return sqlite3_changes(m_db);
}

// Subtracts times of the same clock, the servers' or the till's, without mixing them. A clock set
// back since sending would give a negative age, which becomes 0.
qint64 OrderJournal::AgeMs(const JournalEntry& row, qint64 nowMs, qint64 serverNowMs)
{
    const qint64 age
        = row.SentAtServerMs > 0 && serverNowMs > 0 ? serverNowMs - row.SentAtServerMs : nowMs - row.SentAtMs;
    return qMax<qint64>(0, age);
}

// Must name the same states as FINAL_STATES, or the SQL and the callers would disagree on which
// rows are closed.
bool OrderJournal::IsFinal(const QString& state)
{
    return state == QLatin1String(StatePaid) || state == QLatin1String(StateFailed)
        || state == QLatin1String(StateClosed) || state == QLatin1String(StateRefunded)
        || state == QLatin1String(StateReferred) || state == QLatin1String(StateNotSent);
}

// Masking a masked code changes nothing, so recordSent can repeat it. 18 characters keep 6 and 4
// around 8 stars; 8 characters keep the last 2; 3 characters keep none, as 3 / 4 is 0.
QString OrderJournal::MaskCode(const QString& code)
{
    const qsizetype n = code.size();
    if (n > 10)
        return code.left(6) + QString(n - 10, u'*') + code.right(4);
    const qsizetype keep = n / 4;
    return QString(n - keep, u'*') + code.right(keep);
}
