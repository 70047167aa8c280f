#pragma once

#include "Seed.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// The sandbox's trades, refunds and account passwords in SQLite. One connection, one lock:
// every call runs whole under the lock, so concurrent requests see serialised writes.
// All SQL takes outside values through bound parameters only.
namespace sandbox {

struct Trade
{
    std::int64_t id = 0;
    std::string busiId;
    std::string operatorId;
    std::string terminalId;
    std::string storeId;
    std::string outTradeNo;
    std::string tradeNo;
    std::string channelTradeNo;
    int channelType = 0; // 1 支付宝, 2 微信, 3 花呗分期
    std::string authCode;
    std::int64_t totalFee = 0; // fen
    std::int64_t refundedFee = 0; // fen
    int state = 0;
    std::string beginTime; // yyyymmddhhnnss
    std::string endTime; // empty while unpaid
    std::int64_t settleAt = 0; // Unix milliseconds at which a pending trade takes finalState; 0: never
    int finalState = 1;
    int checkLaterNm = 0;
    std::string interestTaker;
    std::int64_t serviceChargeFen = 0;
};

struct Refund
{
    std::string refundNo;
    std::string outRefundNo;
    std::int64_t refundFee = 0;
    std::string beginTime;
    std::string endTime;
};

struct TradeFilter
{
    std::string busiId;
    std::string operatorId;
    std::string outTradeNo; // when set, the only criterion beside merchant and operator
    std::string fromStamp; // inclusive, 14 digits
    std::string toStamp; // inclusive, 14 digits
    std::vector<int> states;
    int channelType = 0; // 0: all
    int pageNum = 1;
    int pageSize = 100;
};

struct DayStat
{
    std::string day; // yyyy-mm-dd
    int channelType = 0;
    std::int64_t num = 0;
    std::int64_t amount = 0;
};

class Store
{
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool open(const std::string& path, std::string& error);
    // Adds the seed's users that the store does not know yet (a changed password survives restarts).
    bool seedUsers(const std::vector<User>& users);

    std::optional<User> user(const std::string& id);
    bool setPassword(const std::string& id, const std::string& password);

    enum class InsertResult { Ok, Duplicate, Failed };
    // Stores a new trade; the store assigns id, tradeNo and channelTradeNo.
    InsertResult insertTrade(Trade& trade);

    // Pending trades whose time has come take their final state.
    void settleDue(std::int64_t nowMs);

    // Looks a trade up by the gateway's number or the terminal's order number (either may be empty).
    std::optional<Trade> findTrade(const std::string& busiId, const std::string& tradeNo,
                                   const std::string& outTradeNo);

    enum class RefundResult { Ok, NoTrade, Duplicate, BadState, TooMuch, Failed };
    RefundResult refund(const std::string& busiId, const std::string& tradeKey, const std::string& outRefundNo,
                        const std::string& operatorId, std::int64_t fee, Trade& trade, Refund& refund);

    std::vector<Trade> listTrades(const TradeFilter& filter, std::int64_t& total);
    std::vector<DayStat> statistics(const std::string& busiId, const std::string& operatorId,
                                    const std::string& fromStamp, const std::string& toStamp);

    // Test support: force a trade's state (the end time follows: set when not pending, cleared when pending).
    bool setState(const std::string& busiId, const std::string& key, int state, std::int64_t now);
    std::int64_t tradeCount();

private:
    bool exec(const char* sql);
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

} // namespace sandbox
