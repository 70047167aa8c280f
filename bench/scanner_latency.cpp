// The key-to-field latency of a quick typist, in this process: the real main window (offscreen)
// gets a person's keys (35-60 ms apart, a third of them rolled pairs 10-25 ms apart, capitals
// with Shift) into the refund field, on the real clock; each key's latency is the time from its
// press to its character in the field. With the keyboard-wedge scanner the key preview lets a
// person's keys into this plain text field at once (it takes them back should the burst turn
// into a scan); with the scanner as its own device (a serial one, here a pseudo-terminal) the
// keyboard is typing only.
#include "AuthApi.h"
#include "HttpPost.h"
#include "MainForm2.h"
#include "RefundPanel.h"
#include "SandboxProcess.h"
#include "ScannerDevice.h"
#include "ScannerLatency.h"
#include "Startup.h"
#include "UserInfo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5))];
}

} // namespace

LatencyFigures MeasureTypingLatency(SandboxProcess& sandbox, const QString& dirPath, bool device, int keys)
{
    LatencyFigures f;
    int master = -1;
    QList<QPair<QString, QString>> extra {{QStringLiteral("Set/IsPrint"), QStringLiteral("0")}};
    if (device) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            f.error = QStringLiteral("no pseudo-terminal");
            return f;
        }
        extra.append({QStringLiteral("Set/ScannerDevice"),
                      QStringLiteral("serial:%1?baud=9600").arg(QString::fromLocal8Bit(ptsname(master)))});
    }
    QDir().mkpath(dirPath);
    const QString ini = QDir(dirPath).filePath(QStringLiteral("config.ini"));
    sandbox.writeConfig(ini, extra);
    QDir::setCurrent(dirPath);
    ResetUserInfoAndParam(ini);
    const QString user = SandboxProcess::plainCashierId();
    if (!Login(user, sandbox.password(user)).Ok()) {
        f.error = QStringLiteral("login refused");
        return f;
    }
    QString failure;
    const std::unique_ptr<TTerminal> terminal = StartTerminal(&failure);
    if (!terminal) {
        f.error = failure;
        return f;
    }
    terminal->MainForm->Timer1->stop();
    TMainForm& form = *terminal->MainForm;
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) {
        f.error = QStringLiteral("the window did not become active");
        if (master >= 0)
            ::close(master);
        return f;
    }
    form.CnButton4->click();
    auto* refund = static_cast<RefundPanel*>(form.PT4);
    refund->Edit3->setFocus();
    f.deviceOpen = form.Scanner() && form.Scanner()->isOpen();

    // The script: each key's time from the start and its character.
    QRandomGenerator rng(23);
    QList<QPair<qint64, QChar>> script;
    qint64 t = 200;
    const QString alphabet = QStringLiteral("0123456789abcdefXYZ");
    while (script.size() < keys) {
        t += rng.bounded(35, 61);
        script.append({t, alphabet.at(rng.bounded(int(alphabet.size())))});
        if (rng.bounded(3) == 0 && script.size() < keys) {
            t += rng.bounded(10, 26);
            script.append({t, alphabet.at(rng.bounded(int(alphabet.size())))});
        }
    }
    QString typed;
    for (const auto& k : std::as_const(script))
        typed += k.second;

    QElapsedTimer clock;
    std::vector<qint64> sent(size_t(script.size()), -1);
    std::vector<qint64> landed(size_t(script.size()), -1);
    QObject::connect(refund->Edit3, &QLineEdit::textChanged, refund->Edit3, [&](const QString& text) {
        const qint64 now = clock.nsecsElapsed();
        for (qsizetype i = 0; i < text.size() && i < script.size(); ++i)
            if (landed[size_t(i)] < 0)
                landed[size_t(i)] = now;
    });
    QEventLoop loop;
    clock.start();
    for (qsizetype i = 0; i < script.size(); ++i) {
        QTimer::singleShot(int(script.at(i).first), Qt::PreciseTimer, &loop, [&, i] {
            const QChar c = script.at(i).second;
            const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A + (c.toLower().unicode() - u'a');
            const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
            QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : refund->Edit3;
            sent[size_t(i)] = clock.nsecsElapsed();
            QKeyEvent press(QEvent::KeyPress, key, mods, QString(c));
            QApplication::sendEvent(to, &press);
            QKeyEvent release(QEvent::KeyRelease, key, mods, QString(c));
            QApplication::sendEvent(to, &release);
        });
    }
    QTimer::singleShot(int(t + 1500), &loop, &QEventLoop::quit);
    loop.exec();

    std::vector<double> ms;
    for (size_t i = 0; i < sent.size(); ++i)
        if (sent[i] >= 0 && landed[i] >= 0)
            ms.push_back(double(std::max<qint64>(0, landed[i] - sent[i])) / 1e6);
    f.keys = int(script.size());
    f.medianMs = Percentile(ms, 0.5);
    f.p95Ms = Percentile(ms, 0.95);
    const QString got = refund->Edit3->text();
    // Keys lost or out of order: the characters of the field that differ from the typed ones,
    // plus the ones missing.
    int wrong = int(std::abs(got.size() - typed.size()));
    for (qsizetype i = 0; i < std::min(got.size(), typed.size()); ++i)
        wrong += got.at(i) != typed.at(i) ? 1 : 0;
    f.lostOrReordered = wrong;
    form.SkipExitPrompt = true;
    form.close();
    if (master >= 0)
        ::close(master);
    return f;
}
