// Qt's own dialog texts come in Chinese whatever the session's locale: CTest runs this under
// C.UTF-8 and again under en_US.UTF-8.
#include "Platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

class TestQtChinese : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void standardButtons_data();
    void standardButtons();
};

void TestQtChinese::initTestCase()
{
    std::printf("session locale: %s\n", qPrintable(QLocale::system().name()));
    QVERIFY2(LoadQtChinese(*QCoreApplication::instance()),
             "Qt's Chinese translations are missing (Debian package qt6-translations-l10n)");
}

void TestQtChinese::standardButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("word");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringLiteral("是");
    QTest::newRow("No") << int(QMessageBox::No) << QStringLiteral("否");
    QTest::newRow("OK") << int(QMessageBox::Ok) << QStringLiteral("确定");
}

void TestQtChinese::standardButtons()
{
    QFETCH(int, button);
    QFETCH(QString, word);
    QMessageBox box(QMessageBox::Question, QStringLiteral("扫码支付"), QStringLiteral("确定要退出吗?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    box.show();
    const QAbstractButton* shown = box.button(QMessageBox::StandardButton(button));
    QVERIFY(shown);
    // The text may carry a keyboard accelerator, as in "是(&Y)".
    QVERIFY2(shown->text().startsWith(word), qPrintable(shown->text()));
}

QTEST_MAIN(TestQtChinese)
#include "tst_qtchinese.moc"
