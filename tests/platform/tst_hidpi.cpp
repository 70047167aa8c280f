// The code-drawn pictures at 200% scaling: twice the device pixels for the same logical size.
#include "Artwork.h"

#include <QApplication>
#include <QtTest>

class TestHiDpi : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
};

void TestHiDpi::pictures_data()
{
    QTest::addColumn<QPixmap>("picture");
    QTest::addColumn<QSize>("logical");
    QTest::newRow("application icon") << Artwork::AppIcon(24) << QSize(24, 24);
    QTest::newRow("back key") << Artwork::BackKey() << QSize(32, 24);
    QTest::newRow("clear key") << Artwork::ClearKey() << QSize(24, 24);
    QTest::newRow("confirm key") << Artwork::ConfirmKey(true) << QSize(40, 40);
    QTest::newRow("instalment channel") << Artwork::InstalmentChannel() << QSize(80, 80);
    QTest::newRow("wallet channel") << Artwork::WalletChannel(Qt::blue, QStringLiteral("支")) << QSize(80, 80);
}

void TestHiDpi::pictures()
{
    QFETCH(QPixmap, picture);
    QFETCH(QSize, logical);
    QCOMPARE(qGuiApp->devicePixelRatio(), 2.0);
    QCOMPARE(picture.devicePixelRatio(), 2.0);
    QCOMPARE(picture.deviceIndependentSize().toSize(), logical);
    QCOMPARE(picture.size(), logical * 2);
    // Drawn across the whole picture, not only in its top-left quarter: the bottom-right
    // quarter of the device pixels holds drawing too.
    const QImage image = picture.toImage();
    bool drawn = false;
    for (int y = image.height() / 2; y < image.height() && !drawn; ++y)
        for (int x = image.width() / 2; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0;
    QVERIFY(drawn);
}

int main(int argc, char* argv[])
{
    // 200% scaling, as a till's high-density screen sets it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
