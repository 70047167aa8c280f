/*
 * Holds the scripted faults and the request journal of the sandbox, parsing the first from JSON
 * and rendering the second to it. A command's text goes through parseFault into a Fault, which
 * FaultTable keeps until take has handed it out as often as it asks. Journal numbers the entries
 * it is given and drops the oldest beyond its limit, and journalJson renders a copied list of
 * them. Each container guards its own data with its own mutex, while the parsing and rendering
 * functions work on their arguments alone.
 */
#include "Admin.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace sandbox {

void FaultTable::add(const Fault& fault)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void FaultTable::clear()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Entries are tried in the order they were added, so an earlier fault hides a later one for the
// same path until it is used up. A path of "/a/" matches "/a/b", while "/a" matches only itself.
std::optional<Fault> FaultTable::take(const std::string& path)
{
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool prefix = !it->path.empty() && it->path.back() == '/';
        if (it->path == path || (prefix && path.rfind(it->path, 0) == 0)) {
            // The copy is taken before the count drops, because erase destroys the entry; with
            // count 2 the first take leaves 1 and the second removes it. Returning at once keeps
            // the erased iterator from being used.
            Fault f = *it;
            if (--it->remaining <= 0)
                faults_.erase(it);
            return f;
        }
    }
    return std::nullopt;
}

void Journal::add(JournalEntry entry)
{
    std::lock_guard lock(mutex_);
    // Numbering and appending happen under one lock, so the deque stays in seq order.
    entry.seq = next_++;
    entries_.push_back(std::move(entry));
    while (entries_.size() > kLimit)
        entries_.pop_front();
}

std::vector<JournalEntry> Journal::entries()
{
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

// next_ is left alone, so numbers go on rising after a clear and an old seq is not handed out
// again.
void Journal::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

namespace {

// The integer member `name` of j, or fallback when j has none. A number with a fraction or one
// outside lo..hi is refused rather than converted: a double beyond int's range has no int value.
bool intMember(const nlohmann::json& j, const char* name, int fallback, int lo, int hi, int& out)
{
    const auto it = j.find(name);
    if (it == j.end()) {
        out = fallback;
        return true;
    }
    if (!it->is_number_integer())
        return false;
    // An unsigned value past int64's range is past hi too; test it before it could wrap.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
        return false;
    const auto v = it->get<std::int64_t>();
    if (v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

bool parseFault(const std::string& text, Fault& fault, std::string& error)
{
    using nlohmann::json;
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "a fault is a JSON object";
        return false;
    }
    Fault f;
    try {
        f.path = j.at("path").get<std::string>();
        // The status range admits 1..99 here; the check after the try block refuses those.
        if (!intMember(j, "count", 1, 1, std::numeric_limits<int>::max(), f.remaining)
            || !intMember(j, "delay_ms", 0, 0, 600000, f.delayMs) || !intMember(j, "status", 0, 0, 599, f.status)) {
            error = "a fault needs a path starting with /, count >= 1, delay_ms 0..600000 and status 100..599";
            return false;
        }
        // value() throws when the member is there with another type, and the catch below turns
        // that into the error text.
        f.drop = j.value("drop", false);
        f.skip = j.value("skip", false);
        f.contentType = j.value("content_type", f.contentType);
        f.location = j.value("location", std::string());
        // body, fail and body_hex are read in this order and each replaces f.body, so the last one
        // present wins.
        if (j.contains("body")) {
            f.hasBody = true;
            f.body = j.at("body").get<std::string>();
        }
        // A gateway failure reply: {"fail": {"return_msg": CODE, "in": "result" | "data"}}.
        if (j.contains("fail")) {
            const json& fail = j.at("fail");
            const std::string msg = fail.at("return_msg").get<std::string>();
            const std::string in = fail.value("in", std::string("result"));
            if (in != "result" && in != "data")
                throw std::invalid_argument("fail.in");
            nlohmann::ordered_json reply;
            if (in == "result") {
                reply["result"] = {{"return_code", "FAIL"}, {"return_msg", msg}};
            } else {
                reply["result"] = {{"return_code", "SUCCESS"}, {"return_msg", "OK"}};
                reply["data"] = {{"return_code", "FAIL"}, {"return_msg", msg}};
            }
            f.hasBody = true;
            f.body = reply.dump();
        }
        if (j.contains("body_hex")) {
            const std::string hex = j.at("body_hex").get<std::string>();
            if (hex.size() % 2 != 0)
                throw std::invalid_argument("body_hex");
            f.hasBody = true;
            f.body.clear();
            for (size_t i = 0; i < hex.size(); i += 2)
                f.body.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    } catch (const std::exception&) {
        error = "a fault needs a text path; count, delay_ms and status are integers, drop and skip booleans, "
                "body, body_hex and location texts, fail an object with a text return_msg and in \"result\" or "
                "\"data\"";
        return false;
    }
    // The location goes out as a header line, so it may not break the line.
    if (f.location.find_first_of("\r\n") != std::string::npos) {
        error = "a fault's location is one line";
        return false;
    }
    // count and delay_ms were checked as they were read; status 0 keeps the normal one.
    if (f.path.empty() || f.path[0] != '/' || (f.status != 0 && f.status < 100)) {
        error = "a fault needs a path starting with /, count >= 1, delay_ms 0..600000 and status 100..599";
        return false;
    }
    // fault is written only here, so a refused command leaves the caller's object as it was.
    fault = f;
    return true;
}

std::string journalJson(const std::vector<JournalEntry>& entries)
{
    using nlohmann::ordered_json;
    static const char hex[] = "0123456789abcdef";
    ordered_json out = ordered_json::array();
    for (const auto& e : entries) {
        ordered_json headers = ordered_json::array();
        for (const auto& [name, value] : e.headers)
            headers.push_back({name, value});
        std::string bodyHex;
        // Unsigned char keeps the shift from going negative for bytes above 0x7f; 0xe4 gives "e4".
        for (unsigned char c : e.body) {
            bodyHex.push_back(hex[c >> 4]);
            bodyHex.push_back(hex[c & 0x0f]);
        }
        out.push_back({{"seq", e.seq},
                       {"time_ms", e.timeMs},
                       {"method", e.method},
                       {"target", e.target},
                       {"version", e.version},
                       {"request_line", e.method + " " + e.target + " " + e.version},
                       {"headers", headers},
                       {"body", e.body},
                       {"body_hex", bodyHex}});
    }
    // Bytes that are not UTF-8 are replaced in body, so only body_hex gives the exact bytes back.
    return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

} // namespace sandbox
