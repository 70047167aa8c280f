// The spoken announcements at the real windows: the sentence of each outcome as the result
// window shows it, its sound in the WAV file the voice is given instead of a device, a till
// without a sound device that pays on regardless, and the voice switched off.
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "MainForm2.h"
#include "PaymentPanel.h"
#include "SandboxProcess.h"
#include "UserInfo.h"
#include "Voice.h"
#include "WavFile.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFile>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestVoice : public GuiTestBase
{
    Q_OBJECT
private slots:
    void cleanup() override;
    void outcomesSpoken_data();
    void outcomesSpoken();
    void refundSpoken();
    void noSoundDevice();
    void voiceOff();

private:
    // The plain cashier with receipts off, quick settling, and `extra`.
    void loginPlain(const Settings& extra = {});
    // Waits for the voice to have said `sentence` into its file, and checks the sound.
    void checkSpoken(QSignalSpy& spoken, const QString& sentence);
};

void TestVoice::cleanup()
{
    GuiTestBase::cleanup();
    qputenv("SCANPAY_VOICE_WAV", QFile::encodeName(voiceFile()));
    QFile::remove(voiceFile());
}

void TestVoice::loginPlain(const Settings& extra)
{
    login(SandboxProcess::plainCashierId(), extra,
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
           {QStringLiteral("General/TimeOut"), QStringLiteral("3")},
           {QStringLiteral("General/PayQueryInterval"), QStringLiteral("1")},
           {QStringLiteral("General/PayQueryTimeout"), QStringLiteral("3")}});
    showForm();
}

void TestVoice::checkSpoken(QSignalSpy& spoken, const QString& sentence)
{
    // Asked once the step that showed the outcome is over.
    QTRY_COMPARE(m_form->Speaker()->LastSaid(), sentence);
    QTRY_VERIFY_WITH_TIMEOUT(!spoken.isEmpty(), 20000);
    QCOMPARE(spoken.last().first().toString(), sentence);
    const TWavFile wav = TWavFile::Read(voiceFile());
    QVERIFY2(wav.SpeechProblem().isEmpty(), qPrintable(wav.SpeechProblem()));
}

void TestVoice::outcomesSpoken_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("paid by 支付宝") << QStringLiteral("1234") << SandboxProcess::alipayCode()
                                    << QStringLiteral("收款成功，十二点三四元");
    QTest::newRow("paid by 微信") << QStringLiteral("100000") << SandboxProcess::wechatCode()
                                  << QStringLiteral("收款成功，一千元");
    QTest::newRow("refused") << QStringLiteral("500") << SandboxProcess::refusedCode() << QStringLiteral("支付失败");
    QTest::newRow("never settled") << QStringLiteral("250") << SandboxProcess::neverPaidCode()
                                   << QStringLiteral("支付结果未知，请勿重复收款");
}

// Each outcome is said as its result window shows, and the next sale starts at once.
void TestVoice::outcomesSpoken()
{
    QFETCH(QString, keys);
    QFETCH(QString, code);
    QFETCH(QString, sentence);
    loginPlain();
    QCOMPARE(m_form->Speaker()->FileSink(), voiceFile());
    QSignalSpy spoken(m_form->Speaker(), &Voice::spoken);
    sell(keys, code);
    checkSpoken(spoken, sentence);
    leaveResult();
    typeAmount(QStringLiteral("600"));
    QTest::keyClick(m_pay->Edit1, Qt::Key_Return);
    QTRY_VERIFY(m_pay->Edit4->hasFocus());
}

// A refund taken is said with its amount when its success panel shows.
void TestVoice::refundSpoken()
{
    login(SandboxProcess::demoCashierId(), {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    showForm();
    QSignalSpy spoken(m_form->Speaker(), &Voice::spoken);
    refundAtTill(QStringLiteral("20240301120000001") + m_sandbox.demoMerchantId().right(5), QStringLiteral("4.00"));
    checkSpoken(spoken, QStringLiteral("退款成功，四元"));
}

// No sound device: said once on stderr, and the payments go on as ever, each outcome still
// given to the voice.
void TestVoice::noSoundDevice()
{
    QVERIFY2(QMediaDevices::defaultAudioOutput().isNull(), "this test runs where no sound server answers");
    qunsetenv("SCANPAY_VOICE_WAV");
    loginPlain({{QStringLiteral("Set/Voice"), QStringLiteral("1")}});
    QVERIFY(m_form->Speaker()->FileSink().isEmpty());
    QSignalSpy failed(m_form->Speaker(), &Voice::failed);
    sell(QStringLiteral("1234"), SandboxProcess::alipayCode());
    QVERIFY(m_result->PT1->isVisible());
    // Said on the voice's own thread, once the output has been looked for.
    QTRY_COMPARE(m_form->Speaker()->LastSaid(), QStringLiteral("收款成功，十二点三四元"));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
    QCOMPARE(failed.first().first().toString(), Voice::NoDeviceText);
    QVERIFY(!m_form->Speaker()->Playing());
    leaveResult();
    sell(QStringLiteral("500"), SandboxProcess::refusedCode());
    QVERIFY(m_result->PT2->isVisible());
    QTRY_COMPARE(m_form->Speaker()->LastSaid(), QStringLiteral("支付失败"));
    QCOMPARE(failed.count(), 1);
    leaveResult();
    QVERIFY(!QFile::exists(voiceFile()));
}

// Set/Voice=0: nothing is given to the voice.
void TestVoice::voiceOff()
{
    loginPlain({{QStringLiteral("Set/Voice"), QStringLiteral("0")}});
    sell(QStringLiteral("1234"), SandboxProcess::alipayCode());
    QVERIFY(m_result->PT1->isVisible());
    QVERIFY(m_form->Speaker()->LastSaid().isEmpty());
    leaveResult();
}

// No sound server answers in this process, whatever the machine has: the test of a till without
// a sound device runs the same everywhere.
int main(int argc, char** argv)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/scanpay-gui-voice");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestVoice test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_voice.moc"
