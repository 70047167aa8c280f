// Prints through a real CUPS queue whose cups-pdf back end writes each job to a PDF file
// (scripts/printer-queue adds it), and reads that file back. Where CUPS cannot run here the tests
// say so and are skipped.
#include "PdfTools.h"
#include "PrtFrm.h"
#include "UserInfo.h"

#include <QDateTime>
#include <QDir>
#include <QPrinterInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace PdfTools;

namespace {

QString EnvOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QSet<QString> PdfFiles(const QString& dir)
{
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

// Why the queue cannot be used, or empty text when it can.
QString QueueProblem(const QString& queue)
{
    QString error;
    const QString status = Run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &error);
    if (!status.contains(QStringLiteral("is running")))
        return QStringLiteral("the CUPS scheduler is not running (%1)").arg(error.isEmpty() ? status.trimmed() : error);
    if (Run(QStringLiteral("lpstat"), {QStringLiteral("-p"), queue}, &error).isNull())
        return QStringLiteral("CUPS has no queue %1 (%2)").arg(queue, error.trimmed());
    if (QPrinterInfo::printerInfo(queue).isNull())
        return QStringLiteral("Qt's print support does not list the queue %1").arg(queue);
    return {};
}

} // namespace

class TestReceiptCups : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_queue = EnvOr("SCANPAY_TEST_QUEUE", QStringLiteral("scanpay-test"));
    QString m_outDir = EnvOr("SCANPAY_TEST_PDF_DIR", QStringLiteral("/var/spool/scanpay-test-pdf"));

private slots:
    void initTestCase()
    {
        QString problem = QueueProblem(m_queue);
        // Run on its own (not from scripts/test) as root, the test can bring the queue up itself.
        const QString script = QStringLiteral(SCANPAY_SOURCE_DIR "/scripts/printer-queue");
        if (!problem.isEmpty() && geteuid() == 0 && QFileInfo(script).isExecutable()) {
            QString error;
            Run(script, {}, &error);
            problem = QueueProblem(m_queue);
            if (!problem.isEmpty() && !error.isEmpty())
                problem += QStringLiteral("; scripts/printer-queue: ") + error.trimmed();
        }
        if (!problem.isEmpty())
            QSKIP(qPrintable(QStringLiteral("SKIPPED, no real printer: %1. Run scripts/printer-queue as root to "
                                            "start CUPS and add the queue.")
                                 .arg(problem)));
        QVERIFY2(QDir(m_outDir).exists(), qPrintable(m_outDir + QStringLiteral(" does not exist")));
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
        TTradeData trade;
        trade.TotalFee = QStringLiteral("1");
        trade.ChannelType = QStringLiteral("1");
        trade.OutTradeNo = QStringLiteral("20240506070809123A0001");
        trade.TradeNo = QStringLiteral("42") + QString::number(QDateTime::currentMSecsSinceEpoch());
        trade.EndTime = QStringLiteral("2024-05-06 07:08:09");

        const QSet<QString> before = PdfFiles(m_outDir);
        GetUserInfoAndParam().PrinterName = m_queue;
        TPrtForm form;
        QCOMPARE(form.PrintSaleReceipt(trade, QStringLiteral("0")), QString());

        // cups-pdf writes the file when the job has passed the filters; a file counts once poppler
        // reads it whole and its bar code carries our trade number.
        QString found;
        const QString wanted = QStringLiteral("CODE-128:") + trade.TradeNo;
        auto jobArrived = [&] {
            const QSet<QString> now = PdfFiles(m_outDir);
            for (const QString& name : now) {
                if (before.contains(name))
                    continue;
                const QString path = QDir(m_outDir).filePath(name);
                if (PageCount(path) == 1 && Barcodes(path, 1).contains(wanted)) {
                    found = path;
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(jobArrived(), 90000);
        QCOMPARE(Barcodes(found, 1), QStringList {wanted});
        const QSizeF size = PageSizeMm(found, 1);
        QVERIFY2(qAbs(size.width() - 60) < 0.5 && qAbs(size.height() - 120) < 0.5,
                 qPrintable(QStringLiteral("%1 is %2 x %3 mm").arg(found).arg(size.width()).arg(size.height())));
        QFile::remove(found);
    }

    void missingPrinterDoesNothingElse()
    {
        const QString jobsBefore
            = Run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")});
        const QSet<QString> before = PdfFiles(m_outDir);
        GetUserInfoAndParam().PrinterName = m_queue + QStringLiteral("-missing");
        TPrtForm form;
        TTradeData trade;
        trade.TotalFee = QStringLiteral("1");
        trade.TradeNo = QStringLiteral("4200001234567890123456");
        QCOMPARE(form.PrintSaleReceipt(trade, QStringLiteral("0")),
                 QStringLiteral("打印销售小票失败：找不到打印机 \"%1\"").arg(GetUserInfoAndParam().PrinterName));
        QTest::qWait(1000);
        QCOMPARE(Run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")}),
                 jobsBefore);
        QCOMPARE(PdfFiles(m_outDir), before);
    }
};

QTEST_MAIN(TestReceiptCups)
#include "tst_cups.moc"
