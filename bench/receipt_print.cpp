// Measures how long one sale receipt takes from its values to the printer system: the page is
// laid out and handed to a PDF file, to a named CUPS queue when there is one, and to an ESC/POS
// printer (the tests' fake printer, over a loopback port and over a pseudo-terminal): drawn at
// 384 dots, thresholded, sent and taken. Prints the median and the slowest of the runs.
//   receipt_print [--runs N] [--queue NAME]     (default 50 runs, queue "scanpay-test")
#include "FakeEscPosPrinter.h"
#include "PrtFrm.h"
#include "UserInfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// CPU time this process has used, in ms: on a busy machine it shows our own cost apart from the
// time spent waiting for a core or for cupsd.
double CpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

TTradeData SampleTrade()
{
    TTradeData d;
    d.TotalFee = QStringLiteral("12345");
    d.ChannelType = QStringLiteral("2");
    d.OutTradeNo = QStringLiteral("20240506070809123A0001");
    d.TradeNo = QStringLiteral("4200001234567890123456");
    d.EndTime = QStringLiteral("2024-05-06 07:08:09");
    return d;
}

QStringList JobIds(const QString& queue)
{
    QProcess p;
    p.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
    p.waitForFinished(10000);
    QStringList ids;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString id = line.section(QLatin1Char(' '), 0, 0);
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

// Queues one sale receipt and waits for its outcome (the bench's own loop; the terminal never
// waits): empty when printed.
QString PrintAndWait(TPrtForm& form)
{
    QString error;
    QEventLoop loop;
    const quint64 job = form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"));
    if (job == 0)
        return {};
    QObject::connect(&form, &TPrtForm::PrintFinished, &loop, [&](quint64 id, const QString& e) {
        if (id == job) {
            error = e;
            loop.quit();
        }
    });
    loop.exec();
    return error;
}

// Runs one sale receipt `runs` times; false (with the failure printed) when a print fails.
bool Measure(const char* label, TPrtForm& form, int runs, int goalMs = 50)
{
    std::vector<double> ms, cpu;
    ms.reserve(runs);
    cpu.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = CpuMs();
        const QString error = PrintAndWait(form);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(CpuMs() - cpuStart);
        if (!error.isEmpty()) {
            std::printf("%-11s failed: %s\n", label, qPrintable(error));
            return false;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-11s runs %3d  wall median %7.2f ms  slowest %7.2f ms  cpu median %6.2f ms  (goal: under %d ms)\n",
                label, runs, ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2], goalMs);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 50;
    QString queue = QStringLiteral("scanpay-test");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--queue"))
            queue = args[i + 1];
    }

    QTemporaryDir dir;
    TUserInfoAndParam& info = ResetUserInfoAndParam(dir.filePath(QStringLiteral("config.ini")));
    info.PrintTitleName = QStringLiteral("好运超市");
    info.CompanyName = QStringLiteral("测试商贸有限公司");
    info.MerchantId = QStringLiteral("M100200300");
    info.OperatorId = QStringLiteral("op07");
    info.PrnNum = 1;

    TPrtForm form;
    // One print first, so font loading is not counted against the first run.
    form.SetPrinter(std::make_unique<TPdfReceiptPrinter>(dir.filePath(QStringLiteral("warm-up.pdf"))));
    PrintAndWait(form);

    form.SetPrinter(std::make_unique<TPdfReceiptPrinter>(dir.filePath(QStringLiteral("receipt.pdf"))));
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("load average %.2f on %d cores\n", load[0], QThread::idealThreadCount());
    bool ok = Measure("PDF", form, runs);

    if (QPrinterInfo::printerInfo(queue).isNull()) {
        std::printf("%-11s skipped: no CUPS queue \"%s\" (scripts/printer-queue adds it)\n", "CUPS", qPrintable(queue));
    } else {
        form.SetPrinter(nullptr);
        info.PrinterName = queue;
        const QStringList before = JobIds(queue);
        ok = Measure("CUPS", form, runs) && ok;
        // Take back the bench's jobs that CUPS has not printed yet, so they fill no folder.
        QStringList ours;
        for (const QString& id : JobIds(queue)) {
            if (!before.contains(id))
                ours << id;
        }
        if (!ours.isEmpty())
            QProcess::execute(QStringLiteral("cancel"), ours);
    }

    // ESC/POS: one copy per run, so the figure is per copy.
    form.SetPrinter(nullptr);
    info.PrinterDots = 384;
    info.PrinterDpi = 203;
    {
        FakeEscPosPrinter printer;
        const quint16 port = printer.ListenTcp();
        info.PrinterName = QStringLiteral("escpos:tcp://127.0.0.1:%1").arg(port);
        ok = (port != 0 && Measure("ESC/POS tcp", form, runs, 30)) && ok;
        const QString pty = printer.OpenPty();
        info.PrinterName = QStringLiteral("escpos:serial:%1?baud=115200").arg(pty);
        ok = (!pty.isEmpty() && Measure("ESC/POS pty", form, runs, 30)) && ok;
        // The last job may still be on its way through the terminal device.
        for (int i = 0; i < 500 && printer.Decoded().Cuts < 2 * runs; ++i)
            QThread::msleep(10);
        const EscPosStreamDecoder d = printer.Decoded();
        if (d.Cuts != 2 * runs || !d.Problems.isEmpty()) {
            std::printf("ESC/POS     the fake printer saw %d cuts for %d receipts\n", d.Cuts, 2 * runs);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
