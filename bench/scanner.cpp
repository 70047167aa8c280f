// Scanner-proof input of the real terminal: build/bin/scanpay under its own Xvfb, against a
// sandbox, typed at by xdotool as a keyboard-wedge scanner and as a person would.
//   scanner [scans] [entries]     (defaults 200 and 100; needs Xvfb and xdotool)
// Scans go at 0, 1, 4, 8 and 16 ms a character, each ended by Enter, spread over the modes and
// states: the idle amount field, the channel panel, the armed scan field, the result window, the
// refund entry (mode 4), the list (mode 2) and the settings (mode 5). A scan counts as delivered
// when it ends where it belongs: the order, lookup or search carries the code whole and once, or,
// where it must be swallowed, no request carries it, nothing was sent and config.ini is unchanged.
// The hand entries type a 12-character code into the refund field at 60 to 150 ms a key: no
// request may carry it before the person's Enter (a false scan would be looked up at once) and
// exactly one after it. A quick typist then types codes at 35-60 ms a key with rolled pairs
// (10-25 ms), capitals with Shift, after holding Backspace; and scans stall for 0.3-1 s inside
// the code, after 8 keys or more (looked up whole at once) or before (the field shows the whole
// code, looked up at the cashier's Enter). Counted: typing taken as a scan, keys lost or
// reordered, partial codes acted on (a request with part of a code and not the whole).
// Last, a quick typist's key-to-field latency through the real window in this process.
#include "HttpPost.h"
#include "SandboxProcess.h"
#include "ScannerLatency.h"
#include "UserInfo.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

QString g_display;

QString Xdotool(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), args);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    return done();
}

struct Bench
{
    SandboxProcess sandbox;
    QString main; // the main window's X id
    QString ini;

    void key(const QString& keysym) { Xdotool({QStringLiteral("key"), keysym}); }
    void type(const QString& text, int delayMs)
    {
        Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
    }
    void person(const QString& text)
    {
        type(text, 60);
        QThread::msleep(150);
    }
    int carrying(const QString& text)
    {
        int n = 0;
        for (const SandboxProcess::JournalEntry& request : sandbox.journal())
            n += request.body.contains(text.toUtf8()) ? 1 : 0;
        return n;
    }
    // Requests that carry `text` as a whole value, as a request acting on that code does.
    int carryingValue(const QString& text) { return carrying(u'"' + text + u'"'); }
    int orders() { return int(sandbox.journal(QStringLiteral("/gateway/pay/order")).size()); }
    QJsonObject order(int index)
    {
        const auto all = sandbox.journal(QStringLiteral("/gateway/pay/order"));
        return index >= 0 && index < all.size() ? QJsonDocument::fromJson(all.at(index).body).object() : QJsonObject();
    }
    QByteArray settings()
    {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

int main(int argc, char* argv[])
{
    // The latency part runs the window in this process, off screen; the terminal under Xvfb is a
    // process of its own with its own platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitHttpTransport();
    const int scans = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const int entries = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100;
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "scanner: %s is missing (scripts/setup installs it)\n", tool);
            return 2;
        }
    }
    QTemporaryDir dir;
    Bench b;
    if (!b.sandbox.start()) {
        std::fprintf(stderr, "scanner: %s\n", qPrintable(b.sandbox.errorString()));
        return 2;
    }
    const QString terminal = dir.filePath(QStringLiteral("scanpay"));
    QFile::copy(QStringLiteral(SCANPAY_BIN_DIR "/scanpay"), terminal);
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    b.ini = dir.filePath(QStringLiteral("config.ini"));
    b.sandbox.writeConfig(b.ini, {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}});
    {
        TUserInfoAndParam& settings = ResetUserInfoAndParam(b.ini);
        settings.SetUserID(b.sandbox.demoCashierId());
        settings.SetKeepPwd(QStringLiteral("1"));
        settings.SetPassword(b.sandbox.demoPassword());
    }

    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset")});
    xvfb.waitForStarted(5000);
    QDeadlineTimer xvfbUp(10000);
    while (!xvfb.canReadLine() && !xvfbUp.hasExpired() && xvfb.state() == QProcess::Running)
        xvfb.waitForReadyRead(200);
    g_display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine()).trimmed();

    QProcess scanpay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    scanpay.setProcessEnvironment(env);
    scanpay.setWorkingDirectory(dir.path());
    scanpay.setProcessChannelMode(QProcess::ForwardedChannels);
    scanpay.start(terminal, {});
    scanpay.waitForStarted(5000);
    const auto window = [&](const QString& title) {
        QString found;
        WaitUntil(
            [&] {
                found = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 title})
                            .section(QLatin1Char('\n'), 0, 0);
                return !found.isEmpty();
            },
            20000);
        return found;
    };
    const QString logon = window(QStringLiteral("^扫码支付终端"));
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), logon});
    b.key(QStringLiteral("Return"));
    b.main = window(QStringLiteral("^扫码支付v"));
    if (b.main.isEmpty()) {
        std::fprintf(stderr, "scanner: the main window did not appear\n");
        return 2;
    }
    QThread::msleep(800);
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), b.main});

    const int speeds[] = {0, 1, 4, 8, 16};
    int delivered = 0, lost = 0, falseScans = 0, handWhole = 0;
    int partial = 0; // scans of which a request carries a front or a rest as a code of its own
    const auto actedOnPart = [&](const QString& code) {
        for (qsizetype k = 2; k + 1 < code.size(); ++k)
            if (b.carryingValue(code.left(k)) + b.carryingValue(code.mid(k)) > 0)
                return true;
        return false;
    };
    int serial = 0;
    QStringList failures;
    // One scan of `code` at `speed`, then `check` says whether it ended where it belongs.
    const auto scan = [&](const QString& what, const QString& code, int speed, const std::function<bool()>& check) {
        b.type(code + u'\n', speed);
        if (check()) {
            ++delivered;
        } else {
            ++lost;
            if (actedOnPart(code))
                ++partial;
            // What the gateway saw, to tell a split or bent code from a step that went wrong.
            const QJsonObject last = b.order(b.orders() - 1);
            failures << QStringLiteral("%1 at %2 ms: %3 (requests with its last 8 characters: %4; last order %5, %6)")
                            .arg(what)
                            .arg(speed)
                            .arg(code)
                            .arg(b.carrying(code.right(8)))
                            .arg(last.value(QStringLiteral("auth_code")).toString(),
                                 last.value(QStringLiteral("total_fee")).toString());
        }
    };
    const auto payCode = [&] { return QStringLiteral("2800%1").arg(++serial, 14, 10, QLatin1Char('0')); };
    const auto otherCode = [&] { return QStringLiteral("5100%1").arg(++serial, 14, 10, QLatin1Char('0')); };

    // Seven states in turn; each round takes the next speed.
    int done = 0;
    int round = 0;
    while (done < scans && scanpay.state() == QProcess::Running) {
        const int speed = speeds[round++ % 5];
        b.key(QStringLiteral("F1"));
        QThread::msleep(100);
        // 1. Idle amount field: no order, and the amount stays "0.00" (the next sale is 0.05).
        int before = b.orders();
        const QString idle = payCode();
        scan(QStringLiteral("amount field"), idle, speed, [&] {
            QThread::msleep(200);
            return b.orders() == before && b.carrying(idle) == 0;
        });
        if (++done >= scans)
            break;
        b.person(QStringLiteral("5"));
        b.key(QStringLiteral("Return"));
        QThread::msleep(150);
        // 2. The channel panel: the order carries the code whole, and the amount typed after the
        // idle scan, so that scan became no amount.
        const QString channel = payCode();
        scan(QStringLiteral("channel panel"), channel, speed, [&] {
            if (!WaitUntil([&] { return b.orders() > before; }, 10000))
                return false;
            const QJsonObject o = b.order(before);
            return o.value(QStringLiteral("auth_code")).toString() == channel
                && o.value(QStringLiteral("total_fee")).toString() == QStringLiteral("5") && b.orders() == before + 1;
        });
        QThread::msleep(600);
        // 3. The result window up: swallowed, no order.
        before = b.orders();
        if (++done < scans) {
            const QString onResult = payCode();
            scan(QStringLiteral("result window"), onResult, speed, [&] {
                QThread::msleep(300);
                return b.orders() == before && b.carrying(onResult) == 0;
            });
            ++done;
        }
        b.key(QStringLiteral("Return"));
        QThread::msleep(200);
        // 4. The armed scan field (2 chosen by hand): the order carries the code.
        if (done < scans) {
            b.person(QStringLiteral("7"));
            b.key(QStringLiteral("Return"));
            QThread::msleep(150);
            b.key(QStringLiteral("2"));
            QThread::msleep(150);
            const QString armed = payCode();
            scan(QStringLiteral("scan field"), armed, speed, [&] {
                if (!WaitUntil([&] { return b.orders() > before; }, 10000))
                    return false;
                return b.order(before).value(QStringLiteral("auth_code")).toString() == armed
                    && b.order(before).value(QStringLiteral("total_fee")).toString() == QStringLiteral("7");
            });
            ++done;
            QThread::msleep(600);
            b.key(QStringLiteral("Return"));
            QThread::msleep(200);
        }
        // 5. Mode 4: the lookup carries the code.
        if (done < scans) {
            b.key(QStringLiteral("F4"));
            QThread::msleep(150);
            const QString refund = otherCode();
            scan(QStringLiteral("refund entry"), refund, speed,
                 [&] { return WaitUntil([&] { return b.carrying(refund) == 1; }, 10000); });
            ++done;
            QThread::msleep(800);
        }
        // 6. Mode 2: the search carries the code.
        if (done < scans) {
            b.key(QStringLiteral("F2"));
            QThread::msleep(150);
            const QString search = otherCode();
            scan(QStringLiteral("list"), search, speed,
                 [&] { return WaitUntil([&] { return b.carrying(search) == 1; }, 10000); });
            ++done;
            QThread::msleep(800);
        }
        // 7. Mode 5: nothing stored, nothing sent, the program runs on.
        if (done < scans) {
            b.key(QStringLiteral("F5"));
            QThread::msleep(150);
            const QByteArray ini = b.settings();
            const int requests = int(b.sandbox.journal().size());
            scan(QStringLiteral("settings"), QStringLiteral("423423%1").arg(++serial, 6, 10, QLatin1Char('0')), speed,
                 [&] {
                     QThread::msleep(300);
                     return b.settings() == ini && int(b.sandbox.journal().size()) == requests
                         && scanpay.state() == QProcess::Running
                         && !Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QStringLiteral("^扫码支付v")})
                                 .isEmpty();
                 });
            ++done;
        }
    }

    // A person at 60 to 150 ms a key, into the refund field: nothing is looked up before Enter.
    b.key(QStringLiteral("F4"));
    QThread::msleep(200);
    for (int i = 0; i < entries && scanpay.state() == QProcess::Running; ++i) {
        const QString code = QStringLiteral("Hand%1x").arg(++serial, 7, 10, QLatin1Char('0'));
        const int delay = 60 + int(QRandomGenerator::global()->bounded(91));
        b.type(code, delay);
        QThread::msleep(200);
        if (b.carrying(code) != 0) {
            ++falseScans;
            failures << QStringLiteral("typing at %1 ms taken as a scan: %2").arg(delay).arg(code);
            QThread::msleep(800);
            continue;
        }
        b.key(QStringLiteral("Return"));
        if (WaitUntil([&] { return b.carrying(code) == 1; }, 10000))
            ++handWhole;
        else
            failures << QStringLiteral("typing at %1 ms not looked up whole: %2").arg(delay).arg(code);
        QThread::msleep(700);
    }

    // A quick typist into the refund field: 35-60 ms a key, rolled pairs, Shift, after Backspace
    // held on a stray key. One xdotool chain per entry keeps the timing.
    int quickWhole = 0, quickLost = 0, quickFalse = 0;
    const int quickEntries = std::max(1, entries / 2);
    QRandomGenerator rng(23);
    for (int i = 0; i < quickEntries && scanpay.state() == QProcess::Running; ++i) {
        const QString code = QStringLiteral("Qk%1Ab").arg(++serial, 7, 10, QLatin1Char('0'));
        QStringList chain {QStringLiteral("key"),      QStringLiteral("z"),       QStringLiteral("sleep"),
                           QStringLiteral("0.1"),      QStringLiteral("keydown"), QStringLiteral("BackSpace"),
                           QStringLiteral("sleep"),    QStringLiteral("0.8"),     QStringLiteral("keyup"),
                           QStringLiteral("BackSpace")};
        const auto keysym = [](QChar c) { return QString(c); };
        for (qsizetype k = 0; k < code.size(); ++k) {
            const QChar c = code.at(k);
            // A rolled pair needs two different keys: one key cannot go down twice.
            const bool pair = k + 1 < code.size() && rng.bounded(3) == 0 && !c.isUpper() && !code.at(k + 1).isUpper()
                && code.at(k + 1) != c;
            chain << QStringLiteral("sleep") << QString::number(rng.bounded(35, 61) / 1000.0, 'f', 3);
            if (pair) {
                const QChar d = code.at(++k);
                chain << QStringLiteral("keydown") << keysym(c) << QStringLiteral("sleep")
                      << QString::number(rng.bounded(10, 26) / 1000.0, 'f', 3) << QStringLiteral("keydown") << keysym(d)
                      << QStringLiteral("keyup") << keysym(c) << QStringLiteral("keyup") << keysym(d);
            } else if (c.isUpper()) {
                chain << QStringLiteral("keydown") << QStringLiteral("shift") << QStringLiteral("key") << keysym(c)
                      << QStringLiteral("keyup") << QStringLiteral("shift");
            } else {
                chain << QStringLiteral("key") << keysym(c);
            }
        }
        Xdotool(chain);
        QThread::msleep(200);
        if (b.carrying(code) != 0) {
            ++quickFalse;
            failures << QStringLiteral("quick typing taken as a scan: %1").arg(code);
            QThread::msleep(800);
            continue;
        }
        b.key(QStringLiteral("Return"));
        if (WaitUntil([&] { return b.carrying(code) == 1; }, 10000)) {
            ++quickWhole;
        } else {
            ++quickLost;
            failures << QStringLiteral("quick typing not looked up whole: %1").arg(code);
        }
        QThread::msleep(700);
    }

    // Scans that stall 0.3-1 s inside the code, into the refund field.
    int stalledWhole = 0;
    const int stalls = std::max(1, scans / 5);
    for (int i = 0; i < stalls && scanpay.state() == QProcess::Running; ++i) {
        const QString code = otherCode();
        const int at = i % 3 == 0 ? int(rng.bounded(2, 8)) : int(rng.bounded(8, int(code.size()) - 1));
        const int stallMs = rng.bounded(300, 1001);
        const int speed = speeds[i % 5];
        b.type(code.left(at), speed);
        QThread::msleep(stallMs);
        b.type(code.mid(at) + u'\n', speed);
        QThread::msleep(300);
        if (at < 8)
            b.key(QStringLiteral("Return")); // the field shows the whole code: the cashier confirms
        const bool whole = WaitUntil([&] { return b.carrying(code) == 1; }, 10000);
        // A request that carries the part before or after the stall as a whole value acted on a
        // partial code (a short part may turn up inside a signature or a time: that is no code).
        const int parts = b.carryingValue(code.left(at)) + b.carryingValue(code.mid(at));
        if (whole && parts == 0) {
            ++stalledWhole;
        } else {
            if (parts > 0)
                ++partial;
            failures << QStringLiteral("scan stalled %1 ms after %2 keys at %3 ms: %4 (whole %5, parts %6)")
                            .arg(stallMs)
                            .arg(at)
                            .arg(speed)
                            .arg(code)
                            .arg(whole)
                            .arg(parts);
        }
        QThread::msleep(800);
    }

    std::printf("scans typed: %d (0, 1, 4, 8, 16 ms a character, 7 modes and states)\n", done);
    std::printf("scans delivered whole to the right place: %d of %d\n", delivered, done);
    std::printf("scans lost or misrouted: %d\n", lost);
    std::printf("hand entries (60-150 ms a key): %d, looked up whole after Enter: %d\n", entries, handWhole);
    std::printf("quick typist entries (35-60 ms, rolled pairs, Shift, Backspace held): %d, looked up whole after "
                "Enter: %d\n",
                quickEntries, quickWhole);
    std::printf("scans stalled 0.3-1 s inside the code: %d, looked up whole: %d\n", stalls, stalledWhole);
    std::printf("typing taken as a scan: %d\n", falseScans + quickFalse);
    std::printf("keys lost or reordered (typing not looked up whole): %d\n",
                quickLost + (entries - handWhole - falseScans));
    std::printf("partial codes acted on: %d\n", partial);
    for (const QString& f : std::as_const(failures))
        std::printf("  %s\n", qPrintable(f));
    std::printf("terminal still running: %s\n", scanpay.state() == QProcess::Running ? "yes" : "no");
    if (scanpay.state() != QProcess::Running)
        std::printf("  (%s, exit code %d)\n", qPrintable(scanpay.errorString()), scanpay.exitCode());

    scanpay.kill();
    scanpay.waitForFinished(5000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);

    // A quick typist's key-to-field latency, in this process.
    bool latencyOk = true;
    for (const bool device : {false, true}) {
        const LatencyFigures f = MeasureTypingLatency(
            b.sandbox, dir.filePath(device ? QStringLiteral("latency-device") : QStringLiteral("latency-keyboard")),
            device, 300);
        if (!f.error.isEmpty()) {
            std::printf("latency (%s): not measured: %s\n", device ? "scanner device" : "keyboard wedge",
                        qPrintable(f.error));
            latencyOk = false;
            continue;
        }
        std::printf("key-to-field latency, quick typist, %s: median %.1f ms, 95th percentile %.1f ms (%d keys, %d lost "
                    "or reordered%s)\n",
                    device ? "scanner device" : "keyboard wedge", f.medianMs, f.p95Ms, f.keys, f.lostOrReordered,
                    device && !f.deviceOpen ? "; the device did not open" : "");
        latencyOk = latencyOk && f.lostOrReordered == 0;
    }
    return lost == 0 && falseScans == 0 && quickFalse == 0 && quickLost == 0 && partial == 0 && latencyOk ? 0 : 1;
}
