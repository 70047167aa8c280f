#pragma once

#include "JsonWriter.h"

#include <QByteArray>
#include <QString>

// A gateway request ready to post: the signed URL and the exact body that was signed.
struct TSignedRequest
{
    QString Url; // GatewayHost + endpoint + "?sign=" + S + ":" + T
    QByteArray Body; // the body text, byte for byte what S covers
};

// S = Md5Hex(T + BusiKey + body) with T the milliseconds since the epoch in decimal; the key's
// bytes are its UTF-8 text.
TSignedRequest SignRequestWith(const QString& GatewayHost, const QString& BusiKey, const QString& Endpoint,
                               const TJsonObject& Object, qint64 EpochMillis);

// The same with GatewayHost and BusiKey from the settings store and T from Clock::UtcMillis().
TSignedRequest SignRequest(const QString& Endpoint, const TJsonObject& Object);
