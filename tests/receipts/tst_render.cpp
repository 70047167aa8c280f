// Renders every receipt through the code path that prints (TPrtForm with a PDF back end) and
// reads the result back from outside the program with poppler and zbar.
#include "Clock.h"
#include "PdfTools.h"
#include "PrintOutcome.h"
#include "PrtFrm.h"
#include "ReceiptTemplates.h"
#include "ReceiptValues.h"
#include "UserInfo.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace PdfTools;

namespace {

// Twenty-two digits, shared by the bar code tests: saleReceipt() expects them decoded from the
// page image, and refundReceipt() expects them nowhere on the page.
const QString TradeNo = QStringLiteral("4200001234567890123456");

// Returns a fresh trade by value, so a test may change fields without touching the next one.
// InterestTaker is left empty, and saleReceipt() sets it when the payer of the fee matters. An
// original order number is filled in even for sales, so its absence from a sale is decided by the
// kind of receipt and not by missing data.
TTradeData SampleTrade(const QString& channel = QStringLiteral("1"))
{
    TTradeData d;
    // In fen: the receipts are expected to show it as 0.01元.
    d.TotalFee = QStringLiteral("1");
    d.ChannelType = channel;
    d.CheckLaterNm = QStringLiteral("6"); // printed only for an instalment sale
    // In yuan, unlike TotalFee: the instalment remark is expected to show it as 27.00 元.
    d.ServiceCharges = QStringLiteral("27");
    d.OutTradeNo = QStringLiteral("20240506070809123A0001042");
    d.TradeNo = TradeNo;
    d.OrigOutTradeNo = QStringLiteral("20240505010101000A0009042");
    // Differs from the moment init() gives the clock, so a sale or refund that printed the current
    // time instead of the trade's own would not match.
    d.EndTime = QStringLiteral("2024-05-06 07:08:09");
    return d;
}

// Long values wrap inside their boxes, so text is compared with all white space removed.
QString Squeezed(QString s)
{
    // Works on its own copy of the string, since remove() edits in place. Line breaks go as well
    // as blanks, so a value wrapped over two lines reads as one. Expected captions must pass
    // through this too when they hold blanks: "订 单 号：" is only found as "订单号：".
    return s.remove(QRegularExpression(QStringLiteral("\\s+")));
}

// Keeps the number and order of the entries, because the expected lists are written in reading
// order.
QStringList Squeezed(const QStringList& list)
{
    QStringList out;
    for (const QString& s : list)
        out << Squeezed(s);
    return out;
}

// Unscoped, so the values convert to int for the "kind" columns and for the switch in PrintKind(),
// where Settlement is the default branch.
enum Kind { Sale, Refund, Settlement };

constexpr int RenderDpi = 300;
// About 11.81 pixels to the millimetre, so the 60 mm paper comes out roughly 709 pixels wide.
// Multiply millimetres by it to get pixels, divide to get back.
constexpr double PixelsPerMm = RenderDpi / 25.4;

// One page rendered by poppler, in grey; a null image when that fails.
QImage RenderPage(const QString& pdf, int page)
{
    // The folder and the picture in it are deleted when this function returns. That is late
    // enough, because the return expression has loaded the whole image into memory by then.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    const QString n = QString::number(page);
    // With -singlefile pdftoppm adds no page number to the name, so the output is exactly base
    // plus ".png". The -f and -l options carry the same number to render one page only. A null
    // result from Run() counts as failure.
    if (Run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-r"), QString::number(RenderDpi),
             QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base})
            .isNull())
        return QImage();
    // A file that cannot be loaded gives a null image, and converting a null image leaves it null,
    // so the caller's isNull() check covers this case too.
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// The page's text line by line as it stands on the paper (pdftotext -layout): the copy's caption
// comes before the row under it even where no printed text separates them.
QString LayoutPageText(const QString& pdf, int page)
{
    const QString n = QString::number(page);
    // The final "-" makes pdftotext write to standard output instead of a file, and the encoding
    // is fixed because the receipts are Chinese.
    return Run(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-enc"),
                QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
}

// The point must lie inside the image, as pixel() does no clamping; callers limit their loops to
// the width and height. Pale edge pixels left by smoothing, at 128 or above, count as paper.
bool Inked(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

// Rows [top, bottom] of pixels that hold ink between the columns left and right.
QList<int> InkedRows(const QImage& image, int left, int right, int top, int bottom)
{
    // The limits are cut to the image, so a caller may pass a range that runs over the edge. The
    // scan of a row stops at its first dark pixel, so each row is listed once and the list
    // ascends. dashRowsSpanThePage() relies on that order to tell where one run of neighbouring
    // rows ends and the next begins.
    QList<int> rows;
    for (int y = std::max(0, top); y <= std::min(bottom, image.height() - 1); ++y) {
        for (int x = std::max(0, left); x <= std::min(right, image.width() - 1); ++x) {
            if (Inked(image, x, y)) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

} // namespace

// QtTest calls init() before and cleanup() after every data row, so each row starts from the same
// shop settings, one copy, a fixed clock and no PDF. A test changes the settings first, then
// prints through a form, waits with WaitFailure(), and only then reads m_pdf back: reading before
// the wait could find no file or half of one.
class TestReceiptRender : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files in it outlast a single test; init() therefore
    // deletes the old PDF itself.
    QTemporaryDir m_dir;
    // Set by init(). PdfForm() gives this path to the printer, and the page checks read the same
    // path.
    QString m_pdf;

    // The form takes ownership of the PDF back end, which gets the value m_pdf has now; a test
    // that wants another path has to build its own form, as unwritablePdf() does.
    std::unique_ptr<TPrtForm> PdfForm()
    {
        auto form = std::make_unique<TPrtForm>();
        form->SetPrinter(std::make_unique<TPdfReceiptPrinter>(m_pdf));
        return form;
    }

    // Prints one receipt of kind and waits for it: empty when printed, else the failure's message.
    static QString PrintKind(TPrtForm& form, int kind, const QString& reprint = QStringLiteral("0"))
    {
        // Sale and refund use the unchanged sample trade. The reprint flag has no effect on a
        // settlement, whose print call takes no such argument.
        switch (kind) {
        case Sale:
            return WaitFailure(form, form.PrintSaleReceipt(SampleTrade(), reprint));
        case Refund:
            return WaitFailure(form, form.PrintRefundReceipt(SampleTrade(), reprint));
        default:
            // The arguments go in pairs of sum in fen and count: three channels, then the totals.
            // The figures agree with each other: 101 + 202 + 303 = 606 and 1 + 2 + 3 = 6.
            return WaitFailure(form, form.PrintSettlement(101, 1, 202, 2, 303, 3, 606, 6));
        }
    }

    // A failed check returns from this helper only: QtTest records the failure, but the calling
    // test runs on with its next statement.
    void VerifyReceiptPage(int page)
    {
        const QSizeF size = PageSizeMm(m_pdf, page);
        // The tolerance leaves room for sizes rounded to points. 60 mm is 170.08 points, so a page
        // of 170 points measures 59.97 mm and still passes.
        QVERIFY2(qAbs(size.width() - 60) < 0.2 && qAbs(size.height() - 120) < 0.2,
                 qPrintable(QStringLiteral("page %1 is %2 x %3 mm").arg(page).arg(size.width()).arg(size.height())));
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_pdf = m_dir.filePath(QStringLiteral("receipt.pdf"));
        // copies() takes a missing file as proof that nothing was printed, which holds only if no
        // PDF of an earlier row is left behind.
        QFile::remove(m_pdf);
        // The settings are one shared object: tests reach it later through GetUserInfoAndParam().
        // Starting from a reset keeps a changed title, copy count or printer name from leaking
        // into the next test.
        TUserInfoAndParam& info = ResetUserInfoAndParam(m_dir.filePath(QStringLiteral("config.ini")));
        info.PrintTitleName = QStringLiteral("好运超市");
        info.CompanyName = QStringLiteral("测试商贸有限公司");
        info.MerchantId = QStringLiteral("M100200300");
        info.OperatorId = QStringLiteral("op07");
        info.PrinterName.clear();
        // Tests about copies overwrite this before they print, since the number decides how many
        // pages a sale or refund has.
        info.PrnNum = 1;
        // A settlement prints the current time, so it can be compared with a literal only while
        // the clock stands still.
        Clock::SetFixedNow(QDateTime(QDate(2024, 5, 7), QTime(21, 30, 5)));
    }

    // Runs after a failed test too, so the fixed moment never outlives the test that needed it.
    void cleanup() { Clock::SetFixedNow(QDateTime()); }

    void fenToYuan_data()
    {
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("text");
        // Amounts below one yuan need a zero before the point and two digits after it: 1 fen is
        // 0.01, not .1 or 0.1.
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00");
        QTest::newRow("one fen") << qint64(1) << QStringLiteral("0.01");
        QTest::newRow("ten fen") << qint64(10) << QStringLiteral("0.10");
        QTest::newRow("one yuan") << qint64(100) << QStringLiteral("1.00");
        QTest::newRow("mixed") << qint64(123456) << QStringLiteral("1234.56");
        // The sign must be written once, ahead of the whole amount. Dividing and taking the
        // remainder of -250 gives -2 and -50, which pasted together would read -2.-50.
        QTest::newRow("negative") << qint64(-250) << QStringLiteral("-2.50");
        QTest::newRow("int32 max") << qint64(2147483647) << QStringLiteral("21474836.47");
        // The smallest qint64 has no positive counterpart, so a conversion that simply negates the
        // number would overflow on this row.
        QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << QStringLiteral("-92233720368547758.08");
    }

    void fenToYuan()
    {
        QFETCH(qint64, fen);
        QFETCH(QString, text);
        QCOMPARE(FenToYuanText(fen), text);
    }

    // Tables are filled before init() runs for their rows, so nothing here may count on the shop
    // settings or the fixed clock; those values are written out as literals that have to match
    // init().
    void valueHandlers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("reprint");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");

        // The terminal number differs from machine to machine, so the expected value is asked for
        // at run time.
        const QString mac = GetTerminalMac();
        // Both receipts get the same rows because they share these fields; only tradetype differs
        // inside the loop. The field names are spelled in mixed case on purpose: a lookup has to
        // ignore case to pass.
        for (int kind : {int(Sale), int(Refund)}) {
            const char* k = kind == Sale ? "sale " : "refund ";
            // Puts the kind in front of the row's name, giving tags such as "sale title" and
            // "refund title", so a failure shows which receipt it belongs to.
            auto row = [&](const char* name, const QString& channel, const QString& reprint, const QString& field,
                           const QString& value) {
                QTest::newRow((QByteArray(k) + name).constData()) << kind << channel << reprint << field << value;
            };
            row("title", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("title"), QStringLiteral("好运超市"));
            row("amount, any case", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("AMT"),
                QStringLiteral("0.01元"));
            row("amt1", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("Amt1"), QStringLiteral("0.01元"));
            row("alipay type", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("transtype"),
                QStringLiteral("支付宝支付"));
            row("alipay channel", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("channel"),
                QStringLiteral("支付宝"));
            row("wechat type", QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("transtype"),
                QStringLiteral("微信支付"));
            row("wechat channel", QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("channel"),
                QStringLiteral("微信"));
            row("instalment type", QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("TransType"),
                QStringLiteral("花呗分期支付"));
            row("instalment channel", QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("channel"),
                QStringLiteral("花呗分期"));
            // A channel code outside 1 to 3 is shown as WeChat rather than left blank.
            row("unknown code channel", QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("channel"),
                QStringLiteral("微信"));
            row("begintime is EndTime", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("begintime"),
                QStringLiteral("2024-05-06 07:08:09"));
            row("tradetype", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("tradetype"),
                kind == Sale ? QStringLiteral("消费") : QStringLiteral("退款"));
            row("company", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("company"),
                QStringLiteral("测试商贸有限公司"));
            row("merid", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("merid"),
                QStringLiteral("M100200300"));
            row("termid", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("termid"), mac);
            row("operid", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("operid"), QStringLiteral("op07"));
            row("outtransno", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("OutTransNo"),
                QStringLiteral("20240506070809123A0001042"));
            row("barcode", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("barcode"), TradeNo);
            row("reprint", QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("reprint"),
                QStringLiteral("[重打印]"));
            row("first print", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("reprint"), QString());
            // A name that no handler knows yields empty text and not an error, the same result as
            // the reprint mark on a first print.
            row("unknown field", QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("nosuchfield"), QString());
        }
        // The sample trade does carry an original order number, so the empty result shows that the
        // sale ignores it. The refund row below expects that very number.
        QTest::newRow("sale has no original order")
            << int(Sale) << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("oldouttransno") << QString();
        QTest::newRow("refund original order")
            << int(Refund) << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("OldOutTransNo")
            << QStringLiteral("20240505010101000A0009042");
    }

    void valueHandlers()
    {
        QFETCH(int, kind);
        QFETCH(QString, channel);
        QFETCH(QString, reprint);
        QFETCH(QString, field);
        QFETCH(QString, value);
        TPrtForm form;
        // With no copies to print, the print call still loads the trade into the form and reports
        // no failure. That is why this form needs no PDF back end and the value functions can be
        // asked directly afterwards.
        GetUserInfoAndParam().PrnNum = 0; // load the values without printing
        if (kind == Sale) {
            QCOMPARE(WaitFailure(form, form.PrintSaleReceipt(SampleTrade(channel), reprint)), QString());
            // Each receipt has its own value function: number 1 answers for the sale, 3 for the
            // refund and 5 for the settlement.
            QCOMPARE(form.frxReport1GetValue(field), value);
        } else {
            QCOMPARE(WaitFailure(form, form.PrintRefundReceipt(SampleTrade(channel), reprint)), QString());
            QCOMPARE(form.frxReport3GetValue(field), value);
        }
    }

    void settlementValues_data()
    {
        QTest::addColumn<QList<int>>("figures");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // Sum and count for each of three channels, then the totals: 1 + 12345 + 250 = 12596 fen
        // and 1 + 3 + 2 = 6 trades. The field names follow the pairs with the letters a, w, h and
        // t in front.
        const QList<int> some {1, 1, 12345, 3, 250, 2, 12596, 6};
        // Round brackets matter here: they make eight zeros, while braces would make a list of the
        // two numbers 8 and 0, too short for the indexes used in the test.
        const QList<int> none(8, 0);
        QTest::newRow("aamt") << some << QStringLiteral("aamt") << QStringLiteral("0.01");
        QTest::newRow("anum") << some << QStringLiteral("ANUM") << QStringLiteral("1");
        QTest::newRow("wamt") << some << QStringLiteral("wamt") << QStringLiteral("123.45");
        QTest::newRow("wnum") << some << QStringLiteral("wnum") << QStringLiteral("3");
        QTest::newRow("hamt") << some << QStringLiteral("hamt") << QStringLiteral("2.50");
        QTest::newRow("hnum") << some << QStringLiteral("hnum") << QStringLiteral("2");
        QTest::newRow("tamt") << some << QStringLiteral("TAmt") << QStringLiteral("125.96");
        QTest::newRow("tnum") << some << QStringLiteral("tnum") << QStringLiteral("6");
        QTest::newRow("zero amount") << none << QStringLiteral("tamt") << QStringLiteral("0.00");
        QTest::newRow("zero count") << none << QStringLiteral("anum") << QStringLiteral("0");
        // A settlement belongs to no single trade, so the same field that gives EndTime on a sale
        // gives the clock's time here, as fixed in init().
        QTest::newRow("begintime is now")
            << none << QStringLiteral("begintime") << QStringLiteral("2024-05-07 21:30:05");
        QTest::newRow("title") << none << QStringLiteral("Title") << QStringLiteral("好运超市");
        QTest::newRow("merid") << none << QStringLiteral("merid") << QStringLiteral("M100200300");
        QTest::newRow("operid") << none << QStringLiteral("operid") << QStringLiteral("op07");
        QTest::newRow("termid") << none << QStringLiteral("termid") << GetTerminalMac();
    }

    void settlementValues()
    {
        QFETCH(QList<int>, figures);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // Unlike valueHandlers(), this prints one real page before it asks for the value, so the
        // form has to have the PDF back end.
        auto form = PdfForm();
        QCOMPARE(
            WaitFailure(*form,
                        form->PrintSettlement(figures[0], figures[1], figures[2], figures[3], figures[4], figures[5],
                                              figures[6], figures[7], QStringLiteral("2024-04-01 至 2024-04-30"))),
            QString());
        QCOMPARE(form->frxReport5GetValue(field), value);
    }

    void saleReceipt_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("reprint");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QString>("channelText");
        QTest::addColumn<QString>("interestTaker");
        QTest::addColumn<QString>("remark");
        QTest::newRow("alipay") << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("支付宝支付")
                                << QStringLiteral("支付宝") << QString() << QString();
        QTest::newRow("wechat reprint") << QStringLiteral("2") << QStringLiteral("1") << QStringLiteral("微信支付")
                                        << QStringLiteral("微信") << QString() << QString();
        // The remark is built from the sample's 6 instalments and 27 yuan. The line break in it is
        // part of the expectation: saleReceipt() takes what follows it as the sentence that must
        // stand on its own line.
        QTest::newRow("instalment, merchant pays")
            << QStringLiteral("3") << QStringLiteral("0") << QStringLiteral("花呗分期支付")
            << QStringLiteral("花呗分期") << QStringLiteral("MERCHANT")
            << QStringLiteral("花呗分期 6 期，手续费 27.00 元\n手续费由商户承担");
        QTest::newRow("instalment, customer pays")
            << QStringLiteral("3") << QStringLiteral("0") << QStringLiteral("花呗分期支付")
            << QStringLiteral("花呗分期") << QStringLiteral("CUSTOMER")
            << QStringLiteral("花呗分期 6 期，手续费 27.00 元\n手续费由顾客承担");
        // A trade recovered or looked up without the payer says nothing of it rather than guess.
        QTest::newRow("instalment, payer not known")
            << QStringLiteral("3") << QStringLiteral("0") << QStringLiteral("花呗分期支付")
            << QStringLiteral("花呗分期") << QString() << QStringLiteral("花呗分期 6 期，手续费 27.00 元");
    }

    void saleReceipt()
    {
        QFETCH(QString, channel);
        QFETCH(QString, reprint);
        QFETCH(QString, typeText);
        QFETCH(QString, channelText);
        QFETCH(QString, interestTaker);
        QFETCH(QString, remark);
        auto form = PdfForm();
        TTradeData trade = SampleTrade(channel);
        // Has to be set before printing, as the form gets the trade with the print call.
        trade.InterestTaker = interestTaker;
        QCOMPARE(WaitFailure(*form, form->PrintSaleReceipt(trade, reprint)), QString());
        QCOMPARE(PageCount(m_pdf), 1);
        VerifyReceiptPage(1);

        const QString text = Squeezed(Text(m_pdf, 1));
        // Written in the order in which the text comes out of the page. The amount is listed
        // twice, once after its caption and once after the payment type, and the trade number
        // printed with the bar code follows the order number.
        QStringList expected {QStringLiteral("好运超市"),
                              QStringLiteral("消费存根"),
                              QStringLiteral("消费金额："),
                              QStringLiteral("0.01元"),
                              typeText,
                              QStringLiteral("0.01元"),
                              QStringLiteral("交易时间："),
                              QStringLiteral("2024-05-06 07:08:09"),
                              QStringLiteral("交易渠道："),
                              channelText,
                              QStringLiteral("交易类型："),
                              QStringLiteral("消费"),
                              QStringLiteral("商户名称："),
                              QStringLiteral("测试商贸有限公司"),
                              QStringLiteral("商户编号："),
                              QStringLiteral("M100200300"),
                              QStringLiteral("设备编号："),
                              GetTerminalMac(),
                              QStringLiteral("操作员号："),
                              QStringLiteral("op07"),
                              QStringLiteral("订 单 号："),
                              QStringLiteral("20240506070809123A0001042"),
                              TradeNo,
                              QStringLiteral("备注：")};
        // The remark, when there is one, belongs between its caption and the signature line. The
        // reprint mark comes last of all.
        if (!remark.isEmpty())
            expected << remark;
        expected << QStringLiteral("用户签名：");
        if (reprint == QLatin1String("1"))
            expected << QStringLiteral("[重打印]");
        // Both sides are squeezed, so neither wrapping nor the blanks inside captions can cause a
        // mismatch.
        const QString missing = MissingInOrder(text, Squeezed(expected));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        // These two comparisons work in both directions. The list above shows only that expected
        // text is there; here an Alipay or WeChat sale also fails if it prints an instalment fee,
        // although the sample trade carries one, and a sale without a known payer fails if it
        // names one.
        QCOMPARE(text.contains(QStringLiteral("期，手续费")), !remark.isEmpty());
        QCOMPARE(text.contains(QStringLiteral("承担")), !interestTaker.isEmpty());
        if (!interestTaker.isEmpty()) {
            // Who bears the fee stands on a line of its own, never broken inside a word.
            const QString payer = remark.section(QLatin1Char('\n'), 1);
            // Uses the layout text with its line breaks, because the squeezed text would hide a
            // sentence broken in two. The lines are trimmed since -layout indents them to match
            // the page.
            QStringList lines;
            for (const QString& line : LayoutPageText(m_pdf, 1).split(QLatin1Char('\n')))
                lines << line.trimmed();
            QVERIFY2(lines.contains(payer), qPrintable(lines.join(QLatin1Char('|'))));
        }
        // Catches a reprint mark on a first print, which the list of expected text cannot notice.
        QCOMPARE(text.contains(QStringLiteral("[重打印]")), reprint == QLatin1String("1"));

        // Compares the whole list, so exactly one bar code must be readable, of the right type and
        // with the full trade number.
        QCOMPARE(Barcodes(m_pdf, 1), QStringList {QStringLiteral("CODE-128:") + TradeNo});
    }

    void refundReceipt_data()
    {
        QTest::addColumn<QString>("reprint");
        QTest::newRow("first print") << QStringLiteral("0");
        QTest::newRow("reprint") << QStringLiteral("1");
    }

    void refundReceipt()
    {
        QFETCH(QString, reprint);
        // Two copies give both versions of the refund: page 1 is the shop's, page 2 the
        // cardholder's.
        GetUserInfoAndParam().PrnNum = 2;
        auto form = PdfForm();
        QCOMPARE(WaitFailure(*form, form->PrintRefundReceipt(SampleTrade(QStringLiteral("2")), reprint)), QString());
        QCOMPARE(PageCount(m_pdf), 2);
        for (int page = 1; page <= 2; ++page) {
            VerifyReceiptPage(page);
            // Layout order is needed here because the caption of the copy is expected directly
            // after the title, ahead of the rows below it.
            const QString text = Squeezed(LayoutPageText(m_pdf, page));
            QStringList expected {
                QStringLiteral("好运超市"),   page == 1 ? QStringLiteral("退款存根") : QStringLiteral("持卡人存根"),
                QStringLiteral("退款金额："), QStringLiteral("0.01元"),
                QStringLiteral("交易时间："), QStringLiteral("2024-05-06 07:08:09"),
                QStringLiteral("交易渠道："), QStringLiteral("微信"),
                QStringLiteral("交易类型："), QStringLiteral("退款"),
                QStringLiteral("商户名称："), QStringLiteral("测试商贸有限公司"),
                QStringLiteral("商户编号："), QStringLiteral("M100200300"),
                QStringLiteral("设备编号："), GetTerminalMac(),
                QStringLiteral("操作员号："), QStringLiteral("op07"),
                QStringLiteral("订 单 号："), QStringLiteral("20240506070809123A0001042"),
                QStringLiteral("原订单号："), QStringLiteral("20240505010101000A0009042"),
                QStringLiteral("备注：")};
            // Only the shop's copy is signed. The list cannot show that page 2 lacks the line, so
            // a separate check after the loop does.
            if (page == 1)
                expected << QStringLiteral("用户签名：");
            if (reprint == QLatin1String("1"))
                expected << QStringLiteral("[重打印]");
            const QString missing = MissingInOrder(text, Squeezed(expected));
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
            QCOMPARE(text.contains(QStringLiteral("[重打印]")), reprint == QLatin1String("1"));
            // The trade is a WeChat one, so this is the very text the sale receipt would print in
            // that place.
            QVERIFY(!text.contains(QStringLiteral("微信支付"))); // no amount-type line on refunds
            QVERIFY(!text.contains(TradeNo)); // and no bar code
            QCOMPARE(Barcodes(m_pdf, page), QStringList());
        }
        QVERIFY(!Squeezed(Text(m_pdf, 2)).contains(QStringLiteral("用户签名")));
    }

    void settlementReceipt_data()
    {
        QTest::addColumn<QList<int>>("figures");
        QTest::addColumn<QStringList>("values");
        // The two columns are ordered differently. The figures go sum first, as PrintSettlement()
        // takes them, while the values go count first, as the receipt prints them: figures 12345
        // and 3 become "3" and then "123.45".
        QTest::newRow("three channels") << QList<int> {1, 1, 12345, 3, 250, 2, 12596, 6}
                                        << QStringList {"1", "0.01", "3", "123.45", "2", "2.50", "6", "125.96"};
        QTest::newRow("nothing sold") << QList<int>(8, 0)
                                      << QStringList {"0", "0.00", "0", "0.00", "0", "0.00", "0", "0.00"};
    }

    void settlementReceipt()
    {
        QFETCH(QList<int>, figures);
        QFETCH(QStringList, values);
        GetUserInfoAndParam().PrnNum = 3; // the settlement prints once whatever the copies
        auto form = PdfForm();
        QCOMPARE(
            WaitFailure(*form,
                        form->PrintSettlement(figures[0], figures[1], figures[2], figures[3], figures[4], figures[5],
                                              figures[6], figures[7], QStringLiteral("2024-04-01 至 2024-04-30"))),
            QString());
        QCOMPARE(PageCount(m_pdf), 1);
        VerifyReceiptPage(1);
        const QString text = Squeezed(LayoutPageText(m_pdf, 1));
        // The three column headings form one entry, which holds after squeezing because they share
        // a line. Each channel's name is then followed by its count and its sum, and the totals
        // close the list.
        const QStringList expected {QStringLiteral("好运超市"),
                                    QStringLiteral("结算存根"),
                                    QStringLiteral("商户名称："),
                                    QStringLiteral("测试商贸有限公司"),
                                    QStringLiteral("商户编号："),
                                    QStringLiteral("M100200300"),
                                    QStringLiteral("设备编号："),
                                    GetTerminalMac(),
                                    QStringLiteral("操作员号："),
                                    QStringLiteral("op07"),
                                    QStringLiteral("结算日期："),
                                    QStringLiteral("2024-05-07 21:30:05"),
                                    QStringLiteral("统计日期："),
                                    QStringLiteral("2024-04-01 至 2024-04-30"),
                                    QStringLiteral("支付渠道   消费笔数   消费金额"),
                                    QStringLiteral("支 付 宝"),
                                    values[0],
                                    values[1],
                                    QStringLiteral("微信支付"),
                                    values[2],
                                    values[3],
                                    QStringLiteral("花呗分期"),
                                    values[4],
                                    values[5],
                                    QStringLiteral("笔数总计："),
                                    values[6],
                                    QStringLiteral("金额总计："),
                                    values[7]};
        // The figures are short, and digits like "1" or "0" also occur elsewhere on the page;
        // their place after the channel's name in the list is what ties them to the right row.
        const QString missing = MissingInOrder(text, Squeezed(expected));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    void copies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("prnNum");
        QTest::addColumn<QStringList>("captions");
        // The copies alternate: the shop's, the cardholder's, then the shop's again. The first n
        // entries are what n copies must show.
        const QStringList sale {QStringLiteral("消费存根"), QStringLiteral("持卡人存根"), QStringLiteral("消费存根")};
        const QStringList refund {QStringLiteral("退款存根"), QStringLiteral("持卡人存根"), QStringLiteral("退款存根")};
        for (int n = 0; n <= 4; ++n) {
            // Three copies are the most that are printed, so a setting of 4 is expected to give
            // the same three pages as 3.
            const int pages = qMin(n, 3);
            QTest::addRow("sale %d", n) << int(Sale) << n << sale.mid(0, pages);
            QTest::addRow("refund %d", n) << int(Refund) << n << refund.mid(0, pages);
            // Any positive number gives a settlement of one page, and zero gives none.
            QTest::addRow("settlement %d", n)
                << int(Settlement) << n << (n > 0 ? QStringList {QStringLiteral("结算存根")} : QStringList());
        }
        // A negative number of copies counts as zero: no page and no failure.
        QTest::newRow("sale -1") << int(Sale) << -1 << QStringList();
        QTest::newRow("settlement -1") << int(Settlement) << -1 << QStringList();
    }

    void copies()
    {
        QFETCH(int, kind);
        QFETCH(int, prnNum);
        QFETCH(QStringList, captions);
        GetUserInfoAndParam().PrnNum = prnNum;
        auto form = PdfForm();
        // Everything is printed as a reprint, so the loop below can demand the mark on every sale
        // and refund page and not just on the first.
        QCOMPARE(PrintKind(*form, kind, QStringLiteral("1")), QString());
        if (captions.isEmpty()) {
            // Zero copies count as success, so the empty message above proves nothing by itself;
            // the missing file does.
            QVERIFY(!QFile::exists(m_pdf)); // nothing was handed to the printer at all
            return;
        }
        QCOMPARE(PageCount(m_pdf), captions.size());
        for (int page = 1; page <= captions.size(); ++page) {
            VerifyReceiptPage(page);
            const QString text = Text(m_pdf, page);
            QVERIFY2(text.contains(captions[page - 1]), qPrintable(QStringLiteral("page %1: %2").arg(page).arg(text)));
            if (kind != Settlement)
                QVERIFY2(text.contains(QStringLiteral("[重打印]")), qPrintable(text));
        }
    }

    void longValuesNeverOverprint_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        // A shop name that is set smaller beside the copy's caption, and one that wraps.
        for (const char* title : {"幸福便利店总店", "幸福便利店总店朝阳门外大街分店"}) {
            const QString t = QString::fromUtf8(title);
            QTest::addRow("sale, %s", title) << int(Sale) << t;
            QTest::addRow("refund, %s", title) << int(Refund) << t;
            QTest::addRow("settlement, %s", title) << int(Settlement) << t;
        }
    }

    // A long shop name keeps clear of the copy's caption; a merchant name of three lines and order
    // numbers of two push the rows below them down instead of printing over them, and everything
    // stays on the page.
    void longValuesNeverOverprint()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        GetUserInfoAndParam().PrintTitleName = title;
        const QString company = QStringLiteral("北京市朝阳区好运来超市连锁经营管理有限公司第一分公司");
        GetUserInfoAndParam().CompanyName = company;
        GetUserInfoAndParam().PrnNum = 2;
        auto form = PdfForm();
        QCOMPARE(PrintKind(*form, kind), QString());
        // Two copies are asked for, but a settlement prints one, so the loop follows the pages
        // that are really there.
        const int pages = PageCount(m_pdf);
        QVERIFY(pages >= 1);
        for (int page = 1; page <= pages; ++page) {
            // Squeezed, because the name is expected to wrap; what matters is that no character is
            // lost at the breaks.
            QVERIFY(Squeezed(Text(m_pdf, page)).contains(company));
            QVERIFY(Squeezed(Text(m_pdf, page)).contains(title));
            // The dash rows sit tight under the copy's caption by design; only text is compared.
            QList<Word> words = Words(m_pdf, page);
            // A word goes out if every character in it is a dash; one with a dash among other
            // characters, such as a date, stays.
            words.removeIf([](const Word& w) { return w.text.count(QLatin1Char('-')) == w.text.size(); });
            // Without this a page from which no words could be read would pass every comparison
            // below.
            QVERIFY(words.size() > 10);
            // The page in points, the unit of the word boxes: 60 x 120 mm is about 170.1 x 340.2.
            const QRectF sheet(0, 0, 60 * 72 / 25.4, 120 * 72 / 25.4);
            for (qsizetype i = 0; i < words.size(); ++i) {
                const QRectF a = words[i].box;
                QVERIFY2(sheet.contains(a), qPrintable(words[i].text + QStringLiteral(" is off the page")));
                // Starts after i, so each pair is compared once and no word is compared with
                // itself.
                for (qsizetype j = i + 1; j < words.size(); ++j) {
                    // Lines of one box touch; a real overprint overlaps by far more than a point.
                    const QRectF overlap = a.adjusted(1, 1, -1, -1).intersected(words[j].box.adjusted(1, 1, -1, -1));
                    QVERIFY2(overlap.isEmpty(),
                             qPrintable(QStringLiteral("page %1: \"%2\" overprints \"%3\"")
                                            .arg(page)
                                            .arg(words[i].text, words[j].text)));
                }
            }
        }
    }

    // Sums up to 99999999.99 stay in their column, right-aligned under 消费金额, with a space before
    // them; the counts right-aligned in theirs.
    void settlementColumns()
    {
        auto form = PdfForm();
        // 9999999999 fen is 99999999.99 yuan and does not fit in 32 bits, hence the LL suffix. The
        // totals are not the sums of the channels; this test looks only at where the figures
        // stand.
        QCOMPARE(WaitFailure(*form,
                             form->PrintSettlement(9999999999LL, 123456, 1, 1, 9999999999LL, 7, 9999999999LL, 9999999)),
                 QString());
        const QList<Word> words = Words(m_pdf, 1);
        // Finds the first word with exactly this text whose top is not above the given height, and
        // returns a null box when there is none. Callers must check for that, because a null box
        // would otherwise be measured as if it stood at the corner of the page.
        auto find = [&words](const QString& text, double below = 0) {
            for (const Word& w : words) {
                if (w.text == text && w.box.top() >= below)
                    return w.box;
            }
            return QRectF();
        };
        const QRectF countHead = find(QStringLiteral("消费笔数"));
        const QRectF sumHead = find(QStringLiteral("消费金额"));
        // Collected only for the failure message, to show what was read when a heading is not
        // found.
        QStringList all;
        for (const Word& w : words)
            all << w.text;
        QVERIFY2(!countHead.isNull() && !sumHead.isNull(), qPrintable(all.join(QLatin1Char('|'))));
        const double mm = 72 / 25.4;
        // Count and sum of the three channels from top to bottom. The first and third sums are
        // equal, so text alone cannot tell those rows apart.
        const QList<QPair<QString, QString>> rows {{QStringLiteral("123456"), QStringLiteral("99999999.99")},
                                                   {QStringLiteral("1"), QStringLiteral("0.01")},
                                                   {QStringLiteral("7"), QStringLiteral("99999999.99")}};
        // The search starts under the headings and moves down past each row found. Without that
        // the third row would find the sum of the first again and compare it with the wrong count.
        double below = sumHead.bottom();
        for (const auto& [count, sum] : rows) {
            const QRectF c = find(count, below);
            const QRectF a = find(sum, below);
            QVERIFY2(!c.isNull() && !a.isNull(), qPrintable(count + QLatin1Char(' ') + sum));
            // The centres are compared, within one point, because the boxes of the two words need
            // not be equally tall.
            QVERIFY2(qAbs(c.center().y() - a.center().y()) < 1, "count and sum on one line");
            QVERIFY2(a.left() - c.right() > 1 * mm,
                     qPrintable(
                         QStringLiteral("%1 and %2 are %3 mm apart").arg(count, sum).arg((a.left() - c.right()) / mm)));
            // Right alignment is checked by the right edges, half a millimetre at most apart, so
            // the one-digit count and the six-digit one must end at the same place.
            QVERIFY2(qAbs(c.right() - countHead.right()) < 0.5 * mm,
                     qPrintable(count + QStringLiteral(" not under its caption")));
            QVERIFY2(qAbs(a.right() - sumHead.right()) < 0.5 * mm,
                     qPrintable(sum + QStringLiteral(" not under its caption")));
            QVERIFY2(a.right() < 60 * mm, qPrintable(sum + QStringLiteral(" off the page")));
            below = a.bottom();
        }
    }

    void dashRowsSpanThePage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("sale") << int(Sale);
        QTest::newRow("refund") << int(Refund);
        QTest::newRow("settlement") << int(Settlement);
    }

    // Read from the rendered page: every dash row runs from edge to edge of the 60 mm paper, and
    // the row under the title leaves the copy's caption clear, with blank paper between them.
    void dashRowsSpanThePage()
    {
        QFETCH(int, kind);
        // Built only to learn where the rows should be; the page itself is printed by the form.
        // The two are compared, so the template chosen must match the kind printed below.
        const TReceiptTemplate tmpl = kind == Sale ? SaleReceiptTemplate(false)
            : kind == Refund                       ? RefundReceiptTemplate(false)
                                                   : SettlementTemplate();
        // Order numbers short enough to grow no box, so every row stays where the template has it.
        TTradeData trade = SampleTrade();
        // The sample's numbers have 25 characters and would wrap, pushing the lower rows away from
        // the heights read from the template.
        trade.OutTradeNo = QStringLiteral("A1");
        trade.OrigOutTradeNo = QStringLiteral("A0");
        auto form = PdfForm();
        // A settlement has no order number, so the shared helper will do for it; the other two
        // need the shortened trade.
        QCOMPARE(kind == Sale         ? WaitFailure(*form, form->PrintSaleReceipt(trade, QStringLiteral("0")))
                     : kind == Refund ? WaitFailure(*form, form->PrintRefundReceipt(trade, QStringLiteral("0")))
                                      : PrintKind(*form, kind),
                 QString());
        const QImage page = RenderPage(m_pdf, 1);
        QVERIFY(!page.isNull());

        QList<double> dashTops; // mm
        for (const TReceiptBox& box : tmpl.Boxes) {
            if (box.Font == TBoxFont::Dash)
                dashTops << box.Top;
        }
        // Makes sure the loop below has rows to look at, as an empty list would pass without
        // checking anything.
        QVERIFY(dashTops.size() >= 3);
        for (const double top : dashTops) {
            // The row's line: the pixel row with the most ink within the row's height.
            int line = -1;
            int most = 0;
            // The window is 3.5 mm high, about 41 pixels: a row at 20 mm is searched from pixel
            // 236 to 276. The comparison with the most ink so far is strict, so of equally dark
            // rows the topmost wins.
            for (int y = int(top * PixelsPerMm); y < int((top + 3.5) * PixelsPerMm) && y < page.height(); ++y) {
                int ink = 0;
                for (int x = 0; x < page.width(); ++x)
                    ink += Inked(page, x, y);
                if (ink > most) {
                    most = ink;
                    line = y;
                }
            }
            // Still -1 when the window holds no ink at all; it must not reach the pixel lookups
            // below.
            QVERIFY(line >= 0);
            // Both start beyond the opposite edge, so the first dark pixel found sets them both.
            int first = page.width();
            int last = -1;
            for (int x = 0; x < page.width(); ++x) {
                if (Inked(page, x, line)) {
                    first = std::min(first, x);
                    last = x;
                }
            }
            const double from = first / PixelsPerMm;
            const double to = last / PixelsPerMm;
            // Up to a millimetre may stay blank at each edge, or 11 whole pixels. Only the
            // outermost ink counts, so the gaps between the dashes do not matter.
            QVERIFY2(from < 1 && to > 59,
                     qPrintable(QStringLiteral("the dash row at %1 mm runs from %2 to %3 mm")
                                    .arg(line / PixelsPerMm, 0, 'f', 1)
                                    .arg(from, 0, 'f', 1)
                                    .arg(to, 0, 'f', 1)));
        }

        // Under the caption, from its top to the end of the first dash row: the caption's ink,
        // blank paper, then the dash row's thin line.
        const auto caption = std::find_if(tmpl.Boxes.begin(), tmpl.Boxes.end(),
                                          [&tmpl](const TReceiptBox& b) { return b.Text == tmpl.Name; });
        QVERIFY(caption != tmpl.Boxes.end());
        // Starts at the caption's left edge so that the title beside it adds no ink, and reaches
        // 3.5 mm below the top of the first dash row so that the line is included.
        const QList<int> inked
            = InkedRows(page, int(caption->Left * PixelsPerMm), page.width() - 1, int(caption->Top * PixelsPerMm),
                        int((dashTops.first() + 3.5) * PixelsPerMm));
        QVERIFY(!inked.isEmpty());
        // Walks up from the lowest inked row while the rows are neighbours, and stops at the first
        // blank gap. With rows 100, 101, 102, 130 and 131 it starts at index 4 and ends at 3, so
        // the last run is the two rows 130 and 131.
        qsizetype dashStart = inked.size() - 1;
        while (dashStart > 0 && inked[dashStart - 1] == inked[dashStart] - 1)
            --dashStart;
        // An index above 0 means there is ink higher up with blank paper in between. The last run
        // may have 7 pixel rows at most (0.6 mm is 7.09): a thicker one is not a dash line alone
        // but has the caption's strokes in it.
        QVERIFY2(dashStart > 0 && inked.size() - dashStart < 0.6 * PixelsPerMm, "the dash row runs into the caption");
    }

    void unencodableTradeNo_data()
    {
        QTest::addColumn<QString>("tradeNo");
        QTest::newRow("empty") << QString();
        // Chinese characters have no place in Code 128. A line feed does have one, in its code set
        // A, yet the next row expects no bar code for that either.
        QTest::newRow("chinese") << QStringLiteral("交易号123");
        QTest::newRow("control character") << QStringLiteral("12\n34");
        QTest::newRow("too long for zint") << QString(300, QLatin1Char('7'));
    }

    void unencodableTradeNo()
    {
        QFETCH(QString, tradeNo);
        TTradeData trade = SampleTrade();
        trade.TradeNo = tradeNo;
        auto form = PdfForm();
        // A number that cannot become a bar code must not stop the receipt: the print succeeds,
        // the rows before and after the gap are still there, and only the bar code is missing.
        QCOMPARE(WaitFailure(*form, form->PrintSaleReceipt(trade, QStringLiteral("0"))), QString());
        QCOMPARE(PageCount(m_pdf), 1);
        const QString text = Squeezed(Text(m_pdf, 1));
        const QString missing
            = MissingInOrder(text,
                             {QStringLiteral("消费金额："), QStringLiteral("20240506070809123A0001042"),
                              QStringLiteral("备注："), QStringLiteral("用户签名：")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(Barcodes(m_pdf, 1), QStringList());
    }

    void printFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const QString name = QStringLiteral("\"scanpay-no-such-printer\"");
        // Sale and refund messages open with the order number, so that the trade can be found
        // again. A settlement has none and its message starts with the receipt's name.
        const QString order = QStringLiteral("订单 20240506070809123A0001042 的");
        QTest::newRow("sale") << int(Sale) << QStringLiteral("%1销售小票未打印：找不到打印机 %2").arg(order, name);
        QTest::newRow("refund") << int(Refund) << QStringLiteral("%1退款小票未打印：找不到打印机 %2").arg(order, name);
        QTest::newRow("settlement") << int(Settlement) << QStringLiteral("结算小票未打印：找不到打印机 %1").arg(name);
    }

    void printFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        GetUserInfoAndParam().PrinterName = QStringLiteral("scanpay-no-such-printer");
        // Three copies are asked for, yet the message is expected once, for the job as a whole.
        GetUserInfoAndParam().PrnNum = 3;
        TPrtForm form; // the system printer back end, as the terminal uses it
        // Compared in full, since this is the text that names the receipt, the reason and the
        // printer.
        QCOMPARE(PrintKind(form, kind), message);
    }

    void unwritablePdf()
    {
        // The parent folders do not exist and are not expected to be created, so opening the file
        // fails whatever the rights of the user running the test.
        const QString path = m_dir.filePath(QStringLiteral("no/such/folder/receipt.pdf"));
        TPrtForm form;
        form.SetPrinter(std::make_unique<TPdfReceiptPrinter>(path));
        const QString result = WaitFailure(form, form.PrintSaleReceipt(SampleTrade(), QStringLiteral("0")));
        // Only the beginning and the path are fixed; the wording of the reason in between is left
        // open.
        QVERIFY2(result.startsWith(QStringLiteral("订单 20240506070809123A0001042 的销售小票未打印："))
                     && result.contains(path),
                 qPrintable(result));
        QVERIFY(!QFile::exists(path));
    }
};

// Laying out text and drawing images need a GUI application object, which this macro creates;
// QTEST_GUILESS_MAIN would supply only a QCoreApplication.
QTEST_MAIN(TestReceiptRender)
#include "tst_render.moc"
