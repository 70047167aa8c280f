#pragma once

#include "TestHttpsServer.h"

#include <nlohmann/json.hpp>

// What the Windows tests and the Linux test host (scanpay-testhost) tell each other about the
// HTTPS servers and sandboxes the host runs for them: JSON bodies over plain HTTP on 127.0.0.1, every byte
// string as hex so that it arrives exactly.
//
//   POST /pki            {"hosts": [...]}                       -> {"ca", "cert", "key"} (PEM)
//   POST /server         {"ca", "cert", "key"}                  -> {"id"}
//   POST /server/start   {"id"}                                 -> {"port"}, or status 500
//   POST /server/stop    {"id"}
//   POST /server/delete  {"id"}                                    (stopped first)
//   POST /server/rules   {"id", "rules": [rule...], "otherwise": reply}
//   POST /server/requests {"id"}                                -> {"requests": [request...]}
//   POST /server/clear   {"id"}                                    (forgets the requests)
//   POST /sandbox/start  {"args": [...], "timeout_ms", "program", "seed_path"} (the last two optional)
//                        -> {"id", "port", "admin_port", "ca", "seed"}, or {"error"} with status 500
//   POST /sandbox/state  {"id"}                                 -> {"running"}
//   POST /sandbox/stop   {"id"}                                    (ended and forgotten)
namespace TestHostProtocol {

nlohmann::json Hex(const QByteArray& bytes);
QByteArray Bytes(const nlohmann::json& hex); // empty for anything but a hex string

nlohmann::json ToJson(const TestPki& pki);
TestPki PkiFromJson(const nlohmann::json& j);

nlohmann::json ToJson(const TestHttpsServer::Reply& reply);
TestHttpsServer::Reply ReplyFromJson(const nlohmann::json& j);

nlohmann::json ToJson(const TestHttpsServer::Rule& rule);
TestHttpsServer::Rule RuleFromJson(const nlohmann::json& j);

nlohmann::json ToJson(const TestHttpsServer::Request& request);
TestHttpsServer::Request RequestFromJson(const nlohmann::json& j);

} // namespace TestHostProtocol
