// Prints receipts on ESC/POS printers: the fake printer of tests/common listens on a loopback port
// and on a pseudo-terminal (standing in for a serial line and a device file), decodes the bytes,
// rebuilds each copy's raster, and zbarimg reads the bar code from it.
#include "ClosedPort.h"
#include "EscPos.h"
#include "FakeEscPosPrinter.h"
#include "PdfTools.h"
#include "PrtFrm.h"
#include "UserInfo.h"

#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace PdfTools;

namespace {

const QString TradeNo = QStringLiteral("4200001234567890123456");

TTradeData SampleTrade()
{
    TTradeData d;
    d.TotalFee = QStringLiteral("12345");
    d.ChannelType = QStringLiteral("1");
    d.OutTradeNo = QStringLiteral("20240506070809123A0001");
    d.TradeNo = TradeNo;
    d.OrigOutTradeNo = QStringLiteral("20240505010101000A0009");
    d.EndTime = QStringLiteral("2024-05-06 07:08:09");
    return d;
}

enum Kind { Sale, Refund, Settlement };
enum Link { Tcp, Device, Serial };

QString Print(TPrtForm& form, int kind)
{
    switch (kind) {
    case Sale:
        return form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"));
    case Refund:
        return form.PrintRefundReceipt(SampleTrade(), QStringLiteral("0"));
    default:
        return form.PrintSettlement(101, 1, 202, 2, 303, 3, 606, 6);
    }
}

// The printer that PrinterName names, which also keeps each page as drawn at the printer's dots:
// what the printer's rebuilt copies must equal.
class KeepsDrawnPages : public TReceiptPrinter
{
public:
    KeepsDrawnPages()
    {
        const TUserInfoAndParam& info = GetUserInfoAndParam();
        m_dpi = info.PrinterDpi;
        m_dots = info.PrinterDots;
        m_printer = NamedReceiptPrinter(info.PrinterName, m_dpi, m_dots);
    }
    QString Print(const QString& jobName, int pageCount, const TPageDrawer& draw) override
    {
        for (int page = 0; page < pageCount; ++page)
            Drawn << RenderEscPosPage(draw, page, m_dots, m_dpi);
        return m_printer->Print(jobName, pageCount, draw);
    }
    QList<TEscPosRaster> Drawn;

private:
    int m_dpi = 0;
    int m_dots = 0;
    std::unique_ptr<TReceiptPrinter> m_printer;
};

// Where a rebuilt copy differs from the raster drawn, or empty text when dot for dot it is the same.
QString RasterDifference(const QImage& copy, const TEscPosRaster& drawn)
{
    if (copy.size() != QSize(drawn.Width, drawn.Height))
        return QStringLiteral("rebuilt %1 x %2 dots, drawn %3 x %4")
            .arg(copy.width())
            .arg(copy.height())
            .arg(drawn.Width)
            .arg(drawn.Height);
    for (int y = 0; y < drawn.Height; ++y) {
        for (int x = 0; x < drawn.Width; ++x) {
            if ((qGray(copy.pixel(x, y)) == 0) != drawn.Dot(x, y))
                return QStringLiteral("dot %1,%2 differs").arg(x).arg(y);
        }
    }
    return {};
}

} // namespace

class TestEscPos : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Sets PrinterName to the fake printer reached over link.
    static QString Connect(FakeEscPosPrinter& printer, int link)
    {
        QString name;
        if (link == Tcp) {
            const quint16 port = printer.ListenTcp();
            if (port != 0)
                name = QStringLiteral("escpos:tcp://127.0.0.1:%1").arg(port);
        } else {
            const QString pty = printer.OpenPty();
            if (!pty.isEmpty())
                name = link == Device ? QStringLiteral("escpos:") + pty
                                      : QStringLiteral("escpos:serial:%1?baud=115200").arg(pty);
        }
        GetUserInfoAndParam().PrinterName = name;
        return name;
    }

    // What zbarimg reads on a copy's image, as "TYPE:data" lines.
    QStringList Scan(const QImage& copy, const QString& name)
    {
        QImage framed(copy.width() + 40, copy.height() + 40, QImage::Format_Grayscale8);
        framed.fill(255);
        QPainter(&framed).drawImage(20, 20, copy);
        const QString png = m_dir.filePath(name + QStringLiteral(".png"));
        if (!framed.save(png))
            return {QStringLiteral("cannot save ") + png};
        QString error;
        const QString out = Run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png}, &error, {0, 4});
        if (out.isNull())
            return {QStringLiteral("zbarimg: ") + error};
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        TUserInfoAndParam& info = ResetUserInfoAndParam(m_dir.filePath(QStringLiteral("config.ini")));
        info.PrintTitleName = QStringLiteral("好运超市");
        info.CompanyName = QStringLiteral("测试商贸有限公司");
        info.MerchantId = QStringLiteral("M100200300");
        info.OperatorId = QStringLiteral("op07");
        info.PrnNum = 3;
        QCOMPARE(info.PrinterDpi, 203);
        QCOMPARE(info.PrinterDots, 384);
    }

    void target_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("where"); // host:port, path@baud or queue
        using K = TEscPosTarget::Kind;
        QTest::newRow("tcp default port") << "escpos:tcp://192.168.1.50" << true << int(K::Tcp) << "192.168.1.50:9100";
        QTest::newRow("tcp port") << "escpos:tcp://printer.local:9101" << true << int(K::Tcp) << "printer.local:9101";
        QTest::newRow("tcp ipv6") << "escpos:tcp://[::1]:9100" << true << int(K::Tcp) << "::1:9100";
        QTest::newRow("tcp no host") << "escpos:tcp://:9100" << false << int(K::Tcp) << "";
        QTest::newRow("tcp bad port") << "escpos:tcp://h:70000" << false << int(K::Tcp) << "";
        QTest::newRow("tcp path") << "escpos:tcp://h:9100/x" << false << int(K::Tcp) << "";
        QTest::newRow("device") << "escpos:/dev/usb/lp0" << true << int(K::Device) << "/dev/usb/lp0@9600";
        QTest::newRow("serial default baud")
            << "escpos:serial:/dev/ttyUSB0" << true << int(K::Serial) << "/dev/ttyUSB0@9600";
        QTest::newRow("serial baud") << "escpos:serial:/dev/ttyS0?baud=115200" << true << int(K::Serial)
                                     << "/dev/ttyS0@115200";
        QTest::newRow("serial odd baud") << "escpos:serial:/dev/ttyS0?baud=1234" << false << int(K::Serial) << "";
        QTest::newRow("serial other key") << "escpos:serial:/dev/ttyS0?parity=even" << false << int(K::Serial) << "";
        QTest::newRow("serial relative") << "escpos:serial:ttyS0" << false << int(K::Serial) << "";
        QTest::newRow("cups") << "escpos:cups:Receipt58" << true << int(K::Cups) << "Receipt58";
        QTest::newRow("cups option-like") << "escpos:cups:-o" << false << int(K::Cups) << "";
        QTest::newRow("cups empty") << "escpos:cups:" << false << int(K::Cups) << "";
        QTest::newRow("unknown") << "escpos:usb" << false << int(K::Tcp) << "";
    }

    void target()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(int, kind);
        QFETCH(QString, where);
        QVERIFY(IsEscPosPrinterName(name));
        const TEscPosTarget t = ParseEscPosTarget(name);
        QCOMPARE(t.Valid(), valid);
        QCOMPARE(t.Name, name);
        if (!valid) {
            QVERIFY(!t.Error.isEmpty());
            return;
        }
        QCOMPARE(int(t.LinkKind), kind);
        switch (t.LinkKind) {
        case TEscPosTarget::Kind::Tcp:
            QCOMPARE(QStringLiteral("%1:%2").arg(t.Host).arg(t.Port), where);
            break;
        case TEscPosTarget::Kind::Device:
        case TEscPosTarget::Kind::Serial:
            QCOMPARE(QStringLiteral("%1@%2").arg(t.Path).arg(t.Baud), where);
            break;
        case TEscPosTarget::Kind::Cups:
            QCOMPARE(t.Queue, where);
            break;
        }
    }

    void status_data()
    {
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<int>("status");
        QTest::newRow("ready") << QByteArray("\x12\x12\x12") << int(TEscPosStatus::Ready);
        QTest::newRow("paper near end still prints") << QByteArray("\x12\x12\x1E") << int(TEscPosStatus::Ready);
        QTest::newRow("paper end sensor") << QByteArray("\x1A\x12\x72") << int(TEscPosStatus::PaperOut);
        QTest::newRow("stopped at paper end") << QByteArray("\x1A\x32\x12") << int(TEscPosStatus::PaperOut);
        QTest::newRow("cover open") << QByteArray("\x1A\x16\x12") << int(TEscPosStatus::CoverOpen);
        QTest::newRow("cover open, no paper seen") << QByteArray("\x1A\x36\x72") << int(TEscPosStatus::CoverOpen);
        QTest::newRow("no answer") << QByteArray() << int(TEscPosStatus::Unknown);
        QTest::newRow("one answer") << QByteArray("\x12") << int(TEscPosStatus::Unknown);
        QTest::newRow("two answers, cover open") << QByteArray("\x1A\x16") << int(TEscPosStatus::CoverOpen);
        QTest::newRow("not status bytes") << QByteArray("OK\r") << int(TEscPosStatus::Unknown);
    }

    void status()
    {
        QFETCH(QByteArray, answers);
        QFETCH(int, status);
        QCOMPARE(int(ReadEscPosStatus(answers)), status);
    }

    // The bytes of a job decode to what was rendered: bands of at most 255 rows, a feed and a cut
    // per copy, after one ESC @.
    void jobBytes()
    {
        TEscPosRaster a;
        a.Width = 16;
        a.Height = 300;
        a.Bits = QByteArray(2 * 300, '\0');
        for (int y = 0; y < a.Height; ++y)
            a.Bits[2 * y + (y % 2)] = char(0x81);
        TEscPosRaster b = a;
        b.Height = 10;
        b.Bits.truncate(20);

        EscPosStreamDecoder d;
        const QByteArray job = EscPosJob({a, b});
        for (int i = 0; i < job.size(); i += 7) // in pieces, as a link delivers them
            d.Feed(job.mid(i, 7));
        QCOMPARE(d.Problems, QStringList());
        QCOMPARE(d.Inits, 1);
        QCOMPARE(d.BandRows, (QList<int> {255, 45, 10}));
        QCOMPARE(d.Feeds, 2);
        QCOMPARE(d.Cuts, 2);
        QCOMPARE(d.Copies.size(), 2);
        QCOMPARE(d.Copies[0].size(), QSize(16, 300));
        QCOMPARE(d.Copies[1].size(), QSize(16, 10));
        for (int y : {0, 1, 254, 255, 299}) {
            for (int x = 0; x < 16; ++x)
                QCOMPARE(qGray(d.Copies[0].pixel(x, y)) == 0, a.Dot(x, y));
        }
        QVERIFY(job.startsWith(QByteArray("\x1B@\x1Dv0\x00\x02\x00\xFF\x00", 10)));
        QVERIFY(job.endsWith(QByteArray("\n\x1DV\x42\x00", 5)));
    }

    // The page fills the printer's width; below the last printed row about 15 mm stay.
    void rasterTrim_data()
    {
        QTest::addColumn<int>("dots");
        QTest::addColumn<int>("dpi");
        QTest::newRow("58 mm, 203 dpi") << 384 << 203;
        QTest::newRow("80 mm, 203 dpi") << 576 << 203;
        QTest::newRow("80 mm, 300 dpi") << 832 << 300;
    }

    void rasterTrim()
    {
        QFETCH(int, dots);
        QFETCH(int, dpi);
        double seenDotsPerMm = 0;
        const TEscPosRaster r = RenderEscPosPage(
            [&](QPainter& p, double dotsPerMm, int) {
                seenDotsPerMm = dotsPerMm;
                p.fillRect(QRectF(0, 10 * dotsPerMm, 60 * dotsPerMm, 10 * dotsPerMm), Qt::black);
            },
            0, dots, dpi);
        QCOMPARE(seenDotsPerMm, dots / 60.0);
        QCOMPARE(r.Width, dots);
        const int lastRow = qRound(20 * dots / 60.0) - 1; // pixel centres inside the rectangle
        const int tail = qRound(15 * dpi / 25.4);
        QVERIFY2(qAbs(r.Height - (lastRow + 1 + tail)) <= 1, qPrintable(QString::number(r.Height)));
        QVERIFY(r.Dot(0, lastRow) && r.Dot(dots - 1, lastRow));
        QVERIFY(!r.Dot(0, lastRow + 2));

        const TEscPosRaster blank = RenderEscPosPage([](QPainter&, double, int) {}, 0, dots, dpi);
        QCOMPARE(blank.Height, 0);
    }

    // Where a CUPS queue's own paper takes the 60 x 120 mm page: 1:1 at the printable area's corner
    // when it fits, scaled down keeping its shape when it does not.
    void ownPaperPlacement_data()
    {
        QTest::addColumn<QRectF>("printable");
        QTest::addColumn<double>("scale");
        QTest::newRow("A4 with margins") << QRectF(4, 5, 202, 287) << 1.0;
        QTest::newRow("80 mm roll") << QRectF(0, 0, 80, 3276) << 1.0;
        QTest::newRow("58 mm roll") << QRectF(0, 0, 58, 200) << 58 / 60.0;
        QTest::newRow("short label") << QRectF(2, 2, 100, 60) << 0.5;
    }

    void ownPaperPlacement()
    {
        QFETCH(QRectF, printable);
        QFETCH(double, scale);
        const TPagePlacement p = PlaceReceiptPage(printable);
        QCOMPARE(p.OriginMm, printable.topLeft());
        QCOMPARE(p.Scale, scale);
    }

    // Every receipt over every link: one cut per copy, each copy as wide as the printer.
    void links_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("copies");
        const char* links[] = {"tcp", "device file", "serial"};
        const char* kinds[] = {"sale", "refund", "settlement"};
        for (int link : {Tcp, Device, Serial}) {
            for (int kind : {Sale, Refund, Settlement})
                QTest::addRow("%s, %s", links[link], kinds[kind]) << link << kind << (kind == Settlement ? 1 : 3);
        }
    }

    void links()
    {
        QFETCH(int, link);
        QFETCH(int, kind);
        QFETCH(int, copies);
        FakeEscPosPrinter printer;
        QVERIFY(!Connect(printer, link).isEmpty());
        const FakeEscPosPrinter::LineSettings opened = printer.PtySettings();
        TPrtForm form;
        auto pages = std::make_unique<KeepsDrawnPages>();
        const KeepsDrawnPages* drawn = pages.get();
        form.SetPrinter(std::move(pages));
        QCOMPARE(Print(form, kind), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, copies);
        const EscPosStreamDecoder d = printer.Decoded();
        QCOMPARE(d.Problems, QStringList());
        QCOMPARE(d.StatusQueries, 3);
        QCOMPARE(d.Inits, 1);
        QCOMPARE(d.Copies.size(), copies);
        QCOMPARE(drawn->Drawn.size(), copies);
        for (int i = 0; i < copies; ++i) {
            const QImage& copy = d.Copies[i];
            QCOMPARE(copy.width(), 384);
            // The blank tail of the 120 mm page is not fed.
            QVERIFY2(copy.height() > 300 && copy.height() < 120 * 384 / 60, qPrintable(QString::number(copy.height())));
            const QString difference = RasterDifference(copy, drawn->Drawn[i]);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("copy %1: %2").arg(i + 1).arg(difference)));
        }
        if (link != Tcp) {
            // The terminal opened cooked; the job made it raw, a serial line at the speed its name
            // gives, a device file at the speed it had.
            QVERIFY(opened.Valid && !opened.Raw);
            const FakeEscPosPrinter::LineSettings used = printer.PtySettings();
            QVERIFY(used.Valid);
            QVERIFY2(used.Raw, "the job left the terminal in cooked mode");
            QCOMPARE(used.Baud, link == Serial ? 115200 : opened.Baud);
        }
        if (kind == Sale)
            QCOMPARE(Scan(d.Copies.first(), QStringLiteral("sale")),
                     QStringList {QStringLiteral("CODE-128:") + TradeNo});
    }

    void barcodeScans_data()
    {
        QTest::addColumn<int>("dots");
        QTest::newRow("58 mm paper") << 384;
        QTest::newRow("80 mm paper") << 576;
    }

    void barcodeScans()
    {
        QFETCH(int, dots);
        GetUserInfoAndParam().PrinterDots = dots;
        GetUserInfoAndParam().PrnNum = 2;
        FakeEscPosPrinter printer;
        QVERIFY(!Connect(printer, Tcp).isEmpty());
        TPrtForm form;
        QCOMPARE(form.PrintSaleReceipt(SampleTrade(), QStringLiteral("1")), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, 2);
        const EscPosStreamDecoder d = printer.Decoded();
        for (int i = 0; i < d.Copies.size(); ++i) {
            QCOMPARE(d.Copies[i].width(), dots);
            QCOMPARE(Scan(d.Copies[i], QStringLiteral("copy%1-%2").arg(i).arg(dots)),
                     QStringList {QStringLiteral("CODE-128:") + TradeNo});
        }
    }

    // The status says why nothing can print: the message names the receipt, and no raster goes out.
    void statusStopsPrinting_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        using S = FakeEscPosPrinter::Status;
        QTest::newRow("tcp, paper out") << int(Tcp) << int(S::PaperOut) << int(Sale) << "打印销售小票失败：打印机缺纸";
        QTest::newRow("serial, cover open")
            << int(Serial) << int(S::CoverOpen) << int(Refund) << "打印退款小票失败：打印机盖未关";
        QTest::newRow("device file, paper out")
            << int(Device) << int(S::PaperOut) << int(Settlement) << "打印结算小票失败：打印机缺纸";
    }

    void statusStopsPrinting()
    {
        QFETCH(int, link);
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(QString, message);
        FakeEscPosPrinter printer;
        printer.SetStatus(FakeEscPosPrinter::Status(status));
        QVERIFY(!Connect(printer, link).isEmpty());
        TPrtForm form;
        QCOMPARE(Print(form, kind), message);
        QTRY_COMPARE(printer.Decoded().StatusQueries, 3);
        QTest::qWait(200);
        const EscPosStreamDecoder d = printer.Decoded();
        QCOMPARE(d.RasterBytes, 0);
        QCOMPARE(d.Cuts, 0);
        QCOMPARE(printer.Received(), qint64(9));
    }

    // Many USB printers never answer: after the wait the receipt prints all the same.
    void silentPrinterPrints()
    {
        FakeEscPosPrinter printer;
        printer.SetStatus(FakeEscPosPrinter::Status::Silent);
        QVERIFY(!Connect(printer, Tcp).isEmpty());
        TPrtForm form;
        QCOMPARE(form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0")), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, 3);
        QCOMPARE(printer.Decoded().StatusQueries, 3);
    }

    void linkFailures_data()
    {
        QTest::addColumn<QString>("printerName");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("escpos:tcp://127.0.0.1:%1").arg(ClosedPort());
        QTest::newRow("connection refused")
            << refused << QStringLiteral("打印销售小票失败：打印机 \"%1\" 无法开始打印（连接被拒绝）").arg(refused);
        QTest::newRow("no such device") << "escpos:/nonexistent/usb/lp0"
                                        << "打印销售小票失败：打印机 \"escpos:/nonexistent/usb/lp0\" "
                                           "无法开始打印（设备不存在或未连接）";
        QTest::newRow("not a serial line") << "escpos:serial:/dev/null"
                                           << "打印销售小票失败：打印机 \"escpos:serial:/dev/null\" "
                                              "无法开始打印（/dev/null 不是串口）";
        QTest::newRow("bad setting") << "escpos:serial:/dev/ttyS0?baud=fast"
                                     << "打印销售小票失败：打印机 \"escpos:serial:/dev/ttyS0?baud=fast\" "
                                        "设置无效（波特率 fast 无效）";
    }

    void linkFailures()
    {
        QFETCH(QString, printerName);
        QFETCH(QString, message);
        GetUserInfoAndParam().PrinterName = printerName;
        TPrtForm form;
        QCOMPARE(form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0")), message);
    }

    void droppedMidJob()
    {
        FakeEscPosPrinter printer;
        printer.SetDropAfter(3000);
        const QString name = Connect(printer, Tcp);
        QVERIFY(!name.isEmpty());
        TPrtForm form;
        const QString result = form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"));
        QVERIFY2(result.startsWith(QStringLiteral("打印销售小票失败：打印机 \"%1\" 打印失败").arg(name)),
                 qPrintable(result));
        QCOMPARE(printer.Decoded().Cuts, 0);
    }

    // A printer that stops taking bytes for 10 s: the job fails after the stall time-out, and the
    // whole time the event loop runs: a timer keeps ticking and a button takes a click.
    void stallKeepsWindowResponsive()
    {
        FakeEscPosPrinter printer;
        printer.SetStallAfter(2000, 10000);
        const QString name = Connect(printer, Tcp);
        QVERIFY(!name.isEmpty());

        QWidget window;
        auto* button = new QPushButton(QStringLiteral("确认"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool clicked = false;
        connect(button, &QPushButton::clicked, this, [&] { clicked = true; });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(100);
        QTimer::singleShot(1000, this, [&] { QTest::mouseClick(button, Qt::LeftButton); });

        TPrtForm form;
        const QString result = form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"));
        QVERIFY2(result.startsWith(QStringLiteral("打印销售小票失败：打印机 \"%1\" 打印失败").arg(name)),
                 qPrintable(result));
        QVERIFY(clicked);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }
};

QTEST_MAIN(TestEscPos)
#include "tst_escpos.moc"
