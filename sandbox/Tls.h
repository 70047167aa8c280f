#pragma once

#include <string>

namespace sandbox {

// Makes sure dir holds a certificate and key for the sandbox: when "sandbox-cert.pem" and
// "sandbox-key.pem" are there they are reused, otherwise a self-signed ECDSA P-256 certificate
// for 127.0.0.1 and localhost is created (the key readable by the owner only).
bool ensureCertificate(const std::string& dir, std::string& certPath, std::string& keyPath, std::string& error);

} // namespace sandbox
