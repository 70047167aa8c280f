// Prints receipts on ESC/POS printers: the fake printer of tests/common listens on a loopback port
// and on a pseudo-terminal (standing in for a serial line and a device file), decodes the bytes,
// rebuilds each copy's raster, and zbarimg reads the bar code from it.
#include "ClosedPort.h"
#include "EscPos.h"
#include "EscPosLink.h"
#include "FakeEscPosPrinter.h"
#include "PdfTools.h"
#include "PrintOutcome.h"
#include "PrtFrm.h"
#include "ReceiptTemplates.h"
#include "UserInfo.h"

#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <mutex>

using namespace PdfTools;

namespace {

const QString TradeNo = QStringLiteral("4200001234567890123456");

const QString OrderNo = QStringLiteral("20240506070809123A0001");

TTradeData SampleTrade(const QString& orderNo = OrderNo)
{
    TTradeData d;
    d.TotalFee = QStringLiteral("12345");
    d.ChannelType = QStringLiteral("1");
    d.OutTradeNo = orderNo;
    d.TradeNo = TradeNo;
    d.OrigOutTradeNo = QStringLiteral("20240505010101000A0009");
    d.EndTime = QStringLiteral("2024-05-06 07:08:09");
    return d;
}

enum Kind { Sale, Refund, Settlement };
enum Link { Tcp, Device, Serial };
enum Fault { Stalled, PaperOut, Silent, Mute };

// Queues one receipt of kind; returns its job.
quint64 Print(TPrtForm& form, int kind)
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

    // The bar codes zbarimg reads on a copy's image.
    QStringList Scan(const QImage& copy, const QString& name)
    {
        QImage framed(copy.width() + 40, copy.height() + 40, QImage::Format_Grayscale8);
        framed.fill(255);
        QPainter(&framed).drawImage(20, 20, copy);
        const QString png = m_dir.filePath(name + QStringLiteral(".png"));
        if (!framed.save(png))
            return {QStringLiteral("cannot save ") + png};
        return ImageBarcodes(png);
    }

private slots:
    void init()
    {
        // Each fake printer listens on a port of its own, but a port may come back in a later
        // test: what an earlier printer there answered says nothing of this one.
        ForgetEscPosAnswers();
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

    // The page is drawn at the printer's own dots per millimetre on a roll as wide as its
    // printable width (never narrower than the columns' 48 mm); below the last printed row about
    // 15 mm stay.
    void rasterTrim_data()
    {
        QTest::addColumn<int>("dots");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("dotsPerMm");
        QTest::newRow("58 mm, 203 dpi") << 384 << 203 << 203 / 25.4;
        QTest::newRow("80 mm, 203 dpi") << 576 << 203 << 203 / 25.4;
        QTest::newRow("80 mm, 300 dpi") << 832 << 300 << 300 / 25.4;
        QTest::newRow("dpi too high for the dots") << 384 << 600 << 384 / 48.0;
    }

    void rasterTrim()
    {
        QFETCH(int, dots);
        QFETCH(int, dpi);
        QFETCH(double, dotsPerMm);
        double seenDotsPerMm = 0;
        TReceiptPaper seenPaper;
        const TEscPosRaster r = RenderEscPosPage(
            [&](QPainter& p, double perMm, int, const TReceiptPaper& paper) {
                seenDotsPerMm = perMm;
                seenPaper = paper;
                p.fillRect(QRectF(0, 10 * perMm, paper.WidthMm * perMm, 10 * perMm), Qt::black);
            },
            0, dots, dpi);
        QVERIFY(qAbs(seenDotsPerMm - dotsPerMm) < 1e-9);
        QVERIFY(qAbs(seenPaper.WidthMm * seenDotsPerMm - dots) < 1e-6);
        QCOMPARE(seenPaper.ColumnsMm, seenPaper.WidthMm);
        QCOMPARE(r.Width, dots);
        const int lastRow = qRound(20 * dotsPerMm) - 1; // pixel centres inside the rectangle
        const int tail = qRound(15 * dpi / 25.4);
        QVERIFY2(qAbs(r.Height - (lastRow + 1 + tail)) <= 1, qPrintable(QString::number(r.Height)));
        QVERIFY(r.Dot(0, lastRow) && r.Dot(dots - 1, lastRow));
        QVERIFY(!r.Dot(0, lastRow + 2));

        const TEscPosRaster blank = RenderEscPosPage([](QPainter&, double, int, const TReceiptPaper&) {}, 0, dots, dpi);
        QCOMPARE(blank.Height, 0);
    }

    void rightColumnFillsTheRoll_data()
    {
        QTest::addColumn<int>("dots");
        QTest::newRow("58 mm") << 384;
        QTest::newRow("80 mm") << 576;
    }

    // On a roll the right-hand column ends at the printable width, not at four fifths of it: the
    // ink of the time row (a value only there) reaches the last few dots.
    void rightColumnFillsTheRoll()
    {
        QFETCH(int, dots);
        GetUserInfoAndParam().PrintTitleName = QStringLiteral("幸福便利店总店");
        const TReceiptTemplate sale = SaleReceiptTemplate(false);
        TTradeData trade = SampleTrade();
        TPrtForm form;
        form.TradeData = trade;
        const TFieldLookup lookup = [&form](const QString& name) { return form.frxReport1GetValue(name); };
        const TEscPosRaster r
            = RenderEscPosPage([&](QPainter& p, double perMm, int,
                                   const TReceiptPaper& paper) { DrawReceiptPage(p, sale, lookup, perMm, paper); },
                               0, dots, 203);
        const double perMm = 203 / 25.4;
        int right = -1;
        for (int y = int(23 * perMm); y < int(27 * perMm); ++y) {
            for (int x = 0; x < r.Width; ++x) {
                if (r.Dot(x, y))
                    right = std::max(right, x);
            }
        }
        QVERIFY2(right >= dots - 3 * perMm && right < dots,
                 qPrintable(QStringLiteral("the time ends at dot %1 of %2").arg(right).arg(dots)));
        // The title keeps clear of the copy's caption: no column between them has ink in both.
        auto inkColumns = [&](double topMm, double bottomMm) {
            QList<bool> ink(r.Width, false);
            for (int y = int(topMm * perMm); y < int(bottomMm * perMm); ++y)
                for (int x = 0; x < r.Width; ++x)
                    ink[x] = ink[x] || r.Dot(x, y);
            return ink;
        };
        const QList<bool> title = inkColumns(0, 5); // above the caption's top
        int titleRight = -1;
        for (int x = 0; x < r.Width; ++x)
            if (title[x])
                titleRight = x;
        const double captionLeft = 34 * (dots / perMm) / ReceiptColumnsMm;
        QVERIFY2(
            titleRight >= 0 && titleRight < captionLeft * perMm,
            qPrintable(
                QStringLiteral("title ends at %1, caption starts at %2").arg(titleRight).arg(captionLeft * perMm)));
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
        QCOMPARE(WaitPrinted(form, Print(form, kind)), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, copies);
        const EscPosStreamDecoder d = printer.Decoded();
        QCOMPARE(d.Problems, QStringList());
        // DLE EOT 1, 2 and 4 before the job, DLE EOT 1 again after its last byte.
        QCOMPARE(d.StatusQueries, 4);
        QCOMPARE(d.Inits, 1);
        QCOMPARE(d.Copies.size(), copies);
        QCOMPARE(drawn->Drawn.size(), copies);
        for (int i = 0; i < copies; ++i) {
            const QImage& copy = d.Copies[i];
            QCOMPARE(copy.width(), 384);
            // The blank tail of the 120 mm page (at the printer's 203 dpi) is not fed.
            QVERIFY2(copy.height() > 300 && copy.height() < 120 * 203 / 25.4,
                     qPrintable(QString::number(copy.height())));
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
        QCOMPARE(WaitPrinted(form, form.PrintSaleReceipt(SampleTrade(), QStringLiteral("1"))), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, 2);
        const EscPosStreamDecoder d = printer.Decoded();
        for (int i = 0; i < d.Copies.size(); ++i) {
            QCOMPARE(d.Copies[i].width(), dots);
            QCOMPARE(Scan(d.Copies[i], QStringLiteral("copy%1-%2").arg(i).arg(dots)),
                     QStringList {QStringLiteral("CODE-128:") + TradeNo});
        }
    }

    // The status says why nothing can print: the message names the receipt and its order, and no
    // raster goes out.
    void statusStopsPrinting_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        using S = FakeEscPosPrinter::Status;
        QTest::newRow("tcp, paper out") << int(Tcp) << int(S::PaperOut) << int(Sale)
                                        << QStringLiteral("订单 %1 的销售小票未打印：打印机缺纸").arg(OrderNo);
        QTest::newRow("serial, cover open") << int(Serial) << int(S::CoverOpen) << int(Refund)
                                            << QStringLiteral("订单 %1 的退款小票未打印：打印机盖未关").arg(OrderNo);
        QTest::newRow("device file, paper out")
            << int(Device) << int(S::PaperOut) << int(Settlement) << "结算小票未打印：打印机缺纸";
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
        QCOMPARE(WaitFailure(form, Print(form, kind)), message);
        QTRY_COMPARE(printer.Decoded().StatusQueries, 3);
        QTest::qWait(200);
        const EscPosStreamDecoder d = printer.Decoded();
        QCOMPARE(d.RasterBytes, 0);
        QCOMPARE(d.Cuts, 0);
        QCOMPARE(printer.Received(), qint64(9));
    }

    // A slow printer answers the last part of the status query after its window, while the job
    // is on its way (here the paper sensor's "near end", whose bits read as off line where they
    // are taken for the answer to DLE EOT 1). That stale answer is no answer to the question after
    // the job: the receipt printed, on every link.
    void lateStatusAnswer_data()
    {
        QTest::addColumn<int>("link");
        QTest::newRow("tcp") << int(Tcp);
        QTest::newRow("device file") << int(Device);
        QTest::newRow("serial") << int(Serial);
    }

    void lateStatusAnswer()
    {
        QFETCH(int, link);
        FakeEscPosPrinter printer;
        printer.SetStatus(FakeEscPosPrinter::Status::PaperNearEnd);
        printer.SetAnswerDelays({0, 0, 1500}); // the window is 1 s
        // The printer takes its time over the job, so the late answer is in before its end.
        printer.SetStallAfter(2000, 1000);
        QVERIFY(!Connect(printer, link).isEmpty());
        TPrtForm form;
        QCOMPARE(WaitFailure(form, form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"))), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, 3);
        QCOMPARE(printer.Decoded().StatusQueries, 4); // the status, then the question after the job
    }

    // Many USB printers never answer: after the wait the receipt prints all the same.
    void silentPrinterPrints()
    {
        FakeEscPosPrinter printer;
        printer.SetStatus(FakeEscPosPrinter::Status::Silent);
        QVERIFY(!Connect(printer, Tcp).isEmpty());
        TPrtForm form;
        QCOMPARE(WaitPrinted(form, form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"))), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, 3);
        QCOMPARE(printer.Decoded().StatusQueries, 3);
    }

    void linkFailures_data()
    {
        QTest::addColumn<QString>("printerName");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("escpos:tcp://127.0.0.1:%1").arg(ClosedPort());
        const QString sale = QStringLiteral("订单 %1 的销售小票未打印：").arg(OrderNo);
        QTest::newRow("connection refused")
            << refused << sale + QStringLiteral("打印机 \"%1\" 无法开始打印（连接被拒绝）").arg(refused);
        QTest::newRow("no such device") << "escpos:/nonexistent/usb/lp0"
                                        << sale
                + "打印机 \"escpos:/nonexistent/usb/lp0\" 无法开始打印（设备不存在或未连接）";
        QTest::newRow("not a serial line")
            << "escpos:serial:/dev/null"
            << sale + "打印机 \"escpos:serial:/dev/null\" 无法开始打印（/dev/null 不是串口）";
        QTest::newRow("bad setting") << "escpos:serial:/dev/ttyS0?baud=fast"
                                     << sale
                + "打印机 \"escpos:serial:/dev/ttyS0?baud=fast\" 设置无效（波特率 fast 无效）";
        QTest::newRow("host not found") << "escpos:tcp://no-such-printer.invalid:9100"
                                        << sale
                + "打印机 \"escpos:tcp://no-such-printer.invalid:9100\" 无法开始打印（找不到主机 "
                  "no-such-printer.invalid）";
    }

    void linkFailures()
    {
        QFETCH(QString, printerName);
        QFETCH(QString, message);
        GetUserInfoAndParam().PrinterName = printerName;
        TPrtForm form;
        QCOMPARE(WaitFailure(form, form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"))), message);
    }

    void droppedMidJob()
    {
        FakeEscPosPrinter printer;
        printer.SetDropAfter(3000);
        const QString name = Connect(printer, Tcp);
        QVERIFY(!name.isEmpty());
        TPrtForm form;
        const QString result = WaitFailure(form, form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0")));
        QVERIFY2(
            result.startsWith(QStringLiteral("订单 %1 的销售小票未打印：打印机 \"%2\" 打印失败").arg(OrderNo, name)),
            qPrintable(result));
        QCOMPARE(printer.Decoded().Cuts, 0);
    }

    void onlineAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("online");
        QTest::newRow("on line") << QByteArray("\x12") << true;
        QTest::newRow("off line") << QByteArray("\x1A") << false;
        QTest::newRow("no answer") << QByteArray() << false;
        QTest::newRow("not a status byte") << QByteArray("\x0D") << false;
    }

    void onlineAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, online);
        QCOMPARE(EscPosAnswersOnline(answer), online);
        QCOMPARE(EscPosOnlineQuery(), QByteArray("\x10\x04\x01", 3));
    }

    // A job may take its bytes at the link's speed plus a margin: a serial line at its baud, any
    // other link at a slow printer's pace.
    void jobDeadline()
    {
        TEscPosTimeouts t;
        t.MarginMs = 10000;
        const TEscPosTarget serial = ParseEscPosTarget(QStringLiteral("escpos:serial:/dev/ttyS0?baud=9600"));
        QCOMPARE(EscPosJobDeadlineMs(serial, 96000, t), 100000 + 10000);
        const TEscPosTarget tcp = ParseEscPosTarget(QStringLiteral("escpos:tcp://127.0.0.1"));
        QCOMPARE(EscPosJobDeadlineMs(tcp, 100000, t), 5000 + 10000);
    }

    // The print queue meets a bad printer: sale 1's receipt waits on it while the cashier goes on.
    // The call returns at once, the window keeps turning (a timer ticks, a button takes a click),
    // sale 2's receipt is queued behind it, and each outcome names its own order. Closing with
    // jobs queued waits at most 3 s for the one being printed and names what did not print.
    void printQueue_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("first"); // sale 1's message after its order ("" printed)
        QTest::addColumn<QString>("second"); // sale 2's
        const QString notAnswering = QStringLiteral("打印机未响应，小票可能未打印");
        QTest::newRow("stalled printer") << int(Stalled) << false << "打印失败（5 秒内没有接收数据）" << notAnswering;
        QTest::newRow("paper out") << int(PaperOut) << false << "打印机缺纸"
                                   << "打印机缺纸";
        QTest::newRow("silent printer") << int(Silent) << false << ""
                                        << "";
        QTest::newRow("mute after connect") << int(Mute) << false << notAnswering << notAnswering;
        QTest::newRow("closing with a job queued") << int(Stalled) << true << ""
                                                   << "";
    }

    void printQueue()
    {
        QFETCH(int, fault);
        QFETCH(bool, close);
        QFETCH(QString, first);
        QFETCH(QString, second);
        FakeEscPosPrinter printer;
        switch (fault) {
        case Stalled:
            printer.SetStallAfter(2000, 60000);
            break;
        case PaperOut:
            printer.SetStatus(FakeEscPosPrinter::Status::PaperOut);
            break;
        case Silent:
            printer.SetStatus(FakeEscPosPrinter::Status::Silent);
            break;
        case Mute:
            printer.SetMuteAfter(9); // answers the status query, then nothing
            GetUserInfoAndParam().PrnNum = 1; // the job fits into the link's buffers
            break;
        }
        const QString name = Connect(printer, Tcp);
        QVERIFY(!name.isEmpty());

        QWidget window;
        auto* button = new QPushButton(QStringLiteral("继续收银"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(50);

        TPrtForm form;
        QStringList failures;
        connect(&form, &TPrtForm::PrintFailed, this, [&](const TPrintJob&, const QString& m) { failures << m; });
        QHash<quint64, QString> outcome;
        connect(&form, &TPrtForm::PrintFinished, this, [&](quint64 id, const QString& e) { outcome[id] = e; });
        const QString order1 = QStringLiteral("20261214123450001");
        const QString order2 = QStringLiteral("20261214123450002");
        const quint64 sale1 = form.PrintSaleReceipt(SampleTrade(order1), QStringLiteral("0"));
        QVERIFY(sale1 != 0);
        QVERIFY(form.Pending(sale1));
        // Meanwhile: the window takes input and sale 2's receipt is queued behind sale 1's.
        QTRY_VERIFY(ticks >= 3);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        const quint64 sale2 = form.PrintSaleReceipt(SampleTrade(order2), QStringLiteral("0"));
        QVERIFY(sale2 != 0 && sale2 != sale1);

        if (close) {
            QTRY_VERIFY(printer.Received() >= 2000); // sale 1 is on the stalled link
            QElapsedTimer closing;
            closing.start();
            const QStringList unprinted = form.Shutdown(3000);
            // Not the 5 s the stall takes to be noticed: the exit does not wait for it.
            QVERIFY2(closing.elapsed() < 4900, qPrintable(QString::number(closing.elapsed())));
            QCOMPARE(unprinted,
                     (QStringList {QStringLiteral("订单 %1 的销售小票").arg(order1),
                                   QStringLiteral("订单 %1 的销售小票").arg(order2)}));
            QCOMPARE(form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0")), quint64(0));
            QTest::qWait(200);
            QVERIFY(outcome.isEmpty()); // nothing is reported after closing
            return;
        }

        QTRY_VERIFY_WITH_TIMEOUT(outcome.contains(sale1) && outcome.contains(sale2), 30000);
        QVERIFY(!form.Pending(sale1) && !form.Pending(sale2));
        QStringList expected;
        if (!first.isEmpty())
            expected << QStringLiteral("订单 %1 的销售小票未打印：").arg(order1);
        if (!second.isEmpty())
            expected << QStringLiteral("订单 %1 的销售小票未打印：").arg(order2);
        QCOMPARE(failures.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY2(failures.at(i).startsWith(expected.at(i)), qPrintable(failures.at(i)));
            QVERIFY2(failures.at(i).endsWith(i == 0 && !first.isEmpty() ? first : second), qPrintable(failures.at(i)));
        }
        if (first.isEmpty() && second.isEmpty())
            QTRY_COMPARE(printer.Decoded().Cuts, 6);
    }

    // A job whose printer fails is reported, kept, and named when the queue ends, so the receipt
    // is never lost; of many failures the queue keeps the last ones. What it names prints again
    // once the printer is back.
    void failedJobsAreKept_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one") << 1;
        QTest::newRow("more than are kept") << KeptFailedJobs + 3;
    }

    void failedJobsAreKept()
    {
        QFETCH(int, jobs);
        FakeEscPosPrinter printer;
        printer.SetStatus(FakeEscPosPrinter::Status::PaperOut);
        const QString name = Connect(printer, Tcp);
        QVERIFY(!name.isEmpty());
        const TReceiptTemplate sale = SaleReceiptTemplate(false);
        std::mutex lock;
        QStringList reported;
        TPrintQueue queue([&](const TPrintJob& job, const QString& error) {
            std::lock_guard<std::mutex> guard(lock);
            reported << job.OrderNo + QLatin1Char(' ') + error;
        });
        QStringList expected;
        for (int i = 1; i <= jobs; ++i) {
            TPrintJob job;
            job.Id = quint64(i);
            job.ReceiptName = QStringLiteral("销售小票");
            job.OrderNo = QStringLiteral("2026121412345%1").arg(i, 4, 10, QLatin1Char('0'));
            job.Pages = {&sale};
            job.Fields.insert(QStringLiteral("barcode"), TradeNo);
            job.PrinterName = name;
            queue.Add(job);
            expected << job.OrderNo + QStringLiteral(" 打印机缺纸");
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return reported.size() == jobs;
            }(),
            60000);
        QCOMPARE(reported, expected);

        const QList<TPrintJob> named = queue.Stop(0);
        QVERIFY2(named.size() == std::min(jobs, KeptFailedJobs),
                 qPrintable(QStringLiteral("the queue names %1 of %2 failed jobs at its end, not the last %3 kept")
                                .arg(named.size())
                                .arg(jobs)
                                .arg(std::min(jobs, KeptFailedJobs))));
        QCOMPARE(named.last().Id, quint64(jobs));
        QCOMPARE(named.first().Id, quint64(jobs - named.size() + 1));

        printer.SetStatus(FakeEscPosPrinter::Status::Ready);
        TPrtForm form;
        QCOMPARE(WaitPrinted(form, form.Reprint(named.last())), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, 1);
        QCOMPARE(Scan(printer.Decoded().Copies.first(), QStringLiteral("kept")),
                 QStringList {QStringLiteral("CODE-128:") + TradeNo});
    }

    // 重打印 in a failure's box queues the same job again: the same order, pages and values.
    void reprintQueuesTheSameJob()
    {
        FakeEscPosPrinter printer;
        printer.SetStatus(FakeEscPosPrinter::Status::PaperOut);
        QVERIFY(!Connect(printer, Tcp).isEmpty());
        GetUserInfoAndParam().PrnNum = 2;
        TPrtForm form;
        TPrintJob failed;
        connect(&form, &TPrtForm::PrintFailed, this, [&](const TPrintJob& job, const QString&) { failed = job; });
        const quint64 first = form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"));
        QCOMPARE(WaitPrinted(form, first), QStringLiteral("打印机缺纸"));
        QCOMPARE(failed.Id, first);
        // Paper is put in; meanwhile the form prints another trade, which must not change the reprint.
        printer.SetStatus(FakeEscPosPrinter::Status::Ready);
        form.TradeData = SampleTrade(QStringLiteral("OTHER"));
        const quint64 again = form.Reprint(failed);
        QVERIFY(again != 0 && again != first);
        QCOMPARE(WaitPrinted(form, again), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, 2);
        QCOMPARE(Scan(printer.Decoded().Copies.first(), QStringLiteral("reprint")),
                 QStringList {QStringLiteral("CODE-128:") + TradeNo});
        QCOMPARE(failed.Describe(), QStringLiteral("订单 %1 的销售小票").arg(OrderNo));
    }

    // A USB printer seen as a terminal is put into raw mode: the raster's 0x0A bytes reach it as
    // they are, without a carriage return before them.
    void deviceTerminalIsRaw()
    {
        FakeEscPosPrinter printer;
        const QString pty = printer.OpenPty();
        QVERIFY(!pty.isEmpty());
        // The terminal side in its cooked default, as a freshly plugged-in ttyACM comes up.
        {
            const int fd = ::open(QFile::encodeName(pty).constData(), O_RDWR | O_NOCTTY);
            QVERIFY(fd >= 0);
            termios tio {};
            QCOMPARE(::tcgetattr(fd, &tio), 0);
            tio.c_oflag |= OPOST | ONLCR;
            tio.c_lflag |= ECHO | ICANON;
            QCOMPARE(::tcsetattr(fd, TCSANOW, &tio), 0);
            ::close(fd);
        }
        GetUserInfoAndParam().PrinterName = QStringLiteral("escpos:") + pty;
        GetUserInfoAndParam().PrnNum = 1;
        TPrtForm form;
        QCOMPARE(WaitPrinted(form, form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0"))), QString());
        QTRY_COMPARE(printer.Decoded().Cuts, 1);
        QCOMPARE(printer.Decoded().Problems, QStringList());
        QCOMPARE(Scan(printer.Decoded().Copies.first(), QStringLiteral("tty")),
                 QStringList {QStringLiteral("CODE-128:") + TradeNo});
    }
};

QTEST_MAIN(TestEscPos)
#include "tst_escpos.moc"
