/*
 * Runs scanpay-sandbox as a child process and talks to it over HTTP and HTTPS. start() copies the
 * seed, launches the program with a temporary certificate folder, reads its output up to a ready
 * line, and takes ports, URLs and certificate path from the printed lines. The admin calls and
 * post() use those values, so start() has to succeed first; each opens a new client for its one
 * call.
 */
#include "SandboxProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <httplib.h>

SandboxProcess::SandboxProcess()
    : m_program(QStringLiteral(SCANPAY_BIN_DIR "/scanpay-sandbox"))
    , m_seedPath(QStringLiteral(SCANPAY_BIN_DIR "/sandbox-seed.json"))
{
    // start() matches whole lines of standard output, which text from standard error could break
    // apart if the two were merged.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

bool SandboxProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool SandboxProcess::start(const QStringList& extraArgs, int timeoutMs)
{
    // QProcess won't start a second program while one runs, and the folder given to a running
    // child is replaced just below.
    stop();
    m_error.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder for the certificate");
        return false;
    }
    QString seedPath = m_seedPath;
    // A --seed in extraArgs decides which file is copied into m_seed: for {"--seed", "a.json"} the
    // index is 0 and 1 < 2, so a.json is read. A trailing --seed without a value keeps the
    // default.
    const int seedArg = extraArgs.indexOf(QStringLiteral("--seed"));
    if (seedArg >= 0 && seedArg + 1 < extraArgs.size())
        seedPath = extraArgs.at(seedArg + 1);
    QFile seedFile(seedPath);
    if (!seedFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the seed ") + seedPath;
        return false;
    }
    m_seed = seedFile.readAll();

    QStringList args {
        QStringLiteral("--port"),       QStringLiteral("0"), QStringLiteral("--db"),       QStringLiteral(":memory:"),
        QStringLiteral("--admin-port"), QStringLiteral("0"), QStringLiteral("--cert-dir"), m_dir->path()};
    args += extraArgs;
    m_process.start(m_program, args);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start scanpay-sandbox: ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on (https://[^/\\s]+:(\\d+)/)"));
    static const QRegularExpression admin(QStringLiteral("admin on (http://[^/\\s]+:(\\d+)/)"));
    static const QRegularExpression certificate(QStringLiteral("^certificate: (.+)$"));
    QByteArray output;
    QDeadlineTimer deadline(timeoutMs);
    // Output arrives in pieces, so the text gathered so far is searched each time. The newlines
    // make ready count only as a complete line; startsWith() covers it being the first one.
    while (!output.contains("\nready\n") && !output.startsWith("ready\n")) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // Before giving up, one more wait of 100 ms picks up output still on its way; a ready
            // line found in it still counts as success.
            if (m_process.state() != QProcess::NotRunning)
                m_process.waitForReadyRead(100);
            output += m_process.readAllStandardOutput();
            if (output.contains("\nready\n"))
                break;
            m_error = QStringLiteral("scanpay-sandbox did not start: ")
                + QString::fromUtf8(m_process.readAllStandardError() + output).trimmed();
            stop();
            return false;
        }
        output += m_process.readAllStandardOutput();
    }
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        // For a URL ending in ":8443/", group 1 is the whole URL with its closing slash and group
        // 2 is 8443.
        if (auto m = listening.match(line); m.hasMatch()) {
            m_baseUrl = m.captured(1);
            m_port = m.captured(2).toInt();
        } else if (auto a = admin.match(line); a.hasMatch()) {
            m_adminUrl = a.captured(1);
            m_adminPort = a.captured(2).toInt();
        } else if (auto c = certificate.match(line); c.hasMatch()) {
            m_caFile = c.captured(1).trimmed();
        }
    }
    if (m_port <= 0 || m_adminPort <= 0 || m_caFile.isEmpty()) {
        m_error = QStringLiteral("scanpay-sandbox printed no addresses: ") + QString::fromUtf8(output);
        stop();
        return false;
    }
    return true;
}

void SandboxProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM leaves the child 5 s to end by itself; SIGKILL then gets 2 s more, so stop() can
    // block for about 7 s.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool SandboxProcess::adminPost(const char* path, const QByteArray& body)
{
    if (m_adminPort <= 0)
        return false;
    httplib::Client client("127.0.0.1", m_adminPort);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    auto res = client.Post(path, body.toStdString(), "application/json");
    // A failed call leaves res empty, so it is tested before its status is read. A status other
    // than 200, even 201, gives false.
    return res && res->status == 200;
}

std::optional<QByteArray> SandboxProcess::adminGet(const char* path) const
{
    if (m_adminPort <= 0)
        return std::nullopt;
    httplib::Client client("127.0.0.1", m_adminPort);
    client.set_read_timeout(10);
    auto res = client.Get(path);
    if (!res || res->status != 200)
        return std::nullopt;
    return QByteArray::fromStdString(res->body);
}

SandboxProcess::HttpReply SandboxProcess::post(const QString& pathAndQuery, const QByteArray& body) const
{
    HttpReply reply;
    httplib::SSLClient client("127.0.0.1", m_port);
    client.set_ca_cert_path(m_caFile.toStdString().c_str());
    client.enable_server_certificate_verification(true);
    // The path goes out as given, so the caller does any escaping.
    client.set_url_encode(false);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    auto res = client.Post(pathAndQuery.toStdString().c_str(), body.toStdString(), "application/json");
    // Only a call that got no HTTP answer ends here; a 404 or a redirect is returned with its
    // status and body.
    if (!res) {
        reply.error = QString::fromStdString(httplib::to_string(res.error()));
        return reply;
    }
    reply.status = res->status;
    reply.body = QByteArray::fromStdString(res->body);
    reply.location = QByteArray::fromStdString(res->get_header_value("Location"));
    return reply;
}
