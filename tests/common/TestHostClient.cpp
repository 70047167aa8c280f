/*
 * Makes blocking HTTP calls with libcurl, a new handle for each. HttpCall() gathers body and
 * Location header through two callbacks and reports either a status or an error text.
 * CallTestHost() builds on it to post JSON to the test host, and turns a missing address, a status
 * other than 200 or an unreadable answer into null.
 */
#include "TestHostClient.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    // libcurl hands over the body in pieces, hence append(). Returning a number other than the one
    // received would make it abort the transfer.
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

size_t CollectLocation(char* data, size_t size, size_t count, void* out)
{
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Called once per header line. Names are matched in lower case, and mid(9) skips "location:",
    // so "Location: /next" gives "/next". A later Location replaces an earlier one.
    if (line.toLower().startsWith("location:"))
        *static_cast<QByteArray*>(out) = line.mid(9).trimmed();
    return size * count;
}

} // namespace

HttpAnswer HttpCall(const QString& url, const QByteArray* postBody, const QString& caFile)
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl) {
        answer.error = QStringLiteral("curl_easy_init failed");
        return answer;
    }
    const QByteArray address = url.toUtf8();
    const QByteArray ca = caFile.toUtf8();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
        // With the size given, a body holding zero bytes is sent whole. libcurl doesn't copy the
        // data, so postBody has to live until curl_easy_perform() returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    }
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectLocation);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.location);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode rc = curl_easy_perform(curl);
    // A 404 also counts as CURLE_OK, since only transfer failures are errors here. Redirects
    // aren't followed, so a 302 comes back with its location.
    if (rc == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    else
        answer.error = QString::fromUtf8(curl_easy_strerror(rc));
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

nlohmann::json CallTestHost(const char* path, const nlohmann::json& body)
{
    const QByteArray host = qgetenv("SCANPAY_TEST_HOST");
    if (host.isEmpty()) {
        std::fprintf(stderr, "test host: SCANPAY_TEST_HOST is not set; run the test through ctest\n");
        return nullptr;
    }
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    const HttpAnswer answer
        = HttpCall(QStringLiteral("http://%1%2").arg(QString::fromLatin1(host), QLatin1String(path)), &payload);
    if (answer.status != 200) {
        std::fprintf(stderr, "test host: %s gave %ld %s %s\n", path, answer.status, qPrintable(answer.error),
                     answer.body.constData());
        return nullptr;
    }
    // Exceptions are off, so bad JSON gives a discarded value; as null, it fails the callers'
    // is_object() tests like any other failure.
    nlohmann::json parsed = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}
