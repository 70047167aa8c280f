#pragma once

#include <QString>

#include <vector>

// A WAV file read back for a test: its 16-bit mono PCM samples and rate. Anything else (no file,
// not RIFF WAVE, another sample format, a chunk cut short) reads as no samples at rate 0.
struct TWavFile
{
    std::vector<qint16> Samples;
    int Rate = 0;

    static TWavFile Read(const QString& path);

    double Seconds() const { return Rate > 0 ? double(Samples.size()) / Rate : 0.0; }
    // The root mean square of samples [from, from + count), as a fraction of full scale.
    double Rms(size_t from = 0, size_t count = size_t(-1)) const;
    // Empty when this is 0.8 to 5 seconds of sound with something to hear in every whole second
    // of it; otherwise what is wrong.
    QString SpeechProblem() const;
};
