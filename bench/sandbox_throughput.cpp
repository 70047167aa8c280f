// Measures scanpay-sandbox the way the terminal uses it: every request on a fresh TLS connection.
// Starts its own sandbox (loopback, in-memory store, temporary certificate), then for a fixed time
// with N client threads (default 2) counts
//   1. bare TLS handshakes (connect, full handshake, close), and
//   2. signed orders (connect, full handshake, HTTP/1.0 POST, read the whole reply, close),
// and prints both rates and their ratio. Usage: sandbox_throughput [--seconds S] [--threads N]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// MD5 of the bytes as 32 lower-case hex digits, high half of each byte first: 0xA7 gives "a7".
std::string md5Hex(const std::string& bytes)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

// Wall-clock time, for order numbers and signature stamps; rates are taken from the steady clock,
// which clock changes do not affect.
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Returns a connected blocking socket that the caller must close, or -1 with nothing left open.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Small writes leave at once instead of waiting for an acknowledgement, a delay that would
    // distort the rates.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One connection: handshake, then (when request is not empty) send it and read to the end.
// Returns true when the handshake (and the reply, with a 200 status and a SUCCESS result) went well.
bool exchange(SSL_CTX* ctx, int port, const std::string& request)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return false;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Together with SSL_VERIFY_PEER set in main, a certificate that does not match makes
    // SSL_connect fail, so the call counts as a failure.
    SSL_set1_host(ssl, "127.0.0.1");
    bool ok = SSL_connect(ssl) == 1;
    if (ok && !request.empty()) {
        ok = SSL_write(ssl, request.data(), static_cast<int>(request.size())) == static_cast<int>(request.size());
        std::string reply;
        char buffer[4096];
        int n;
        // Any result of zero or below ends the loop, be it a close or an error; the text received
        // so far then decides the outcome.
        while (ok && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
            reply.append(buffer, n);
        // rfind at position 0 tests only the start of the reply. The result is matched as literal
        // text, so spacing and field order in the JSON matter.
        ok = ok && reply.rfind("HTTP/1.1 200", 0) == 0
            && reply.find("\"data\":{\"return_code\":\"SUCCESS\"") != std::string::npos;
    }
    SSL_shutdown(ssl);
    // SSL_set_fd leaves ownership of the socket with the caller, so freeing the SSL object does
    // not close it.
    SSL_free(ssl);
    ::close(fd);
    return ok;
}

// What startSandbox learns about the child: main needs the pid to stop it, the port to connect and
// the certificate path to verify it.
struct Sandbox
{
    pid_t pid = -1;
    int port = 0;
    std::string cert;
};

// Starts the server as a child with its standard output on a pipe, then takes the port and
// certificate path from what it prints. It blocks until the ready line appears or the pipe ends.
bool startSandbox(const std::string& certDir, Sandbox& sb)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    sb.pid = ::fork();
    if (sb.pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const std::string exe = SCANPAY_BIN_DIR "/scanpay-sandbox";
        ::execl(exe.c_str(), exe.c_str(), "--port", "0", "--db", ":memory:", "--cert-dir", certDir.c_str(),
                static_cast<char*>(nullptr));
        // Reached only if execl fails. _Exit skips exit handlers and the stdio buffers copied from
        // the parent.
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    // A read may stop in the middle of a line, so the search covers all text so far. As the parent
    // has closed its write end, a child that dies early ends the loop.
    while (out.find("\nready\n") == std::string::npos && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    const auto at = out.find("listening on https://127.0.0.1:");
    const auto certAt = out.find("certificate: ");
    if (at == std::string::npos || certAt == std::string::npos)
        return false;
    sb.port = std::atoi(out.c_str() + at + std::strlen("listening on https://127.0.0.1:"));
    // 13 is the length of "certificate: ". With the label at 40 and the line break at 63, the path
    // starts at 53 and has 63 - 40 - 13 = 10 characters.
    sb.cert = out.substr(certAt + 13, out.find('\n', certAt) - certAt - 13);
    return sb.port > 0;
}

// Runs fn(thread, iteration) on `threads` threads for `seconds`; returns the successful calls per second.
template<typename Fn> double rate(int threads, double seconds, Fn fn, long long& failures)
{
    std::atomic<long long> done {0}, failed {0};
    std::atomic<bool> stop {false};
    std::vector<std::thread> pool;
    const auto start = std::chrono::steady_clock::now();
    // The thread number is captured by value because t changes while the threads start. The
    // references stay valid because every thread is joined before the function returns.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (long long i = 0; !stop; ++i)
                (fn(t, i) ? done : failed)++;
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& th : pool)
        th.join();
    // Taken after the joins, since calls in flight at the stop still finish and are counted: 260
    // successes in 0.52 s give 500 per second, even if 0.5 s was asked for.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    failures = failed;
    return static_cast<double>(done) / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 5;
    int threads = 2;
    // Options are read as name and value pairs; an unknown pair is skipped, and so is a last name
    // without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(0.5, std::atof(argv[i + 1]));
        else if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::max(1, std::atoi(argv[i + 1]));
    }
    // Writing to a connection the peer has closed then returns an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    std::ifstream seedFile(SCANPAY_BIN_DIR "/sandbox-seed.json");
    std::stringstream seedText;
    seedText << seedFile.rdbuf();
    // With exceptions off, a missing or malformed file yields a discarded value, which is tested
    // next.
    const auto seed = nlohmann::json::parse(seedText.str(), nullptr, false);
    if (seed.is_discarded()) {
        std::cerr << "cannot read " SCANPAY_BIN_DIR "/sandbox-seed.json\n";
        return 1;
    }
    const std::string busi = seed["merchants"][0]["code"];
    const std::string key = seed["merchants"][0]["key"];

    // mkdtemp replaces the X characters in place, so this must be a writable array; it holds the
    // real folder name afterwards.
    char dirTemplate[] = "/tmp/sandbox-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate))
        return 1;
    Sandbox sb;
    if (!startSandbox(dirTemplate, sb)) {
        std::cerr << "cannot start " SCANPAY_BIN_DIR "/scanpay-sandbox\n";
        return 1;
    }

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, sb.cert.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF); // every connection a full handshake

    // Builds a complete signed order. Its number joins the time, thread and iteration: at
    // 1700000000000, thread 1 and iteration 1000005 give B17000000000000101000005.
    auto orderRequest = [&](int thread, long long i) {
        char number[64];
        std::snprintf(number, sizeof number, "B%lld%02d%08lld", nowMs(), thread, i);
        const std::string body = std::string("{\"busi_id\":\"") + busi
            + "\",\"operator_id\":\"bench\",\"terminal_id\":\"dev01\",\"store_id\":\"02016\","
              "\"total_fee\":\"1\",\"channel_type\":\"0\",\"auth_code\":\"280000000000000001\","
              "\"out_trade_no\":\""
            + number + "\",\"pay_subject\":\"扫码支付\",\"fee_type\":\"CNY\"}";
        // The signature covers stamp, key and body in that order, so the body must be sent exactly
        // as hashed. The stamp is repeated after the colon.
        const std::string stamp = std::to_string(nowMs());
        return "POST /gateway/pay/order?sign=" + md5Hex(stamp + key + body) + ":" + stamp
            + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Connection: Connection=keep-alive\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
    };

    // Short alternating rounds, so a change in the machine's load falls on both figures alike.
    const int rounds = std::max(1, static_cast<int>(seconds / 0.5));
    // Five seconds make ten rounds of 0.5 s for each figure, so the whole run takes about twice
    // the time asked for.
    long long handshakeFailures = 0, orderFailures = 0;
    double handshakes = 0, orders = 0;
    for (int r = 0; r < rounds; ++r) {
        long long failed = 0;
        // An empty request makes exchange stop after the handshake.
        handshakes += rate(
            threads, seconds / rounds, [&](int, long long) { return exchange(ctx, sb.port, {}); }, failed);
        handshakeFailures += failed;
        // The offset per round keeps iteration numbers apart between rounds, as each call of rate
        // counts from zero again.
        orders += rate(
            threads, seconds / rounds,
            [&](int t, long long i) { return exchange(ctx, sb.port, orderRequest(t, i + 1000000LL * r)); }, failed);
        orderFailures += failed;
    }
    handshakes /= rounds;
    orders /= rounds;

    std::printf("client threads          %d, %.1f s per measurement\n", threads, seconds);
    std::printf("TLS handshakes/s        %.1f  (failures %lld)\n", handshakes, handshakeFailures);
    std::printf("signed orders/s         %.1f  (failures %lld)\n", orders, orderFailures);
    std::printf("orders / handshakes     %.2f  (goal >= 0.60)\n", handshakes > 0 ? orders / handshakes : 0.0);

    SSL_CTX_free(ctx);
    ::kill(sb.pid, SIGTERM);
    // Waiting for the child to end comes before its files are deleted, and rmdir needs the folder
    // empty.
    int status = 0;
    ::waitpid(sb.pid, &status, 0);
    std::remove((std::string(dirTemplate) + "/sandbox-cert.pem").c_str());
    std::remove((std::string(dirTemplate) + "/sandbox-key.pem").c_str());
    ::rmdir(dirTemplate);
    // Success means both kinds of call worked at least once; the goal ratio and the failure counts
    // are only printed.
    return handshakes > 0 && orders > 0 ? 0 : 1;
}
