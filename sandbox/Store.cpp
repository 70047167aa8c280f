/*
 * Keeps trades, refunds and users in SQLite, preparing the statements afresh in each call. open
 * must succeed first, since the other calls work on the connection it sets. A trade enters through
 * insertTrade, can leave state 0 through settleDue or setState, and is then drawn down by refund.
 * insertTrade and refund make several writes that depend on each other, so they run in a
 * transaction. The public calls take the non-recursive mutex themselves, so one of them must not
 * call another.
 */
#include "Store.h"

#include "Util.h"

#include <sqlite3.h>

#include <cstdio>

namespace sandbox {

namespace {

// One prepared statement with bound parameters, finalised on scope exit.
class Stmt
{
public:
    // A failed prepare is not reported here: stmt_ stays null and step() then returns
    // SQLITE_MISUSE, so callers meet it as an ordinary failed step. SQLite does not need the SQL
    // text once this returns, which is why callers may pass c_str() of a temporary.
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    // Values fill the placeholders from left to right, so the order of bind calls must match the
    // order of the question marks in the SQL. An empty string is bound as empty text, not NULL, so
    // NOT NULL columns accept it.
    Stmt& bind(const std::string& value)
    {
        // SQLite numbers parameters from 1, hence the increment before use. SQLITE_TRANSIENT makes
        // it copy the bytes during the call, so a temporary such as the result of stamp14 may be
        // bound.
        sqlite3_bind_text(stmt_, ++index_, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(std::int64_t value)
    {
        sqlite3_bind_int64(stmt_, ++index_, value);
        return *this;
    }
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
    // Columns count from 0, unlike parameters. NULL comes back as an empty string, and the
    // explicit length keeps text with an embedded zero byte whole.
    std::string text(int column) const
    {
        const auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column)) : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
};

// readTrade picks these columns by position, so a column added, removed or moved here needs the
// same change there.
const char* const kTradeColumns
    = "id, busi_id, operator_id, terminal_id, store_id, out_trade_no, trade_no, channel_trade_no, channel_type, "
      "auth_code, total_fee, refunded_fee, state, begin_time, end_time, settle_at, final_state, check_later_nm, "
      "interest_taker, service_charge_fen";

// Needs a statement whose last step gave SQLITE_ROW and whose select list is kTradeColumns.
Trade readTrade(const Stmt& s)
{
    Trade t;
    t.id = s.integer(0);
    t.busiId = s.text(1);
    t.operatorId = s.text(2);
    t.terminalId = s.text(3);
    t.storeId = s.text(4);
    t.outTradeNo = s.text(5);
    t.tradeNo = s.text(6);
    t.channelTradeNo = s.text(7);
    t.channelType = static_cast<int>(s.integer(8));
    t.authCode = s.text(9);
    t.totalFee = s.integer(10);
    t.refundedFee = s.integer(11);
    t.state = static_cast<int>(s.integer(12));
    t.beginTime = s.text(13);
    t.endTime = s.text(14);
    t.settleAt = s.integer(15);
    t.finalState = static_cast<int>(s.integer(16));
    t.checkLaterNm = static_cast<int>(s.integer(17));
    t.interestTaker = s.text(18);
    t.serviceChargeFen = s.integer(19);
    return t;
}

// The width is a minimum filled with leading zeros: 7 at width 4 gives 0007, while 12345 at width
// 4 stays 12345.
std::string padded(std::int64_t value, int width)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
    return buffer;
}

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(sqlite3* db)
        : db_(db)
    {
        // IMMEDIATE takes the write lock at the start, so no other connection can write between
        // the checks a caller makes and the updates that rest on them.
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~Transaction()
    {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool commit()
    {
        done_ = true;
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

} // namespace

// Takes no lock, so no call may still be running on another thread when the store is destroyed.
Store::~Store()
{
    if (db_)
        sqlite3_close(db_);
}

bool Store::exec(const char* sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Store::open(const std::string& path, std::string& error)
{
    std::lock_guard lock(mutex_);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, which is where the
        // message is read from; the destructor closes it. A null handle means that it could not be
        // allocated.
        error = "cannot open the store " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }
    // When another connection holds the database lock, statements wait up to 5 seconds before they
    // fail as busy.
    sqlite3_busy_timeout(db_, 5000);
    // The IF NOT EXISTS clauses let this run on every start without touching stored rows. trade_no
    // may be NULL because insertTrade can only build it after the row exists, and UNIQUE lets
    // several NULLs stand side by side. The UNIQUE pairs limit order and refund numbers per
    // merchant, so two merchants may use the same number.
    const char* schema = R"(
        PRAGMA journal_mode = WAL;
        CREATE TABLE IF NOT EXISTS users (
            id TEXT PRIMARY KEY, password TEXT NOT NULL, merchant TEXT NOT NULL, role TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS trades (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            busi_id TEXT NOT NULL, operator_id TEXT NOT NULL, terminal_id TEXT, store_id TEXT,
            out_trade_no TEXT NOT NULL, trade_no TEXT UNIQUE, channel_trade_no TEXT,
            channel_type INTEGER NOT NULL, auth_code TEXT, total_fee INTEGER NOT NULL,
            refunded_fee INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL,
            begin_time TEXT NOT NULL, end_time TEXT NOT NULL DEFAULT '',
            settle_at INTEGER NOT NULL DEFAULT 0, final_state INTEGER NOT NULL DEFAULT 1,
            check_later_nm INTEGER NOT NULL DEFAULT 0, interest_taker TEXT NOT NULL DEFAULT '',
            service_charge_fen INTEGER NOT NULL DEFAULT 0,
            UNIQUE (busi_id, out_trade_no));
        CREATE INDEX IF NOT EXISTS trades_by_time ON trades (busi_id, operator_id, begin_time);
        CREATE TABLE IF NOT EXISTS refunds (
            id INTEGER PRIMARY KEY AUTOINCREMENT, busi_id TEXT NOT NULL, trade_id INTEGER NOT NULL,
            out_refund_no TEXT NOT NULL, refund_no TEXT, operator_id TEXT, refund_fee INTEGER NOT NULL,
            begin_time TEXT NOT NULL, end_time TEXT NOT NULL,
            UNIQUE (busi_id, out_refund_no));
    )";
    char* message = nullptr;
    if (sqlite3_exec(db_, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        error = std::string("cannot prepare the store: ") + (message ? message : "unknown error");
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool Store::seedUsers(const std::vector<User>& users)
{
    std::lock_guard lock(mutex_);
    // An ignored row also ends in SQLITE_DONE, so known users do not count as failures. Each
    // insert commits by itself: if one fails, the users before it stay stored.
    for (const auto& u : users) {
        Stmt s(db_, "INSERT OR IGNORE INTO users (id, password, merchant, role) VALUES (?, ?, ?, ?)");
        s.bind(u.id).bind(u.password).bind(u.merchant).bind(u.role);
        if (s.step() != SQLITE_DONE)
            return false;
    }
    return true;
}

std::optional<User> Store::user(const std::string& id)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, "SELECT id, password, merchant, role FROM users WHERE id = ?");
    s.bind(id);
    // An unknown id and a failed query look the same to the caller.
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    return User {s.text(0), s.text(1), s.text(2), s.text(3)};
}

bool Store::setPassword(const std::string& id, const std::string& password)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, "UPDATE users SET password = ? WHERE id = ?");
    s.bind(password).bind(id);
    // SQLite counts a matched row even if the new value equals the old, so setting the same
    // password again succeeds; an unknown id changes 0 rows and gives false.
    return s.step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

// Inserts the row first and numbers it second, because both trade numbers contain the row id that
// SQLite assigns. The transaction joins the two writes, so a trade without its numbers is never
// left behind. The id and numbers in t count only when the result is Ok, as they are filled in
// before the commit.
Store::InsertResult Store::insertTrade(Trade& t)
{
    std::lock_guard lock(mutex_);
    // Declared before the statements so that it is destroyed after them: on an early return they
    // are finalised first, then the rollback runs.
    Transaction tx(db_);
    Stmt s(db_,
           "INSERT INTO trades (busi_id, operator_id, terminal_id, store_id, out_trade_no, channel_type, "
           "auth_code, total_fee, refunded_fee, state, begin_time, end_time, settle_at, final_state, "
           "check_later_nm, interest_taker, service_charge_fen) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(t.busiId).bind(t.operatorId).bind(t.terminalId).bind(t.storeId).bind(t.outTradeNo);
    s.bind(std::int64_t(t.channelType)).bind(t.authCode).bind(t.totalFee).bind(t.refundedFee);
    s.bind(std::int64_t(t.state)).bind(t.beginTime).bind(t.endTime).bind(t.settleAt);
    s.bind(std::int64_t(t.finalState)).bind(std::int64_t(t.checkLaterNm)).bind(t.interestTaker);
    s.bind(t.serviceChargeFen);
    const int rc = s.step();
    // This is how a repeated order number of the same merchant shows up; there is no lookup
    // beforehand, the UNIQUE constraint decides.
    if (rc == SQLITE_CONSTRAINT)
        return InsertResult::Duplicate;
    if (rc != SQLITE_DONE)
        return InsertResult::Failed;
    t.id = sqlite3_last_insert_rowid(db_);
    // Digits only, so the number prints as a bar code and scans back as typed text.
    t.tradeNo = t.beginTime + padded(t.id, 10);
    // With a 14-digit begin time and id 7, tradeNo ends in 0000000007 and has 24 digits, while
    // this number ends in 00000007 and has 26. The row id keeps trades begun in the same second
    // apart.
    t.channelTradeNo = (t.channelType == 2 ? "4200" : "2088") + t.beginTime + padded(t.id, 8);
    Stmt u(db_, "UPDATE trades SET trade_no = ?, channel_trade_no = ? WHERE id = ?");
    u.bind(t.tradeNo).bind(t.channelTradeNo).bind(t.id);
    if (u.step() != SQLITE_DONE || !tx.commit())
        return InsertResult::Failed;
    return InsertResult::Ok;
}

// Changes nothing until it is called, so a due trade stays in state 0 until the next call. Trades
// with settle_at 0 are passed over for good.
void Store::settleDue(std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_,
           "UPDATE trades SET state = final_state, end_time = ? "
           "WHERE state = 0 AND settle_at > 0 AND settle_at <= ?");
    // The end time is the moment of this call, not settle_at. With nowMs 5999, a trade due at 5000
    // settles and is stamped with second 5.
    s.bind(stamp14(nowMs / 1000)).bind(nowMs);
    s.step();
}

// Each number is bound twice, once for the test that it is not empty and once for the comparison,
// so an empty argument matches nothing. If the two numbers belong to different trades, the one
// with the lower id is returned.
std::optional<Trade> Store::findTrade(const std::string& busiId, const std::string& tradeNo,
                                      const std::string& outTradeNo)
{
    std::lock_guard lock(mutex_);
    const std::string sql = std::string("SELECT ") + kTradeColumns
        + " FROM trades WHERE busi_id = ? AND ((? <> '' AND trade_no = ?) OR "
          "(? <> '' AND out_trade_no = ?)) ORDER BY id LIMIT 1";
    Stmt s(db_, sql.c_str());
    s.bind(busiId).bind(tradeNo).bind(tradeNo).bind(outTradeNo).bind(outTradeNo);
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    return readTrade(s);
}

// Checks and writes in one transaction, so the refund row and the trade's refunded total change
// together or not at all. tradeKey may be either the trade number or the order number. On Ok,
// trade holds the state after the refund; on other results the contents of trade and refund must
// not be taken as stored.
Store::RefundResult Store::refund(const std::string& busiId, const std::string& tradeKey,
                                  const std::string& outRefundNo, const std::string& operatorId, std::int64_t fee,
                                  Trade& trade, Refund& refund)
{
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    {
        const std::string sql = std::string("SELECT ") + kTradeColumns
            + " FROM trades WHERE busi_id = ? AND (trade_no = ? OR out_trade_no = ?) "
              "ORDER BY id LIMIT 1";
        Stmt s(db_, sql.c_str());
        s.bind(busiId).bind(tradeKey).bind(tradeKey);
        if (s.step() != SQLITE_ROW)
            return RefundResult::NoTrade;
        trade = readTrade(s);
    }
    {
        // Comes before the state and amount checks, so repeating a refund that used up the trade
        // reports Duplicate rather than BadState.
        Stmt s(db_, "SELECT 1 FROM refunds WHERE busi_id = ? AND out_refund_no = ?");
        s.bind(busiId).bind(outRefundNo);
        if (s.step() == SQLITE_ROW)
            return RefundResult::Duplicate;
    }
    // Only states 1 and 4 can be refunded; 4 is the state a partial refund leaves, so further
    // refunds can follow.
    if (trade.state != 1 && trade.state != 4)
        return RefundResult::BadState;
    // With a total of 1000 and 300 already refunded, 700 passes and 701 does not. Subtracting the
    // stored amounts, rather than adding fee to one, keeps a huge fee from overflowing.
    if (fee <= 0 || fee > trade.totalFee - trade.refundedFee)
        return RefundResult::TooMuch;

    const std::int64_t now = nowSeconds();
    refund.outRefundNo = outRefundNo;
    refund.refundFee = fee;
    refund.beginTime = refund.endTime = stamp14(now);
    {
        Stmt s(db_,
               "INSERT INTO refunds (busi_id, trade_id, out_refund_no, operator_id, refund_fee, begin_time, "
               "end_time) VALUES (?, ?, ?, ?, ?, ?, ?)");
        s.bind(busiId).bind(trade.id).bind(outRefundNo).bind(operatorId).bind(fee).bind(refund.beginTime);
        s.bind(refund.endTime);
        if (s.step() != SQLITE_DONE)
            return RefundResult::Failed;
    }
    const std::int64_t refundId = sqlite3_last_insert_rowid(db_);
    // The number needs the id of the row just inserted, so it is written by a second statement, as
    // in insertTrade.
    refund.refundNo = "R" + refund.beginTime + padded(refundId, 9);
    trade.refundedFee += fee;
    // From 300 refunded of 1000, a fee of 200 gives 500 and state 4, while a fee of 700 gives 1000
    // and state 5.
    trade.state = trade.refundedFee >= trade.totalFee ? 5 : 4;
    {
        Stmt s(db_, "UPDATE refunds SET refund_no = ? WHERE id = ?");
        s.bind(refund.refundNo).bind(refundId);
        if (s.step() != SQLITE_DONE)
            return RefundResult::Failed;
    }
    {
        Stmt s(db_, "UPDATE trades SET refunded_fee = ?, state = ? WHERE id = ?");
        s.bind(trade.refundedFee).bind(std::int64_t(trade.state)).bind(trade.id);
        if (s.step() != SQLITE_DONE)
            return RefundResult::Failed;
    }
    return tx.commit() ? RefundResult::Ok : RefundResult::Failed;
}

// Counts the matches and then reads one page of them under the same lock, so total covers all
// pages. An order number replaces the time, channel and state criteria altogether.
std::vector<Trade> Store::listTrades(const TradeFilter& f, std::int64_t& total)
{
    std::lock_guard lock(mutex_);
    // The filter is built from fixed fragments; every value goes in as a bound parameter.
    std::string where = " WHERE busi_id = ? AND operator_id = ?";
    if (!f.outTradeNo.empty()) {
        where += " AND out_trade_no = ?";
    } else {
        where += " AND begin_time >= ? AND begin_time <= ?";
        if (f.channelType != 0)
            where += " AND channel_type = ?";
        if (!f.states.empty()) {
            where += " AND state IN (";
            for (size_t i = 0; i < f.states.size(); ++i)
                where += i ? ", ?" : "?";
            where += ")";
        }
    }
    // Must take the same branches in the same order as the code that built where, or values land
    // on the wrong placeholders. Both the count and the page query use it.
    auto bindFilter = [&f](Stmt& s) {
        s.bind(f.busiId).bind(f.operatorId);
        if (!f.outTradeNo.empty()) {
            s.bind(f.outTradeNo);
            return;
        }
        s.bind(f.fromStamp).bind(f.toStamp);
        if (f.channelType != 0)
            s.bind(std::int64_t(f.channelType));
        for (int state : f.states)
            s.bind(std::int64_t(state));
    };
    total = 0;
    {
        Stmt s(db_, ("SELECT COUNT(*) FROM trades" + where).c_str());
        bindFilter(s);
        if (s.step() == SQLITE_ROW)
            total = s.integer(0);
    }
    std::vector<Trade> out;
    Stmt s(db_,
           (std::string("SELECT ") + kTradeColumns + " FROM trades" + where
            + " ORDER BY begin_time DESC, id DESC LIMIT ? OFFSET ?")
               .c_str());
    // The id in the sort order settles ties between trades of the same second, so pages neither
    // repeat nor skip rows while the data stays the same. Page 3 with size 100 skips 200 rows; the
    // widening cast comes before the multiplication to keep it in 64 bits.
    bindFilter(s);
    s.bind(std::int64_t(f.pageSize)).bind(std::int64_t(f.pageNum - 1) * f.pageSize);
    while (s.step() == SQLITE_ROW)
        out.push_back(readTrade(s));
    return out;
}

// Groups by the first eight digits of the begin time, so a trade counts on the day it began,
// whenever it ended. Only states 1 and 4 count, and the sum takes total_fee without deducting
// refunds. Days without such trades give no entry.
std::vector<DayStat> Store::statistics(const std::string& busiId, const std::string& operatorId,
                                       const std::string& fromStamp, const std::string& toStamp)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_,
           "SELECT substr(begin_time, 1, 8) AS day, channel_type, COUNT(*), SUM(total_fee) FROM trades "
           "WHERE busi_id = ? AND operator_id = ? AND begin_time >= ? AND begin_time <= ? AND state IN (1, 4) "
           "GROUP BY day, channel_type ORDER BY day, channel_type");
    s.bind(busiId).bind(operatorId).bind(fromStamp).bind(toStamp);
    std::vector<DayStat> out;
    while (s.step() == SQLITE_ROW) {
        const std::string d = s.text(0);
        DayStat stat;
        stat.day = d.size() == 8 ? d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) : d;
        stat.channelType = static_cast<int>(s.integer(1));
        stat.num = s.integer(2);
        stat.amount = s.integer(3);
        out.push_back(stat);
    }
    return out;
}

// An empty busiId matches trades of any merchant. Clearing settle_at stops settleDue from
// overriding the forced state, so a trade forced to 0 stays there until it is set again. An end
// time already present is kept for any state but 0.
bool Store::setState(const std::string& busiId, const std::string& key, int state, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    Stmt s(db_,
           "UPDATE trades SET state = ?, settle_at = 0, end_time = CASE WHEN ? = 0 THEN '' "
           "WHEN end_time = '' THEN ? ELSE end_time END "
           "WHERE (? = '' OR busi_id = ?) AND (trade_no = ? OR out_trade_no = ?)");
    s.bind(std::int64_t(state)).bind(std::int64_t(state)).bind(stamp14(now)).bind(busiId).bind(busiId);
    s.bind(key).bind(key);
    return s.step() == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

std::int64_t Store::tradeCount()
{
    std::lock_guard lock(mutex_);
    Stmt s(db_, "SELECT COUNT(*) FROM trades");
    // A failed query also gives 0.
    return s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

} // namespace sandbox
