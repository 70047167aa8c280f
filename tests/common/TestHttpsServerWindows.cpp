/*
 * Implements the server class by passing each operation to the Linux test host as a JSON call. The
 * constructor has the host make a server and keeps the number it returns; later calls send that
 * number along. Without a number nothing is sent, so start() returns false and requests() returns
 * an empty list.
 */
#include "TestHostClient.h"
#include "TestHostProtocol.h"
#include "TestHttpsServer.h"

#include <QTemporaryDir>

using Json = nlohmann::json;

TestPki TestPki::Make(const QStringList& hosts)
{
    Json names = Json::array();
    for (const QString& h : hosts)
        names.push_back(h.toStdString());
    const Json pki = CallTestHost("/pki", {{"hosts", names}});
    // Any answer but an object gives empty PEM fields, not an error; the test notices later, when
    // it uses them.
    return pki.is_object() ? TestHostProtocol::PkiFromJson(pki) : TestPki();
}

struct TestHttpsServer::Impl
{
    int id = 0; // the host's number for the server; 0 when it has none
    int port = -1;

    bool call(const char* path, Json body = Json::object()) const { return !callFor(path, std::move(body)).is_null(); }
    Json callFor(const char* path, Json body = Json::object()) const
    {
        // Null stands for a call that brought no answer, which call() turns into false.
        if (id == 0)
            return nullptr;
        body["id"] = id;
        return CallTestHost(path, body);
    }
};

TestHttpsServer::TestHttpsServer(const TestPki& pki)
    : d(std::make_unique<Impl>())
{
    m_pki = pki;
    const Json made = CallTestHost("/server", TestHostProtocol::ToJson(pki));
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
    // A missing port reads as -1 and so counts as a failed start.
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
    // A failed or malformed answer looks to the test just like a server that got no requests.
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
