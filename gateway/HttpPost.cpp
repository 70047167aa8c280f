#include "HttpPost.h"

#include "Clock.h"
#include "ServerClock.h"
#include "UserInfo.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

// A reply larger than this is no answer of ours; refusing it keeps a broken peer from filling memory.
constexpr qsizetype MaxReplyBytes = 16 * 1024 * 1024;

using SteadyClock = std::chrono::steady_clock;

struct Transfer
{
    QByteArray body;
    bool tooLarge = false;
    const std::atomic<bool>* abort = nullptr;
    TSendGate* gate = nullptr;
    std::chrono::seconds silenceLimit {1};
    curl_off_t lastBytes = -1;
    SteadyClock::time_point lastChange = SteadyClock::now();
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + qsizetype(n) > MaxReplyBytes) {
        t->tooLarge = true;
        return 0; // makes curl fail the transfer
    }
    t->body.append(data, qsizetype(n));
    return n;
}

// Called by curl at least once a second while a transfer runs, also while it waits. It ends the
// transfer when the caller cancels, and when no byte has moved either way for the time-out: curl's
// own low-speed check averages over several seconds and so would fire seconds late.
int Progress(void* user, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->abort && t->abort->load())
        return 1;
    const curl_off_t bytes = dlNow + ulNow;
    const auto now = SteadyClock::now();
    if (bytes != t->lastBytes) {
        t->lastBytes = bytes;
        t->lastChange = now;
        return 0;
    }
    return now - t->lastChange >= t->silenceLimit ? 1 : 0;
}

// Called by curl once the connection is made (TLS handshake included), before the first byte of
// the request is written: a gated transfer waits here until its gate opens. The silence limit
// starts again from the opening, so a long wait does not end the request as soon as it leaves.
int BeforeRequest(void* user, char*, char*, int, int)
{
    auto* t = static_cast<Transfer*>(user);
    if (!t->gate)
        return CURL_PREREQFUNC_OK;
    if (!t->gate->Wait(t->abort, std::chrono::duration_cast<std::chrono::milliseconds>(t->silenceLimit)))
        return CURL_PREREQFUNC_ABORT;
    t->lastBytes = -1;
    t->lastChange = SteadyClock::now();
    return CURL_PREREQFUNC_OK;
}

// The failure a curl outcome stands for. Only a refused connection or an unknown host is sure to
// have sent nothing; every later failure may have reached the peer.
TPostFailure FailureOf(CURLcode code, const Transfer& t)
{
    if (t.tooLarge || (t.abort && t.abort->load()))
        return TPostFailure::Other;
    if (code == CURLE_ABORTED_BY_CALLBACK && t.gate && t.gate->IsRefused())
        return TPostFailure::Refused;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TPostFailure::NoConnection;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK: // the silence limit of Progress
        return TPostFailure::Timeout;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return TPostFailure::Dropped;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return TPostFailure::Tls;
    default:
        return TPostFailure::Other;
    }
}

// A transfer's curl handle with what its options point at, so that they stay valid for as long
// as the handle does, also when a caller's teardown frees the handle later.
struct EasyHandle
{
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    Transfer transfer;
    EasyHandle() = default;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        if (h)
            curl_easy_cleanup(h);
    }
};

// Passes the handle on to the caller's teardown when PostJson returns, whichever way it returns;
// without a teardown (or without memory to pass it on) the handle is freed here as before.
struct HandOver
{
    std::unique_ptr<EasyHandle>& handle;
    TPostTeardown* teardown;
    ~HandOver()
    {
        if (!teardown || !handle)
            return;
        try {
            teardown->Keep(std::shared_ptr<EasyHandle>(std::move(handle)));
        } catch (...) {
        }
    }
};

} // namespace

TPostOutcome OutcomeOf(TPostFailure Failure)
{
    switch (Failure) {
    case TPostFailure::None:
    case TPostFailure::HttpStatus:
        return TPostOutcome::Answered;
    case TPostFailure::NoConnection:
    case TPostFailure::Refused:
    case TPostFailure::Setup:
        return TPostOutcome::NotSent;
    default:
        return TPostOutcome::Unknown;
    }
}

void TSendGate::Open()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_refused)
            return;
        m_open = true;
    }
    m_changed.notify_all();
}

void TSendGate::Refuse()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_open)
            return;
        m_refused = true;
    }
    m_changed.notify_all();
}

bool TSendGate::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

bool TSendGate::IsRefused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

bool TSendGate::Reached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reached;
}

bool TSendGate::Wait(const std::atomic<bool>* Abort, std::chrono::milliseconds Limit)
{
    const auto deadline = SteadyClock::now() + Limit;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_reached = true;
    // Wakes now and then to see the abort flag, which is raised without notifying the gate.
    while (!m_open) {
        if (m_refused || (Abort && Abort->load()) || SteadyClock::now() >= deadline)
            return false;
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

// Every answer carries the server's clock in its Date header; the journal ages its rows by it.
void NoteServerDate(CURL* h)
{
    curl_header* date = nullptr;
    if (curl_easy_header(h, "Date", 0, CURLH_HEADER, -1, &date) != CURLHE_OK || !date || !date->value)
        return;
    if (const std::optional<qint64> ms = ServerClock::ParseHttpDate(QByteArray(date->value)))
        ServerClock::Observe(*ms, Clock::UtcMillis());
}

} // namespace

void InitHttpTransport()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray PostJson(const QString& Url, const QByteArray& Body, int TimeoutSeconds, const QString& CaFile,
                    const std::atomic<bool>* Abort, TPostFailure* Failure, TSendGate* Gate,
                    TPostTeardown* Teardown)
{
    TPostFailure ignored = TPostFailure::None;
    TPostFailure& failure = Failure ? *Failure : ignored;
    failure = TPostFailure::Other;
    try {
        InitHttpTransport();
        std::unique_ptr<EasyHandle> handle = std::make_unique<EasyHandle>();
        const HandOver handOver {handle, Teardown};
        EasyHandle& e = *handle;
        if (!e.h)
            return {};

        // A time-out below one second would mean "no limit" to curl; keep every call bounded.
        const long seconds = TimeoutSeconds < 1 ? 1L : long(TimeoutSeconds);
        const QByteArray url = Url.toUtf8();
        // curl takes file names as UTF-8 on Windows (built with Unicode) and Linux alike.
        const QByteArray caFile = CaFile.toUtf8();
        Transfer& t = e.transfer;
        t.abort = Abort;
        t.gate = Gate;
        t.silenceLimit = std::chrono::seconds(seconds);

        for (const char* h : {"Content-Type: application/json", "Connection: Connection=keep-alive"}) {
            curl_slist* next = curl_slist_append(e.headers, h);
            if (!next)
                return {};
            e.headers = next;
        }

        // Every option is checked: a libcurl that lacks one (the gate's above all, without which
        // the order would leave before its journal record) must not send a request other than
        // the one asked for.
        const char* refused = nullptr; // the first option libcurl did not take
#define SCANPAY_SET(option, value)                                                                                     \
    do {                                                                                                               \
        if (!refused && curl_easy_setopt(e.h, option, value) != CURLE_OK)                                              \
            refused = #option;                                                                                         \
    } while (false)
        SCANPAY_SET(CURLOPT_URL, url.constData());
        // Only HTTPS: the gateway requests carry a signature that must not travel in the clear.
        SCANPAY_SET(CURLOPT_PROTOCOLS_STR, "https");
        SCANPAY_SET(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        SCANPAY_SET(CURLOPT_POST, 1L);
        SCANPAY_SET(CURLOPT_POSTFIELDS, Body.constData());
        SCANPAY_SET(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Body.size()));
        SCANPAY_SET(CURLOPT_HTTPHEADER, e.headers);
        SCANPAY_SET(CURLOPT_COOKIEFILE, ""); // cookie engine for this one handle
        SCANPAY_SET(CURLOPT_FOLLOWLOCATION, 0L);
        SCANPAY_SET(CURLOPT_NOSIGNAL, 1L);
        SCANPAY_SET(CURLOPT_CONNECTTIMEOUT, seconds);
        // The read time-out (no byte for that long) is kept by Progress.
        // A peer that trickles bytes would defeat the silence limit; this bounds the whole call.
        SCANPAY_SET(CURLOPT_TIMEOUT, 3 * seconds + 5);
        SCANPAY_SET(CURLOPT_SSL_VERIFYPEER, 1L);
        SCANPAY_SET(CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty())
            SCANPAY_SET(CURLOPT_CAINFO, caFile.constData());
        SCANPAY_SET(CURLOPT_WRITEFUNCTION, &WriteBody);
        SCANPAY_SET(CURLOPT_WRITEDATA, &t);
        SCANPAY_SET(CURLOPT_NOPROGRESS, 0L);
        SCANPAY_SET(CURLOPT_XFERINFOFUNCTION, &Progress);
        SCANPAY_SET(CURLOPT_XFERINFODATA, &t);
        if (Gate) {
            SCANPAY_SET(CURLOPT_PREREQFUNCTION, &BeforeRequest);
            SCANPAY_SET(CURLOPT_PREREQDATA, &t);
        }
#undef SCANPAY_SET
        if (refused) {
            qWarning("scanpay: libcurl %s refused %s; the request was not sent",
                     curl_version_info(CURLVERSION_NOW)->version, refused);
            failure = TPostFailure::Setup;
            return {};
        }

        const CURLcode done = curl_easy_perform(e.h);
        if (done != CURLE_OK || t.tooLarge) {
            failure = FailureOf(done, t);
            return {};
        }
        long status = 0;
        if (curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            return {};
        NoteServerDate(e.h);
        if (status < 200 || status > 299) {
            failure = TPostFailure::HttpStatus;
            return {};
        }
        // A 2xx answer without a body is no reply either: the peer said nothing.
        failure = t.body.isEmpty() ? TPostFailure::Dropped : TPostFailure::None;
        return t.body;
    } catch (...) {
        return {}; // allocation failure: a failure like any other
    }
}

QByteArray PostJson(const QString& Url, const QByteArray& Body, int TimeoutSeconds)
{
    return PostJson(Url, Body, TimeoutSeconds, GetUserInfoAndParam().CaFile);
}

QString Md5Hex(const QByteArray& Data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(Data.constData(), size_t(Data.size()), digest, &length, EVP_md5(), nullptr) != 1 || length != 16)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}
