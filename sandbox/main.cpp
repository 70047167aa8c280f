// scanpay-sandbox: one HTTPS server standing in for the account service (/authapi/) and the payment
// gateway (/gateway/pay/), with trades in SQLite and, on request, a loopback admin port for tests.

#include "Admin.h"
#include "Seed.h"
#include "Service.h"
#include "Store.h"
#include "Tls.h"
#include "Util.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

namespace {

using namespace sandbox;

// Reads the command line, opens the seed, the trade store and the certificate in that order, and
// serves HTTPS through one catch-all handler that passes account and gateway paths to the service.
// With an admin port, that handler first journals the request and takes at most one fault for its
// path, which can delay, replace or drop the reply; the admin server's handlers fill and clear
// that journal and fault table, and change the service's settings and the stored trades. Both
// servers run on threads of their own while main waits for a signal, and both are joined before
// main's locals go.
struct Options
{
    std::string bind = "127.0.0.1";
    int port = 8443;
    std::string db = ":memory:";
    std::string seed;
    std::string cert;
    std::string key;
    std::string certDir;
    int adminPort = -1; // -1: no admin port
    bool printConfig = false;
    bool showVersion = false;
    int pendingSeconds = -1; // -1: the seed's value
};

const char* const kUsage = "usage: scanpay-sandbox [--bind ADDR] [--port N|0] [--db FILE|:memory:] [--seed FILE]\n"
                           "                       [--cert FILE --key FILE | --cert-dir DIR] [--admin-port N|0]\n"
                           "                       [--pending-seconds N] [--print-config]\n"
                           "       scanpay-sandbox --version | --help\n";

// Follows Linux's link to the running binary, so the result does not depend on the working
// directory or on how the program was started. If the link cannot be read, the current directory
// stands in.
std::string exeDir()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The seed beside the executable (a build tree), else where an installation puts it
// (<prefix>/bin/scanpay-sandbox with <prefix>/share/scanpay/sandbox-seed.json).
std::string defaultSeed()
{
    const std::string beside = exeDir() + "/sandbox-seed.json";
    const std::string installed = exeDir() + "/../share/scanpay/sandbox-seed.json";
    std::error_code ec;
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec))
        return installed;
    // With neither file present this path is still returned, and loadSeed reports the failure.
    return beside;
}

// A variable that is set but empty counts as unset. With neither usable, the directory is
// relative, so it depends on where the program is started.
std::string defaultCertDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/scanpay-sandbox";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/scanpay-sandbox";
    return "sandbox-certs";
}

// The length limit keeps atoi from overflowing: 123456 is refused by its length, 70000 is
// converted and then refused by the range. By then port is already overwritten, so a caller must
// not use it after false.
bool parsePort(const char* text, int& port)
{
    const std::string s = text;
    if (!isDigits(s) || s.size() > 5)
        return false;
    port = std::atoi(text);
    return port <= 65535;
}

// False means either a mistake or --help, and an empty error tells main which. Parsing stops at
// the first of the two, so a mistake before --help is reported and one after it is not seen. A
// repeated option keeps its last value.
bool parseArgs(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i onto the value, so the loop's own step goes on to the next option. The word is
        // taken as it stands: in "--db --port" the database is named "--port".
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--print-config") {
            o.printConfig = true;
            continue;
        }
        if (arg == "--version" || arg == "-v") {
            o.showVersion = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            error.clear();
            return false;
        }
        // Checked before a value is taken, so an unknown last word is called unknown and not short
        // of a value. A new option with a value needs an entry here and a branch below.
        static const std::set<std::string> withValue {"--bind", "--port", "--admin-port", "--pending-seconds", "--db",
                                                      "--seed", "--cert", "--key",        "--cert-dir"};
        if (!withValue.count(arg)) {
            error = "unknown option " + arg;
            return false;
        }
        const char* value = next();
        if (!value) {
            error = arg + " needs a value";
            return false;
        }
        if (arg == "--bind") {
            o.bind = value;
        } else if (arg == "--port") {
            if (!parsePort(value, o.port)) {
                error = "--port needs a number from 0 to 65535";
                return false;
            }
        } else if (arg == "--admin-port") {
            if (!parsePort(value, o.adminPort)) {
                error = "--admin-port needs a number from 0 to 65535";
                return false;
            }
        } else if (arg == "--pending-seconds") {
            // Six digits at most, so the largest value is 999999 and atoi stays within int.
            if (!isDigits(value) || std::string(value).size() > 6) {
                error = "--pending-seconds needs a whole number of seconds";
                return false;
            }
            o.pendingSeconds = std::atoi(value);
        } else if (arg == "--db") {
            o.db = value;
        } else if (arg == "--seed") {
            o.seed = value;
        } else if (arg == "--cert") {
            o.cert = value;
        } else if (arg == "--key") {
            o.key = value;
        } else if (arg == "--cert-dir") {
            o.certDir = value;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // main looks only at the certificate's path to decide whether to use the given pair, so a key
    // alone must not get past this point.
    if (o.cert.empty() != o.key.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    return true;
}

// Lets a scripted delay end early when the sandbox stops.
std::mutex gStopMutex;
std::condition_variable gStopCondition;
// Guarded by gStopMutex and never set back: a wait that begins after the stop returns at once.
bool gStopping = false;

// The predicate covers false wake-ups and a stop that came before the wait. Without the early end,
// stopping the sandbox would take as long as the longest delay still running.
void waitMs(int ms)
{
    std::unique_lock lock(gStopMutex);
    gStopCondition.wait_for(lock, std::chrono::milliseconds(ms), [] { return gStopping; });
}

// Shuts the socket beneath TLS in both directions but leaves it open, because httplib owns the
// descriptor and closes it later; closing it here could make that later close hit a reused number.
// The client sees the connection end without an HTTP reply.
void dropConnection(const httplib::Request& req)
{
    if (req.ssl) {
        const int fd = SSL_get_fd(req.ssl);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
}

// The Date header every HTTP server sends with its answer: now, in the fixed HTTP form.
std::string httpDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[64];
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// httplib adds these names to a parsed request to describe the socket's two ends. The client did
// not send them, so the journal leaves them out.
bool isInternalHeader(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Account calls may be GET or POST and hand over only the query; gateway calls must be POST and
// hand over the body too. The service gets what follows the prefix: "/authapi/x" becomes "x".
// Another method under a prefix gives 405, another path 404.
Reply dispatch(Service& service, const httplib::Request& req)
{
    static const std::string authPrefix = "/authapi/";
    static const std::string gatewayPrefix = "/gateway/pay/";
    const std::string query = queryPart(req.target);
    auto endpointAfter = [&req](const std::string& prefix) { return req.path.substr(prefix.size()); };
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (req.path.rfind(authPrefix, 0) == 0) {
        if (req.method != "POST" && req.method != "GET")
            return Reply {405, "{\"error\":\"method not allowed\"}"};
        return service.account(endpointAfter(authPrefix), query);
    }
    if (req.path.rfind(gatewayPrefix, 0) == 0) {
        if (req.method != "POST")
            return Reply {405, "{\"error\":\"method not allowed\"}"};
        return service.gateway(endpointAfter(gatewayPrefix), query, req.body);
    }
    return Reply {404, "{\"error\":\"not found\"}"};
}

// base must end in a slash, as the paths are appended without one. They repeat the prefixes that
// dispatch matches, so both places must change together.
std::string configLines(const std::string& base, const std::string& caFile)
{
    return "[Server]\nHost=" + base + "gateway/pay/\nAuthHost=" + base + "authapi/\nCaFile=" + caFile + "\n";
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string error;
    if (!parseArgs(argc, argv, o, error)) {
        // Asked for (--help), the usage goes to standard output; after a wrong option, to errors.
        if (error.empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "scanpay-sandbox: " << error << "\n" << kUsage;
        return 2;
    }
    if (o.showVersion) {
        std::cout << "scanpay-sandbox " SCANPAY_VERSION "\n";
        return 0;
    }

    if (o.seed.empty())
        o.seed = defaultSeed();
    Seed seed;
    if (!loadSeed(o.seed, seed, error)) {
        std::cerr << "scanpay-sandbox: " << error << "\n";
        return 1;
    }
    if (o.pendingSeconds >= 0)
        seed.pendingSeconds = o.pendingSeconds;

    Store store;
    if (!store.open(o.db, error) || !store.seedUsers(seed.users)) {
        std::cerr << "scanpay-sandbox: " << (error.empty() ? "cannot store the seed's users" : error) << "\n";
        return 1;
    }

    std::string certPath = o.cert, keyPath = o.key;
    if (certPath.empty()) {
        if (!ensureCertificate(o.certDir.empty() ? defaultCertDir() : o.certDir, certPath, keyPath, error)) {
            std::cerr << "scanpay-sandbox: " << error << "\n";
            return 1;
        }
    }
    {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(certPath, ec);
        if (!ec)
            certPath = absolute.string();
    }

    // Signals are taken by sigwait below, not by whichever server thread they would hit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Service service(seed, store);
    const bool admin = o.adminPort >= 0;
    FaultTable faults;
    Journal journal;

    httplib::SSLServer server(certPath.c_str(), keyPath.c_str());
    if (!server.is_valid()) {
        std::cerr << "scanpay-sandbox: cannot use the certificate " << certPath << " with the key " << keyPath << "\n";
        return 1;
    }
    // Replies go out at once: the terminal waits on each one with a fresh connection.
    server.set_tcp_nodelay(true);
    // No request of the terminal comes near this; a larger body is refused (413) before it is read.
    server.set_payload_max_length(1 << 20);
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"error\":\"internal error\"}", "application/json");
    });
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        std::optional<Fault> fault;
        if (admin) {
            JournalEntry e;
            e.timeMs = nowMillis();
            e.method = req.method;
            e.target = req.target;
            e.version = req.version;
            for (const auto& [name, value] : req.headers)
                if (!isInternalHeader(name))
                    e.headers.emplace_back(name, value);
            e.body = req.body;
            journal.add(std::move(e));
            fault = faults.take(req.path);
        }
        if (fault && fault->delayMs > 0)
            waitMs(fault->delayMs);
        Reply reply;
        if (!fault || !fault->skip)
            reply = dispatch(service, req);
        if (fault) {
            if (fault->drop) {
                dropConnection(req);
                return;
            }
            if (fault->hasBody) {
                reply.body = fault->body;
                reply.contentType = fault->contentType;
                reply.status = 200;
            }
            if (fault->status != 0)
                reply.status = fault->status;
            if (!fault->location.empty())
                res.set_header("Location", fault->location);
        }
        res.status = reply.status;
        res.set_header("Date", httpDate());
        res.set_content(reply.body, reply.contentType.c_str());
    };
    for (auto* method : {"GET", "POST", "PUT", "DELETE"}) {
        const std::string m = method;
        if (m == "GET")
            server.Get(".*", handler);
        else if (m == "POST")
            server.Post(".*", handler);
        else if (m == "PUT")
            server.Put(".*", handler);
        else
            server.Delete(".*", handler);
    }

    const int port
        = o.port == 0 ? server.bind_to_any_port(o.bind) : (server.bind_to_port(o.bind, o.port) ? o.port : -1);
    if (port <= 0) {
        std::cerr << "scanpay-sandbox: cannot listen on " << o.bind << ":" << o.port << "\n";
        return 1;
    }

    httplib::Server adminServer;
    int adminPort = -1;
    if (admin) {
        adminServer.Post("/fault", [&](const httplib::Request& req, httplib::Response& res) {
            Fault f;
            std::string why;
            if (!parseFault(req.body, f, why)) {
                res.status = 400;
                res.set_content(nlohmann::json {{"error", why}}.dump(), "application/json");
                return;
            }
            faults.add(f);
            res.set_content("{\"ok\":true}", "application/json");
        });
        adminServer.Post("/faults/clear", [&](const httplib::Request&, httplib::Response& res) {
            faults.clear();
            res.set_content("{\"ok\":true}", "application/json");
        });
        adminServer.Get("/journal", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(journalJson(journal.entries()), "application/json");
        });
        adminServer.Post("/journal/clear", [&](const httplib::Request&, httplib::Response& res) {
            journal.clear();
            res.set_content("{\"ok\":true}", "application/json");
        });
        adminServer.Post("/settings", [&](const httplib::Request& req, httplib::Response& res) {
            const auto j = nlohmann::json::parse(req.body, nullptr, false);
            if (j.is_discarded() || !j.is_object()) {
                res.status = 400;
                res.set_content("{\"error\":\"settings are a JSON object\"}", "application/json");
                return;
            }
            if (auto it = j.find("pendingSeconds"); it != j.end() && it->is_number_integer())
                service.setPendingSeconds(std::max(0, it->get<int>()));
            if (auto it = j.find("appVer"); it != j.end() && it->is_string())
                service.setAppVer(it->get<std::string>());
            res.set_content("{\"ok\":true}", "application/json");
        });
        adminServer.Post("/trade/state", [&](const httplib::Request& req, httplib::Response& res) {
            const auto j = nlohmann::json::parse(req.body, nullptr, false);
            const bool shaped = !j.is_discarded() && j.is_object() && j.contains("key") && j["key"].is_string()
                && j.contains("state") && j["state"].is_number_integer();
            if (!shaped) {
                res.status = 400;
                res.set_content("{\"error\":\"needs key (text) and state (integer)\"}", "application/json");
                return;
            }
            const std::string busi
                = j.contains("busi_id") && j["busi_id"].is_string() ? j["busi_id"].get<std::string>() : std::string();
            if (!store.setState(busi, j["key"].get<std::string>(), j["state"].get<int>(), nowSeconds())) {
                res.status = 404;
                res.set_content("{\"error\":\"no such trade\"}", "application/json");
                return;
            }
            res.set_content("{\"ok\":true}", "application/json");
        });
        adminServer.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(nlohmann::json {{"ok", true}, {"trades", store.tradeCount()}}.dump(), "application/json");
        });
        // The admin port never leaves loopback, whatever --bind says.
        adminPort = o.adminPort == 0 ? adminServer.bind_to_any_port("127.0.0.1")
                                     : (adminServer.bind_to_port("127.0.0.1", o.adminPort) ? o.adminPort : -1);
        if (adminPort <= 0) {
            std::cerr << "scanpay-sandbox: cannot listen on the admin port " << o.adminPort << "\n";
            return 1;
        }
    }

    std::thread serving([&] { server.listen_after_bind(); });
    std::thread adminServing;
    if (admin)
        adminServing = std::thread([&] { adminServer.listen_after_bind(); });

    const std::string host = (o.bind == "0.0.0.0" || o.bind.empty()) ? "127.0.0.1" : o.bind;
    const std::string base = "https://" + host + ":" + std::to_string(port) + "/";
    std::cout << "scanpay-sandbox listening on " << base << "\n";
    if (admin)
        std::cout << "scanpay-sandbox admin on http://127.0.0.1:" << adminPort << "/\n";
    if (auto demo = store.user(seed.demoCashier))
        std::cout << "demo cashier: " << demo->id << " / " << demo->password << "\n";
    for (const auto& u : seed.users)
        if (u.role == "supervisor"
            && u.merchant == (store.user(seed.demoCashier) ? store.user(seed.demoCashier)->merchant : ""))
            std::cout << "demo supervisor: " << u.id << " / " << store.user(u.id)->password << "\n";
    std::cout << "certificate: " << certPath << "\n";
    if (o.printConfig)
        std::cout << configLines(base, certPath);
    std::cout << "ready" << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    {
        std::lock_guard lock(gStopMutex);
        gStopping = true;
    }
    gStopCondition.notify_all();
    server.stop();
    if (admin)
        adminServer.stop();
    serving.join();
    if (adminServing.joinable())
        adminServing.join();
    std::cout << "scanpay-sandbox stopped" << std::endl;
    return 0;
}
