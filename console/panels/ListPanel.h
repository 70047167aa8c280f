#pragma once

#include "HttpPost.h"
#include "ListPages.h"
#include "ModePanel.h"
#include "ScanTarget.h"

#include <QDate>
#include <QPointer>
#include <QString>

class QComboBox;
class QDateEdit;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
struct TSignedRequest;

// Mode 2 (流水: the transaction list), panel PT2. Lists the trades of a date range, channel and
// state, a page of 100 at a time, or the one trade of an order or trade number: the next page is
// asked for when the cashier reaches the end of the rows (scrolling, the wheel, the last row),
// again after a page that failed. A refund made in the detail window lists the rows afresh. The line under the list
// gives the count and the sum of the rows shown; where there are no rows, the list says why.
// A double-click or Enter on a received or pending trade, or on a trade found by its number,
// asks the gateway for it afresh and opens the detail window over the list.
//
// Each page request reports to an object of this panel made for it; a new query drops the one
// of the query before, so a page of an old query arriving late is never shown.
class ListPanel : public ModePanel, public ScanTarget
{
    Q_OBJECT
public:
    ListPanel(PanelHost* host, QWidget* parent);
    ~ListPanel() override;

    // Sends the first page of a list: tab 1 to 4 by state (已收款, 待付款, 申请撤单, 已退款) with
    // the dates and the channel, 5 the trade whose order or trade number is in RzEdit1 (a
    // receipt's bar code is its trade number). Ignored while a first page or
    // statistics request is outstanding (SubState not 0); a later page still on its way is
    // dropped. A from-date after the to-date sends nothing and says so.
    void QueryTrades(int tab);
    void RzButton2Click() { QueryTrades(1); }
    void RzButton1Click() { QueryTrades(2); }
    void RzButton3Click() { QueryTrades(3); }
    void RzButton4Click() { QueryTrades(4); }
    void Image5Click() { QueryTrades(5); }
    // A whole scan: the code replaces what RzEdit1 held and is searched for.
    void SearchOrder(const QString& code);

    // Where a scan goes in the 流水 list: the order-number search.
    ScanTake TakesScan() const override { return ScanTake::CodeToLookUp; }
    QLineEdit* ScanField() const override { return RzEdit1; }
    void TakeCode(const QString& code) override { SearchOrder(code); }
    bool TakesKeysAtOnce(const QLineEdit* field) const override { return field == RzEdit1; }
    // Asks for the next page of the query on screen (a page that failed, again), unless it is
    // complete or a page is on its way. `selectNext`: the cashier moved past the last row; the
    // first new row becomes current.
    void LoadNextPage(bool selectNext = false);
    // Sends the detail query for the selected row (tabs 已收款 and 待付款, and search results).
    void DataListJyDblClick();
    void DataListJyMouseEnter();
    void DataListJyMouseLeave();
    // The reply of a page request (notice 4064): appends its rows or says why there are none.
    void Receive_Trade_Query_Finished_Message(const QByteArray& reply, TPostFailure failure);
    // The detail reply (notice 4024 in this mode): opens the detail window for states 1, 4, 0, 6.
    void Receive_Trade_Message();

    // True while a page request is on its way (the first page also holds SubState).
    bool PageWaiting() const { return !m_pageRequest.isNull(); }
    // The rows loaded for the query on screen, and their sum in fen.
    const TListPages& Pages() const { return m_pages; }

    // ModePanel
    void Enter() override;
    void Leave() override;
    void TradeReply(int kind, const QString& reply) override;
    void ReturnNotice() override;
    bool Busy() const override;

    // Controls, named as their objectName.
    QLabel* RzLabel1 = nullptr; // "日      期："
    QDateEdit* DateTimePicker1 = nullptr; // from date
    QLabel* RzLabel4 = nullptr; // "-----"
    QDateEdit* DateTimePicker2 = nullptr; // to date
    QLabel* RzLabel2 = nullptr; // "订 单  号："
    QLineEdit* RzEdit1 = nullptr; // order number to search for
    QLabel* Image5 = nullptr; // magnifier: starts the order-number search
    QLabel* RzLabel3 = nullptr; // "支付渠道："
    QComboBox* RzComboBox1 = nullptr; // channel filter; the item index is the channel code
    QPushButton* RzButton2 = nullptr; // tab 1 已收款
    QPushButton* RzButton1 = nullptr; // tab 2 待付款
    QPushButton* RzButton3 = nullptr; // tab 3 申请撤单
    QPushButton* RzButton4 = nullptr; // tab 4 已退款
    QHeaderView* Header1 = nullptr; // column captions
    QListWidget* DataListJy = nullptr; // one TAB-separated row per trade
    QLabel* ListMessage = nullptr; // over the empty list: why it is empty, or that it is loading
    QLabel* ListSummary = nullptr; // under the list: count and sum of the rows shown

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // What the query on screen asked for, so its later pages ask the same.
    struct Query
    {
        int tab = 0;
        QDate from, to;
        QString state, channel, number;
    };

    void BuildLayout();
    void FitColumns();
    void ColourTabs(int tab);
    void CloseDetail();
    // `first`: the first page of its query, which holds SubState and the wait cursor.
    void SendPage(int pageNum, bool first);
    TSignedRequest PageRequest(int pageNum) const;
    void DropPageRequest();
    void ShowMessage(const QString& text);
    void ShowSummary(const QString& note = {});
    void ShowListArea(bool shown);
    void DetailLeft();
    void RefundMade();
    bool ListKey(QKeyEvent* k);

    Query m_query;
    TListPages m_pages;
    QPointer<QObject> m_pageRequest; // receives the notice of the page on its way
    bool m_firstPage = false; // the page on its way is the first of its query (holds SubState)
    bool m_selectNext = false; // the page on its way was asked for by a key past the last row
    QString m_pageFailure; // why the last page could not be loaded, shown under the rows
    bool m_refundMade = false; // a refund took in the detail window opened from these rows
    // Where the current row goes when the first page of a query comes: the trade of that number,
    // else the row of that index. None (row -1) but for the list asked again after a refund.
    struct RowPlace
    {
        QString number;
        int row = -1;
    };
    RowPlace m_backTo;
    QString m_widest[4]; // the widest text of each column among the rows loaded
};
