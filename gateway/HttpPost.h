#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// The one HTTPS client of the terminal (libcurl) and the MD5 digest of the request signature.

// Initialises libcurl once per process. Safe to call from any thread and any number of times;
// call it on the UI thread before the first worker starts.
void InitHttpTransport();

// Why PostJson gave no reply.
enum class TPostFailure {
    None, // a reply came
    NoConnection, // the connection was refused or the host could not be resolved: nothing was sent
    Timeout, // no connection or no answer within the time-out
    Dropped, // the peer closed the connection without an answer, or it broke
    HttpStatus, // the peer answered with a status other than 2xx
    Tls, // the secure connection failed: handshake, or a certificate not trusted
    Refused, // the caller refused the request at its gate (TSendGate::Refuse): nothing was written
    Setup, // the transfer could not be set up as asked (a libcurl without an option it needs): nothing was sent
    Other // a reply too large, a cancelled transfer, no memory, anything else
};

// How a post ended as far as the peer is concerned. Only a request that certainly never left the
// terminal is NotSent; whenever it may have reached the peer, the outcome is not known.
enum class TPostOutcome {
    Answered, // the peer answered with an HTTP status (any status, a body perhaps refused)
    NotSent, // nothing was sent: no connection was made, or the request was stopped before its first byte
    Unknown, // connected, or may have, then failed (reset, time-out, TLS): it may have arrived
};

// Holds a request back once its connection is made (TCP and the TLS handshake) until the caller
// opens the gate: the connection is built while the caller makes durable what must exist before
// the request leaves. No byte of the request is written before Open. Safe to use across threads.
class TSendGate
{
public:
    // Lets the request go (at once, when the transfer is already waiting).
    void Open();
    // The request must never leave: the transfer ends at the gate (at once, when it is already
    // waiting) with nothing written, as a Refused failure. Open after Refuse does nothing.
    void Refuse();
    bool IsOpen() const;
    bool IsRefused() const;
    // True once a transfer has connected and waits at the gate, or has passed it.
    bool Reached() const;
    // Called by the transfer: waits until the gate opens. False when it is refused, or Abort
    // becomes true or Limit passes first; the request is then not written at all.
    bool Wait(const std::atomic<bool>* Abort, std::chrono::milliseconds Limit);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_refused = false;
    bool m_reached = false;
};

// Takes over what a finished post still holds (its handle, connection and TLS state), so that the
// caller can hand the reply on first and free them after: freeing them is the last step of a post
// and the reply does not wait for it. Freed when this goes out of scope.
class TPostTeardown
{
public:
    void Keep(std::shared_ptr<void> Kept) { m_kept = std::move(Kept); }

private:
    std::shared_ptr<void> m_kept;
};

// POSTs Body (sent byte for byte, Content-Type application/json) to Url with an HTTP/1.0 request
// line and returns the reply body of a 2xx answer; every other outcome (no connection, TLS or
// certificate failure, time-out, 3xx/4xx/5xx) gives an empty array. TimeoutSeconds bounds the
// connect and each silence of the peer; a whole-request limit keeps any call from hanging.
// The peer is verified against CaFile when it is set, else against the system trust store.
// Never throws; safe to call from several threads at once. Abort, when given, cancels the
// transfer (empty reply) soon after it becomes true. Failure, when given, is told why the reply
// is empty (None when there is one). Gate, when given, holds the request after connecting until it
// opens; a gate that stays shut for the time-out ends the call as a Timeout with nothing written.
// Teardown, when given, is handed the finished transfer to free instead of freeing it here.
// A post whose transfer cannot be set up whole (an option the libcurl in use lacks, such as the
// gate's, which needs libcurl 7.80.0, or the HTTPS-only rule, 7.85.0) is not started at all: it
// fails as Setup, with a warning that names the option, and nothing is sent.
QByteArray PostJson(const QString& Url, const QByteArray& Body, int TimeoutSeconds, const QString& CaFile,
                    const std::atomic<bool>* Abort = nullptr, TPostFailure* Failure = nullptr,
                    TSendGate* Gate = nullptr, TPostTeardown* Teardown = nullptr);

// What a failure means for the peer: NoConnection is NotSent (each handle is fresh and never reuses
// a connection, so it comes only before any byte of the request was written), and so are Refused
// and Setup; None and HttpStatus are Answered; every other failure may have reached the peer and
// is Unknown.
TPostOutcome OutcomeOf(TPostFailure Failure);

// The same with CaFile taken from the settings store: for the UI thread only.
QByteArray PostJson(const QString& Url, const QByteArray& Body, int TimeoutSeconds);

// MD5 of the bytes as 32 lower-case hex digits, or empty text when hashing fails.
QString Md5Hex(const QByteArray& Data);
