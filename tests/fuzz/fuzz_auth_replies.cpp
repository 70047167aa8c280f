// Account-service replies: the first byte picks the reader, the rest is the reply body.
//   0 login (read, and on success stored in a scratch config.ini), 1 update check,
//   2 the common reply of logout, password change and refund authorisation.

#include "AuthApi.h"
#include "UserInfo.h"

#include <QByteArray>
#include <QDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The settings store writes to a private scratch file, never to a real config.ini.
    static const QString dir = QDir::tempPath() + QStringLiteral("/scanpay-fuzz-auth-%1").arg(getpid());
    QDir().mkpath(dir);
    ResetUserInfoAndParam(dir + QStringLiteral("/config.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray reply(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0: {
        TLoginReply login;
        const TAuthResult r = ReadLoginReply(reply, login);
        if (r.Ok()) {
            ApplyLoginReply(login, QStringLiteral("fuzz"), QStringLiteral("secret"));
            const TUserInfoAndParam& u = GetUserInfoAndParam();
            if (u.MerchantRateCount < 0 || u.MerchantRateCount > TUserInfoAndParam::RateSlots || u.CustomerRateCount < 0
                || u.CustomerRateCount > TUserInfoAndParam::RateSlots)
                abort();
        } else if (r.Message.isEmpty()) {
            abort(); // every failure has words for the window
        }
        break;
    }
    case 1:
        ApplyUpdateInfoReply(reply);
        break;
    default: {
        const TAuthResult r = ReadAuthReply(reply);
        if (!r.Ok() && r.Code != TAuthResult::Refused && r.Message.isEmpty())
            abort();
        break;
    }
    }
    return 0;
}
