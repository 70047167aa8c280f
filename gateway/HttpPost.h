#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// The one HTTPS client of the terminal (libcurl) and the MD5 digest of the request signature.

// Initialises libcurl once per process. Safe to call from any thread and any number of times;
// call it on the UI thread before the first worker starts.
void InitHttpTransport();

// How a post ended as far as the peer is concerned. Only a request that certainly never left the
// terminal is NotSent; whenever it may have reached the peer, the outcome is not known.
enum class TPostOutcome {
    Answered, // the peer answered with an HTTP status (any status, a body perhaps refused)
    NotSent, // no connection was made: the host (or proxy) could not be resolved or refused it
    Unknown, // connected, or may have, then failed (reset, time-out, TLS): it may have arrived
};

// POSTs Body (sent byte for byte, Content-Type application/json) to Url with an HTTP/1.0 request
// line and returns the reply body of a 2xx answer; every other outcome (no connection, TLS or
// certificate failure, time-out, 3xx/4xx/5xx) gives an empty array. TimeoutSeconds bounds the
// connect and each silence of the peer; a whole-request limit keeps any call from hanging.
// The peer is verified against CaFile when it is set, else against the system trust store.
// Never throws; safe to call from several threads at once. Abort, when given, cancels the
// transfer (empty reply) soon after it becomes true. Outcome, when given, tells how it ended.
QByteArray PostJson(const QString& Url, const QByteArray& Body, int TimeoutSeconds, const QString& CaFile,
                    const std::atomic<bool>* Abort = nullptr, TPostOutcome* Outcome = nullptr);

// The outcome of a finished curl transfer: NotSent only for the codes that mean no connection
// was ever made (CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_CONNECT);
// Answered when an HTTP status came back; Unknown otherwise.
TPostOutcome PostOutcomeOf(int CurlCode, long HttpStatus);

// The same with CaFile taken from the settings store: for the UI thread only.
QByteArray PostJson(const QString& Url, const QByteArray& Body, int TimeoutSeconds);

// MD5 of the bytes as 32 lower-case hex digits, or empty text when hashing fails.
QString Md5Hex(const QByteArray& Data);
