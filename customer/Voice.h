#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// Sound as the synthesiser makes it: 16-bit mono samples at its own rate.
struct TSpeech
{
    std::vector<qint16> Samples;
    int SampleRate = 0;
};

// The volume setting (0 to 100, as loudness is heard) as the factor the samples are scaled by.
double VolumeGain(int volume);
// `speech` scaled by `gain` in `format`: resampled, the same on every channel, in the format's
// sample type. An invalid format gives 16-bit mono at the speech's own rate.
QByteArray SpeechInFormat(const TSpeech& speech, const QAudioFormat& format, double gain);
// A RIFF WAVE file (16-bit PCM, mono) of `speech` scaled by `gain`.
QByteArray SpeechAsWav(const TSpeech& speech, double gain);

class VoiceWorker;
struct TVoiceShared;

// The terminal's voice: Mandarin sentences synthesised by espeak-ng and played through the
// desktop's default sound output (PipeWire, PulseAudio or ALSA, as the desktop routes it).
//
// Everything that may wait runs on the process's voice thread, never on the user-interface
// thread: the library (not thread-safe, used under a process-wide lock; initialised once, by the
// first voice that speaks, and terminated when the process ends), the synthesis, finding the
// default output and the QAudioSink there that pulls the sound from memory. A sound server that
// takes the connection and never answers holds up that thread alone: the window goes on, a voice
// goes without waiting for it, and at the end of the program it is left behind after
// VoiceThreadEndMs. A newer sentence cuts an older one short, whether it is still being
// synthesised, waiting for the output or playing.
//
// With a file sink the sound of each sentence is written to that WAV file (whole, replacing the
// last one) instead of being played. A voice that cannot be heard (no sound device, no Mandarin
// voice data, a file that cannot be written) says why once, on stderr and by failed, and stays
// silent; the sentences it is asked to say are still remembered in LastSaid.
class Voice : public QObject
{
    Q_OBJECT
public:
    explicit Voice(const QString& fileSink = QString(), QObject* parent = nullptr);
    // Stops the sound and returns at once; nothing more is said or signalled for this voice.
    ~Voice() override;

    // Says `sentence` at `volume` (0 to 100), cutting short what is being said. Returns at once.
    void Say(const QString& sentence, int volume);
    // Silences the voice: nothing being synthesised or played goes on.
    void Stop();

    // The newest sentence asked for, whether or not it could be heard.
    QString LastSaid() const { return m_lastSaid; }
    // How many sentences it has been asked to say since it was made.
    int SaidCount() const { return m_saidCount; }
    QString FileSink() const { return m_fileSink; }
    // True while a sentence's sound is playing on the device, as the voice thread last told.
    bool Playing() const { return m_playing; }

    static const QString NoDeviceText;
    static const QString NoVoiceDataText;
    static const QString DeviceErrorText;
    static QString FileErrorText(const QString& path, const QString& why);
    // How long the end of the program waits for the voice thread.
    static constexpr int VoiceThreadEndMs = 1000;

signals:
    // The sound of `sentence` went out: it started playing, or its file was written.
    void spoken(const QString& sentence);
    // The voice cannot be heard, and why; given once.
    void failed(const QString& message);

private:
    void Fail(const QString& message);
    quint64 Ask();

    QString m_fileSink;
    QString m_lastSaid;
    int m_saidCount = 0;
    bool m_failSaid = false;
    bool m_playing = false;
    quint64 m_asked = 0;
    quint64 m_generation = 0; // the newest request; its sound alone may play
    VoiceWorker* m_worker = nullptr; // on the voice thread
    std::shared_ptr<TVoiceShared> m_shared;
};
