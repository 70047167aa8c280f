/*
 * Loads 16-bit mono PCM samples by walking a WAV file's chunks, then judges by length and loudness
 * whether they could be audible speech. Read returns a default object for input it rejects, which
 * SpeechProblem reports through its first test. Rms serves both the whole recording and its
 * separate seconds.
 */
#include "WavFile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

TWavFile TWavFile::Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = file.readAll();
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return {};
    TWavFile wav;
    bool pcm16Mono = false;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = qFromLittleEndian<quint32>(b.constData() + at + 4);
        const char* body = b.constData() + at + 8;
        // Comparing with the bytes left keeps every later read of the body inside the buffer.
        if (size > b.size() - at - 8)
            return {};
        if (id == "fmt " && size >= 16) {
            pcm16Mono = qFromLittleEndian<quint16>(body) == 1 && qFromLittleEndian<quint16>(body + 2) == 1
                && qFromLittleEndian<quint16>(body + 14) == 16;
            wav.Rate = int(qFromLittleEndian<quint32>(body + 4));
        } else if (id == "data" && pcm16Mono) {
            for (qsizetype i = 0; i + 1 < size; i += 2)
                wav.Samples.push_back(qFromLittleEndian<qint16>(body + i));
        }
        // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    if (!pcm16Mono)
        return {};
    return wav;
}

double TWavFile::Rms(size_t from, size_t count) const
{
    // Clamps without computing from + count first, which would overflow for the default count.
    // With 100 samples, from 10 ends at 100; from 150 also ends at 100, an empty range that yields
    // 0.
    const size_t end = count > Samples.size() - std::min(from, Samples.size()) ? Samples.size() : from + count;
    double sum = 0;
    for (size_t i = from; i < end; ++i)
        sum += double(Samples[i]) * Samples[i];
    return end > from ? std::sqrt(sum / double(end - from)) / 32768.0 : 0.0;
}

QString TWavFile::SpeechProblem() const
{
    // Also ensures a nonzero step for the loop below.
    if (Rate < 8000 || Samples.empty())
        return QStringLiteral("not a 16-bit mono PCM WAV file with sound in it");
    if (Seconds() < 0.8 || Seconds() > 5.0)
        return QStringLiteral("%1 s of sound, not 0.8 to 5").arg(Seconds());
    if (Rms() < 0.01)
        return QStringLiteral("too quiet to hear: RMS %1").arg(Rms());
    // Only whole seconds are tested: 20000 samples at 8000 Hz give windows at 0 and 8000, and the
    // last 4000 count only in the overall RMS.
    for (size_t from = 0; from + size_t(Rate) <= Samples.size(); from += size_t(Rate)) {
        if (Rms(from, size_t(Rate)) < 0.005)
            return QStringLiteral("a silent second from %1 s").arg(double(from) / Rate);
    }
    return QString();
}
