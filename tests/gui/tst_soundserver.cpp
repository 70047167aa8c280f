// A sound server that takes the connection and never answers (as a hung PulseAudio or PipeWire
// does): payments at the real windows go on as ever, the window never stops for it, the paid
// note and the receipt come at once, and the terminal closes without waiting for it.
#include "ErrMsgFrm.h"
#include "GuiTestBase.h"
#include "MainForm2.h"
#include "OrderJournal.h"
#include "PaymentPanel.h"
#include "PrtFrm.h"
#include "ReceiptPrinter.h"
#include "SandboxProcess.h"
#include "Voice.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

class TestSoundServer : public GuiTestBase
{
    Q_OBJECT
private slots:
    void paymentsGoOn();

private:
    void terminalStarted() override;

    QString m_pdf;
};

void TestSoundServer::terminalStarted()
{
    m_pdf = m_dir.filePath(QStringLiteral("receipt.pdf"));
    m_prt->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_pdf));
}

// Two sales, each said aloud to the stuck server: a 10 ms timer of the window's own never waits
// long, the journal has each sale paid and its receipt is printed while the result shows, and
// the windows close at once.
void TestSoundServer::paymentsGoOn()
{
    qunsetenv("SCANPAY_VOICE_WAV"); // the sound device, as a till has it
    login(SandboxProcess::plainCashierId(), {{QStringLiteral("Set/Voice"), QStringLiteral("1")}},
          {{QStringLiteral("Set/IsPrint"), QStringLiteral("1")}});
    showForm();
    QVERIFY(m_form->Speaker()->FileSink().isEmpty());
    QSignalSpy printed(m_prt, &TPrtForm::PrintFinished);

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();

    struct TSale
    {
        QString Keys;
        QString Sentence;
    };
    const TSale sales[] = {{QStringLiteral("1234"), QStringLiteral("收款成功，十二点三四元")},
                           {QStringLiteral("500"), QStringLiteral("收款成功，五元")}};
    int receipts = 0;
    for (const TSale& sale : sales) {
        sell(sale.Keys, SandboxProcess::alipayCode());
        QVERIFY(m_result->PT1->isVisible());
        QTRY_COMPARE(m_form->Speaker()->LastSaid(), sale.Sentence);
        ++receipts;
        QTRY_COMPARE_WITH_TIMEOUT(printed.count(), receipts, 5000);
        QCOMPARE(printed.last().at(1).toString(), QString());
        OrderJournal journal;
        QVERIFY(journal.open(OrderJournal::DefaultPath()));
        QCOMPARE(journal.entry(m_form->TradeData.OutTradeNo).State, QString::fromLatin1(OrderJournal::StatePaid));
        leaveResult();
    }
    tick.stop();
    QVERIFY2(longest < 200, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longest)));
    QVERIFY(!m_form->Speaker()->Playing());

    QElapsedTimer closing;
    closing.start();
    stopTerminal();
    QVERIFY2(closing.elapsed() < 2000, qPrintable(QStringLiteral("closing took %1 ms").arg(closing.elapsed())));
}

// The sound server of this process: a socket that takes every connection and never says a word.
int main(int argc, char** argv)
{
    const QByteArray path = QFile::encodeName(
        QDir::temp().filePath(QStringLiteral("scanpay-stuck-sound-%1").arg(QCoreApplication::applicationPid())));
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (server < 0 || size_t(path.size()) >= sizeof address.sun_path)
        return 1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ::unlink(path.constData());
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 16) != 0)
        return 1;
    qputenv("PULSE_SERVER", "unix:" + path);
    int rc = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestSoundServer test;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&test, argc, argv);
    }
    ::close(server);
    ::unlink(path.constData());
    return rc;
}
#include "tst_soundserver.moc"
