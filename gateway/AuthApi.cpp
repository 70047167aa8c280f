/*
 * Talks to the account service: login, logout, password change, refund authorisation and update
 * information. Each request is a URL with its values in the query, sent through PostJson, and the
 * reply bytes are parsed into a status or a value. Replies other than the update information pass
 * through one common check of success and message. Login is the one request that fills the
 * session: its reply is read completely into a separate structure, and only then copied into the
 * shared settings, so an unreadable reply changes nothing there.
 */
#include "AuthApi.h"

#include "Clock.h"
#include "HttpPost.h"
#include "JsonRead.h"

#include <QUrl>

using JsonRead::Json;

namespace {

// Percent-encodes a value for a query string; only RFC 3986 unreserved characters stay as they are.
QString Enc(const QString& Value)
{
    // The encoded text is plain ASCII, so Latin-1 loses nothing. Encoding "a&b" as "a%26b" keeps a
    // password from starting a new query parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(Value));
}

QString Host()
{
    // Read at each call, so a replaced settings object takes effect at once. LoadSettings leaves
    // the host ending in a slash.
    return GetUserInfoAndParam().AuthHost;
}

TAuthResult Result(TAuthResult::Status Code, const QString& Message = {})
{
    TAuthResult r;
    r.Code = Code;
    r.Message = Message;
    return r;
}

TAuthResult Unreadable()
{
    return Result(TAuthResult::Unreadable, QStringLiteral("账户服务的应答无法识别，请稍后重试"));
}

// Reads success and, on refusal, message. Returns Success with the parsed root in Root.
TAuthResult ReadCommon(const QByteArray& Reply, std::optional<Json>& Root)
{
    // An empty reply is reported as a timeout, apart from one that arrived but cannot be parsed.
    if (Reply.isEmpty())
        return Result(TAuthResult::Timeout, QStringLiteral("超时"));
    Root = JsonRead::Parse(Reply);
    if (!Root || !Root->is_object())
        return Unreadable();
    QString success;
    if (!JsonRead::String(*Root, "success", success))
        return Unreadable();
    // Only the exact text "true" is success. Any other value is a refusal, and then message must
    // be present too, or the reply counts as unreadable.
    if (success != QLatin1String("true")) {
        QString message;
        if (!JsonRead::String(*Root, "message", message))
            return Unreadable();
        return Result(TAuthResult::Refused, message);
    }
    return Result(TAuthResult::Success);
}

bool ReadRates(const Json& Entry, QList<TRate>& Out)
{
    const Json* rate = JsonRead::Array(Entry, "rate");
    if (!rate)
        return false;
    if (rate->empty())
        return true; // an empty table leaves the earlier one in place
    // Pairs are collected here first, so a bad pair halfway through leaves Out as it was. When two
    // entries have the same type, the later non-empty table wins.
    QList<TRate> rates;
    for (const Json& pair : *rate) {
        TRate r;
        if (!JsonRead::String(pair, "key", r.Key) || !JsonRead::String(pair, "value", r.Value))
            return false;
        rates.append(r);
    }
    Out = rates;
    return true;
}

// Stores a rate table from slot 0 on; slots beyond the last pair keep what they held.
void StoreRates(const QList<TRate>& Rates, TRate* Slots, int& Count)
{
    if (Rates.isEmpty())
        return;
    // Limits the copy to the fixed array: with 11 slots, 13 pairs give a count of 11 and the last
    // two are dropped.
    Count = int(qMin<qsizetype>(Rates.size(), TUserInfoAndParam::RateSlots));
    for (int i = 0; i < Count; ++i)
        Slots[i] = Rates[i];
}

} // namespace

QString LoginUrl(const QString& Id, const QString& Password)
{
    // The imei parameter carries the terminal's hardware address. The appVer text is fixed here
    // and does not follow the AppVersion setting.
    return Host() + QStringLiteral("login?username=") + Enc(Id) + QStringLiteral("&password=") + Enc(Password)
        + QStringLiteral("&imei=") + Enc(GetUserInfoAndParam().TerminalMac) + QStringLiteral("&appVer=1.0&teType=1");
}

QString UpdateInfoUrl()
{
    return Host() + QStringLiteral("getUpdateInfo?type=11");
}

QString LogoutUrl(const QString& UserId)
{
    return Host() + QStringLiteral("logout?username=") + Enc(UserId);
}

QString ResetPasswordUrl(const QString& UserId, const QString& OldPassword, const QString& NewPassword)
{
    return Host() + QStringLiteral("reset?username=") + Enc(UserId) + QStringLiteral("&password=") + Enc(OldPassword)
        + QStringLiteral("&newPassword=") + Enc(NewPassword);
}

QString AuthUrl(const QString& Id, const QString& Password)
{
    // The merchant code comes from the session, so it is filled only after ApplyLoginReply has
    // run.
    return Host() + QStringLiteral("auth?username=") + Enc(Id) + QStringLiteral("&password=") + Enc(Password)
        + QStringLiteral("&code=") + Enc(GetUserInfoAndParam().MerchantId);
}

// For requests where only the outcome matters: the parsed root is dropped.
TAuthResult ReadAuthReply(const QByteArray& Reply)
{
    std::optional<Json> root;
    return ReadCommon(Reply, root);
}

// Out is assigned only at the end, when everything required has been read; on any other result it
// is untouched.
TAuthResult ReadLoginReply(const QByteArray& Reply, TLoginReply& Out)
{
    std::optional<Json> root;
    TAuthResult r = ReadCommon(Reply, root);
    if (r.Code == TAuthResult::Refused && r.Message.isEmpty())
        r.Message = QStringLiteral("登录失败"); // a refusal without words must not show an empty box
    // Past this point the status is Success, so root holds a parsed object and may be
    // dereferenced.
    if (!r.Ok())
        return r;

    TLoginReply l;
    const Json* remote = JsonRead::Object(*root, "remote");
    const Json* user = JsonRead::Object(*root, "user");
    const Json* company = user ? JsonRead::Object(*user, "company") : nullptr;
    // The order matters: each pointer is tested before the term that dereferences it, and
    // evaluation stops at the first failure. Key names, "isVaild" included, have to match the
    // reply letter for letter.
    if (!remote || !JsonRead::String(*remote, "busiKey", l.BusiKey) || !JsonRead::String(*remote, "isVaild", l.IsValid)
        || !user || !JsonRead::String(*user, "name", l.UserName) || !company
        || !JsonRead::String(*company, "code", l.MerchantCode))
        return Unreadable();

    const Json* channels = JsonRead::Array(*root, "channels");
    if (!channels)
        return Unreadable();
    // The third channel alone decides whether instalments are on. With two channels or fewer they
    // stay off and the reply is still valid, but a third one without a payment name makes the
    // whole reply unreadable.
    if (channels->size() > 2) {
        const Json* channel = JsonRead::Object((*channels)[2], "channel");
        QString paymentName;
        if (!channel || !JsonRead::String(*channel, "paymentName", paymentName))
            return Unreadable();
        l.InstalmentEnabled = paymentName == QStringLiteral("花呗分期");
    }

    // The rate tables are required only with instalments on; otherwise supportStageRate is not
    // looked at.
    if (l.InstalmentEnabled) {
        const Json* stages = JsonRead::Array(*root, "supportStageRate");
        if (!stages)
            return Unreadable();
        // Entries of a type other than the two below are skipped, but an entry without a type
        // fails the login.
        for (const Json& entry : *stages) {
            QString type;
            if (!JsonRead::String(entry, "type", type))
                return Unreadable();
            if (type == QLatin1String("CUSTOMER")) {
                if (!ReadRates(entry, l.CustomerRates))
                    return Unreadable();
            } else if (type == QLatin1String("MERCHANT")) {
                if (!ReadRates(entry, l.MerchantRates))
                    return Unreadable();
            }
        }
    }
    Out = l;
    return r;
}

void ApplyLoginReply(const TLoginReply& Reply, const QString& Id, const QString& Password)
{
    TUserInfoAndParam& u = GetUserInfoAndParam();
    // Cleared first because StoreRates leaves the count alone for an empty table: without this,
    // the count of an earlier login would survive.
    u.InstalmentEnabled = false;
    u.MerchantRateCount = 0;
    u.CustomerRateCount = 0;
    u.BusiKey = Reply.BusiKey;
    u.IsValid = Reply.IsValid;
    u.SetUserName(Reply.UserName);
    u.MerchantId = Reply.MerchantCode;
    u.CompanyName = Reply.UserName;
    u.InstalmentEnabled = Reply.InstalmentEnabled;
    if (u.InstalmentEnabled) {
        StoreRates(Reply.CustomerRates, u.CustomerRates, u.CustomerRateCount);
        StoreRates(Reply.MerchantRates, u.MerchantRates, u.MerchantRateCount);
    }
    // The first of the calls here that write config.ini. If one raises SettingsWriteError, the
    // members set above keep their new values and the steps below it do not run.
    u.SetLastLogonTime(Clock::Now());
    u.OperatorId = Id;
    u.SetUserID(Id); // first, so a remembered password is stored under the new ID
    u.SetPassword(Password);
}

// On false LatestVersion keeps its earlier value.
bool ApplyUpdateInfoReply(const QByteArray& Reply)
{
    if (Reply.isEmpty())
        return false;
    const std::optional<Json> root = JsonRead::Parse(Reply);
    QString version;
    if (!root || !JsonRead::String(*root, "appVer", version))
        return false;
    GetUserInfoAndParam().LatestVersion = version;
    return true;
}

TAuthResult Login(const QString& Id, const QString& Password)
{
    TLoginReply reply;
    const TAuthResult r = ReadLoginReply(PostJson(LoginUrl(Id, Password), {}, AuthTimeoutSeconds), reply);
    if (!r.Ok())
        return r;
    ApplyLoginReply(reply, Id, Password);
    // The result is ignored on purpose of the login's outcome: without a usable version reply the
    // login still succeeds. A SettingsWriteError from the line above leaves before this request is
    // sent.
    ApplyUpdateInfoReply(PostJson(UpdateInfoUrl(), {}, AuthTimeoutSeconds));
    return r;
}

// Only informs the service; the session members in the settings stay as they are.
TAuthResult Logout(const QString& UserId)
{
    return ReadAuthReply(PostJson(LogoutUrl(UserId), {}, AuthTimeoutSeconds));
}

TAuthResult ResetPassword(const QString& UserId, const QString& OldPassword, const QString& NewPassword)
{
    return ReadAuthReply(PostJson(ResetPasswordUrl(UserId, OldPassword, NewPassword), {}, AuthTimeoutSeconds));
}

TAuthResult AuthoriseRefund(const QString& Id, const QString& Password)
{
    // Checks the given ID and password against the session's merchant without storing them, so the
    // operator who is logged in does not change.
    return ReadAuthReply(PostJson(AuthUrl(Id, Password), {}, AuthTimeoutSeconds));
}
