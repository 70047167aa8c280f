#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Test-only facilities of the sandbox, reachable only through its admin port: scripted faults for
// the next requests to a path, and the journal of the raw requests received.
namespace sandbox {

struct Fault
{
    std::string path; // exact request path, or a prefix when it ends in "/"
    int remaining = 1; // how many requests it applies to
    int delayMs = 0; // wait before answering
    int status = 0; // answer with this status (0: the normal one)
    bool hasBody = false; // answer with body instead of the normal reply (also set by a "fail" command)
    std::string body;
    std::string contentType = "application/json;charset=UTF-8";
    bool drop = false; // close the connection without an answer
    bool skip = false; // do not act on the request at all (otherwise it is processed, then the reply altered)
    std::string location; // a Location header for the reply (with a 3xx status, a redirect)
};

class FaultTable
{
public:
    void add(const Fault& fault);
    void clear();
    // The first fault that matches path, counted down (and removed when used up).
    std::optional<Fault> take(const std::string& path);

private:
    std::mutex mutex_;
    std::vector<Fault> faults_;
};

struct JournalEntry
{
    std::int64_t seq = 0;
    std::int64_t timeMs = 0;
    std::string method;
    std::string target; // as received: path and raw query string
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class Journal
{
public:
    static constexpr size_t kLimit = 10000; // oldest entries go first
    void add(JournalEntry entry);
    std::vector<JournalEntry> entries();
    void clear();

private:
    std::mutex mutex_;
    std::deque<JournalEntry> entries_;
    std::int64_t next_ = 1;
};

// Parses the JSON of a fault command; on failure returns false with a reason.
bool parseFault(const std::string& json, Fault& fault, std::string& error);
std::string journalJson(const std::vector<JournalEntry>& entries);

} // namespace sandbox
