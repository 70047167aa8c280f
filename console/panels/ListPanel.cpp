#include "ListPanel.h"

#include "Clock.h"
#include "DetailFrm.h"
#include "GatewayApi.h"
#include "PanelHost.h"
#include "QueryStatus.h"
#include "RefundTrade.h"
#include "TradeThread.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

ListPanel::ListPanel(PanelHost* host, QWidget* parent)
    : ModePanel(host, 2, QStringLiteral("PT2"), parent)
{
    BuildLayout();
    // Both dates follow the clock, and the rows go, whenever the main window is shown.
    if (host)
        host->ShellWindow()->installEventFilter(this);
}

ListPanel::~ListPanel()
{
    // The wait cursor belongs to the first page on its way; it must not outlive the panel.
    if (PageWaiting() && m_firstPage)
        QApplication::restoreOverrideCursor();
    // The detail window outlives the panels: hand it back before Qt deletes the children.
    if (TRefundInfoForm* detail = host()->Windows().Detail; detail && isAncestorOf(detail)) {
        disconnect(detail, nullptr, this, nullptr);
        detail->hide();
        detail->setParent(nullptr);
    }
}

void ListPanel::SearchOrder(const QString& code)
{
    if (host()->Mode != 2 || host()->SubState != 0)
        return;
    RzEdit1->setText(code);
    Image5Click();
}

void ListPanel::QueryTrades(int tab)
{
    PanelHost* f = host();
    if (!f || f->SubState != 0 || tab < 1 || tab > 5)
        return;
    // A later page of the query before is not wanted any more.
    DropPageRequest();
    m_backTo = {};
    f->ListTab = tab;
    DataListJy->clear();
    m_pages.Reset();
    for (QString& text : m_widest)
        text.clear();
    m_pageFailure.clear();
    ShowSummary();

    Query q;
    q.tab = tab;
    if (tab == 5) {
        q.number = RzEdit1->text();
    } else {
        static const char* const states[] = {"1", "0", "3", "5"};
        ColourTabs(tab);
        q.from = DateTimePicker1->date();
        q.to = DateTimePicker2->date();
        q.state = QString::fromLatin1(states[tab - 1]);
        q.channel = QString::number(RzComboBox1->currentIndex());
        // The gateway would answer such a range with nothing: say what is wrong instead.
        if (q.from > q.to) {
            m_query = {};
            ShowMessage(QueryBadDatesText);
            return;
        }
    }
    m_query = q;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    f->SetSubState(1);
    SendPage(1, true);
}

TSignedRequest ListPanel::PageRequest(int pageNum) const
{
    if (m_query.tab == 5) {
        // A receipt's bar code carries the gateway's trade number, a typed number may be the
        // order's: the trade is looked up by both at once, as the refund entry does.
        TTradeData lookUp;
        lookUp.RefundTradeNo = m_query.number;
        return BuildQueryRequest(TQueryForm::ByRefundCode, lookUp);
    }
    return BuildQueryTradesByDate(m_query.from, m_query.to, m_query.state, m_query.channel, pageNum);
}

void ListPanel::SendPage(int pageNum, bool first)
{
    m_firstPage = first;
    ShowMessage(DataListJy->count() == 0 ? QueryRunningText : QString());
    if (!m_firstPage)
        ShowSummary(QStringLiteral("，") + QueryRunningText);
    host()->StoreReply(QString());
    auto* receiver
        = new QueryNoticeReceiver(this, MsgTradeQueryFinished, [this](const QByteArray& reply, TPostFailure failure) {
              m_pageRequest.clear();
              Receive_Trade_Query_Finished_Message(reply, failure);
          });
    m_pageRequest = receiver;
    // A worker that may not run ends the wait with an empty reply, like one that got no answer.
    SendLoggedRequest(this, receiver, PageRequest(pageNum), KindList);
}

void ListPanel::LoadNextPage(bool selectNext)
{
    // One page at a time: more scrolling while it is on its way asks for nothing more (a key
    // past the last row still moves on to the first new row when it comes).
    if (PageWaiting()) {
        m_selectNext = m_selectNext || (selectNext && !m_firstPage);
        return;
    }
    if (host()->Mode != 2 || m_query.tab == 0 || !m_pages.HasMore() || m_pages.Count() == 0)
        return;
    // A page that failed is asked for again only by moving to the end once more.
    m_pageFailure.clear();
    m_selectNext = selectNext;
    SendPage(m_pages.NextPage(), false);
}

void ListPanel::DropPageRequest()
{
    if (!PageWaiting())
        return;
    delete m_pageRequest.data();
    m_pageRequest.clear();
    if (m_firstPage) {
        host()->SetSubState(0);
        QApplication::restoreOverrideCursor();
    }
    m_firstPage = false;
    m_selectNext = false;
}

void ListPanel::Receive_Trade_Query_Finished_Message(const QByteArray& reply, TPostFailure failure)
{
    PanelHost* f = host();
    const bool first = m_firstPage;
    const bool selectNext = m_selectNext;
    m_firstPage = m_selectNext = false;
    if (first) {
        f->SetSubState(0);
        QApplication::restoreOverrideCursor();
    }
    f->StoreReply(QString::fromUtf8(reply));

    // Rows read before a member that cannot be read are kept; the reader stops there.
    QList<TTradeLine> lines;
    TReplyResult read;
    if (!reply.isEmpty())
        read = m_query.tab == 5 ? ReadLookUpReply(reply, lines) : ReadQueryTradesReply(reply, lines);
    const QString failed = QueryFailureText(reply.isEmpty() ? failure : TPostFailure::None, read);
    const int before = DataListJy->count();
    const QList<TTradeLine> added = m_pages.Accept(lines, failed.isEmpty());
    const QFontMetrics fm(DataListJy->font());
    for (const TTradeLine& line : added) {
        const QString row = TradeListRow(line);
        DataListJy->addItem(row);
        const QStringList fields = row.split(QLatin1Char('\t'));
        for (int i = 0; i < 4 && i < fields.size(); ++i)
            if (fm.horizontalAdvance(fields.at(i)) > fm.horizontalAdvance(m_widest[i]))
                m_widest[i] = fields.at(i);
    }
    if (!added.isEmpty())
        FitColumns();
    m_pageFailure = failed;

    if (DataListJy->count() == 0)
        ShowMessage(!failed.isEmpty() ? failed : m_query.tab == 5 ? QueryNotFoundText : QueryNoTradesText);
    else
        ShowMessage(QString());
    ShowSummary();

    const RowPlace backTo = first ? std::exchange(m_backTo, {}) : RowPlace {};
    if (first && m_query.tab == 5 && DataListJy->count() > 0 && f->Mode == 2) {
        // A trade found by its number is ready to open: Enter or a double-click.
        DataListJy->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        DataListJy->setFocus();
    } else if (backTo.row >= 0 && DataListJy->count() > 0 && f->Mode == 2) {
        // Listed again after a refund: back on the trade that was opened, or where it stood.
        const auto same = DataListJy->findItems(backTo.number + QLatin1Char('\t'), Qt::MatchStartsWith);
        const int row = same.isEmpty() ? std::min(backTo.row, DataListJy->count() - 1) : DataListJy->row(same.first());
        DataListJy->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        DataListJy->setFocus();
    } else if (selectNext && DataListJy->count() > before && DataListJy->hasFocus()) {
        DataListJy->setCurrentRow(before, QItemSelectionModel::ClearAndSelect);
    }
}

void ListPanel::ShowMessage(const QString& text)
{
    ListMessage->setText(text);
    ListMessage->setGeometry(DataListJy->viewport()->rect().adjusted(8, 8, -8, -8));
    ListMessage->setVisible(!text.isEmpty() && DataListJy->count() == 0);
}

void ListPanel::ShowSummary(const QString& note)
{
    if (m_pages.Count() == 0) {
        ListSummary->clear();
        ListSummary->hide();
        return;
    }
    QString text = ListSummaryText(m_pages.Count(), m_pages.SumFen());
    if (!note.isEmpty())
        text += note;
    else if (!m_pageFailure.isEmpty())
        text += QStringLiteral("；") + m_pageFailure;
    else if (m_pages.HasMore())
        text += QStringLiteral("，滚动到底显示更多");
    ListSummary->setText(text);
    ListSummary->show();
}

void ListPanel::DataListJyMouseEnter()
{
    if (host()->ListTab == 1)
        DataListJy->viewport()->setCursor(Qt::PointingHandCursor);
}

void ListPanel::DataListJyMouseLeave()
{
    DataListJy->viewport()->unsetCursor();
}

void ListPanel::DataListJyDblClick()
{
    PanelHost* f = host();
    // Received and pending trades open; so does a trade found by its number, whatever its
    // state (the detail window shows what the gateway says of it now).
    if (f->ListTab != 1 && f->ListTab != 2 && f->ListTab != 5)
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
    PanelHost* f = host();
    if (!f->ReplyText.contains(QLatin1Char('{')))
        return;
    if (!ReadQueryReply(f->ReplyText.toUtf8(), TQueryForm::FromList, f->TradeData).Ok())
        return;
    const QString& state = f->TradeData.State;
    if (state != QLatin1String("1") && state != QLatin1String("4") && state != QLatin1String("0")
        && state != QLatin1String("6"))
        return;
    TRefundInfoForm* detail = host()->Windows().Detail;
    if (!detail)
        return;
    connect(detail, &TRefundInfoForm::Detaching, this, &ListPanel::DetailLeft, Qt::UniqueConnection);
    if (TRefundTradeForm* refund = host()->Windows().Refund)
        connect(refund, &TRefundTradeForm::Refunded, this, &ListPanel::RefundMade, Qt::UniqueConnection);
    detail->ShowTrade(this, f->TradeData);
    // The detail window covers the panel down to the list's last rows: the list area goes while
    // it is open, so no row shows under it.
    ShowListArea(false);
}

void ListPanel::ShowListArea(bool shown)
{
    Header1->setVisible(shown);
    DataListJy->setVisible(shown);
    ListSummary->setVisible(shown && m_pages.Count() > 0);
}

void ListPanel::RefundMade()
{
    if (const TRefundInfoForm* detail = host()->Windows().Detail; detail && detail->ShownIn(this))
        m_refundMade = true;
}

void ListPanel::DetailLeft()
{
    if (!DataListJy->isHidden())
        return;
    ShowListArea(true);
    // A refund moved the trade to another state (or changed nothing the rows show): the rows
    // and the sum are asked for again, and the cashier comes back on the same trade.
    if (std::exchange(m_refundMade, false) && host()->Mode == 2 && isVisible() && m_query.tab != 0) {
        const QListWidgetItem* item = DataListJy->currentItem();
        const RowPlace place {item ? item->text().section(QLatin1Char('\t'), 0, 0) : QString(),
                              std::max(DataListJy->currentRow(), 0)};
        QueryTrades(m_query.tab);
        if (PageWaiting() && m_firstPage)
            m_backTo = place;
        return;
    }
    // Back where the cashier left: on the row that was opened.
    if (isVisible() && DataListJy->currentItem())
        DataListJy->setFocus();
}

void ListPanel::TradeReply(int kind, const QString& reply)
{
    Q_UNUSED(reply)
    if (kind == KindTrade)
        Receive_Trade_Message();
}

void ListPanel::CloseDetail()
{
    // Closing the detail window also sends away a refund dialog embedded in it.
    if (TRefundInfoForm* detail = host()->Windows().Detail; detail && (detail->isVisible() || isAncestorOf(detail)))
        detail->Detach();
    ShowListArea(true);
}

void ListPanel::Enter()
{
    PanelHost* f = host();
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
    // A page is not wanted once the mode is left (the shell keeps the mode while a first page is
    // on its way, so this is a later one); entering again lists afresh.
    DropPageRequest();
    m_refundMade = false;
    if (TRefundInfoForm* detail = host()->Windows().Detail; detail && isAncestorOf(detail))
        detail->Detach();
    ShowListArea(true);
}

void ListPanel::ReturnNotice()
{
    CloseDetail();
}

bool ListPanel::Busy() const
{
    // A first page holds SubState; a refund running in the detail window must show its outcome.
    const TRefundInfoForm* detail = host()->Windows().Detail;
    return (PageWaiting() && m_firstPage) || (detail && detail->ShownIn(this) && detail->RefundWaiting);
}

bool ListPanel::ListKey(QKeyEvent* k)
{
    const int key = k->key();
    const int count = DataListJy->count();
    if (WidgetKit::IsEnterKey(key)) {
        // Enter opens the current row, as a double-click does; held down, it opens it once.
        if (!k->isAutoRepeat() && DataListJy->currentItem()) {
            DataListJy->setCurrentRow(DataListJy->currentRow(), QItemSelectionModel::ClearAndSelect);
            DataListJyDblClick();
        }
        return true;
    }
    const bool atEnd = count > 0 && DataListJy->currentRow() == count - 1;
    if (atEnd && (key == Qt::Key_Down || key == Qt::Key_PageDown || key == Qt::Key_End))
        LoadNextPage(true);
    return false;
}

bool ListPanel::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (watched == host()->ShellWindow() && type == QEvent::Show && !e->spontaneous()) {
        DateTimePicker1->setDateTime(Clock::Now());
        DateTimePicker2->setDateTime(Clock::Now());
        DropPageRequest();
        DataListJy->clear();
        m_pages.Reset();
        m_query = {};
        ShowMessage(QString());
        ShowSummary();
    } else if (watched == Image5 && type == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton
            && Image5->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
            Image5Click();
        return true;
    } else if (watched == RzEdit1 && type == QEvent::KeyRelease) {
        // Enter typed in the order-number field searches, like the magnifier.
        auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat() && WidgetKit::IsEnterKey(k->key()) && host()->Mode == 2) {
            Image5Click();
            return true;
        }
    } else if (type == QEvent::Wheel && DataListJy && watched == DataListJy->viewport()) {
        // Turned on towards the end with the rows at their end already: the scroll bar does not
        // move, so it asks for nothing by itself.
        const QScrollBar* bar = DataListJy->verticalScrollBar();
        if (static_cast<QWheelEvent*>(e)->angleDelta().y() < 0 && bar->value() == bar->maximum())
            LoadNextPage();
    } else if (watched == DataListJy) {
        if (type == QEvent::Enter)
            DataListJyMouseEnter();
        else if (type == QEvent::Leave)
            DataListJyMouseLeave();
        else if (type == QEvent::KeyPress && ListKey(static_cast<QKeyEvent*>(e)))
            return true;
    } else if (type == QEvent::KeyPress
               && (watched == RzEdit1 || watched == RzButton2 || watched == RzButton1 || watched == RzButton3
                   || watched == RzButton4)) {
        // Up and Down from the search field or a tab go into the rows.
        const int key = static_cast<QKeyEvent*>(e)->key();
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && DataListJy->count() > 0) {
            DataListJy->setFocus();
            DataListJy->setCurrentRow(std::max(DataListJy->currentRow(), 0), QItemSelectionModel::ClearAndSelect);
            return true;
        }
    }
    return ModePanel::eventFilter(watched, e);
}
