// The transaction list's controls: date range, order-number search, channel filter, state tabs,
// the column header and the list with its message and summary lines; and the column widths,
// fitted to the texts the rows can hold.
#include "Clock.h"
#include "ListPanel.h"
#include "TabbedRowDelegate.h"
#include "WidgetKit.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace {

constexpr int ListLeft = 7;
constexpr int ListWidth = 416;
constexpr int ListTop = 158;
constexpr int SummaryHeight = 22;
constexpr int RowHeight = 17;
// TabbedRowDelegate leaves this much room on each side of a cell's text.
constexpr int CellPadding = 3;

// The widest text each column may hold, besides the rows loaded: an order number of 22 digits
// (17 of time and 5 of the merchant), a time, the longest channel name, and an amount of
// millions of yuan.
const char16_t* const ColumnSamples[] = {u"0000000000000000000000", u"0000-00-00 00:00:00", u"花呗分期", u"0000000.00"};

QPixmap MagnifierPicture()
{
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(3, 3, 11, 11));
    p.drawLine(QPointF(12.5, 12.5), QPointF(19, 19));
    return pm;
}

// The drop-down calendar of a date field: Qt sizes it so tightly that the sixth week row can
// be cut off by the popup's lower edge, depending on the fonts (the day names fall back to a
// Chinese font taller than the widget's own). Give each of its seven rows (day names and six
// weeks) the height of its tallest text plus a margin, so the whole month shows and every day
// can be clicked. The popup takes this height when Qt places it, above the field if below
// would leave the screen.
void GiveCalendarRoom(QDateEdit* edit)
{
    QCalendarWidget* calendar = edit->calendarWidget();
    auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    if (!view || !bar)
        return;
    const QFontMetrics fm(view->font());
    QString sample = QStringLiteral("0123456789");
    for (int day = 1; day <= 7; ++day)
        sample += edit->locale().dayName(day, QLocale::ShortFormat);
    const int row = std::max(fm.height(), fm.boundingRect(sample).height()) + 6;
    calendar->setMinimumHeight(bar->sizeHint().height() + 7 * row + 2 * view->frameWidth() + 2);
}

} // namespace

void ListPanel::BuildLayout()
{
    auto label = [this](const char* name, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, 24);
        return l;
    };
    auto picker = [this](const char* name, int x, int y) {
        auto* d = new QDateEdit(this);
        d->setObjectName(QString::fromLatin1(name));
        d->setGeometry(x, y, 130, 24);
        d->setCalendarPopup(true);
        GiveCalendarRoom(d);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setDateTime(Clock::Now());
        return d;
    };

    RzLabel1 = label("RzLabel1", QStringLiteral("日      期："), 10, 8, 76);
    DateTimePicker1 = picker("DateTimePicker1", 88, 8);
    RzLabel4 = label("RzLabel4", QStringLiteral("-----"), 224, 8, 40);
    RzLabel4->setAlignment(Qt::AlignCenter);
    DateTimePicker2 = picker("DateTimePicker2", 266, 8);

    RzLabel2 = label("RzLabel2", QStringLiteral("订 单  号："), 10, 40, 76);
    RzEdit1 = new QLineEdit(this);
    RzEdit1->setObjectName(QStringLiteral("RzEdit1"));
    RzEdit1->setGeometry(88, 40, 278, 24);
    WidgetKit::PlainAsciiInput(RzEdit1, false);
    RzEdit1->installEventFilter(this);
    Image5 = label("Image5", QString(), 372, 40, 24);
    Image5->setPixmap(MagnifierPicture());
    Image5->setCursor(Qt::PointingHandCursor);
    Image5->setToolTip(QStringLiteral("按订单号查询"));
    Image5->installEventFilter(this);

    RzLabel3 = label("RzLabel3", QStringLiteral("支付渠道："), 10, 72, 76);
    RzComboBox1 = new QComboBox(this);
    RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    RzComboBox1->setGeometry(88, 72, 130, 24);
    RzComboBox1->setEditable(false);
    RzComboBox1->addItems(
        {QStringLiteral("全渠道"), QStringLiteral("支付宝"), QStringLiteral("微信"), QStringLiteral("花呗分期")});
    RzComboBox1->setCurrentIndex(0);

    auto tab = [this](const char* name, const QString& caption, int index) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(ListLeft + index * (ListWidth / 4), 106, ListWidth / 4, 28);
        // Up and Down there move into the rows.
        b->installEventFilter(this);
        return b;
    };
    RzButton2 = tab("RzButton2", QStringLiteral("已收款"), 0);
    RzButton1 = tab("RzButton1", QStringLiteral("待付款"), 1);
    RzButton3 = tab("RzButton3", QStringLiteral("申请撤单"), 2);
    RzButton4 = tab("RzButton4", QStringLiteral("已退款"), 3);
    connect(RzButton2, &QPushButton::clicked, this, &ListPanel::RzButton2Click);
    connect(RzButton1, &QPushButton::clicked, this, &ListPanel::RzButton1Click);
    connect(RzButton3, &QPushButton::clicked, this, &ListPanel::RzButton3Click);
    connect(RzButton4, &QPushButton::clicked, this, &ListPanel::RzButton4Click);
    ColourTabs(1);

    Header1 = new QHeaderView(Qt::Horizontal, this);
    Header1->setObjectName(QStringLiteral("Header1"));
    auto* captions = new QStandardItemModel(0, 4, Header1);
    captions->setHorizontalHeaderLabels({QStringLiteral("订单号"), QStringLiteral("交易时间"),
                                         QStringLiteral("支付渠道"), QStringLiteral("金额（元）")});
    // The amount's caption stands over its figures, at the right.
    captions->setHeaderData(3, Qt::Horizontal, int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
    Header1->setModel(captions);
    Header1->setSectionResizeMode(QHeaderView::Fixed);
    Header1->setStretchLastSection(false);
    Header1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Header1->setGeometry(ListLeft, ListTop - 22, ListWidth, 22);

    DataListJy = new QListWidget(this);
    DataListJy->setObjectName(QStringLiteral("DataListJy"));
    DataListJy->setGeometry(ListLeft, ListTop, ListWidth, 420 - ListTop - SummaryHeight - 6);
    DataListJy->setUniformItemSizes(true);
    DataListJy->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DataListJy->setItemDelegate(new TabbedRowDelegate(Header1, 3, RowHeight, DataListJy));
    DataListJy->installEventFilter(this);
    connect(DataListJy, &QListWidget::itemDoubleClicked, this, [this] { DataListJyDblClick(); });
    // Scrolled to the end of the rows, or on the last row (End, Page Down, a click): the next
    // page, if there is one. The wheel turned on at the end asks too (ListPanel::eventFilter).
    connect(DataListJy->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value > 0 && value == DataListJy->verticalScrollBar()->maximum())
            LoadNextPage();
    });
    connect(DataListJy, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row == DataListJy->count() - 1)
            LoadNextPage();
    });
    DataListJy->viewport()->installEventFilter(this);

    // The reason the list is empty, in its place: over the rows' area, drawn only when there are none.
    ListMessage = new QLabel(DataListJy->viewport());
    ListMessage->setObjectName(QStringLiteral("ListMessage"));
    ListMessage->setAlignment(Qt::AlignCenter);
    ListMessage->setWordWrap(true);
    ListMessage->setStyleSheet(QStringLiteral("color: #606060;"));
    ListMessage->setAttribute(Qt::WA_TransparentForMouseEvents);
    ListMessage->hide();

    ListSummary = new QLabel(this);
    ListSummary->setObjectName(QStringLiteral("ListSummary"));
    ListSummary->setGeometry(ListLeft, DataListJy->geometry().bottom() + 3, ListWidth, SummaryHeight);
    ListSummary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ListSummary->hide();

    FitColumns();
}

void ListPanel::FitColumns()
{
    // Room for the rows beside a vertical scroll bar, so no column moves or is cut when one
    // appears (from about 15 rows).
    const int frame = DataListJy->frameWidth();
    const int scrollBar = DataListJy->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, DataListJy);
    const int room = DataListJy->width() - 2 * frame - scrollBar;
    const QFontMetrics heads(Header1->font());
    const int headMargin = Header1->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header1);
    auto widths = [&](const QFont& font, int* need) {
        const QFontMetrics rows(font);
        int total = 0;
        for (int i = 0; i < 4; ++i) {
            const QString caption = Header1->model()->headerData(i, Qt::Horizontal).toString();
            const int text = std::max(rows.horizontalAdvance(QString::fromUtf16(ColumnSamples[i])),
                                      rows.horizontalAdvance(m_widest[i]));
            need[i] = std::max(text + 2 * CellPadding, heads.horizontalAdvance(caption) + 2 * headMargin);
            total += need[i];
        }
        return total;
    };
    // The rows take the panel's font if their widest texts fit in it; else the font the terminal
    // shows its Chinese text in, whose digits are narrower; else that one a little smaller.
    const QFont base = font();
    QList<QFont> fonts {base};
    QFont narrow = base;
    narrow.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), base.family()});
    fonts << narrow;
    const qreal points = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
    for (qreal size = points - 0.5; size >= 7.0; size -= 0.5) {
        QFont smaller = narrow;
        smaller.setPointSizeF(size);
        fonts << smaller;
    }
    int need[4];
    QFont chosen = fonts.last();
    for (const QFont& f : std::as_const(fonts)) {
        if (widths(f, need) <= room) {
            chosen = f;
            break;
        }
    }
    if (DataListJy->font() != chosen)
        DataListJy->setFont(chosen);
    // Room left over goes to the order number and the time, which then stand apart more; with
    // too little even so, the order number gives way (its end is elided), never the amount.
    const int spare = room - widths(chosen, need);
    if (spare >= 0) {
        need[0] += spare - spare / 2;
        need[1] += spare / 2;
    } else {
        need[0] = std::max(need[0] + spare, 24);
    }
    for (int i = 0; i < 4; ++i)
        Header1->resizeSection(i, need[i]);
    // The captions stand over the cells: the header begins where the rows do, inside the frame.
    Header1->setGeometry(DataListJy->x() + frame, DataListJy->y() - 22, DataListJy->width() - 2 * frame, 22);
    DataListJy->viewport()->update();
}

void ListPanel::ColourTabs(int tab)
{
    const QString chosen = QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid #a0a0a0; }")
                               .arg(palette().color(QPalette::Highlight).name());
    const QString other = QStringLiteral("QPushButton { background: %1; color: black; border: 1px solid #a0a0a0; }")
                              .arg(palette().color(QPalette::Button).name());
    QPushButton* const order[] = {RzButton2, RzButton1, RzButton3, RzButton4};
    for (int i = 0; i < 4; ++i)
        order[i]->setStyleSheet(i + 1 == tab ? chosen : other);
}
