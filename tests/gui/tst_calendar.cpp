// The drop-down calendar of the transaction list's date fields: the whole month shows, inside
// the screen, also when the window sits at the bottom edge, and the last week can be clicked.
#include "GuiTestBase.h"
#include "MainForm2.h"
#include "MsgBox.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include <algorithm>

class TestCalendar : public GuiTestBase
{
    Q_OBJECT
private slots:
    void init() override;
    void popupShowsWholeMonth_data();
    void popupShowsWholeMonth();
};

void TestCalendar::init()
{
    GuiTestBase::init();
    MsgBox::SetAutoAnswer(true);
    login(SandboxProcess::plainCashierId());
    showForm();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form, Qt::Key_F2);
    QCOMPARE(m_form->Mode, 2);
    // The list's first query runs when the mode is entered; let it end before the dates change.
    QTRY_COMPARE(m_form->SubState, 0);
}

void TestCalendar::popupShowsWholeMonth_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("atBottom"); // the date field 10 px above the screen's lower edge
    QTest::newRow("from date") << QStringLiteral("DateTimePicker1") << false;
    QTest::newRow("to date") << QStringLiteral("DateTimePicker2") << false;
    QTest::newRow("from date at the bottom edge") << QStringLiteral("DateTimePicker1") << true;
}

void TestCalendar::popupShowsWholeMonth()
{
    QFETCH(QString, field);
    QFETCH(bool, atBottom);
    auto* edit = m_form->findChild<QDateEdit*>(field);
    QVERIFY(edit);
    // January 2027 begins on a Friday and needs all six week rows.
    edit->setDate(QDate(2027, 1, 15));
    const QRect screen = m_form->screen()->availableGeometry();
    const int editBottom = edit->mapTo(m_form, QPoint(0, edit->height())).y();
    m_form->move(screen.left() + 40, atBottom ? screen.bottom() - editBottom - 10 : screen.top() + 40);
    QVERIFY(QTest::qWaitForWindowExposed(m_form));

    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 8, edit->height() / 2));
    QTRY_VERIFY(QApplication::activePopupWidget());
    QWidget* popup = QApplication::activePopupWidget();
    QVERIFY2(screen.contains(popup->frameGeometry()),
             qPrintable(QStringLiteral("popup at %1,%2 %3x%4")
                            .arg(popup->x())
                            .arg(popup->y())
                            .arg(popup->width())
                            .arg(popup->height())));

    auto* view = edit->calendarWidget()->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(view);
    QCOMPARE(view->model()->rowCount(), 7); // the day names and six weeks
    const QFontMetrics fm(view->font());
    const int text = std::max(fm.height(), fm.boundingRect(QStringLiteral("周三 31")).height());
    for (int row = 0; row < 7; ++row) {
        const int top = view->rowViewportPosition(row);
        QVERIFY2(top >= 0 && top + view->rowHeight(row) <= view->viewport()->height(),
                 qPrintable(QStringLiteral("row %1 is cut off").arg(row)));
        QVERIFY2(view->rowHeight(row) > text, qPrintable(QStringLiteral("row %1 is lower than its text").arg(row)));
    }

    // The last week is there to click: 31 January picks that day and closes the popup.
    QModelIndex last;
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        const QModelIndex index = view->model()->index(6, column);
        if (index.data().toInt() == 31)
            last = index;
    }
    QVERIFY(last.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(last).center());
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(edit->date(), QDate(2027, 1, 31));
}

QTEST_MAIN(TestCalendar)
#include "tst_calendar.moc"
