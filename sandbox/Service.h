#pragma once

#include "Seed.h"
#include "Store.h"

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

// The two services the terminal talks to: the account service (query-string requests) and the
// payment gateway (signed JSON bodies). Each call takes what the HTTP layer received and gives the
// status and body to send; nothing here knows about sockets, so the rules are testable alone.
namespace sandbox {

struct Reply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json;charset=UTF-8";
};

// Test payment code ranges (the six digits after which the code's remaining digits are free).
// They are valid codes of their channel, so the channel rules apply to them as to any other.
struct TestCodes
{
    static constexpr const char* alipayPending = "289999"; // pending, then paid
    static constexpr const char* wechatPending = "139999";
    static constexpr const char* alipayNeverPaid = "288888"; // pending for ever
    static constexpr const char* wechatNeverPaid = "138888";
    static constexpr const char* alipayClosed = "287777"; // pending, then closed (state 6)
    static constexpr const char* wechatClosed = "137777";
    static constexpr const char* alipayRefused = "286666"; // refused by the channel
    static constexpr const char* wechatRefused = "136666";
};

// 1 for a 支付宝 code, 2 for a 微信 code, 0 for a code of no channel.
int channelOfCode(const std::string& code);

class Service
{
public:
    Service(Seed seed, Store& store);

    // endpoint: the last path segment ("login"); query: the raw text after '?'.
    Reply account(const std::string& endpoint, const std::string& query);
    // endpoint: "order", "query", ...; query: the raw text after '?' (sign=S:T); body: the exact bytes.
    Reply gateway(const std::string& endpoint, const std::string& query, const std::string& body);

    const Seed& seed() const { return seed_; }
    void setPendingSeconds(int seconds) { pendingSeconds_ = seconds; }
    int pendingSeconds() const { return pendingSeconds_; }
    void setAppVer(const std::string& version);
    std::string appVer();
    // Allowed distance between a request's time stamp and the server clock, in milliseconds.
    static constexpr long long kClockSkewMillis = 5 * 60 * 1000;

private:
    using Json = nlohmann::json;
    Reply order(const Merchant& m, const Json& request);
    Reply query(const Merchant& m, const Json& request);
    Reply refund(const Merchant& m, const Json& request);
    Reply queryTrades(const Merchant& m, const Json& request);
    Reply tradeStatistics(const Merchant& m, const Json& request);

    Seed seed_;
    Store& store_;
    std::atomic<int> pendingSeconds_;
    std::mutex versionMutex_;
    std::string appVer_;
};

} // namespace sandbox
