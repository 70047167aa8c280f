// Checkout overhead of the main window: run with QT_QPA_PLATFORM=offscreen (or under a display).
//   checkout [payments]     (default 50)
// Prints the median time from Enter in the scan field to the result window on screen, the median
// time of the same kind of signed order posted directly with PostJson in the same run (once with
// its handle freed inside the call, once freed after it as the worker does), their
// ratio, the absolute difference of the two medians, the window path's split (Enter handled on the
// window's thread, where the worker starts connecting and the journal's record is made durable
// before the worker may send; the worker until its notice is delivered; the reply handled until
// the result window shows), the longest gap of a 5 ms timer on the
// window's thread during the window payments, the order journal's own cost (the record written
// before sending, and the update after the outcome), and the process's peak resident memory.
#include "AuthApi.h"
#include "Clock.h"
#include "Codes.h"
#include "ErrMsgFrm.h"
#include "GatewayApi.h"
#include "HttpPost.h"
#include "MainForm2.h"
#include "OrderJournal.h"
#include "PaymentPanel.h"
#include "SandboxProcess.h"
#include "Startup.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

QString PeakResident()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).trimmed());
    return QStringLiteral("?");
}

// Sleeps in the event loop until done() holds: a busy loop here would take a core from the
// worker thread and the sandbox and make the window path look slower than it is. The 5 ms
// probe timer wakes the loop regularly, so the time limit is always checked.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Receives a worker's notice directly, to tell the worker's share from the window's.
class NoticeSink : public QObject
{
public:
    bool got = false;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == MsgTradeReply) {
            got = true;
            return true;
        }
        return QObject::event(e);
    }
};

// Notes when an event of one type is first seen by the object it watches: the result window
// shown, or (watching the whole application) the order's notice (4024) delivered, which splits
// the window path into its parts.
class EventWatch : public QObject
{
public:
    EventWatch(QEvent::Type type, const QElapsedTimer& clock)
        : m_type(type)
        , m_clock(clock)
    { }
    qint64 seenAt = -1;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == m_type && seenAt < 0)
            seenAt = m_clock.nsecsElapsed();
        return QObject::eventFilter(o, e);
    }

private:
    QEvent::Type m_type;
    const QElapsedTimer& m_clock;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int payments = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    InitHttpTransport();

    SandboxProcess sandbox;
    if (!sandbox.start()) {
        std::fprintf(stderr, "sandbox: %s\n", qPrintable(sandbox.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    sandbox.writeConfig(ini,
                        {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")},
                         {QStringLiteral("General/LogPrint"), QStringLiteral("0")}});
    QDir::setCurrent(dir.path());
    ResetUserInfoAndParam(ini);
    const QString user = SandboxProcess::plainCashierId();
    if (!Login(user, sandbox.password(user)).Ok()) {
        std::fprintf(stderr, "login refused\n");
        return 1;
    }

    QString failure;
    const std::unique_ptr<TTerminal> terminal = StartTerminal(&failure);
    if (!terminal) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    terminal->MainForm->Timer1->stop(); // logged in already: no splash
    TMainForm& form = *terminal->MainForm;
    TErrMsgForm& result = *terminal->ErrMsgForm;
    PaymentPanel* pay = form.Payment();
    form.show();
    QTest::qWait(50);

    QElapsedTimer clock;
    clock.start();
    EventWatch watch(QEvent::Show, clock);
    result.installEventFilter(&watch);
    EventWatch notices(MsgTradeReply, clock);
    app.installEventFilter(&notices);

    // The responsiveness probe: a 5 ms timer on the window's thread.
    qint64 lastTick = -1;
    qint64 longestGap = 0;
    bool probing = false;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (probing && lastTick >= 0)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    probe.start();

    std::vector<double> window;
    std::vector<double> direct;
    std::vector<double> directKept; // the same, its connection freed after the clock stops
    std::vector<double> worker;
    std::vector<double> enterPart, waitPart, showPart; // the window path's split
    NoticeSink sink;
    qint64 tick = 0;
    for (int i = 0; i < payments; ++i) {
        // Through the window: amount, Enter, code, Enter; measured from the last Enter.
        for (const char c : QByteArray("1234")) {
            tick += 60; // a person's pace: slower than the scan gap
            Clock::SetFixedMonotonic(tick);
            QTest::keyClick(pay->Edit1, c);
        }
        QTest::keyClick(pay->Edit1, Qt::Key_Return);
        QTest::keyClicks(pay->Edit4, SandboxProcess::alipayCode());
        watch.seenAt = -1;
        lastTick = -1;
        probing = true;
        notices.seenAt = -1;
        const qint64 start = clock.nsecsElapsed();
        QTest::keyClick(pay->Edit4, Qt::Key_Return);
        const qint64 enterDone = clock.nsecsElapsed();
        if (!WaitFor([&] { return watch.seenAt >= 0; }, 30000)) {
            std::fprintf(stderr, "payment %d: no result window\n", i + 1);
            return 1;
        }
        probing = false;
        window.push_back((watch.seenAt - start) / 1e6);
        enterPart.push_back((enterDone - start) / 1e6);
        if (notices.seenAt >= enterDone) {
            waitPart.push_back((notices.seenAt - enterDone) / 1e6);
            showPart.push_back((watch.seenAt - notices.seenAt) / 1e6);
        }
        if (result.Failed) {
            std::fprintf(stderr, "payment %d failed: %s\n", i + 1, qPrintable(result.MessageText));
            return 1;
        }
        result.CnButton1Click();
        WaitFor([&] { return form.SubState == 0 && !pay->Timer3->isActive(); }, 5000);

        // The same order posted directly.
        TTradeData d;
        ResetTradeData(d);
        d.TradeType = QStringLiteral("1");
        d.AuthCode = SandboxProcess::alipayCode();
        d.TotalFee = QStringLiteral("1234");
        d.Subject = QStringLiteral("扫码支付");
        // Posted twice: once freeing its handle (connection and TLS state) inside PostJson, once
        // keeping it until after the reply is timed, as the worker does. The window's own overhead
        // is the difference to the second.
        const QString ca = GetUserInfoAndParam().CaFile;
        for (const bool keepHandle : {false, true}) {
            d.OutTradeNo = NewOrderNo();
            const TSignedRequest request = BuildOrderRequest(d, -1, false);
            TPostTeardown teardown;
            const qint64 t0 = clock.nsecsElapsed();
            const QByteArray reply = PostJson(request.Url, request.Body, 30, ca, nullptr, nullptr, nullptr,
                                              keepHandle ? &teardown : nullptr);
            (keepHandle ? directKept : direct).push_back((clock.nsecsElapsed() - t0) / 1e6);
            if (reply.isEmpty()) {
                std::fprintf(stderr, "direct order %d: no reply\n", i + 1);
                return 1;
            }
            QTest::qWait(2); // distinct order numbers
        }

        // The same order through a bare worker and its notice, without the window.
        d.OutTradeNo = NewOrderNo();
        const TSignedRequest again = BuildOrderRequest(d, -1, false);
        sink.got = false;
        const qint64 t1 = clock.nsecsElapsed();
        TTradeProcess::Start(&sink, again.Url, again.Body, KindTrade);
        WaitFor([&] { return sink.got; }, 30000);
        worker.push_back((clock.nsecsElapsed() - t1) / 1e6);
        QTest::qWait(2);
    }
    probe.stop();

    // The order journal alone, on the same disk as the settings: the durable record before
    // sending and the update once the outcome is known.
    std::vector<double> journalRecord, journalUpdate;
    {
        OrderJournal journal;
        QString error;
        if (!journal.open(QDir::current().filePath(QStringLiteral("bench-orders.db")), &error)) {
            std::fprintf(stderr, "journal: %s\n", qPrintable(error));
            return 1;
        }
        for (int i = 0; i < payments; ++i) {
            JournalEntry e;
            e.Kind = QLatin1String(OrderJournal::KindOrder);
            e.OutNo = QStringLiteral("bench-%1").arg(i);
            e.AmountFen = 1234;
            e.MaskedCode = SandboxProcess::alipayCode();
            e.SentAtMs = Clock::UtcMillis();
            const qint64 t0 = clock.nsecsElapsed();
            journal.recordSent(e);
            journalRecord.push_back((clock.nsecsElapsed() - t0) / 1e6);
            const qint64 t1 = clock.nsecsElapsed();
            journal.updateState(e.OutNo, QLatin1String(OrderJournal::StatePaid));
            journalUpdate.push_back((clock.nsecsElapsed() - t1) / 1e6);
        }
    }

    const double w = Median(window);
    const double p = Median(direct);
    std::printf("payments: %d\n", payments);
    std::printf("median Enter-to-result through the window: %.2f ms\n", w);
    std::printf("median PostJson of the same order:         %.2f ms\n", p);
    std::printf("median PostJson, its handle freed after:   %.2f ms (the window's own overhead: %.2f ms)\n",
                Median(directKept), w - Median(directKept));
    std::printf("median worker and notice, no window:       %.2f ms\n", Median(worker));
    std::printf("window path split (medians): Enter handled (key path, order built and signed, worker started, "
                "journal record made durable while the worker connects) %.2f ms; worker (rest of its connection, "
                "request, reply) and notice %.2f ms; reply handled to result shown %.2f ms\n",
                Median(enterPart), Median(waitPart), Median(showPart));
    std::printf("ratio: %.3f (goal <= 1.10), difference %.2f ms\n", p > 0 ? w / p : 0.0, w - p);
    std::printf("median journal record before sending: %.2f ms, update after the outcome: %.2f ms\n",
                Median(journalRecord), Median(journalUpdate));
    std::printf("longest 5 ms timer gap during payments: %.2f ms (goal < 20)\n", longestGap / 1e6);
    std::printf("peak resident memory: %s\n", qPrintable(PeakResident()));
    TTradeProcess::ShutdownAll();
    return 0;
}
