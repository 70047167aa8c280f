/*
 * Reads a JSON seed into merchants and users and answers lookups on them. loadSeed reads the whole
 * file and hands its text to parseSeed, which fills a local Seed, merchants first because users
 * are checked against them, and moves it to the caller only when everything passed. The helpers
 * text and readRates report bad members back to parseSeed, which stops at the first error. The
 * optional top-level settings keep their defaults when absent or of another type.
 */
#include "Seed.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace sandbox {

using nlohmann::json;

bool Merchant::instalments() const
{
    for (const auto& c : channels)
        if (c == "花呗分期")
            return true;
    return false;
}

// Any payer other than "MERCHANT" gets the customer rates, so a caller that needs a strict value
// must check it first.
const std::vector<Rate>& Merchant::ratesFor(const std::string& payer) const
{
    return payer == "MERCHANT" ? merchantRates : customerRates;
}

// The pointer refers into merchants and is valid only while that vector is unchanged; an unknown
// code gives null.
const Merchant* Seed::merchant(const std::string& code) const
{
    for (const auto& m : merchants)
        if (m.code == code)
            return &m;
    return nullptr;
}

// ok is only ever cleared, never set, so a caller can read several members in a row and test it
// once.
static std::string text(const json& object, const char* name, bool& ok)
{
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
        ok = false;
        return {};
    }
    return it->get<std::string>();
}

// An absent member is fine and leaves out as it was; a present one must be an array whose entries
// all have both texts.
static bool readRates(const json& m, const char* name, std::vector<Rate>& out, std::string& error)
{
    auto it = m.find(name);
    if (it == m.end())
        return true;
    if (!it->is_array()) {
        error = std::string(name) + " must be an array";
        return false;
    }
    for (const auto& r : *it) {
        bool ok = r.is_object();
        Rate rate;
        if (ok) {
            rate.periods = text(r, "key", ok);
            rate.fee = text(r, "value", ok);
        }
        if (!ok) {
            error = std::string(name) + ": every rate needs text members key and value";
            return false;
        }
        out.push_back(rate);
    }
    return true;
}

bool parseSeed(const std::string& content, Seed& seed, std::string& error)
{
    const json root = json::parse(content, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = "the seed is not a JSON object";
        return false;
    }
    Seed out;
    if (auto it = root.find("appVer"); it != root.end() && it->is_string())
        out.appVer = it->get<std::string>();
    // A negative number of seconds is raised to 0.
    if (auto it = root.find("pendingSeconds"); it != root.end() && it->is_number_integer())
        out.pendingSeconds = std::max(0, it->get<int>());
    if (auto it = root.find("demoCashier"); it != root.end() && it->is_string())
        out.demoCashier = it->get<std::string>();

    auto merchants = root.find("merchants");
    if (merchants == root.end() || !merchants->is_array() || merchants->empty()) {
        error = "the seed needs a non-empty merchants array";
        return false;
    }
    std::set<std::string> codes;
    for (const auto& m : *merchants) {
        bool ok = m.is_object();
        Merchant merchant;
        if (ok) {
            merchant.code = text(m, "code", ok);
            merchant.name = text(m, "name", ok);
            merchant.key = text(m, "key", ok);
        }
        if (!ok || merchant.code.empty()) {
            error = "every merchant needs text members code, name and key";
            return false;
        }
        // insert reports false for a code already there; merchant() would only ever find the first
        // of two.
        if (!codes.insert(merchant.code).second) {
            error = "merchant " + merchant.code + " appears twice";
            return false;
        }
        // Unlike the texts above, channels are lenient: a missing list or an entry that is not
        // text is passed over without an error.
        if (auto it = m.find("channels"); it != m.end() && it->is_array()) {
            for (const auto& c : *it)
                if (c.is_string())
                    merchant.channels.push_back(c.get<std::string>());
        }
        if (!readRates(m, "merchantRates", merchant.merchantRates, error)
            || !readRates(m, "customerRates", merchant.customerRates, error))
            return false;
        out.merchants.push_back(merchant);
    }

    auto users = root.find("users");
    if (users == root.end() || !users->is_array()) {
        error = "the seed needs a users array";
        return false;
    }
    std::set<std::string> ids;
    for (const auto& u : *users) {
        bool ok = u.is_object();
        User user;
        if (ok) {
            user.id = text(u, "id", ok);
            user.password = text(u, "password", ok);
            user.merchant = text(u, "merchant", ok);
            user.role = text(u, "role", ok);
        }
        if (!ok || user.id.empty()) {
            error = "every user needs text members id, password, merchant and role";
            return false;
        }
        if (user.role != "cashier" && user.role != "supervisor") {
            error = "user " + user.id + ": role must be cashier or supervisor";
            return false;
        }
        // The lookup goes to out, not seed, because the merchants just read are not in seed yet.
        if (!out.merchant(user.merchant)) {
            error = "user " + user.id + ": unknown merchant " + user.merchant;
            return false;
        }
        if (!ids.insert(user.id).second) {
            error = "user " + user.id + " appears twice";
            return false;
        }
        out.users.push_back(user);
    }
    seed = std::move(out);
    return true;
}

bool loadSeed(const std::string& path, Seed& seed, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the seed file " + path;
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // parseSeed does not know the file, so the path is put before its reason.
    if (!parseSeed(content.str(), seed, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace sandbox
