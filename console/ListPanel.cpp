#include "ListPanel.h"

#include "Clock.h"
#include "Codes.h"
#include "DetailFrm.h"
#include "GatewayApi.h"
#include "MainForm2.h"
#include "TradeThread.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

namespace {

constexpr int ListLeft = 7;
constexpr int ListWidth = 416;
constexpr int RowHeight = 17;
// One page: the gateway is asked for 100 trades and no more are shown.
constexpr int PageSize = 100;
constexpr int ColumnWidths[] = {168, 120, 56, 72};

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

// Draws a TAB-separated row in the columns of the header above the list; the amount, the last
// column, is right-aligned.
class TabbedRowDelegate : public QStyledItemDelegate
{
public:
    TabbedRowDelegate(QHeaderView* header, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_header(header)
    { }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        const QStringList fields = text.split(QLatin1Char('\t'));
        painter->save();
        painter->setPen(
            opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        for (int i = 0; i < fields.size() && i < m_header->count(); ++i) {
            const QRect cell(opt.rect.left() + m_header->sectionPosition(i) + 2, opt.rect.top(),
                             m_header->sectionSize(i) - 4, opt.rect.height());
            const bool last = i == m_header->count() - 1;
            painter->drawText(cell, Qt::AlignVCenter | (last ? Qt::AlignRight : Qt::AlignLeft),
                              opt.fontMetrics.elidedText(fields.at(i), Qt::ElideRight, cell.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight);
    }

private:
    QHeaderView* m_header;
};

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

QString TradeListRow(const TTradeLine& Line)
{
    const QChar tab(QLatin1Char('\t'));
    const double yuan = static_cast<double>(Line.TotalFee.toLongLong()) / 100.0;
    return Line.OutTradeNo + tab + ReplyStamp14(Line.BeginTime) + tab + ChannelName(Line.ChannelType) + tab
        + QString::asprintf("%.2f", yuan);
}

ListPanel::ListPanel(TMainForm* form, QWidget* parent)
    : ModePanel(form, 2, QStringLiteral("PT2"), parent)
{
    BuildLayout();
    // Both dates follow the clock, and the rows go, whenever the main window is shown.
    if (form)
        form->installEventFilter(this);
}

ListPanel::~ListPanel()
{
    // The detail window outlives the panels: hand it back before Qt deletes the children.
    if (TRefundInfoForm* detail = form()->Windows().Detail; detail && isAncestorOf(detail)) {
        detail->hide();
        detail->setParent(nullptr);
    }
}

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
    Header1->setModel(captions);
    Header1->setSectionResizeMode(QHeaderView::Fixed);
    Header1->setStretchLastSection(false);
    for (int i = 0; i < 4; ++i)
        Header1->resizeSection(i, ColumnWidths[i]);
    Header1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Header1->setGeometry(ListLeft, 136, ListWidth, 22);

    DataListJy = new QListWidget(this);
    DataListJy->setObjectName(QStringLiteral("DataListJy"));
    DataListJy->setGeometry(ListLeft, 158, ListWidth, 420 - 158 - 6);
    DataListJy->setUniformItemSizes(true);
    DataListJy->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DataListJy->setItemDelegate(new TabbedRowDelegate(Header1, DataListJy));
    DataListJy->installEventFilter(this);
    connect(DataListJy, &QListWidget::itemDoubleClicked, this, [this] { DataListJyDblClick(); });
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

void ListPanel::SearchOrder(const QString& code)
{
    if (form()->Mode != 2 || form()->SubState != 0)
        return;
    RzEdit1->setText(code);
    Image5Click();
}

void ListPanel::QueryTrades(int tab)
{
    TMainForm* f = form();
    if (!f || f->SubState != 0 || tab < 1 || tab > 5)
        return;
    f->ListTab = tab;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    f->SetSubState(1);
    m_listOutstanding = true;
    DataListJy->clear();

    TSignedRequest request;
    if (tab == 5) {
        request = BuildQueryTradesByNumber(RzEdit1->text());
    } else {
        static const char* const states[] = {"1", "0", "3", "5"};
        ColourTabs(tab);
        request = BuildQueryTradesByDate(DateTimePicker1->date(), DateTimePicker2->date(),
                                         QString::fromLatin1(states[tab - 1]),
                                         QString::number(RzComboBox1->currentIndex()));
    }
    f->StartRequest(this, KindList, request);
}

void ListPanel::Receive_Trade_Query_Finished_Message()
{
    TMainForm* f = form();
    f->SetSubState(0);
    m_listOutstanding = false;
    if (!f->ReplyText.isEmpty()) {
        // Rows read before a member that cannot be read are kept; the reader stops there.
        QList<TTradeLine> lines;
        ReadQueryTradesReply(f->ReplyText.toUtf8(), lines);
        for (int i = 0; i < lines.size() && i < PageSize; ++i)
            DataListJy->addItem(TradeListRow(lines.at(i)));
    }
    QApplication::restoreOverrideCursor();
}

void ListPanel::DataListJyMouseEnter()
{
    if (form()->ListTab == 1)
        DataListJy->viewport()->setCursor(Qt::PointingHandCursor);
}

void ListPanel::DataListJyMouseLeave()
{
    DataListJy->viewport()->unsetCursor();
}

void ListPanel::DataListJyDblClick()
{
    TMainForm* f = form();
    if (f->ListTab != 1 && f->ListTab != 2)
        return;
    const QListWidgetItem* item = DataListJy->currentItem();
    if (!item || !item->isSelected() || item->text().isEmpty())
        return;
    const QString orderNumber = item->text().section(QLatin1Char('\t'), 0, 0);
    f->TradeData.OrigOutTradeNo = orderNumber;
    const TSignedRequest request = BuildQueryRequest(TQueryForm::FromList, f->TradeData);
    f->StartRequest(this, KindTrade, request);
}

void ListPanel::Receive_Trade_Message()
{
    TMainForm* f = form();
    if (!f->ReplyText.contains(QLatin1Char('{')))
        return;
    if (!ReadQueryReply(f->ReplyText.toUtf8(), TQueryForm::FromList, f->TradeData).Ok())
        return;
    const QString& state = f->TradeData.State;
    if (state != QLatin1String("1") && state != QLatin1String("4") && state != QLatin1String("0")
        && state != QLatin1String("6"))
        return;
    if (TRefundInfoForm* detail = form()->Windows().Detail)
        detail->ShowTrade(this, f->TradeData);
}

void ListPanel::TradeReply(int kind, const QString& reply)
{
    Q_UNUSED(reply)
    if (kind == KindList)
        Receive_Trade_Query_Finished_Message();
    else if (kind == KindTrade)
        Receive_Trade_Message();
}

void ListPanel::CloseDetail()
{
    // Closing the detail window also sends away a refund dialog embedded in it.
    if (TRefundInfoForm* detail = form()->Windows().Detail; detail && (detail->isVisible() || isAncestorOf(detail)))
        detail->Detach();
}

void ListPanel::Enter()
{
    TMainForm* f = form();
    CloseDetail();
    // Nothing of this mode can be outstanding when it is entered (a list or statistics request
    // keeps its own mode), so a sub-state left by the payment or settings mode would only keep
    // the list from loading.
    f->SetSubState(0);
    DateTimePicker1->setDateTime(Clock::Now());
    DataListJy->clear();
    RzButton2->click();
    RzButton2->setFocus();
    ColourTabs(1);
}

void ListPanel::Leave()
{
    if (TRefundInfoForm* detail = form()->Windows().Detail; detail && isAncestorOf(detail))
        detail->Detach();
}

void ListPanel::ReturnNotice()
{
    CloseDetail();
}

bool ListPanel::Busy() const
{
    // A list request holds SubState; a refund running in the detail window must show its outcome.
    const TRefundInfoForm* detail = form()->Windows().Detail;
    return m_listOutstanding || (detail && detail->ShownIn(this) && detail->RefundWaiting);
}

bool ListPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == form() && e->type() == QEvent::Show && !e->spontaneous()) {
        DateTimePicker1->setDateTime(Clock::Now());
        DateTimePicker2->setDateTime(Clock::Now());
        DataListJy->clear();
    } else if (watched == Image5 && e->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton
            && Image5->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
            Image5Click();
        return true;
    } else if (watched == RzEdit1 && e->type() == QEvent::KeyRelease) {
        // Enter typed in the order-number field searches, like the magnifier.
        auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat() && WidgetKit::IsEnterKey(k->key()) && form()->Mode == 2) {
            Image5Click();
            return true;
        }
    } else if (watched == DataListJy) {
        if (e->type() == QEvent::Enter)
            DataListJyMouseEnter();
        else if (e->type() == QEvent::Leave)
            DataListJyMouseLeave();
    }
    return ModePanel::eventFilter(watched, e);
}
