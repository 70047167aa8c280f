#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

// The speech synthesiser, espeak-ng, as the process has it. The library is not thread-safe: one
// thread at a time uses it, under a process-wide lock. It is initialised once, by the first voice
// that speaks, and terminated when the process ends: a second initialise-terminate cycle hangs in
// the library's terminate. Its initialisation opens the desktop's sound output whatever mode it is
// given (and never uses it here): with a sound server that takes the connection and never answers,
// it takes as long as the server lets it. Where its voice data lies differs by platform
// (SpeechEngine<Platform>.cpp).
namespace SpeechEngine {

// The synthesiser's sample rate once it speaks Mandarin; 0 when it cannot (its data missing). A
// failed start is tried again by the next call.
int SampleRate();

// Synthesises `sentence` into `samples` (16-bit mono at SampleRate), while `newest` still holds
// `generation`; false when a newer request came meanwhile and cut it short.
bool Synthesise(const QString& sentence, std::vector<qint16>& samples, const std::atomic<quint64>& newest,
                quint64 generation);

// The folder that holds the library's voice data (espeak-ng-data), empty for the library's own.
QByteArray DataFolder();

} // namespace SpeechEngine
