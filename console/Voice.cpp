#include "Voice.h"

#include <QAudio>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QMetaObject>
#include <QSaveFile>
#include <QtEndian>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The library as the process has it: one thread at a time uses it, under Lock. It is initialised
// once, by the first voice that speaks, and terminated when the process ends: a second
// initialise-terminate cycle hangs in the library's terminate.
struct TLibrary
{
    std::mutex Lock;
    int SampleRate = 0; // once initialised with the Mandarin voice chosen
    bool Initialised = false;
    bool EndRegistered = false;
};

TLibrary& Library()
{
    static TLibrary library;
    return library;
}

void EndLibrary()
{
    TLibrary& library = Library();
    std::lock_guard<std::mutex> lock(library.Lock);
    if (library.Initialised)
        espeak_Terminate();
    library.Initialised = false;
    library.SampleRate = 0;
}

int Collect(short* wav, int count, espeak_EVENT*);

// The library's sample rate once it speaks Mandarin; 0 when it cannot (its data missing). A
// failed start is tried again by the next voice.
int LibrarySampleRate()
{
    TLibrary& library = Library();
    std::lock_guard<std::mutex> lock(library.Lock);
    if (library.Initialised)
        return library.SampleRate;
    // Without the flag a library that finds no data ends the program.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0)
        return 0;
    library.Initialised = true;
    if (!library.EndRegistered)
        library.EndRegistered = std::atexit(&EndLibrary) == 0;
    espeak_SetSynthCallback(&Collect);
    library.SampleRate = espeak_SetVoiceByName("cmn") == EE_OK ? rate : 0;
    return library.SampleRate;
}

// Where the synthesis running on this thread collects its samples, and how it learns to stop.
struct TCollect
{
    std::vector<qint16>* Samples = nullptr;
    const std::atomic<quint64>* Newest = nullptr;
    quint64 Generation = 0;
};
thread_local TCollect* t_collect = nullptr;

// The library's callback, on the synthesis thread: keeps the samples; a non-zero return stops
// the synthesis once a newer sentence (or the end) has been asked for.
int Collect(short* wav, int count, espeak_EVENT*)
{
    TCollect* c = t_collect;
    if (!c)
        return 1;
    if (wav && count > 0)
        c->Samples->insert(c->Samples->end(), wav, wav + count);
    return c->Newest->load() == c->Generation ? 0 : 1;
}

char* PutSample(char* out, QAudioFormat::SampleFormat format, double v)
{
    switch (format) {
    case QAudioFormat::UInt8: {
        // Qt reads 8-bit sound with its zero at 127.
        const quint8 s = quint8(std::lround((v + 1.0) * 127.0));
        *out = char(s);
        return out + 1;
    }
    case QAudioFormat::Int32: {
        const qint32 s = qint32(std::lround(v * 2147483647.0));
        std::memcpy(out, &s, sizeof s);
        return out + sizeof s;
    }
    case QAudioFormat::Float: {
        const float s = float(v);
        std::memcpy(out, &s, sizeof s);
        return out + sizeof s;
    }
    case QAudioFormat::Int16:
    case QAudioFormat::Unknown:
    case QAudioFormat::NSampleFormats:
        break;
    }
    const qint16 s = qint16(std::lround(v * 32767.0));
    std::memcpy(out, &s, sizeof s);
    return out + sizeof s;
}

} // namespace

const QString Voice::NoDeviceText = QStringLiteral("没有声音输出设备，语音播报不出声");
const QString Voice::NoVoiceDataText = QStringLiteral("没有普通话语音数据（espeak-ng-data 的 cmn），语音播报不出声");
const QString Voice::DeviceErrorText = QStringLiteral("声音输出设备出错，语音播报不出声");

QString Voice::FileErrorText(const QString& path, const QString& why)
{
    return QStringLiteral("语音文件 %1 无法写入：%2").arg(path, why);
}

double VolumeGain(int volume)
{
    const double v = std::clamp(volume, 0, 100) / 100.0;
    return QAudio::convertVolume(float(v), QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale);
}

QByteArray SpeechInFormat(const TSpeech& speech, const QAudioFormat& wanted, double gain)
{
    QAudioFormat format = wanted;
    if (!format.isValid()) {
        format.setSampleRate(speech.SampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
    }
    const qint64 in = qint64(speech.Samples.size());
    if (in == 0 || speech.SampleRate <= 0)
        return QByteArray();
    const qint64 frames = in * format.sampleRate() / speech.SampleRate;
    QByteArray out(frames * format.bytesPerFrame(), Qt::Uninitialized);
    char* p = out.data();
    const double step = double(speech.SampleRate) / format.sampleRate();
    for (qint64 i = 0; i < frames; ++i) {
        // Linear between the two nearest samples: speech has little above 5 kHz to alias.
        const double at = i * step;
        const qint64 k = std::min(qint64(at), in - 1);
        const double a = speech.Samples[size_t(k)];
        const double b = k + 1 < in ? speech.Samples[size_t(k + 1)] : a;
        const double v = std::clamp((a + (b - a) * (at - double(k))) * gain / 32768.0, -1.0, 1.0);
        for (int c = 0; c < format.channelCount(); ++c)
            p = PutSample(p, format.sampleFormat(), v);
    }
    return out;
}

QByteArray SpeechAsWav(const TSpeech& speech, double gain)
{
    const QByteArray data = SpeechInFormat(speech, QAudioFormat(), gain);
    auto le32 = [](quint32 v) {
        QByteArray b(4, Qt::Uninitialized);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, Qt::Uninitialized);
        qToLittleEndian(v, b.data());
        return b;
    };
    const quint32 rate = quint32(std::max(speech.SampleRate, 0));
    QByteArray wav;
    wav.reserve(44 + data.size());
    wav += "RIFF" + le32(quint32(36 + data.size())) + "WAVE";
    wav += "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    wav += "data" + le32(quint32(data.size())) + data;
    return wav;
}

// What the window and the synthesis thread share, under Lock.
struct Voice::TShared
{
    std::mutex Lock;
    std::condition_variable Wake;
    QString Sentence; // the newest sentence not yet taken by the thread
    QAudioFormat Format; // the format its sound is wanted in; invalid for the file
    double Gain = 1.0;
    quint64 Asked = 0; // the newest request
    quint64 Taken = 0; // the request the thread took last
    bool Quit = false;
    std::atomic<quint64> Newest {0}; // Asked, for the library's callback; bumped to stop it
};

Voice::Voice(const QString& fileSink, QObject* parent)
    : QObject(parent)
    , m_fileSink(fileSink)
    , m_shared(std::make_shared<TShared>())
{ }

Voice::~Voice()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->Lock);
        m_shared->Quit = true;
        m_shared->Newest.store(~quint64(0));
    }
    m_shared->Wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
    }
}

void Voice::Say(const QString& sentence, int volume)
{
    m_lastSaid = sentence;
    ++m_saidCount;
    QAudioFormat format;
    if (m_fileSink.isEmpty()) {
        // Looked up each time: a headset or a USB speaker may come and go.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            Stop();
            Fail(NoDeviceText);
            return;
        }
        m_device = device;
        format = device.preferredFormat();
    }
    m_generation = Ask(sentence, format, VolumeGain(volume));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void Voice::Stop()
{
    m_generation = Ask(QString(), QAudioFormat(), 0.0);
    StopPlayback();
}

// Hands the thread its next request (an empty sentence only stops the one before) and stops a
// synthesis still running.
quint64 Voice::Ask(const QString& sentence, const QAudioFormat& format, double gain)
{
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_shared->Lock);
        generation = ++m_shared->Asked;
        m_shared->Sentence = sentence;
        m_shared->Format = format;
        m_shared->Gain = gain;
        m_shared->Newest.store(generation);
    }
    m_shared->Wake.notify_all();
    return generation;
}

// The synthesis thread: makes the sound of the newest request each time and hands it to the voice
// by a queued call (the voice outlives the thread: its destructor joins it).
void Voice::Run()
{
    const int sampleRate = LibrarySampleRate();
    if (sampleRate > 0) {
        Synthesise(sampleRate);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { Fail(NoVoiceDataText); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_shared->Lock);
    m_shared->Wake.wait(lock, [this] { return m_shared->Quit; });
}

void Voice::Synthesise(int sampleRate)
{
    TSpeech speech;
    speech.SampleRate = sampleRate;
    TCollect collect;
    collect.Samples = &speech.Samples;
    collect.Newest = &m_shared->Newest;
    t_collect = &collect;
    for (;;) {
        QString sentence;
        QAudioFormat format;
        double gain = 1.0;
        {
            std::unique_lock<std::mutex> lock(m_shared->Lock);
            m_shared->Wake.wait(lock, [this] { return m_shared->Quit || m_shared->Asked != m_shared->Taken; });
            if (m_shared->Quit)
                break;
            collect.Generation = m_shared->Taken = m_shared->Asked;
            sentence = m_shared->Sentence;
            format = m_shared->Format;
            gain = m_shared->Gain;
        }
        if (sentence.isEmpty())
            continue;
        speech.Samples.clear();
        const QByteArray text = sentence.toUtf8();
        {
            std::lock_guard<std::mutex> library(Library().Lock);
            espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                         nullptr);
        }
        if (m_shared->Newest.load() != collect.Generation)
            continue; // cut short by a newer sentence
        const quint64 generation = collect.Generation;
        if (!m_fileSink.isEmpty()) {
            QSaveFile file(m_fileSink);
            const bool written
                = file.open(QIODevice::WriteOnly) && file.write(SpeechAsWav(speech, gain)) >= 0 && file.commit();
            const QString why = file.errorString();
            QMetaObject::invokeMethod(
                this,
                [this, generation, sentence, written, why] {
                    if (!written)
                        Fail(FileErrorText(m_fileSink, why));
                    else if (generation == m_generation)
                        emit spoken(sentence); // a newer sentence's file replaces this one
                },
                Qt::QueuedConnection);
            continue;
        }
        const QByteArray sound = SpeechInFormat(speech, format, gain);
        QMetaObject::invokeMethod(
            this, [this, generation, sentence, sound, format] { Play(generation, sentence, sound, format); },
            Qt::QueuedConnection);
    }
    t_collect = nullptr;
}

void Voice::Play(quint64 generation, const QString& sentence, const QByteArray& sound, const QAudioFormat& format)
{
    // A newer sentence, or a stop, came while this one was being made.
    if (generation != m_generation || sound.isEmpty())
        return;
    StopPlayback();
    m_buffer = new QBuffer(this);
    m_buffer->setData(sound);
    m_buffer->open(QIODevice::ReadOnly);
    m_sink = new QAudioSink(m_device, format, this);
    QAudioSink* sink = m_sink;
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        if (sink != m_sink)
            return;
        if (state == QAudio::IdleState) {
            StopPlayback(); // all of it played
        } else if (state == QAudio::StoppedState && sink->error() != QAudio::NoError) {
            StopPlayback();
            Fail(DeviceErrorText);
        }
    });
    sink->start(m_buffer);
    if (sink->error() != QAudio::NoError) {
        StopPlayback();
        Fail(DeviceErrorText);
        return;
    }
    emit spoken(sentence);
}

void Voice::StopPlayback()
{
    if (m_sink) {
        QAudioSink* sink = m_sink;
        m_sink = nullptr;
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (m_buffer) {
        m_buffer->deleteLater();
        m_buffer = nullptr;
    }
}

void Voice::Fail(const QString& message)
{
    if (m_failSaid)
        return;
    m_failSaid = true;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    emit failed(message);
}
