/*
 * Signs a request body and builds the URL that carries the signature and its time.
 */
#include "Signing.h"

#include "Clock.h"
#include "HttpPost.h"
#include "UserInfo.h"

TSignedRequest SignRequestWith(const QString& GatewayHost, const QString& BusiKey, const QString& Endpoint,
                               const TJsonObject& Object, qint64 EpochMillis)
{
    // The same digits are hashed and sent in the URL.
    const QByteArray t = QByteArray::number(EpochMillis);
    TSignedRequest r;
    // Serialised once, so the bytes hashed are the bytes posted.
    r.Body = Object.ToJson();
    const QString s = Md5Hex(t + BusiKey.toUtf8() + r.Body).toLower();
    r.Url = GatewayHost + Endpoint + QStringLiteral("?sign=") + s + QLatin1Char(':') + QString::fromLatin1(t);
    return r;
}

TSignedRequest SignRequest(const QString& Endpoint, const TJsonObject& Object)
{
    const TUserInfoAndParam& u = GetUserInfoAndParam();
    return SignRequestWith(u.GatewayHost, u.BusiKey, Endpoint, Object, Clock::UtcMillis());
}
