#include "StatsPanel.h"

#include "Clock.h"
#include "GatewayApi.h"
#include "MsgBox.h"
#include "PanelHost.h"
#include "PrtFrm.h"
#include "QueryStatus.h"
#include "TabbedRowDelegate.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

constexpr int RowHeight = 17;
constexpr int HeaderWidths[] = {116, 112, 72, 88};

} // namespace

StatsPanel::StatsPanel(PanelHost* host, QWidget* parent)
    : ModePanel(host, 3, QStringLiteral("PT3"), parent)
{
    BuildLayout();
}

StatsPanel::~StatsPanel()
{
    // The wait cursor belongs to the outstanding request; it must not outlive the panel.
    if (Waiting())
        QApplication::restoreOverrideCursor();
}

void StatsPanel::BuildLayout()
{
    auto periodButton = [this](const char* name, const QString& caption, int index) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(20 + index * 99, 12, 93, 52);
        b->setFont([&] {
            QFont f = b->font();
            f.setPointSize(f.pointSize() + 4);
            return f;
        }());
        connect(b, &QPushButton::clicked, this, [this, index] { QueryStatistics(index + 1); });
        return b;
    };
    RzBitBtn1 = periodButton("RzBitBtn1", QStringLiteral("今日"), 0);
    RzBitBtn2 = periodButton("RzBitBtn2", QStringLiteral("昨日"), 1);
    RzBitBtn3 = periodButton("RzBitBtn3", QStringLiteral("本月"), 2);
    RzBitBtn4 = periodButton("RzBitBtn4", QStringLiteral("上月"), 3);

    auto* captions = new QStandardItemModel(0, 4, this);
    captions->setHorizontalHeaderLabels({QStringLiteral("交易日期"), QStringLiteral("支付渠道"),
                                         QStringLiteral("交易笔数"), QStringLiteral("交易金额(元)")});
    HdrTimes = new QHeaderView(Qt::Horizontal, this);
    HdrTimes->setObjectName(QStringLiteral("HdrTimes"));
    HdrTimes->setModel(captions);
    HdrTimes->setSectionResizeMode(QHeaderView::Fixed);
    HdrTimes->setDefaultAlignment(Qt::AlignCenter);
    int headerWidth = 0;
    for (int i = 0; i < 4; ++i) {
        HdrTimes->resizeSection(i, HeaderWidths[i]);
        headerWidth += HeaderWidths[i];
    }
    HdrTimes->setGeometry(20, 78, headerWidth + 2, 22);

    DataList = new QListWidget(this);
    DataList->setObjectName(QStringLiteral("DataList"));
    DataList->setGeometry(20, 100, headerWidth + 2, 250);
    DataList->setUniformItemSizes(true);
    DataList->setItemDelegate(new TabbedRowDelegate(HdrTimes, 2, RowHeight, DataList));
    DataList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Why there are no figures, in their place: that the request runs, or why it failed.
    StatMessage = new QLabel(DataList->viewport());
    StatMessage->setObjectName(QStringLiteral("StatMessage"));
    StatMessage->setAlignment(Qt::AlignCenter);
    StatMessage->setWordWrap(true);
    StatMessage->setStyleSheet(QStringLiteral("color: #606060;"));
    StatMessage->setAttribute(Qt::WA_TransparentForMouseEvents);
    StatMessage->hide();

    CnButton6 = new QPushButton(QStringLiteral("结算打印"), this);
    CnButton6->setObjectName(QStringLiteral("CnButton6"));
    CnButton6->setGeometry(20 + headerWidth + 2 - 120, 360, 120, 40);
    connect(CnButton6, &QPushButton::clicked, this, &StatsPanel::CnButton6Click);

    ColourPeriodButtons(1);
}

void StatsPanel::ColourPeriodButtons(int period)
{
    const QString chosen = QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid #d0d0d0; }")
                               .arg(palette().color(QPalette::Highlight).name());
    const QString other = QStringLiteral("QPushButton { background: %1; color: black; border: 1px solid #d0d0d0; }")
                              .arg(palette().color(QPalette::Button).name());
    QPushButton* const buttons[] = {RzBitBtn1, RzBitBtn2, RzBitBtn3, RzBitBtn4};
    for (int i = 0; i < 4; ++i)
        buttons[i]->setStyleSheet(i + 1 == period ? chosen : other);
}

void StatsPanel::Enter()
{
    PanelHost* f = host();
    DataList->clear();
    // SubState may still hold another mode's state (an amount confirmed in mode 1, a dialog of
    // mode 5); those modes reset it when entered again, so here it would only keep the
    // statistics from ever being sent.
    if (!Waiting())
        f->SetSubState(0);
    RzBitBtn1->click();
    RzBitBtn1->setFocus();
    ColourPeriodButtons(1);
}

void StatsPanel::Leave()
{
    if (!Waiting())
        return;
    // The reply of a mode that was left is not shown; dropping the request here also frees
    // SubState for the next mode and gives the cursor back.
    delete m_request.data();
    EndWait();
    ShowMessage(QString());
}

void StatsPanel::QueryStatistics(int period)
{
    PanelHost* f = host();
    if (period < 1 || period > 4 || f->SubState != 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    f->SetSubState(1);
    DataList->clear();
    Sums = {};
    SumsShown = false;
    PeriodText = StatPeriodText(period, Clock::Now().date());
    ColourPeriodButtons(period);
    ShowMessage(QueryRunningText);

    const TSignedRequest request = BuildTradeStatistics(TStatPeriod(period - 1));
    f->StoreReply(QString());
    auto* receiver
        = new QueryNoticeReceiver(this, MsgTradeStatFinished, [this](const QByteArray& reply, TPostFailure failure) {
              host()->StoreReply(QString::fromUtf8(reply));
              Receive_Trade_Stat_Finished_Message(host()->ReplyText, failure);
          });
    // A worker that may not run ends the wait with an empty reply, like one that got no answer.
    m_request = receiver;
    SendLoggedRequest(this, receiver, request, KindStat);
}

void StatsPanel::EndWait()
{
    m_request.clear();
    host()->SetSubState(0);
    QApplication::restoreOverrideCursor();
}

void StatsPanel::Receive_Trade_Stat_Finished_Message(const QString& reply, TPostFailure failure)
{
    if (!Waiting())
        return;
    EndWait();
    if (reply.isEmpty()) {
        ShowMessage(QueryFailureText(failure, TReplyResult {}));
        return;
    }
    QList<TStatLine> lines;
    TReplyResult read = ReadTradeStatisticsReply(reply.toUtf8(), lines);
    // A successful reply without the array of rows is a period without trades.
    if (read.Code == TReplyResult::Unreadable && read.Member == QLatin1String("data"))
        read.Code = TReplyResult::Success;
    // The rows read before a fault stay on screen; the totals row and the new sums come only
    // with a reply read whole, so a settlement slip never prints part of a reply.
    TStatSums sums;
    for (const TStatLine& line : lines) {
        const std::optional<TStatRow> row = ReadStatRow(line);
        if (!row) {
            read.Code = TReplyResult::Unreadable;
            break;
        }
        DataList->addItem(row->Text());
        sums.Add(*row);
    }
    if (!read.Ok()) {
        ShowMessage(QueryFailureText(TPostFailure::None, read));
        return;
    }
    ShowMessage(QString());
    Sums = sums;
    SumsShown = true;
    DataList->addItem(StatTotalsText(Sums));
}

void StatsPanel::ShowMessage(const QString& text)
{
    StatMessage->setText(text);
    const QRect area = DataList->viewport()->rect().adjusted(8, 8, -8, -8);
    if (DataList->count() == 0) {
        StatMessage->setGeometry(area);
        StatMessage->setVisible(!text.isEmpty());
        return;
    }
    // Under the rows read before a fault, where there is room; never over a row.
    const int below = DataList->count() * RowHeight + 4;
    const int height = StatMessage->fontMetrics().height() * 2;
    StatMessage->setGeometry(area.left(), below, area.width(), height);
    StatMessage->setVisible(!text.isEmpty() && below + height <= area.bottom());
}

void StatsPanel::CnButton6Click()
{
    if (GetUserInfoAndParam().IsPrint != QLatin1String("1"))
        return;
    TPrtForm* printer = host()->Windows().Printer;
    if (!printer) {
        MsgBox::Information(this, QStringLiteral("打印结算小票失败：打印模块未启动"));
        return;
    }
    if (!SumsShown || Waiting()) {
        MsgBox::Information(this, QStringLiteral("请先查询统计数据"));
        return;
    }
    // Queued; the button rests until the printer is done with it, so a second press adds nothing.
    const quint64 job = printer->PrintSettlement(Sums.AlipayAmount, Sums.AlipayCount, Sums.WechatAmount,
                                                 Sums.WechatCount, Sums.InstalmentAmount, Sums.InstalmentCount,
                                                 Sums.TotalAmount, Sums.TotalCount, PeriodText);
    if (job == 0)
        return;
    CnButton6->setEnabled(false);
    connect(printer, &TPrtForm::PrintFinished, CnButton6, [button = CnButton6, printer, job](quint64 id) {
        if (id != job)
            return;
        button->setEnabled(true);
        QObject::disconnect(printer, &TPrtForm::PrintFinished, button, nullptr);
    });
}
