#include "SandboxProcess.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QMap>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::string std8(const QString& s)
{
    return s.toStdString();
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

SandboxProcess::~SandboxProcess()
{
    stop();
}

void SandboxProcess::setProgram(const QString& program, const QString& seedPath)
{
    m_program = program;
    m_seedPath = seedPath;
}

QByteArray SandboxProcess::JournalEntry::header(const QByteArray& name) const
{
    // Header names are compared without regard to case, and the first match wins when a header was
    // sent more than once.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString SandboxProcess::JournalEntry::path() const
{
    // The query is cut off: "/gateway/pay/order?sign=x" gives "/gateway/pay/order".
    return target.section(QLatin1Char('?'), 0, 0);
}

bool SandboxProcess::writeConfig(const QString& iniPath, const QList<QPair<QString, QString>>& extra) const
{
    QMap<QString, QList<QPair<QString, QString>>> sections;
    // QMap sorts its keys, so the order in which sections first appear is kept separately, with
    // Server at the front.
    QStringList order {QStringLiteral("Server")};
    sections[QStringLiteral("Server")] = {{QStringLiteral("Host"), gatewayHost()},
                                          {QStringLiteral("AuthHost"), authHost()},
                                          {QStringLiteral("CaFile"), caFile()}};
    for (const auto& [sectionKey, value] : extra) {
        // Only the first slash separates: "A/b/c" means key "b/c" in section A.
        const QString section = sectionKey.section(QLatin1Char('/'), 0, 0);
        const QString key = sectionKey.section(QLatin1Char('/'), 1);
        if (!order.contains(section))
            order << section;
        auto& entries = sections[section];
        bool replaced = false;
        // An entry whose key is already there, in any letter case, replaces the value in place.
        // Thus "Server/Host" in extra overrides the sandbox's own host, and of two equal entries
        // the later one counts.
        for (auto& entry : entries)
            if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            entries.append({key, value});
    }
    QByteArray text;
    for (const QString& section : order) {
        text += '[' + section.toUtf8() + "]\r\n";
        for (const auto& [key, value] : sections.value(section))
            text += key.toUtf8() + '=' + value.toUtf8() + "\r\n";
        text += "\r\n";
    }
    QFile file(iniPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QString SandboxProcess::seedValue(const QString& userId, const char* what) const
{
    // Exceptions are turned off, so bad JSON yields a discarded value; before the first start
    // m_seed is empty and ends up there too. The contains tests must come first, because
    // operator[] on a const json must not be given a missing key.
    const json seed = json::parse(m_seed.toStdString(), nullptr, false);
    if (seed.is_discarded() || !seed.contains("users") || !seed["users"].is_array())
        return {};
    // The default given to value() covers a missing member only; one that is present must be a
    // string, or value() throws.
    for (const auto& u : seed["users"])
        if (u.is_object() && u.value("id", std::string()) == std8(userId))
            return qs(u.value(what, std::string()));
    return {};
}

QString SandboxProcess::password(const QString& userId) const
{
    return seedValue(userId, "password");
}

QString SandboxProcess::merchantOf(const QString& userId) const
{
    return seedValue(userId, "merchant");
}

QString SandboxProcess::busiKey(const QString& merchantCode) const
{
    // Works as seedValue does, but searches the merchants by their code; an unknown code gives an
    // empty key.
    const json seed = json::parse(m_seed.toStdString(), nullptr, false);
    if (seed.is_discarded() || !seed.contains("merchants") || !seed["merchants"].is_array())
        return {};
    for (const auto& m : seed["merchants"])
        if (m.is_object() && m.value("code", std::string()) == std8(merchantCode))
            return qs(m.value("key", std::string()));
    return {};
}

bool SandboxProcess::setFault(const QString& path, int count, const Fault& fault)
{
    json j = {{"path", std8(path)},     {"count", count},     {"delay_ms", fault.delayMs},
              {"status", fault.status}, {"drop", fault.drop}, {"skip", fault.skip}};
    // The body goes as hex because it may hold bytes that are not valid UTF-8, which a JSON string
    // cannot carry: FF 00 becomes "ff00". A body that is set but empty is still sent, as an empty
    // string, which differs from leaving the member out.
    if (fault.body)
        j["body_hex"] = fault.body->toHex().toStdString();
    if (!fault.contentType.isEmpty())
        j["content_type"] = std8(fault.contentType);
    if (!fault.location.isEmpty())
        j["location"] = std8(fault.location);
    // failInData matters only together with a failMsg; it picks the part of the reply named in
    // "in".
    if (!fault.failMsg.isEmpty())
        j["fail"] = {{"return_msg", std8(fault.failMsg)}, {"in", fault.failInData ? "data" : "result"}};
    return adminPost("/fault", QByteArray::fromStdString(j.dump()));
}

bool SandboxProcess::clearFaults()
{
    return adminPost("/faults/clear", "{}");
}

bool SandboxProcess::clearJournal()
{
    return adminPost("/journal/clear", "{}");
}

bool SandboxProcess::setPendingSeconds(int seconds)
{
    // The doubled braces build an object with one member, so 2 is sent as {"pendingSeconds":2}.
    return adminPost("/settings", QByteArray::fromStdString(json {{"pendingSeconds", seconds}}.dump()));
}

bool SandboxProcess::setAppVer(const QString& version)
{
    return adminPost("/settings", QByteArray::fromStdString(json {{"appVer", std8(version)}}.dump()));
}

bool SandboxProcess::setTradeState(const QString& key, int state)
{
    return adminPost("/trade/state", QByteArray::fromStdString(json {{"key", std8(key)}, {"state", state}}.dump()));
}

QList<SandboxProcess::JournalEntry> SandboxProcess::journal(const QString& path)
{
    QList<JournalEntry> out;
    const std::optional<QByteArray> body = adminGet("/journal");
    if (!body)
        return out;
    const json entries = json::parse(body->toStdString(), nullptr, false);
    if (entries.is_discarded() || !entries.is_array())
        return out;
    for (const auto& e : entries) {
        JournalEntry entry;
        entry.method = qs(e.value("method", std::string()));
        entry.target = qs(e.value("target", std::string()));
        entry.version = qs(e.value("version", std::string()));
        entry.requestLine = qs(e.value("request_line", std::string()));
        entry.body = QByteArray::fromHex(QByteArray::fromStdString(e.value("body_hex", std::string())));
        if (e.contains("headers") && e["headers"].is_array())
            for (const auto& h : e["headers"])
                if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
                    entry.headers.append({QByteArray::fromStdString(h[0].get<std::string>()),
                                          QByteArray::fromStdString(h[1].get<std::string>())});
        if (path.isEmpty() || entry.path() == path)
            out.append(entry);
    }
    return out;
}

QByteArray SandboxProcess::bodyText(const QList<QPair<QString, QString>>& members)
{
    // Members keep the order they were given in, where plain json would sort them by name.
    // Starting from object() makes an empty list give {} rather than null. A repeated name keeps
    // its first place and takes the later value.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [name, value] : members)
        j[std8(name)] = std8(value);
    return QByteArray::fromStdString(j.dump());
}

SandboxProcess::HttpReply SandboxProcess::gateway(const QString& endpoint,
                                                  const QList<QPair<QString, QString>>& members,
                                                  const QString& key) const
{
    // The body is built once, because the signature covers its exact bytes: the same array is
    // hashed and sent.
    const QByteArray body = bodyText(members);
    const QByteArray stamp = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // Without a key the demo merchant's is used, whatever busi_id the members name; a request for
    // another merchant needs its key passed in.
    const QByteArray signingKey = (key.isEmpty() ? busiKey(demoMerchantId()) : key).toUtf8();
    // The sign is the MD5, in hex, of stamp, key and body joined in this order. The query carries
    // it as sign, colon, stamp, and the stamp there must be the one that was hashed.
    const QByteArray sign = QCryptographicHash::hash(stamp + signingKey + body, QCryptographicHash::Md5).toHex();
    return post(QStringLiteral("/gateway/pay/") + endpoint + QStringLiteral("?sign=") + QString::fromLatin1(sign)
                    + QLatin1Char(':') + QString::fromLatin1(stamp),
                body);
}

QString SandboxProcess::payOrder(const QString& outTradeNo, const QString& fen, const QString& authCode) const
{
    const HttpReply reply = gateway(QStringLiteral("order"),
                                    {{QStringLiteral("busi_id"), demoMerchantId()},
                                     {QStringLiteral("operator_id"), demoCashierId()},
                                     {QStringLiteral("terminal_id"), QStringLiteral("dev01")},
                                     {QStringLiteral("store_id"), QStringLiteral("02016")},
                                     {QStringLiteral("total_fee"), fen},
                                     {QStringLiteral("channel_type"), QStringLiteral("0")},
                                     {QStringLiteral("auth_code"), authCode},
                                     {QStringLiteral("out_trade_no"), outTradeNo},
                                     {QStringLiteral("pay_subject"), QStringLiteral("扫码支付")},
                                     {QStringLiteral("fee_type"), QStringLiteral("CNY")}});
    const auto j = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
    // Each level is tested before it is entered. A failed connection leaves the body empty, which
    // does not parse to an object, so it gives an empty number just as a reply without a trade_no
    // string does.
    if (!j.is_object() || !j.contains("data") || !j["data"].is_object() || !j["data"].contains("trade_no")
        || !j["data"]["trade_no"].is_string())
        return {};
    return QString::fromStdString(j["data"]["trade_no"].get<std::string>());
}

SandboxProcess::HttpReply SandboxProcess::refundTrade(const QString& tradeNo, const QString& outRefundNo,
                                                      const QString& fen) const
{
    // The whole reply is returned unparsed, so a caller can examine refusals as well. tradeNo can
    // be what payOrder returned; the request is signed with the demo merchant's key.
    return gateway(QStringLiteral("refund"),
                   {{QStringLiteral("busi_id"), demoMerchantId()},
                    {QStringLiteral("operator_id"), demoCashierId()},
                    {QStringLiteral("out_refund_no"), outRefundNo},
                    {QStringLiteral("refund_fee"), fen},
                    {QStringLiteral("terminal_id"), QStringLiteral("dev01")},
                    {QStringLiteral("trade_no"), tradeNo},
                    {QStringLiteral("refund_subject"), QStringLiteral("退货")},
                    {QStringLiteral("fee_type"), QStringLiteral("CNY")}});
}
