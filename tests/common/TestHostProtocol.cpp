/*
 * Translates the test server's types to JSON and back, for both ends of the test host's calls.
 * Byte fields travel as hex strings, because JSON text has to be valid UTF-8 and these bytes need
 * not be. The readers replace missing or mistyped fields with defaults, so a key changed in a
 * writer but not in its reader shows up as an empty value, not as an error.
 */
#include "TestHostProtocol.h"

namespace TestHostProtocol {

namespace {

int Int(const nlohmann::json& j, const char* key, int fallback = 0)
{
    const auto it = j.find(key);
    // Only a JSON integer is taken: 404 gives 404, while "404" as a string or 404.0 gives the
    // fallback.
    return it != j.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

QByteArray BytesAt(const nlohmann::json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() ? Bytes(*it) : QByteArray();
}

} // namespace

nlohmann::json Hex(const QByteArray& bytes)
{
    // Two digits per byte: "OK" becomes "4f4b".
    return bytes.toHex().toStdString();
}

QByteArray Bytes(const nlohmann::json& hex)
{
    if (!hex.is_string())
        return {};
    // fromHex() skips characters that aren't hex digits, so damaged text gives other bytes instead
    // of a failure.
    return QByteArray::fromHex(QByteArray::fromStdString(hex.get<std::string>()));
}

nlohmann::json ToJson(const TestPki& pki)
{
    return {{"ca", Hex(pki.caPem)}, {"cert", Hex(pki.certPem)}, {"key", Hex(pki.keyPem)}};
}

TestPki PkiFromJson(const nlohmann::json& j)
{
    return TestPki {BytesAt(j, "ca"), BytesAt(j, "cert"), BytesAt(j, "key")};
}

nlohmann::json ToJson(const TestHttpsServer::Reply& reply)
{
    return {{"status", reply.status},
            {"body", Hex(reply.body)},
            {"content_type", Hex(reply.contentType)},
            {"location", Hex(reply.location)},
            {"date", Hex(reply.date)},
            {"delay_ms", reply.delayMs},
            {"echo", reply.echo}};
}

TestHttpsServer::Reply ReplyFromJson(const nlohmann::json& j)
{
    TestHttpsServer::Reply reply(Int(j, "status", 200), BytesAt(j, "body"));
    // Assigned even when the key is missing, so an absent content type ends up empty whatever the
    // constructor set.
    reply.contentType = BytesAt(j, "content_type");
    reply.location = BytesAt(j, "location");
    reply.date = BytesAt(j, "date");
    reply.delayMs = Int(j, "delay_ms");
    const auto echo = j.find("echo");
    reply.echo = echo != j.end() && echo->is_boolean() && echo->get<bool>();
    return reply;
}

nlohmann::json ToJson(const TestHttpsServer::Rule& rule)
{
    return {{"target", Hex(rule.target)}, {"body", Hex(rule.body)}, {"reply", ToJson(rule.reply)}};
}

TestHttpsServer::Rule RuleFromJson(const nlohmann::json& j)
{
    const auto reply = j.find("reply");
    return {BytesAt(j, "target"), BytesAt(j, "body"),
            reply != j.end() ? ReplyFromJson(*reply) : TestHttpsServer::Reply()};
}

nlohmann::json ToJson(const TestHttpsServer::Request& request)
{
    // A list of pairs, not an object, keeps the order of the headers and names that occur twice.
    // Starting from array() makes a request without headers give [] and not null.
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : request.headers)
        headers.push_back({Hex(name), Hex(value)});
    return {{"method", Hex(request.method)},
            {"target", Hex(request.target)},
            {"version", Hex(request.version)},
            {"headers", headers},
            {"body", Hex(request.body)}};
}

TestHttpsServer::Request RequestFromJson(const nlohmann::json& j)
{
    TestHttpsServer::Request request;
    request.method = BytesAt(j, "method");
    request.target = BytesAt(j, "target");
    request.version = BytesAt(j, "version");
    request.body = BytesAt(j, "body");
    const auto headers = j.find("headers");
    if (headers != j.end() && headers->is_array()) {
        for (const auto& pair : *headers) {
            // Entries that aren't pairs are skipped, and the remaining headers keep their order.
            if (pair.is_array() && pair.size() == 2)
                request.headers.append({Bytes(pair[0]), Bytes(pair[1])});
        }
    }
    return request;
}

} // namespace TestHostProtocol
