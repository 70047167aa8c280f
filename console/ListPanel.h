#pragma once

#include "ModePanel.h"

#include <QString>

class QComboBox;
class QDateEdit;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
struct TTradeLine;

// One row of the transaction list: order number, creation time, channel name and amount in
// yuan, separated by TABs.
QString TradeListRow(const TTradeLine& Line);

// Mode 2 (流水: the transaction list), panel PT2. Lists one page of trades by date range,
// channel and state, or by order number; a double-click on a received or pending trade asks the
// gateway for it afresh and opens the detail window over the list.
class ListPanel : public ModePanel
{
    Q_OBJECT
public:
    ListPanel(TMainForm* form, QWidget* parent);
    ~ListPanel() override;

    // Sends one list request: tab 1 to 4 by state (已收款, 待付款, 申请撤单, 已退款) with the dates
    // and the channel, 5 by the order number in RzEdit1. Ignored while a list or statistics
    // request is outstanding (SubState not 0).
    void QueryTrades(int tab);
    void RzButton2Click() { QueryTrades(1); }
    void RzButton1Click() { QueryTrades(2); }
    void RzButton3Click() { QueryTrades(3); }
    void RzButton4Click() { QueryTrades(4); }
    void Image5Click() { QueryTrades(5); }
    // A whole scan: the code replaces what RzEdit1 held and is searched for.
    void SearchOrder(const QString& code);
    // Sends the detail query for the selected row (tabs 已收款 and 待付款 only).
    void DataListJyDblClick();
    void DataListJyMouseEnter();
    void DataListJyMouseLeave();
    // The list reply (notice 4064): fills the rows.
    void Receive_Trade_Query_Finished_Message();
    // The detail reply (notice 4024 in this mode): opens the detail window for states 1, 4, 0, 6.
    void Receive_Trade_Message();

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

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildLayout();
    void ColourTabs(int tab);
    void CloseDetail();

    bool m_listOutstanding = false; // a list request of this panel awaits its notice
};
