// How a printer setting names this platform's ports and queues, and what it refuses (the rows are
// the platform's own: forms_rows_<platform>.cpp).
#include "FormsRows.h"

using Kind = TEscPosTarget::Kind;

class TestForms : public QObject
{
    Q_OBJECT
private slots:
    void forms_data();
    void forms();
};

void TestForms::forms_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("where"); // the path or the queue
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("error");
    FormsRows();
}

void TestForms::forms()
{
    QFETCH(QString, setting);
    QFETCH(int, kind);
    QFETCH(QString, where);
    QFETCH(int, baud);
    QFETCH(QString, error);
    const TEscPosTarget t = ParseEscPosTarget(setting);
    QCOMPARE(t.Error, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(int(t.LinkKind), kind);
    QCOMPARE(kind == int(Kind::Cups) ? t.Queue : t.Path, where);
    QCOMPARE(t.Baud, baud);
}

QTEST_GUILESS_MAIN(TestForms)
#include "tst_forms.moc"
