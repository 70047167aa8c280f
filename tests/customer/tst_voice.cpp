// The voice: a sentence synthesised by the Mandarin voice and written to a WAV file is a few
// seconds of real sound; a newer sentence replaces an older one; the sound fits the formats sound
// devices ask for; and a voice without its data says so once and stays silent.
#include "CiSkip.h"
#include "Voice.h"
#include "WavFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

class TestVoice : public QObject
{
    Q_OBJECT
private slots:
    void sentenceToWav();
    void otherProgramsReadTheSound();
    void newerReplacesOlder();
    void deviceFormats_data();
    void deviceFormats();
    void missingVoiceData();

private:
    QTemporaryDir m_dir;
};

// The sound of one sentence: 0.8 to 5 seconds of it, loud enough to hear and not one long silence.
void TestVoice::sentenceToWav()
{
    const QString path = m_dir.filePath(QStringLiteral("paid.wav"));
    Voice voice(path);
    QSignalSpy spoken(&voice, &Voice::spoken);
    QSignalSpy failed(&voice, &Voice::failed);
    voice.Say(QStringLiteral("收款成功，十二点三四元"), 80);
    QTRY_COMPARE_WITH_TIMEOUT(spoken.count() + failed.count(), 1, 20000);
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    QCOMPARE(spoken.first().first().toString(), QStringLiteral("收款成功，十二点三四元"));

    const TWavFile wav = TWavFile::Read(path);
    QVERIFY2(wav.SpeechProblem().isEmpty(), qPrintable(wav.SpeechProblem()));
}

// The file is one other programs read: sox reads the same length from it.
void TestVoice::otherProgramsReadTheSound()
{
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty())
        SKIP_OR_FAIL_IN_CI(QStringLiteral("sox is not installed (Debian package sox)"));
    const QString path = m_dir.filePath(QStringLiteral("read.wav"));
    Voice voice(path);
    QSignalSpy spoken(&voice, &Voice::spoken);
    voice.Say(QStringLiteral("收款成功，十二点三四元"), 80);
    QTRY_COMPARE_WITH_TIMEOUT(spoken.count(), 1, 20000);
    const TWavFile wav = TWavFile::Read(path);
    QVERIFY2(wav.SpeechProblem().isEmpty(), qPrintable(wav.SpeechProblem()));

    QProcess info;
    info.start(sox, {QStringLiteral("--i"), QStringLiteral("-D"), path});
    QVERIFY(info.waitForFinished(30000));
    QCOMPARE(info.exitCode(), 0);
    QVERIFY(std::abs(info.readAllStandardOutput().trimmed().toDouble() - wav.Seconds()) < 0.01);
}

// Two sentences at once: only the newer is said, and the file holds its sound.
void TestVoice::newerReplacesOlder()
{
    const QString path = m_dir.filePath(QStringLiteral("newer.wav"));
    Voice voice(path);
    QSignalSpy spoken(&voice, &Voice::spoken);
    voice.Say(QStringLiteral("支付结果未知，请勿重复收款"), 80);
    voice.Say(QStringLiteral("支付失败"), 80);
    QCOMPARE(voice.LastSaid(), QStringLiteral("支付失败"));
    QTRY_COMPARE_WITH_TIMEOUT(spoken.count(), 1, 20000);
    QCOMPARE(spoken.first().first().toString(), QStringLiteral("支付失败"));
    const TWavFile failed = TWavFile::Read(path);

    voice.Say(QStringLiteral("支付结果未知，请勿重复收款"), 80);
    QTRY_COMPARE_WITH_TIMEOUT(spoken.count(), 2, 20000);
    QVERIFY(TWavFile::Read(path).Seconds() > failed.Seconds() + 0.5);
}

void TestVoice::deviceFormats_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
    QTest::newRow("48 kHz stereo float") << 48000 << 2 << QAudioFormat::Float;
    QTest::newRow("44.1 kHz stereo 16-bit") << 44100 << 2 << QAudioFormat::Int16;
    QTest::newRow("16 kHz mono 32-bit") << 16000 << 1 << QAudioFormat::Int32;
    QTest::newRow("8 kHz mono unsigned 8-bit") << 8000 << 1 << QAudioFormat::UInt8;
}

// A ramp of known samples in the format a device prefers: as long in time, the same on every
// channel, scaled by the gain.
void TestVoice::deviceFormats()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QAudioFormat::SampleFormat, sampleFormat);
    TSpeech speech;
    speech.SampleRate = 22050;
    for (int i = 0; i < 22050; ++i)
        speech.Samples.push_back(qint16(i % 2000 * 10)); // 0 .. 19990, a saw of about 11 Hz
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    const QByteArray sound = SpeechInFormat(speech, format, 0.5);
    QCOMPARE(sound.size(), qsizetype(rate) * format.bytesPerFrame());
    // The frame a quarter of a second in: sample 5512.5 of the ramp, 12.5 into its third tooth.
    const qsizetype frame = rate / 4;
    const double expected = (5512.5 - 4000) * 10 * 0.5 / 32768.0;
    for (int c = 0; c < channels; ++c) {
        const char* at = sound.constData() + frame * format.bytesPerFrame() + c * format.bytesPerSample();
        const double got = format.normalizedSampleValue(at);
        QVERIFY2(std::abs(got - expected) < 0.01, qPrintable(QStringLiteral("%1 for %2").arg(got).arg(expected)));
    }
}

// Voice data that is not there, in a process of its own (the library starts once in a process):
// said once on stderr, nothing written, and the sentences still taken and remembered.
void TestVoice::missingVoiceData()
{
    if (!qEnvironmentVariableIsSet("TST_VOICE_CHILD")) {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("empty/espeak-ng-data")));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ESPEAK_DATA_PATH"), m_dir.filePath(QStringLiteral("empty")));
        env.insert(QStringLiteral("TST_VOICE_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("missingVoiceData")});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(child.exitCode() == 0, qPrintable(out + err));
        QCOMPARE(err.count(Voice::NoVoiceDataText), 1);
        return;
    }
    const QString path = m_dir.filePath(QStringLiteral("none.wav"));
    auto voice = std::make_unique<Voice>(path);
    QSignalSpy failed(voice.get(), &Voice::failed);
    QSignalSpy spoken(voice.get(), &Voice::spoken);
    voice->Say(QStringLiteral("收款成功，十元"), 80);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
    QCOMPARE(failed.first().first().toString(), Voice::NoVoiceDataText);
    voice->Say(QStringLiteral("支付失败"), 80);
    QCOMPARE(voice->LastSaid(), QStringLiteral("支付失败"));
    voice.reset(); // the thread has ended: nothing more can come
    QCOMPARE(failed.count(), 1);
    QCOMPARE(spoken.count(), 0);
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestVoice)
#include "tst_voice.moc"
