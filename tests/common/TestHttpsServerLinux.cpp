/*
 * Runs the HTTPS server in the current process with cpp-httplib and makes its certificates with
 * OpenSSL. TestPki::Make builds a CA and a server certificate signed by it and returns both as
 * PEM; the constructor parses the server's part back into OpenSSL objects, and start() hands those
 * to the HTTP server. One thread listens while the handler records a request, picks its reply and
 * sends it. The rules, the recorded requests and the stop flag are shared with the test's thread
 * under one mutex.
 */
#include "TestHttpsServer.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

KeyPtr NewKey()
{
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Check(key != nullptr, "EC key generation");
    return key;
}

// The CA signs with RSA: wine's certificate checks (crypt32) take about one ECDSA signature in
// fifty for a bad one, so a Windows test would fail now and then for a valid certificate.
KeyPtr NewCaKey()
{
    KeyPtr key(EVP_RSA_gen(2048), &EVP_PKEY_free);
    Check(key != nullptr, "RSA key generation");
    return key;
}

// Builds an extension from OpenSSL's text form. The context names both certificates because "hash"
// and "keyid" are worked out from their keys.
void AddExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "certificate extension");
    // X509_add_ext stores a copy, so ext still belongs to this function and is freed below.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate: the caller adds the extensions and signs last, since the
// signature covers them. A null issuer makes it self-issued, with its own subject as issuer.
CertPtr NewCert(const char* cn, EVP_PKEY* key, X509* issuer, long serial)
{
    CertPtr cert(X509_new(), &X509_free);
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so that a checker whose clock is a little behind still accepts it,
    // until seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

QByteArray CertPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // data points into the BIO's own memory, so the bytes are copied out before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

QByteArray KeyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted and can be read back without a
    // prompt.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

bool IsIpAddress(const QString& host)
{
    // Only the shape counts: four dotted groups of one to three digits, or a colon, which a DNS
    // name cannot contain.
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return ipv4.match(host).hasMatch() || host.contains(QLatin1Char(':'));
}

} // namespace

TestPki TestPki::Make(const QStringList& hosts)
{
    KeyPtr caKey = NewCaKey();
    CertPtr ca = NewCert("scanpay test CA", caKey.get(), nullptr, 1);
    AddExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // This must be on the CA before the server certificate asks for "keyid", which copies the
    // identifier from here.
    AddExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

    KeyPtr key = NewKey();
    const QByteArray cn = hosts.value(0, QStringLiteral("localhost")).toUtf8();
    CertPtr cert = NewCert(cn.constData(), key.get(), ca.get(), 2);
    QStringList san;
    for (const QString& h : hosts)
        san << (IsIpAddress(h) ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + h;
    AddExt(cert.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
    AddExt(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExt(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
    AddExt(cert.get(), ca.get(), NID_subject_alt_name, san.join(QLatin1Char(',')).toUtf8().constData());
    Check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "server certificate signature");

    return TestPki {CertPem(ca.get()), CertPem(cert.get()), KeyPem(key.get())};
}

struct TestHttpsServer::Impl
{
    CertPtr cert {nullptr, &X509_free};
    KeyPtr key {nullptr, &EVP_PKEY_free};
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = -1;

    // Guards stopping, rules, otherwise and requests.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    QList<Rule> rules;
    Reply otherwise {200, "{}"};
    QList<Request> requests;
};

TestHttpsServer::TestHttpsServer(const TestPki& pki)
    : d(std::make_unique<Impl>())
{
    m_pki = pki;
    BIO* certBio = BIO_new_mem_buf(pki.certPem.constData(), int(pki.certPem.size()));
    // PEM that cannot be parsed leaves a null pointer, which start() answers with false.
    d->cert.reset(PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr));
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(pki.keyPem.constData(), int(pki.keyPem.size()));
    d->key.reset(PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr));
    BIO_free(keyBio);
}

TestHttpsServer::~TestHttpsServer()
{
    // Destroying a std::thread that is still joinable ends the program, so it is joined first.
    stop();
}

bool TestHttpsServer::start()
{
    if (!d->cert || !d->key)
        return false;
    d->server = std::make_unique<httplib::SSLServer>(d->cert.get(), d->key.get());
    if (!d->server->is_valid())
        return false;
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.method = QByteArray::fromStdString(req.method);
        r.target = QByteArray::fromStdString(req.target);
        r.version = QByteArray::fromStdString(req.version);
        for (const auto& [k, v] : req.headers)
            r.headers.append({QByteArray::fromStdString(k), QByteArray::fromStdString(v)});
        r.body = QByteArray::fromStdString(req.body);
        Reply reply;
        {
            // The request is recorded before any delay, so a test can see it while its reply is
            // still held back. The reply is copied, so the lock need not be held while answering.
            std::lock_guard lock(d->mutex);
            d->requests.append(r);
            reply = d->otherwise;
            for (const Rule& rule : d->rules) {
                if (r.target.startsWith(rule.target) && r.body.startsWith(rule.body)) {
                    reply = rule.reply;
                    break;
                }
            }
        }
        if (reply.echo)
            reply.body += r.body;
        if (reply.delayMs > 0) {
            std::unique_lock lock(d->mutex);
            // Waiting releases the mutex, so other requests go on meanwhile. The predicate also
            // catches a stop that came before the wait began.
            d->wake.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return d->stopping; });
        }
        res.status = reply.status;
        if (!reply.location.isEmpty())
            res.set_header("Location", reply.location.toStdString());
        if (!reply.date.isEmpty())
            res.set_header("Date", reply.date.toStdString());
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    d->server->Post(".*", handle);
    d->server->Get(".*", handle);
    // Binding comes before the thread starts, so the port is known and a failure can be returned
    // from here.
    d->port = d->server->bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        return false;
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    for (int i = 0; i < 5000 && !d->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The order matters: the flag and the wake-up release delayed replies, then the server stops
// listening, then the thread is joined. A second call finds nothing to stop or join.
void TestHttpsServer::stop()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    if (d->server)
        d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    // The listening thread uses the server, so it is destroyed only after the join.
    d->server.reset();
}

int TestHttpsServer::port() const
{
    return d->port;
}

QString TestHttpsServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(d->port);
}

void TestHttpsServer::setRules(const QList<Rule>& rules, const Reply& otherwise)
{
    std::lock_guard lock(d->mutex);
    d->rules = rules;
    d->otherwise = otherwise;
}

QList<TestHttpsServer::Request> TestHttpsServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

void TestHttpsServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}
