// scanpay-testhost: runs the HTTPS test servers and the sandboxes of the Windows tests. A Windows
// program under wine can start a Linux program but gets neither its process id nor its output, so
// the harness (tests/common/wine-test.sh) starts this host beside each Windows test and names it
// to the test by SCANPAY_TEST_HOST; the test's TestHttpsServer and SandboxProcess ask it for what
// they need (TestHostProtocol.h). Prints "port N" once it listens on 127.0.0.1:N; ends with its
// parent, or on SIGTERM, stopping the sandboxes it started.
#include "SandboxProcess.h"
#include "TerminationSignals.h"
#include "TestHostProtocol.h"
#include "TestHttpsServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <httplib.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Json = nlohmann::json;

std::mutex g_mutex;
std::map<int, std::unique_ptr<TestHttpsServer>> g_servers; // guarded by g_mutex
int g_nextId = 1; // guarded by g_mutex
// The sandboxes are QProcess children, so they live on the main thread and are only touched there.
struct Sandbox
{
    std::unique_ptr<QTemporaryDir> files; // its certificate and key, removed after it ended
    std::unique_ptr<SandboxProcess> process;
};
std::map<int, Sandbox> g_sandboxes;
int g_nextSandbox = 1;

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs work on the main thread and waits for it.
template<typename Work> void OnMainThread(Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

void Answer(httplib::Response& res, const Json& body, int status = 200)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Serves `path`: the body read as JSON, then `work` with the server the body's "id" names (or
// none for calls about no server), answering 400 for a body that is not JSON and 404 for an
// unknown server.
template<typename Work> void Serve(httplib::Server& control, const char* path, bool needsServer, Work work)
{
    control.Post(path, [needsServer, work](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
        if (!body.is_object())
            return Answer(res, {{"error", "not a JSON object"}}, 400);
        std::lock_guard lock(g_mutex);
        TestHttpsServer* server = nullptr;
        if (needsServer) {
            const auto id = body.find("id");
            const auto it
                = id != body.end() && id->is_number_integer() ? g_servers.find(id->get<int>()) : g_servers.end();
            if (it == g_servers.end())
                return Answer(res, {{"error", "no such server"}}, 404);
            server = it->second.get();
        }
        work(body, server, res);
    });
}

void ServeSandboxes(httplib::Server& control)
{
    namespace P = TestHostProtocol;
    Serve(control, "/sandbox/start", false, [](const Json& body, TestHttpsServer*, httplib::Response& res) {
        QStringList args;
        const auto list = body.find("args");
        if (list != body.end() && list->is_array()) {
            for (const auto& a : *list) {
                if (a.is_string())
                    args << QString::fromStdString(a.get<std::string>());
            }
        }
        const int timeoutMs = body.value("timeout_ms", 20000);
        const QString program = QString::fromStdString(body.value("program", std::string()));
        const QString seedPath = QString::fromStdString(body.value("seed_path", std::string()));
        // The sandbox's own certificate is signed with ECDSA, which wine's certificate checks
        // refuse now and then: it gets one from a test CA that signs with RSA instead.
        const TestPki pki = TestPki::Make();
        auto files = std::make_unique<QTemporaryDir>();
        const QString certPath = files->filePath(QStringLiteral("cert.pem"));
        const QString keyPath = files->filePath(QStringLiteral("key.pem"));
        if (!WriteFile(certPath, pki.certPem) || !WriteFile(keyPath, pki.keyPem))
            return Answer(res, {{"error", "cannot write the sandbox's certificate"}}, 500);
        args << QStringLiteral("--cert") << certPath << QStringLiteral("--key") << keyPath;
        Json answer;
        int status = 200;
        OnMainThread([&] {
            Sandbox sandbox {std::move(files), std::make_unique<SandboxProcess>()};
            if (!program.isEmpty())
                sandbox.process->setProgram(program, seedPath);
            if (!sandbox.process->start(args, timeoutMs)) {
                answer = {{"error", sandbox.process->errorString().toStdString()}};
                status = 500;
                return;
            }
            const int id = g_nextSandbox++;
            answer = {{"id", id},
                      {"port", sandbox.process->port()},
                      {"admin_port", sandbox.process->adminPort()},
                      {"ca", P::Hex(pki.caPem)},
                      {"seed", P::Hex(sandbox.process->seed())}};
            g_sandboxes[id] = std::move(sandbox);
        });
        Answer(res, answer, status);
    });
    Serve(control, "/sandbox/state", false, [](const Json& body, TestHttpsServer*, httplib::Response& res) {
        bool running = false;
        OnMainThread([&] {
            const auto it = g_sandboxes.find(body.value("id", 0));
            running = it != g_sandboxes.end() && it->second.process->isRunning();
        });
        Answer(res, {{"running", running}});
    });
    Serve(control, "/sandbox/stop", false, [](const Json& body, TestHttpsServer*, httplib::Response& res) {
        OnMainThread([&] { g_sandboxes.erase(body.value("id", 0)); });
        Answer(res, Json::object());
    });
}

} // namespace

int main(int argc, char* argv[])
{
    // The harness may be killed without a chance to stop this host: end with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    QuitOnTerminationSignals();
    namespace P = TestHostProtocol;
    httplib::Server control;

    Serve(control, "/pki", false, [](const Json& body, TestHttpsServer*, httplib::Response& res) {
        QStringList hosts;
        const auto list = body.find("hosts");
        if (list != body.end() && list->is_array()) {
            for (const auto& h : *list) {
                if (h.is_string())
                    hosts << QString::fromStdString(h.get<std::string>());
            }
        }
        Answer(res, P::ToJson(hosts.isEmpty() ? TestPki::Make() : TestPki::Make(hosts)));
    });
    Serve(control, "/server", false, [](const Json& body, TestHttpsServer*, httplib::Response& res) {
        const int id = g_nextId++;
        g_servers[id] = std::make_unique<TestHttpsServer>(P::PkiFromJson(body));
        Answer(res, {{"id", id}});
    });
    Serve(control, "/server/start", true, [](const Json&, TestHttpsServer* server, httplib::Response& res) {
        if (!server->start())
            return Answer(res, {{"error", "the server did not start"}}, 500);
        Answer(res, {{"port", server->port()}});
    });
    Serve(control, "/server/stop", true, [](const Json&, TestHttpsServer* server, httplib::Response& res) {
        server->stop();
        Answer(res, Json::object());
    });
    Serve(control, "/server/delete", true, [](const Json& body, TestHttpsServer*, httplib::Response& res) {
        g_servers.erase(body.at("id").get<int>());
        Answer(res, Json::object());
    });
    Serve(control, "/server/rules", true, [](const Json& body, TestHttpsServer* server, httplib::Response& res) {
        QList<TestHttpsServer::Rule> rules;
        const auto list = body.find("rules");
        if (list != body.end() && list->is_array()) {
            for (const auto& r : *list)
                rules.append(P::RuleFromJson(r));
        }
        const auto otherwise = body.find("otherwise");
        server->setRules(rules, otherwise != body.end() ? P::ReplyFromJson(*otherwise) : TestHttpsServer::Reply());
        Answer(res, Json::object());
    });
    Serve(control, "/server/requests", true, [](const Json&, TestHttpsServer* server, httplib::Response& res) {
        Json list = Json::array();
        for (const TestHttpsServer::Request& r : server->requests())
            list.push_back(P::ToJson(r));
        Answer(res, {{"requests", list}});
    });
    Serve(control, "/server/clear", true, [](const Json&, TestHttpsServer* server, httplib::Response& res) {
        server->clearRequests();
        Answer(res, Json::object());
    });

    ServeSandboxes(control);

    const int port = control.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "scanpay-testhost: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::thread listening([&control] { control.listen_after_bind(); });
    std::printf("port %d\n", port);
    std::fflush(stdout);
    app.exec();
    // Ended: the sandboxes are stopped; the control server's threads may still wait for the main
    // thread, so the process ends without joining them.
    g_sandboxes.clear();
    std::fflush(nullptr);
    std::_Exit(0);
}
