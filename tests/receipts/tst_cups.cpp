// Prints through a real CUPS queue whose cups-pdf back end writes each job to a PDF file
// (scripts/printer-queue adds it), and reads that file back. Where CUPS cannot run here the test
// says so and is skipped (a failure under CI=true, whose machine has CUPS).
#include "CiSkip.h"
#include "FakeEscPosPrinter.h"
#include "PdfTools.h"
#include "PrintOutcome.h"
#include "PrtFrm.h"
#include "UserInfo.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPrinterInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

using namespace PdfTools;

namespace {

QString EnvOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// The name this test prints under (main sets CUPS_USER to it), so that its jobs are told apart
// from those of other programs printing on the same CUPS at the same time.
QString CupsUser()
{
    return QStringLiteral("sptest%1").arg(::getpid());
}

// The CUPS jobs this test has made, pending or done, by job number.
QSet<int> OurJobs()
{
    QSet<int> ids;
    const QString listing
        = Run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")});
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 2 && fields.at(1) == CupsUser())
            ids.insert(fields.at(0).section(QLatin1Char('-'), -1).toInt());
    }
    return ids;
}

// The PDFs that cups-pdf wrote for jobs: it labels each file name with the job's number, as
// "TITLE-job_N.pdf" or "job_N-TITLE.pdf" by its version.
QStringList JobPdfs(const QString& dir, const QSet<int>& jobs)
{
    QStringList paths;
    for (int id : jobs) {
        const QStringList patterns {QStringLiteral("*-job_%1.pdf").arg(id), QStringLiteral("job_%1-*.pdf").arg(id)};
        for (const QString& name : QDir(dir).entryList(patterns, QDir::Files))
            paths << QDir(dir).filePath(name);
    }
    paths.sort();
    return paths;
}

// Why CUPS offers no such queue here, or empty text when it does.
QString QueueProblem(const QString& queue)
{
    QString error;
    const QString status = Run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &error);
    if (!status.contains(QStringLiteral("is running")))
        return QStringLiteral("the CUPS scheduler is not running (%1)").arg(error.isEmpty() ? status.trimmed() : error);
    if (Run(QStringLiteral("lpstat"), {QStringLiteral("-p"), queue}, &error).isNull())
        return QStringLiteral("CUPS has no queue %1 (%2)").arg(queue, error.trimmed());
    return {};
}

// A queue that CUPS has is one the terminal must find through Qt's print support, as it looks up
// PrinterName: when it cannot, that is a fault to fix, never a reason to skip.
QString UnlistedByQt(const QString& queue)
{
    if (!QPrinterInfo::printerInfo(queue).isNull())
        return {};
    return QStringLiteral("CUPS has the queue %1, but Qt's print support does not list it (Qt lists: %2)")
        .arg(queue, QPrinterInfo::availablePrinterNames().join(QStringLiteral(", ")));
}

// Runs f with standard error going to a file; returns what was written there.
template<typename F> QString CaptureStderr(const QString& file, F f)
{
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

// How cups-pdf writes a job title into a file name: each byte of its UTF-8 in octal, "_" between.
QString CupsPdfName(const QString& title)
{
    QStringList bytes;
    for (char c : title.toUtf8())
        bytes << QString::number(uchar(c), 8);
    return bytes.join(QLatin1Char('_'));
}

// A print server that takes every connection and never answers: a socket that listens and never
// accepts, so the kernel completes each connection and keeps what is sent. CUPS_SERVER points the
// CUPS client at it while the object lives; closing it resets the connections held.
class SilentCupsServer
{
public:
    SilentCupsServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 64) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_saved = qgetenv("CUPS_SERVER");
        m_hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
        qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(ntohs(addr.sin_port)));
        m_ok = true;
    }
    ~SilentCupsServer()
    {
        if (m_ok) {
            if (m_hadServer)
                qputenv("CUPS_SERVER", m_saved);
            else
                qunsetenv("CUPS_SERVER");
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
    bool m_hadServer = false;
    QByteArray m_saved;
};

TTradeData UniqueTrade()
{
    TTradeData trade;
    trade.TotalFee = QStringLiteral("1");
    trade.ChannelType = QStringLiteral("1");
    trade.OutTradeNo = QStringLiteral("20240506070809123A0001");
    trade.TradeNo = QStringLiteral("42") + QString::number(QDateTime::currentMSecsSinceEpoch());
    trade.EndTime = QStringLiteral("2024-05-06 07:08:09");
    return trade;
}

} // namespace

class TestReceiptCups : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_queue = EnvOr("SCANPAY_TEST_QUEUE", QStringLiteral("scanpay-test"));
    QString m_fixedQueue = EnvOr("SCANPAY_TEST_FIXED_QUEUE", QStringLiteral("scanpay-test-fixed"));
    QString m_outDir = EnvOr("SCANPAY_TEST_PDF_DIR", QStringLiteral("/var/spool/scanpay-test-pdf"));

private slots:
    void initTestCase()
    {
        QVERIFY2(QDir(m_outDir).exists(), qPrintable(m_outDir + QStringLiteral(" does not exist")));
        const QString unlisted = UnlistedByQt(m_queue);
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    void init()
    {
        QVERIFY(m_dir.isValid());
        TUserInfoAndParam& info = ResetUserInfoAndParam(m_dir.filePath(QStringLiteral("config.ini")));
        info.PrintTitleName = QStringLiteral("好运超市");
        info.CompanyName = QStringLiteral("测试商贸有限公司");
        info.MerchantId = QStringLiteral("M100200300");
        info.OperatorId = QStringLiteral("op07");
        info.PrnNum = 1;
    }

    void saleReceiptOnNamedQueue()
    {
        // A trade number of its own tells this job's PDF apart from any other in the folder.
        const TTradeData trade = UniqueTrade();

        const QSet<int> before = OurJobs();
        GetUserInfoAndParam().PrinterName = m_queue;
        TPrtForm form;
        QCOMPARE(WaitFailure(form, form.PrintSaleReceipt(trade, QStringLiteral("0"))), QString());
        const QSet<int> made = OurJobs() - before;
        QCOMPARE(made.size(), 1);

        // cups-pdf writes the file when the job has passed the filters; it counts once poppler
        // reads it whole.
        QString found;
        auto jobArrived = [&] {
            const QStringList paths = JobPdfs(m_outDir, made);
            if (paths.size() != 1 || PageCount(paths.first()) != 1)
                return false;
            found = paths.first();
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(jobArrived(), 90000);
        QCOMPARE(Barcodes(found, 1), QStringList {QStringLiteral("CODE-128:") + trade.TradeNo});
        const QSizeF size = PageSizeMm(found, 1);
        QVERIFY2(qAbs(size.width() - 60) < 0.5 && qAbs(size.height() - 120) < 0.5,
                 qPrintable(QStringLiteral("%1 is %2 x %3 mm").arg(found).arg(size.width()).arg(size.height())));
        QFile::remove(found);
    }

    // A print server that takes the connection and never answers holds the call for minutes.
    // Closing waits 3 s for the receipt being printed, then gives it up, and names it and the one
    // behind it.
    void stuckServerDoesNotHoldTheClose()
    {
        SilentCupsServer server;
        QVERIFY(server.Ok());
        GetUserInfoAndParam().PrinterName = m_queue;
        TPrtForm form;
        const TTradeData first = UniqueTrade();
        TTradeData second = UniqueTrade();
        second.OutTradeNo = QStringLiteral("20240506070809123A0002");
        QVERIFY(form.PrintSaleReceipt(first, QStringLiteral("0")) != 0);
        QVERIFY(form.PrintSaleReceipt(second, QStringLiteral("0")) != 0);
        QTest::qWait(500); // the first is waiting on the server
        QElapsedTimer closing;
        closing.start();
        const QStringList unprinted = form.Shutdown(3000);
        QVERIFY2(closing.elapsed() < 4000, qPrintable(QStringLiteral("%1 ms").arg(closing.elapsed())));
        QCOMPARE(unprinted,
                 (QStringList {QStringLiteral("订单 %1 的销售小票").arg(first.OutTradeNo),
                               QStringLiteral("订单 %1 的销售小票").arg(second.OutTradeNo)}));
    }

    // While the server stays silent, the receipt waiting on it is given up once its time is up:
    // it fails with its own reason, and the next receipt prints without waiting for the server.
    void laterReceiptsDoNotWaitBehindAStuckOne()
    {
        SilentCupsServer server;
        QVERIFY(server.Ok());
        TPrtForm form;
        form.SetPrinter(std::make_unique<TSystemReceiptPrinter>(m_queue, 2000));
        const TTradeData stuck = UniqueTrade();
        const quint64 first = form.PrintSaleReceipt(stuck, QStringLiteral("0"));
        const QString pdf = m_dir.filePath(QStringLiteral("after-the-stuck-one.pdf"));
        form.SetPrinter(std::make_unique<TPdfReceiptPrinter>(pdf));
        TTradeData next = UniqueTrade();
        next.OutTradeNo = QStringLiteral("20240506070809123A0002");
        QHash<quint64, QString> failures;
        connect(&form, &TPrtForm::PrintFailed, this,
                [&](const TPrintJob& job, const QString& message) { failures[job.Id] = message; });
        // Far less than the minute the CUPS client itself waits for an answer.
        QCOMPARE(WaitPrinted(form, form.PrintSaleReceipt(next, QStringLiteral("0")), 15000), QString());
        QCOMPARE(Barcodes(pdf, 1), QStringList {QStringLiteral("CODE-128:") + next.TradeNo});
        QCOMPARE(failures.value(first),
                 QStringLiteral("订单 %1 的销售小票未打印：打印机 \"%2\" 打印失败（打印服务 2 秒内没有响应）")
                     .arg(stuck.OutTradeNo, m_queue));
    }

    void missingPrinterDoesNothingElse()
    {
        const QSet<int> before = OurJobs();
        GetUserInfoAndParam().PrinterName = m_queue + QStringLiteral("-missing");
        TPrtForm form;
        TTradeData trade;
        trade.TotalFee = QStringLiteral("1");
        trade.TradeNo = QStringLiteral("4200001234567890123456");
        trade.OutTradeNo = QStringLiteral("20261214123450009");
        QCOMPARE(WaitFailure(form, form.PrintSaleReceipt(trade, QStringLiteral("0"))),
                 QStringLiteral("订单 %1 的销售小票未打印：找不到打印机 \"%2\"")
                     .arg(trade.OutTradeNo, GetUserInfoAndParam().PrinterName));
        QTest::qWait(1000);
        // No job went anywhere else (the default printer, say).
        QCOMPARE(OurJobs(), before);
    }

    // A queue whose PPD has only fixed sizes refuses 60 x 120 mm: sale, refund and settlement
    // receipts come out on the queue's own 58 mm roll, scaled to its width, and the sale receipt's
    // bar code still scans. Standard error says so once per queue and run.
    void fixedPaperQueueUsesItsOwnPaper()
    {
        const QString problem = QueueProblem(m_fixedQueue);
        if (!problem.isEmpty())
            SKIP_OR_FAIL_IN_CI(QStringLiteral("no real printer: %1 (scripts/printer-queue adds it)").arg(problem));
        const QString unlisted = UnlistedByQt(m_fixedQueue);
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
        TUserInfoAndParam& info = GetUserInfoAndParam();
        info.PrinterName = m_fixedQueue;
        TPrtForm form;
        const QSet<int> before = OurJobs();
        const TTradeData sale = UniqueTrade();
        QString result;
        const QString said = CaptureStderr(m_dir.filePath(QStringLiteral("stderr1")), [&] {
            result = WaitFailure(form, form.PrintSaleReceipt(sale, QStringLiteral("0")));
        });
        QCOMPARE(result, QString());
        QVERIFY2(said.contains(m_fixedQueue) && said.contains(QStringLiteral("58 x 200 mm"))
                     && said.count(QLatin1Char('\n')) == 1,
                 qPrintable(said));
        const QString again = CaptureStderr(m_dir.filePath(QStringLiteral("stderr2")), [&] {
            QCOMPARE(WaitFailure(form, form.PrintRefundReceipt(UniqueTrade(), QStringLiteral("0"))), QString());
            QCOMPARE(WaitFailure(form, form.PrintSettlement(101, 1, 202, 2, 0, 0, 303, 3)), QString());
        });
        QCOMPARE(again, QString());
        const QSet<int> made = OurJobs() - before;
        QCOMPARE(made.size(), 3);

        // The text of a PDF that has been through cups-pdf cannot be read back, so the three
        // receipts are known by their job titles, which cups-pdf writes into the file names, and
        // the sale receipt by its bar code.
        QMap<QString, QString> ours; // job title -> path
        auto allArrived = [&] {
            ours.clear();
            for (const QString& path : JobPdfs(m_outDir, made)) {
                if (PageCount(path) != 1)
                    return false;
                for (const QString& title :
                     {QStringLiteral("销售小票"), QStringLiteral("退款小票"), QStringLiteral("结算小票")}) {
                    if (QFileInfo(path).fileName().contains(CupsPdfName(title)))
                        ours.insert(title, path);
                }
            }
            return ours.size() == 3;
        };
        for (int waited = 0; waited < 90000 && !allArrived(); waited += 250)
            QTest::qWait(250);
        auto removeOurs = qScopeGuard([&] {
            for (const QString& path : JobPdfs(m_outDir, made))
                QFile::remove(path);
        });
        QCOMPARE(ours.keys(),
                 (QStringList {QStringLiteral("结算小票"), QStringLiteral("退款小票"), QStringLiteral("销售小票")}));
        QCOMPARE(Barcodes(ours.value(QStringLiteral("销售小票")), 1),
                 QStringList {QStringLiteral("CODE-128:") + sale.TradeNo});
        for (const QString& path : ours) {
            const QSizeF size = PageSizeMm(path, 1);
            QVERIFY2(qAbs(size.width() - 58) < 0.5 && qAbs(size.height() - 200) < 0.5,
                     qPrintable(QStringLiteral("%1 is %2 x %3 mm").arg(path).arg(size.width()).arg(size.height())));
        }
    }

    // escpos:cups:QUEUE hands the bytes raw to a queue; here a raw queue whose device is the fake
    // printer's port.
    void escposThroughRawQueue()
    {
        if (geteuid() != 0)
            SKIP_OR_FAIL_IN_CI(QStringLiteral("adding a raw queue needs root"));
        FakeEscPosPrinter printer;
        const quint16 port = printer.ListenTcp();
        QVERIFY(port != 0);
        const QString queue = QStringLiteral("scanpay-escpos-%1").arg(::getpid());
        QString error;
        QVERIFY2(!Run(QStringLiteral("lpadmin"),
                      {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                       QStringLiteral("socket://127.0.0.1:%1").arg(port)},
                      &error)
                      .isNull(),
                 qPrintable(error));
        auto removeQueue = qScopeGuard([&] { Run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue}); });

        GetUserInfoAndParam().PrinterName = QStringLiteral("escpos:cups:") + queue;
        GetUserInfoAndParam().PrnNum = 2;
        TPrtForm form;
        const TTradeData trade = UniqueTrade();
        QCOMPARE(WaitFailure(form, form.PrintSaleReceipt(trade, QStringLiteral("0"))), QString());
        QTRY_COMPARE_WITH_TIMEOUT(printer.Decoded().Cuts, 2, 60000);
        const EscPosStreamDecoder d = printer.Decoded();
        QCOMPARE(d.Problems, QStringList());
        QCOMPARE(d.StatusQueries, 0); // a queue carries no answers back, so none is asked
        QCOMPARE(d.Copies.first().width(), 384);
        const QString png = m_dir.filePath(QStringLiteral("raw.png"));
        QImage framed(d.Copies.first().width() + 40, d.Copies.first().height() + 40, QImage::Format_Grayscale8);
        framed.fill(255);
        QPainter(&framed).drawImage(20, 20, d.Copies.first());
        QVERIFY(framed.save(png));
        QCOMPARE(ImageBarcodes(png), QStringList {QStringLiteral("CODE-128:") + trade.TradeNo});
    }
};

// Without a CUPS queue no function can run: the whole test is skipped, or fails under CI=true.
int main(int argc, char* argv[])
{
    // Before the first call of the CUPS client, which reads it once.
    qputenv("CUPS_USER", CupsUser().toUtf8());
    QApplication app(argc, argv);
    const QString queue = EnvOr("SCANPAY_TEST_QUEUE", QStringLiteral("scanpay-test"));
    QString problem = QueueProblem(queue);
    // Run on its own (not from scripts/test) as root, the test can bring the queue up itself.
    const QString script = QStringLiteral(SCANPAY_SOURCE_DIR "/scripts/printer-queue");
    if (!problem.isEmpty() && geteuid() == 0 && QFileInfo(script).isExecutable()) {
        QString error;
        Run(script, {}, &error);
        problem = QueueProblem(queue);
        if (!problem.isEmpty() && !error.isEmpty())
            problem += QStringLiteral("; scripts/printer-queue: ") + error.trimmed();
    }
    if (!problem.isEmpty())
        return CiSkip::WholeTestSkipped(QStringLiteral("no real printer: %1. Run scripts/printer-queue as root to "
                                                       "start CUPS and add the queue.")
                                            .arg(problem));
    TestReceiptCups test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cups.moc"
