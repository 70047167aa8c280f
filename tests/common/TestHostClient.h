#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

// The Windows tests' side of the Linux test host (TestHostProtocol.h), and the plain HTTP and
// HTTPS calls they make to what it runs, through libcurl.

// One call to the test host named by SCANPAY_TEST_HOST; null when it could not be made or was
// refused, which is said on stderr.
nlohmann::json CallTestHost(const char* path, const nlohmann::json& body = nlohmann::json::object());

struct HttpAnswer
{
    long status = 0; // 0: no answer (see error)
    QByteArray body;
    QByteArray location; // the Location header, when the answer has one
    QString error;
};

// A GET (postBody null) or a POST of exactly postBody as application/json, HTTP/1.1, to url;
// an https url is checked against caFile.
HttpAnswer HttpCall(const QString& url, const QByteArray* postBody, const QString& caFile = {});
