#include "JournalRecovery.h"

#include "GatewayApi.h"
#include "Settling.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QDateTime>
#include <QEvent>
#include <QTimer>

#include <functional>

namespace {

// Rows asked about at the same time; the rest wait their turn.
constexpr int MaxActiveRows = 4;

const QString Unconfirmed = QStringLiteral("仍未确认，请在流水中对帐");
const QString Confirming = QStringLiteral("正在确认");
const QString Referred = QStringLiteral("请在流水中对帐");
// The same open line is not said again at a login this soon after it was said.
constexpr qint64 RepeatAfterMs = 60 * 1000;

QString Yuan(qint64 fen)
{
    const qint64 whole = fen / 100;
    const qint64 cents = fen % 100;
    return QStringLiteral("%1%2.%3元")
        .arg(fen < 0 ? QStringLiteral("-") : QString())
        .arg(qAbs(whole))
        .arg(qAbs(cents), 2, 10, QLatin1Char('0'));
}

// Receives the worker's notice for one row's query.
class QueryTarget : public QObject
{
public:
    explicit QueryTarget(std::function<void(const QByteArray&)> deliver)
        : m_deliver(std::move(deliver))
    { }
    bool event(QEvent* e) override
    {
        if (e->type() == MsgTradeReply) {
            m_deliver(NoticeReply(e));
            return true;
        }
        return QObject::event(e);
    }

private:
    std::function<void(const QByteArray&)> m_deliver;
};

} // namespace

struct JournalRecovery::Row
{
    JournalEntry Entry;
    QElapsedTimer Clock; // since the first query
    qint64 LastQueryAt = 0;
    bool Done = false;
    bool NotKnownYet = false; // the last reply: the gateway has no such trade
    TRecoveredLine Line;
    std::unique_ptr<QueryTarget> Target;
    std::unique_ptr<QTimer> Timer;
};

JournalRecovery::JournalRecovery(QObject* parent)
    : QObject(parent)
{ }

JournalRecovery::~JournalRecovery() = default;

QString JournalRecovery::OrderLine(const JournalEntry& row, const QString& outcome)
{
    return QStringLiteral("上次未完成的交易 %1: %2 %3").arg(row.OutNo, Yuan(row.AmountFen), outcome);
}

QString JournalRecovery::RefundLine(const JournalEntry& row, const QString& outcome)
{
    return QStringLiteral("上次未完成的退款 %1: %2 %3").arg(row.OutNo, Yuan(row.AmountFen), outcome);
}

void JournalRecovery::Start(const QString& path, const QString& merchantId)
{
    if (m_running)
        return;
    m_running = true;
    m_rows.clear();
    m_next = 0;
    m_active = 0;
    m_path = path;
    QString error;
    QList<JournalEntry> open;
    if (m_journal.open(path, &error)) {
        m_journal.pruneFinished(QDateTime::currentMSecsSinceEpoch(), 30, &error);
        open = m_journal.openEntries(&error);
    }
    // A journal that cannot be read is said when the next payment writes to it; here the trade
    // log keeps the reason, and the login goes on.
    if (!error.isEmpty())
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
    for (const JournalEntry& e : open) {
        // Another merchant's row is asked about with that merchant's key, at its own login.
        if (!e.MerchantId.isEmpty() && e.MerchantId != merchantId)
            continue;
        auto row = std::make_unique<Row>();
        row->Entry = e;
        row->Line.OutNo = e.OutNo;
        // Known already, only not told: said again without asking (a row with nothing to say
        // takes its outcome at once).
        if (e.State == QLatin1String(OrderJournal::StateSettled) && e.Report.isEmpty()) {
            m_journal.markReported(e.OutNo);
            continue;
        }
        if (e.State == QLatin1String(OrderJournal::StateSettled)) {
            row->Done = true;
            row->Line.Text = e.Report;
            row->Line.Settled = true;
        }
        m_rows.push_back(std::move(row));
    }
    QTimer::singleShot(0, this, [this] {
        LaunchMore();
        FinishIfDone();
    });
}

void JournalRecovery::LaunchMore()
{
    while (m_next < int(m_rows.size()) && m_active < MaxActiveRows) {
        Row& row = *m_rows[m_next++];
        if (!row.Done)
            Launch(row);
    }
}

void JournalRecovery::Reported(const QList<TRecoveredLine>& lines)
{
    OrderJournal journal;
    QString error;
    if (!journal.open(m_path, &error)) {
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
        return;
    }
    for (const TRecoveredLine& line : lines) {
        if (line.Settled && !journal.markReported(line.OutNo, &error))
            WriteTradeLog(QStringLiteral("订单日志: ") + error);
    }
}

void JournalRecovery::Launch(Row& row)
{
    ++m_active;
    row.Clock.start();
    row.Timer = std::make_unique<QTimer>();
    row.Timer->setSingleShot(true);
    connect(row.Timer.get(), &QTimer::timeout, this, [this, &row] { SendQuery(row); });
    row.Target = std::make_unique<QueryTarget>([this, &row](const QByteArray& reply) { Apply(row, reply); });
    SendQuery(row);
}

void JournalRecovery::SendQuery(Row& row)
{
    if (row.Done)
        return;
    const JournalEntry& e = row.Entry;
    const bool refund = e.Kind == QLatin1String(OrderJournal::KindRefund);
    if (refund && e.TradeNo.isEmpty() && e.TradeOutNo.isEmpty()) {
        // Nothing names the refunded trade: no query can tell, the cashier checks the list.
        Settle(row, QString::fromLatin1(OrderJournal::StateReferred), RefundLine(e, Unconfirmed));
        return;
    }
    TTradeData q;
    TQueryForm form = TQueryForm::FromList;
    if (refund) {
        // A refund is told by the trade it refunds: by its gateway number when the row has it.
        if (!e.TradeNo.isEmpty()) {
            form = TQueryForm::ByRefundCode;
            q.RefundTradeNo = e.TradeNo;
        } else {
            q.OrigOutTradeNo = e.TradeOutNo;
        }
    } else {
        q.OrigOutTradeNo = e.OutNo;
    }
    const TSignedRequest request = BuildQueryRequest(form, q);
    row.LastQueryAt = row.Clock.elapsed();
    LogRequest(request);
    const QString refused = TTradeProcess::Start(row.Target.get(), request.Url, request.Body, KindTrade);
    if (!refused.isEmpty()) {
        // No worker may run (a TimeOut setting that is not a number): nothing can be learnt now.
        WriteTradeLog(refused);
        LeaveOpen(row, refund ? RefundLine(e, Unconfirmed) : OrderLine(e, Unconfirmed));
    }
}

void JournalRecovery::Apply(Row& row, const QByteArray& reply)
{
    if (row.Done)
        return;
    WriteTradeLog(QStringLiteral("接收数据:") + QString::fromUtf8(reply));
    const JournalEntry& e = row.Entry;
    const bool refund = e.Kind == QLatin1String(OrderJournal::KindRefund);
    TTradeData q;
    const TReplyResult r
        = ReadQueryReply(reply, refund && !e.TradeNo.isEmpty() ? TQueryForm::ByRefundCode : TQueryForm::FromList, q);
    // The reader keeps what it read before a member it could not read, so a state it gives was
    // read whole. A trade the gateway does not know, or a refunded trade still as it was, may
    // only be late (a slow gateway registers an order or applies a refund late); long after the
    // row was sent, it is an answer.
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - e.SentAtMs;
    const bool late = age > NeverArrivedAfterMs;
    row.NotKnownYet = (r.Code == TReplyResult::ResultFailed || r.Code == TReplyResult::DataFailed)
        && r.ReturnMsg == QLatin1String("CHARGE_NONEXISTENT");
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    const qint64 now = row.Clock.elapsed();

    if (refund) {
        TRefundCheck check = CheckRefundTook(e.TradeState, e.WholeRemainder, q.State);
        if (check == TRefundCheck::NotRefunded && !late)
            check = TRefundCheck::AskAgain;
        switch (check) {
        case TRefundCheck::Refunded:
            Settle(row, QString::fromLatin1(OrderJournal::StateRefunded), RefundLine(e, QStringLiteral("退款成功")));
            return;
        case TRefundCheck::NotRefunded:
            Settle(row, QString::fromLatin1(OrderJournal::StateFailed), RefundLine(e, QStringLiteral("退款失败")));
            return;
        case TRefundCheck::CannotTell:
            Settle(row, QString::fromLatin1(OrderJournal::StateReferred), RefundLine(e, Unconfirmed));
            return;
        case TRefundCheck::AskAgain:
            break;
        }
        const TSettleDecision next
            = DecideSettling(QString(), now, row.LastQueryAt, info.PayQueryInterval, info.PayQueryTimeout);
        if (next.Step == TSettleStep::GiveUp)
            LeaveOpen(row, RefundLine(e, Unconfirmed));
        else
            row.Timer->start(int(next.NextQueryInMs));
        return;
    }

    if (row.NotKnownYet && late) {
        Settle(row, QString::fromLatin1(OrderJournal::StateFailed),
               OrderLine(e, QStringLiteral("网关无此交易，未扣款")));
        return;
    }
    // A state counts only with the number and amount that make the trade this row's: one read
    // without them is no answer; another trade under the row's number tells nothing of it, and
    // asking again would tell no more.
    switch (QueriedTradeOf(q, e.OutNo, e.AmountFen)) {
    case TQueriedTrade::NoAnswer:
        q.State.clear();
        break;
    case TQueriedTrade::Another:
        Settle(row, QString::fromLatin1(OrderJournal::StateReferred),
               OrderLine(e, TradeMismatchText + QStringLiteral("，") + Referred));
        return;
    case TQueriedTrade::ThisSale:
        break;
    }
    const TSettleDecision next
        = DecideSettling(q.State, now, row.LastQueryAt, info.PayQueryInterval, info.PayQueryTimeout);
    switch (next.Step) {
    case TSettleStep::Paid:
        // Its receipt never printed; the trade as the query read it serves for one, when read
        // whole. Set before the row settles, since the last row's settling shows the box.
        if (r.Ok()) {
            row.Line.Reprint = true;
            row.Line.Trade = q;
            row.Line.Trade.OutTradeNo = e.OutNo;
        }
        Settle(row, QString::fromLatin1(OrderJournal::StatePaid), OrderLine(e, QStringLiteral("交易成功")));
        return;
    case TSettleStep::RefundedSince:
        // The money was taken, and given back wholly or in part since.
        Settle(row, QString::fromLatin1(OrderJournal::StatePaid),
               OrderLine(e, RefundedSinceText(SaleStateOf(q.State))));
        return;
    case TSettleStep::Failed:
        Settle(row,
               QString::fromLatin1(SaleStateOf(q.State) == TSaleState::Closed ? OrderJournal::StateClosed
                                                                              : OrderJournal::StateFailed),
               OrderLine(e, QStringLiteral("交易失败")));
        return;
    case TSettleStep::GiveUp:
        LeaveOpen(row, OrderLine(e, row.NotKnownYet ? Confirming : Unconfirmed));
        return;
    case TSettleStep::AskAgain:
        row.Timer->start(int(next.NextQueryInMs));
        return;
    }
}

// The outcome is known: the row is settled with its final state, taken once the cashier has seen
// the line.
void JournalRecovery::Settle(Row& row, const QString& state, const QString& line)
{
    row.Line.Text = line;
    row.Line.Settled = true;
    QString error;
    if (!m_journal.settle(row.Entry.OutNo, state, line, &error))
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
    Done(row);
}

// Nothing certain was learnt: the row stays open, as unknown, for the next login. A row that has
// stayed open for a week is referred to the list once and closed. A line already said less than
// a minute ago is not said again.
void JournalRecovery::LeaveOpen(Row& row, const QString& line)
{
    const JournalEntry& e = row.Entry;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (nowMs - e.SentAtMs > ReferAfterMs) {
        const bool refund = e.Kind == QLatin1String(OrderJournal::KindRefund);
        Settle(row, QString::fromLatin1(OrderJournal::StateReferred),
               refund ? RefundLine(e, Referred) : OrderLine(e, Referred));
        return;
    }
    QString error;
    if (!m_journal.updateState(e.OutNo, QString::fromLatin1(OrderJournal::StateUnknown), &error))
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
    const bool toldJustNow = e.Report == line && e.ToldAtMs > 0 && nowMs - e.ToldAtMs < RepeatAfterMs;
    if (!toldJustNow) {
        row.Line.Text = line;
        if (!m_journal.markTold(e.OutNo, line, nowMs, &error))
            WriteTradeLog(QStringLiteral("订单日志: ") + error);
    }
    Done(row);
}

void JournalRecovery::Done(Row& row)
{
    row.Done = true;
    if (row.Timer)
        row.Timer->stop();
    --m_active;
    LaunchMore();
    FinishIfDone();
}

void JournalRecovery::FinishIfDone()
{
    if (!m_running)
        return;
    QList<TRecoveredLine> lines;
    for (const auto& row : m_rows) {
        if (!row->Done)
            return;
        if (!row->Line.Text.isEmpty())
            lines.append(row->Line);
    }
    m_running = false;
    m_journal.close();
    emit Finished(lines);
}
