// The sandbox's request handling in-process: the account service and the gateway as the HTTP
// layer hands them a request, plus the admin port's fault commands. Input: one selector byte,
// the raw query text up to the first newline, then the body.
//   selector % 16: 0-4 account endpoints, 5-9 gateway endpoints signed with the merchant's key
//   (so the fuzzer gets past the signature check), 10-14 the same unsigned, 15 a fault command.

#include "Admin.h"
#include "Seed.h"
#include "Service.h"
#include "Store.h"
#include "Util.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace {

sandbox::Seed& TheSeed()
{
    static sandbox::Seed seed;
    return seed;
}

sandbox::Service& TheService()
{
    static sandbox::Store store;
    static std::unique_ptr<sandbox::Service> service;
    if (!service) {
        std::string error;
        if (!sandbox::loadSeed(SCANPAY_SOURCE_DIR "/sandbox/seed.json", TheSeed(), error)
            || !store.open(":memory:", error) || !store.seedUsers(TheSeed().users))
            abort();
        service = std::make_unique<sandbox::Service>(TheSeed(), store);
        service->setPendingSeconds(0);
    }
    return *service;
}

const char* const AccountEndpoints[] = {"login", "getUpdateInfo", "logout", "reset", "auth"};
const char* const GatewayEndpoints[] = {"order", "query", "refund", "queryTrades", "tradeStatistics"};

void CheckReply(const sandbox::Reply& r)
{
    if (r.status < 100 || r.status > 599)
        abort();
    // Every answer of the services is JSON.
    if (!nlohmann::json::accept(r.body))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    sandbox::Service& service = TheService();
    const int selector = data[0] % 16;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t newline = rest.find('\n');
    std::string query = newline == std::string::npos ? rest : rest.substr(0, newline);
    const std::string body = newline == std::string::npos ? std::string() : rest.substr(newline + 1);

    if (selector < 5) {
        CheckReply(service.account(AccountEndpoints[selector], query));
    } else if (selector < 15) {
        if (selector < 10) {
            // Sign for the merchant the body names, as the terminal does.
            const auto json = nlohmann::json::parse(body, nullptr, false);
            const sandbox::Merchant* m = nullptr;
            if (json.is_object() && json.contains("busi_id") && json["busi_id"].is_string())
                m = TheSeed().merchant(json["busi_id"].get<std::string>());
            if (m) {
                const std::string stamp = std::to_string(sandbox::nowMillis());
                query = "sign=" + sandbox::md5Hex(stamp + m->key + body) + ":" + stamp;
            }
        }
        CheckReply(service.gateway(GatewayEndpoints[(selector - 5) % 5], query, body));
    } else {
        sandbox::Fault fault;
        std::string error;
        if (!sandbox::parseFault(body, fault, error) && error.empty())
            abort();
    }
    sandbox::parseQuery(query);
    sandbox::percentDecode(query);
    sandbox::queryPart(query);
    return 0;
}
