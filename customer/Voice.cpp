#include "Voice.h"

#include "SpeechEngine.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMetaObject>
#include <QSaveFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>

namespace {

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

// What a voice and its worker share.
struct TVoiceShared
{
    std::atomic<quint64> Newest {0}; // the newest request; bumped to stop what runs for an older one
};

namespace {

// The process's voice thread, started with the first voice, ended when the application object
// goes. The sound server may hold it for a long time (one that takes the connection and never
// answers keeps it 30 s or more in the library's start and in finding the output): it is waited
// for a moment, then left to end with the process.
QThread* g_voiceThread = nullptr;

void EndVoiceThread()
{
    QThread* thread = g_voiceThread;
    g_voiceThread = nullptr;
    if (!thread)
        return;
    thread->quit();
    if (thread->wait(Voice::VoiceThreadEndMs))
        delete thread;
}

QThread* VoiceThread()
{
    if (!g_voiceThread) {
        g_voiceThread = new QThread;
        g_voiceThread->setObjectName(QStringLiteral("scanpay-voice"));
        // Nothing is handed to the thread before its event loop is there to be woken.
        std::promise<void> running;
        const QMetaObject::Connection started = QObject::connect(
            g_voiceThread, &QThread::started, g_voiceThread, [&running] { running.set_value(); }, Qt::DirectConnection);
        g_voiceThread->start();
        running.get_future().wait();
        QObject::disconnect(started);
        qAddPostRoutine(&EndVoiceThread);
    }
    return g_voiceThread;
}

} // namespace

// A voice's work on the voice thread: synthesises each sentence that is still the newest when its
// turn comes, and writes its file or plays it: finds the default output for each sentence (a
// headset or a USB speaker may come and go), opens a sink there and feeds it from memory. It tells
// the voice by signals, which the voice takes on its own thread.
class VoiceWorker : public QObject
{
    Q_OBJECT
public:
    VoiceWorker(std::shared_ptr<TVoiceShared> shared, const QString& fileSink)
        : m_shared(std::move(shared))
        , m_fileSink(fileSink)
    { }
    ~VoiceWorker() override { StopPlayback(); }

    void Say(quint64 generation, const QString& sentence, double gain)
    {
        if (m_shared->Newest.load() != generation)
            return;
        StopPlayback();
        const int sampleRate = SpeechEngine::SampleRate();
        if (sampleRate <= 0) {
            emit failed(Voice::NoVoiceDataText);
            return;
        }
        TSpeech speech;
        speech.SampleRate = sampleRate;
        if (!SpeechEngine::Synthesise(sentence, speech.Samples, m_shared->Newest, generation))
            return; // cut short by a newer sentence, or a stop
        if (!m_fileSink.isEmpty()) {
            QSaveFile file(m_fileSink);
            if (file.open(QIODevice::WriteOnly) && file.write(SpeechAsWav(speech, gain)) >= 0 && file.commit())
                emit spoken(generation, sentence);
            else
                emit failed(Voice::FileErrorText(m_fileSink, file.errorString()));
            return;
        }
        Play(generation, sentence, speech, gain);
    }

    void StopPlayback()
    {
        if (m_sink) {
            QAudioSink* sink = m_sink;
            m_sink = nullptr;
            sink->disconnect(this);
            sink->stop();
            sink->deleteLater();
            emit ended();
        }
        if (m_buffer) {
            m_buffer->deleteLater();
            m_buffer = nullptr;
        }
    }

signals:
    // The sound of `sentence` went out: it started playing, or its file was written.
    void spoken(quint64 generation, const QString& sentence);
    // The sound that started has stopped: played out, cut short or failed.
    void ended();
    void failed(const QString& message);

private:
    void Play(quint64 generation, const QString& sentence, const TSpeech& speech, double gain)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (m_shared->Newest.load() != generation)
            return; // a newer sentence, or a stop, came while the output was being found
        if (device.isNull()) {
            emit failed(Voice::NoDeviceText);
            return;
        }
        const QAudioFormat format = device.preferredFormat();
        const QByteArray sound = SpeechInFormat(speech, format, gain);
        if (sound.isEmpty())
            return;
        m_buffer = new QBuffer(this);
        m_buffer->setData(sound);
        m_buffer->open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(device, format, this);
        QAudioSink* sink = m_sink;
        connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
            if (sink != m_sink)
                return;
            if (state == QAudio::IdleState) {
                StopPlayback(); // all of it played
            } else if (state == QAudio::StoppedState && sink->error() != QAudio::NoError) {
                StopPlayback();
                emit failed(Voice::DeviceErrorText);
            }
        });
        sink->start(m_buffer);
        if (sink->error() != QAudio::NoError) {
            StopPlayback();
            emit failed(Voice::DeviceErrorText);
            return;
        }
        emit spoken(generation, sentence);
    }

    std::shared_ptr<TVoiceShared> m_shared;
    const QString m_fileSink;
    QAudioSink* m_sink = nullptr;
    QBuffer* m_buffer = nullptr;
};

Voice::Voice(const QString& fileSink, QObject* parent)
    : QObject(parent)
    , m_fileSink(fileSink)
    , m_shared(std::make_shared<TVoiceShared>())
{
    m_worker = new VoiceWorker(m_shared, fileSink);
    m_worker->moveToThread(VoiceThread());
    connect(m_worker, &VoiceWorker::spoken, this, [this](quint64 generation, const QString& sentence) {
        if (m_fileSink.isEmpty())
            m_playing = true;
        // A newer sentence's sound replaces this one.
        if (generation == m_generation)
            emit spoken(sentence);
    });
    connect(m_worker, &VoiceWorker::ended, this, [this] { m_playing = false; });
    connect(m_worker, &VoiceWorker::failed, this, &Voice::Fail);
}

Voice::~Voice()
{
    // The worker ends on its own thread, once the library and the sound server let it: what it
    // still has to do is no longer the newest, and nothing it says reaches this voice any more.
    m_shared->Newest.store(~quint64(0));
    m_worker->disconnect(this);
    VoiceWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->StopPlayback(); }, Qt::QueuedConnection);
    worker->deleteLater();
}

void Voice::Say(const QString& sentence, int volume)
{
    m_lastSaid = sentence;
    ++m_saidCount;
    const quint64 generation = Ask();
    const double gain = VolumeGain(volume);
    VoiceWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, generation, sentence, gain] { worker->Say(generation, sentence, gain); },
        Qt::QueuedConnection);
}

void Voice::Stop()
{
    Ask();
    VoiceWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->StopPlayback(); }, Qt::QueuedConnection);
}

// A new request: whatever runs for an older one (its synthesis, its wait for the output) stops.
quint64 Voice::Ask()
{
    m_generation = ++m_asked;
    m_shared->Newest.store(m_generation);
    return m_generation;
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

#include "Voice.moc"
