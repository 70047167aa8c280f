#include "TestHostProtocol.h"
#include "TestHttpsServer.h"

#include <QTemporaryDir>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace {

using Json = nlohmann::json;

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One call to the test host; null when it could not be made or was refused, said on stderr.
Json Call(const char* path, const Json& body = Json::object())
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const QByteArray host = qgetenv("SCANPAY_TEST_HOST");
    if (host.isEmpty()) {
        std::fprintf(stderr, "TestHttpsServer: SCANPAY_TEST_HOST is not set; run the test through ctest\n");
        return nullptr;
    }
    CURL* curl = curl_easy_init();
    if (!curl)
        return nullptr;
    const std::string url = "http://" + host.toStdString() + path;
    const std::string payload = body.dump();
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || status != 200) {
        std::fprintf(stderr, "TestHttpsServer: %s on the test host gave %s (status %ld): %s\n", path,
                     curl_easy_strerror(rc), status, reply.c_str());
        return nullptr;
    }
    Json parsed = Json::parse(reply, nullptr, false);
    return parsed.is_discarded() ? Json(nullptr) : parsed;
}

} // namespace

TestPki TestPki::Make(const QStringList& hosts)
{
    Json names = Json::array();
    for (const QString& h : hosts)
        names.push_back(h.toStdString());
    const Json pki = Call("/pki", {{"hosts", names}});
    return pki.is_object() ? TestHostProtocol::PkiFromJson(pki) : TestPki();
}

struct TestHttpsServer::Impl
{
    int id = 0; // the host's number for the server; 0 when it has none
    int port = -1;

    bool call(const char* path, Json body = Json::object()) const { return !callFor(path, std::move(body)).is_null(); }
    Json callFor(const char* path, Json body = Json::object()) const
    {
        if (id == 0)
            return nullptr;
        body["id"] = id;
        return Call(path, body);
    }
};

TestHttpsServer::TestHttpsServer(const TestPki& pki)
    : d(std::make_unique<Impl>())
{
    m_pki = pki;
    const Json made = Call("/server", TestHostProtocol::ToJson(pki));
    if (made.is_object() && made.value("id", 0) > 0)
        d->id = made.value("id", 0);
}

TestHttpsServer::~TestHttpsServer()
{
    d->call("/server/delete");
}

bool TestHttpsServer::start()
{
    const Json started = d->callFor("/server/start");
    if (!started.is_object())
        return false;
    d->port = started.value("port", -1);
    return d->port > 0;
}

void TestHttpsServer::stop()
{
    d->call("/server/stop");
}

int TestHttpsServer::port() const
{
    return d->port;
}

QString TestHttpsServer::baseUrl() const
{
    return QStringLiteral("https://localhost:%1/").arg(d->port);
}

void TestHttpsServer::setRules(const QList<Rule>& rules, const Reply& otherwise)
{
    Json list = Json::array();
    for (const Rule& r : rules)
        list.push_back(TestHostProtocol::ToJson(r));
    d->call("/server/rules", {{"rules", list}, {"otherwise", TestHostProtocol::ToJson(otherwise)}});
}

QList<TestHttpsServer::Request> TestHttpsServer::requests() const
{
    QList<Request> list;
    const Json got = d->callFor("/server/requests");
    if (!got.is_object() || !got.contains("requests") || !got["requests"].is_array())
        return list;
    for (const Json& r : got["requests"])
        list.append(TestHostProtocol::RequestFromJson(r));
    return list;
}

void TestHttpsServer::clearRequests()
{
    d->call("/server/clear");
}
