/*
 * Controls a sandbox in another process through JSON calls and sends it HTTP requests with
 * libcurl. start() stores the id the host returns; a nonzero m_hostId means a sandbox is held, and
 * isRunning() and stop() name it by that id. The admin calls and post() use the URLs start()
 * builds from the returned ports.
 */
#include "SandboxProcess.h"
#include "TestHostClient.h"
#include "TestHostProtocol.h"

#include <QFile>

using Json = nlohmann::json;

// The Linux test host runs the sandbox (as SandboxProcess does on Linux); this side keeps its
// addresses, a copy of its certificate and its seed, and talks to it directly over loopback.

SandboxProcess::SandboxProcess() = default;

bool SandboxProcess::isRunning() const
{
    if (m_hostId == 0)
        return false;
    const Json state = CallTestHost("/sandbox/state", {{"id", m_hostId}});
    return state.is_object() && state.value("running", false);
}

bool SandboxProcess::start(const QStringList& extraArgs, int timeoutMs)
{
    stop();
    m_error.clear();
    Json args = Json::array();
    for (const QString& a : extraArgs)
        args.push_back(a.toStdString());
    Json request = {{"args", args}, {"timeout_ms", timeoutMs}};
    // Without a program set here the host uses its own default, and the seed path isn't sent
    // either.
    if (!m_program.isEmpty())
        request.update({{"program", m_program.toStdString()}, {"seed_path", m_seedPath.toStdString()}});
    const Json started = CallTestHost("/sandbox/start", request);
    if (!started.is_object() || started.value("id", 0) <= 0) {
        m_error = QStringLiteral("the test host did not start scanpay-sandbox: ")
            + QString::fromStdString(started.is_object() ? started.value("error", std::string()) : std::string());
        return false;
    }
    // Stored before the certificate is written, so that stop() on the failure path below can end
    // the sandbox that is already running.
    m_hostId = started.value("id", 0);
    m_port = started.value("port", 0);
    m_adminPort = started.value("admin_port", 0);
    m_baseUrl = QStringLiteral("https://localhost:%1/").arg(m_port);
    m_adminUrl = QStringLiteral("http://127.0.0.1:%1/").arg(m_adminPort);
    m_seed = TestHostProtocol::Bytes(started.value("seed", Json()));
    m_dir = std::make_unique<QTemporaryDir>();
    const QByteArray certificate = TestHostProtocol::Bytes(started.value("ca", Json()));
    QFile ca(m_dir->filePath(QStringLiteral("sandbox-cert.pem")));
    if (!m_dir->isValid() || !ca.open(QIODevice::WriteOnly) || ca.write(certificate) != certificate.size()) {
        m_error = QStringLiteral("cannot keep the sandbox's certificate in a temporary folder");
        stop();
        return false;
    }
    // ca closes as start() returns, which flushes the file before a caller can hand its path to
    // libcurl.
    m_caFile = ca.fileName();
    return true;
}

void SandboxProcess::stop()
{
    if (m_hostId == 0)
        return;
    CallTestHost("/sandbox/stop", {{"id", m_hostId}});
    // The id is dropped whatever the host answered, so a second stop() does nothing.
    m_hostId = 0;
}

bool SandboxProcess::adminPost(const char* path, const QByteArray& body)
{
    // m_adminUrl ends in a slash, so mid(1) drops the one that path begins with: ":9000/" and
    // "/reset" join as ":9000/reset". A path without it would lose its first letter.
    return m_adminPort > 0 && HttpCall(m_adminUrl + QLatin1String(path).mid(1), &body).status == 200;
}

std::optional<QByteArray> SandboxProcess::adminGet(const char* path) const
{
    if (m_adminPort <= 0)
        return std::nullopt;
    const HttpAnswer answer = HttpCall(m_adminUrl + QLatin1String(path).mid(1), nullptr);
    if (answer.status != 200)
        return std::nullopt;
    return answer.body;
}

SandboxProcess::HttpReply SandboxProcess::post(const QString& pathAndQuery, const QByteArray& body) const
{
    // Here the base URL gives up its closing slash instead, so pathAndQuery has to begin with one.
    const HttpAnswer answer = HttpCall(m_baseUrl.chopped(1) + pathAndQuery, &body, m_caFile);
    HttpReply reply;
    reply.status = int(answer.status);
    reply.body = answer.body;
    reply.location = answer.location;
    reply.error = answer.error;
    return reply;
}
