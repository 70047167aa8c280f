#pragma once

#include "HttpPost.h"
#include "ModePanel.h"
#include "StatsRows.h"

#include <QPointer>

class QHeaderView;
class QLabel;
class QListWidget;
class QPushButton;

// Mode 3 (统计), panel PT3: the gateway's per-day and per-channel counts and sums of the
// cashier's trades for one of four periods, a totals row, and the settlement slip.
//
// The request runs on a trade worker whose notice (4074) comes back to an object of this panel
// made for that one request; leaving the mode drops it, so a late reply of an abandoned request
// is never read as the answer to a newer one.
class StatsPanel : public ModePanel
{
    Q_OBJECT
public:
    StatsPanel(PanelHost* host, QWidget* parent);
    ~StatsPanel() override;

    // Controls, named as their objectName.
    QPushButton* RzBitBtn1 = nullptr; // 今日
    QPushButton* RzBitBtn2 = nullptr; // 昨日
    QPushButton* RzBitBtn3 = nullptr; // 本月
    QPushButton* RzBitBtn4 = nullptr; // 上月
    QHeaderView* HdrTimes = nullptr; // column captions of DataList
    QListWidget* DataList = nullptr; // one TAB-separated line per reply element, then the totals
    QPushButton* CnButton6 = nullptr; // 结算打印
    QLabel* StatMessage = nullptr; // in the list's place: that the request runs, or why it failed

    // The settlement sums of the reply on screen, when it was read whole. Sending a request clears
    // them, so the slip never prints another period's figures or those of a failed request.
    TStatSums Sums;
    bool SumsShown = false;
    // The days the sums cover, as the settlement slip names them.
    QString PeriodText;

    // Sends the statistics request for period 1 (今日) to 4 (上月), unless SubState is not 0.
    void QueryStatistics(int period);
    void RzBitBtn1Click() { QueryStatistics(1); }
    void RzBitBtn2Click() { QueryStatistics(2); }
    void RzBitBtn3Click() { QueryStatistics(3); }
    void RzBitBtn4Click() { QueryStatistics(4); }
    // The reply of the outstanding request (empty after any transport failure, which `failure`
    // names); ignored when no request is outstanding. A failure is said in the list's place.
    void Receive_Trade_Stat_Finished_Message(const QString& reply, TPostFailure failure = TPostFailure::None);
    // Prints the settlement slip with Sums when printing is on; asks for a query first when no
    // reply read whole is on screen.
    void CnButton6Click();

    // True from sending a request until its reply is handled or the mode is left.
    bool Waiting() const { return !m_request.isNull(); }

    // ModePanel
    void Enter() override;
    void Leave() override;

private:
    void BuildLayout();
    void ColourPeriodButtons(int period);
    void EndWait();
    void ShowMessage(const QString& text);

    QPointer<QObject> m_request; // receives the notice of the outstanding request
};
