/*
 * Creates a self-signed certificate with its key, or reuses the pair already on disk.
 * ensureCertificate fills in the names, validity and extensions, signs last because the signature
 * covers all of them, and hands both objects to writePem. The OpenSSL objects it creates are held
 * by smart pointers, so early returns release them.
 */
#include "Tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace sandbox {

namespace {

// Carries the OpenSSL free function as a template argument, so the pointer types need no deleter
// passed at construction.
template<typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// value uses the syntax of OpenSSL configuration files. X509_add_ext stores a copy, so ext is
// freed here whether or not adding worked.
bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject because it signs itself. The key
    // identifier "hash" is computed from the subject's public key, so the key must be set before
    // this is called.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// privateKey selects which object is written; the other may be null. The key is stored without a
// passphrase.
bool writePem(const std::string& path, bool privateKey, EVP_PKEY* key, X509* cert)
{
    // The key file is created owner-only from the start, never widened afterwards.
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    if (privateKey)
        ::chmod(temp.c_str(), 0600);
    const bool ok = privateKey ? PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                               : PEM_write_X509(f, cert) == 1;
    // Buffered data may only reach the disk at fclose, so its result counts too. It is tested
    // first so that the file is closed even when the PEM write failed.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(temp.c_str());
        return false;
    }
    // The temporary file lies in the same directory, so the rename replaces the target in one step
    // and readers never meet a half-written file.
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

// Both paths are set before the first return, so they are filled in for reused files too. Reuse
// needs both files to exist; their contents and expiry are not examined. If either is missing, a
// new pair is made.
bool ensureCertificate(const std::string& dir, std::string& certPath, std::string& keyPath, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error code is not checked here: a directory that could not be made shows up when
    // writePem fails to open its file.
    fs::create_directories(dir, ec);
    certPath = (fs::path(dir) / "sandbox-cert.pem").string();
    keyPath = (fs::path(dir) / "sandbox-key.pem").string();
    if (fs::exists(certPath, ec) && fs::exists(keyPath, ec))
        return true;

    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) {
        error = "cannot create a key for the certificate";
        return false;
    }
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::time(nullptr)));
    // Starting a day back lets clients whose clock runs up to 24 hours slow accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("scanpay sandbox"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    // Clients match the host they connect to against the subject alternative names, so both the
    // address and localhost are listed there.
    const bool extended = addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        && addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign")
        && addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
        && addExtension(cert.get(), NID_subject_key_identifier, "hash")
        && addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!extended || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = "cannot sign the certificate";
        return false;
    }
    if (!writePem(keyPath, true, key.get(), nullptr) || !writePem(certPath, false, nullptr, cert.get())) {
        error = "cannot write the certificate into " + dir;
        return false;
    }
    return true;
}

} // namespace sandbox
