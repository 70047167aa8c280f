// The account service: login, the update check, logout, the password change and a supervisor's
// authorisation of a refund, each answered with success "true" or "false" and a message.
#include "Service.h"
#include "ServiceReplies.h"
#include "Util.h"

#include <optional>

namespace sandbox {

using namespace replies;

void Service::setAppVer(const std::string& version)
{
    std::lock_guard lock(versionMutex_);
    appVer_ = version;
}

std::string Service::appVer()
{
    std::lock_guard lock(versionMutex_);
    return appVer_;
}

Reply Service::account(const std::string& endpoint, const std::string& rawQuery)
{
    const auto q = parseQuery(rawQuery);
    auto value = [&q](const char* name) {
        auto it = q.find(name);
        return it == q.end() ? std::string() : it->second;
    };
    auto refuse = [](const std::string& message) {
        OJson j;
        j["success"] = "false";
        j["message"] = message;
        return jsonReply(j);
    };
    auto ok = [](const std::string& message) {
        OJson j;
        j["success"] = "true";
        j["message"] = message;
        return j;
    };
    // The user whose ID and password match, if any.
    auto checked = [this](const std::string& id, const std::string& password) -> std::optional<User> {
        auto u = store_.user(id);
        if (!u || id.empty() || u->password != password)
            return std::nullopt;
        return u;
    };

    if (endpoint == "login") {
        auto u = checked(value("username"), value("password"));
        if (!u)
            return refuse("用户名或密码错误");
        const Merchant* m = seed_.merchant(u->merchant);
        if (!m)
            return refuse("该用户所属商户不存在");
        OJson j = ok("登录成功");
        j["remote"] = {{"busiKey", m->key}, {"isVaild", "1"}};
        j["user"] = {{"name", m->name}, {"userName", u->id}, {"company", {{"code", m->code}, {"name", m->name}}}};
        OJson channels = OJson::array();
        for (const auto& c : m->channels)
            channels.push_back({{"channel", {{"paymentName", c}}}});
        j["channels"] = channels;
        OJson stages = OJson::array();
        if (m->instalments()) {
            for (const char* type : {"MERCHANT", "CUSTOMER"}) {
                OJson rates = OJson::array();
                for (const auto& r : m->ratesFor(type))
                    rates.push_back({{"key", r.periods}, {"value", r.fee}});
                stages.push_back({{"type", type}, {"rate", rates}});
            }
        }
        j["supportStageRate"] = stages;
        return jsonReply(j);
    }
    if (endpoint == "getUpdateInfo") {
        OJson j = ok("");
        j["type"] = value("type");
        j["appVer"] = appVer();
        j["url"] = "";
        return jsonReply(j);
    }
    if (endpoint == "logout") {
        if (!store_.user(value("username")))
            return refuse("用户不存在");
        return jsonReply(ok("已退出"));
    }
    if (endpoint == "reset") {
        auto u = checked(value("username"), value("password"));
        if (!u)
            return refuse("原密码错误");
        const std::string fresh = value("newPassword");
        if (fresh.empty())
            return refuse("新密码不能为空");
        if (!store_.setPassword(u->id, fresh))
            return refuse("密码修改失败，请稍后再试");
        return jsonReply(ok("密码修改成功"));
    }
    if (endpoint == "auth") {
        auto u = checked(value("username"), value("password"));
        if (!u)
            return refuse("用户名或密码错误");
        if (u->merchant != value("code"))
            return refuse("该用户不属于本商户");
        if (u->role != "supervisor")
            return refuse("该用户没有退款授权权限");
        return jsonReply(ok("授权成功"));
    }
    return httpError(404, "unknown account service request");
}

} // namespace sandbox
