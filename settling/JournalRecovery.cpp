#include "JournalRecovery.h"

#include "Clock.h"
#include "GatewayApi.h"
#include "ServerClock.h"
#include "TradeLog.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// Rows asked about at the same time; the rest wait their turn.
constexpr int MaxActiveRows = 4;

using RecoveryRules::OrderLine;
using RecoveryRules::Referred;
using RecoveryRules::RefundLine;
using RecoveryRules::Unconfirmed;

// The same open line is not said again at a login this soon after it was said.
constexpr qint64 RepeatAfterMs = 60 * 1000;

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
    bool Recent = false; // an order sent less than NeverArrivedAfterMs before the recovery started
    bool Delivered = false; // its line went out with RecentOrdersSettled
    TRecoveredLine Line;
    std::unique_ptr<QueryTarget> Target;
    std::unique_ptr<QTimer> Timer;
};

JournalRecovery::JournalRecovery(QObject* parent)
    : QObject(parent)
{ }

JournalRecovery::~JournalRecovery() = default;

bool JournalRecovery::Recent(const Row& row)
{
    return row.Recent && !row.Done;
}

bool JournalRecovery::HoldsRecentOrders() const
{
    if (!m_running)
        return false;
    for (const auto& row : m_rows) {
        if (Recent(*row))
            return true;
    }
    return false;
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
        m_journal.pruneFinished(Clock::UtcMillis(), 30, &error, ServerClock::Now().value_or(0));
        open = m_journal.openEntries(&error);
    }
    // A journal that cannot be read is said when the next payment writes to it; here the trade
    // log keeps the reason, and the login goes on.
    if (!error.isEmpty())
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
    for (const JournalEntry& e : open) {
        // Another merchant's row is asked about with that merchant's key, at its own login.
        if (!RecoveryRules::OwnRow(e, merchantId))
            continue;
        auto row = std::make_unique<Row>();
        row->Entry = e;
        row->Recent
            = e.Kind == QLatin1String(OrderJournal::KindOrder) && RecoveryRules::AgeNow(e) < NeverArrivedAfterMs;
        row->Line.OutNo = e.OutNo;
        row->Line.Recent = row->Recent;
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
            row->Line.NoMoneyTaken = RecoveryRules::NoMoneyTaken(e.Outcome);
            // The receipt it was to offer is kept with the row.
            row->Line.Refund = e.Kind == QLatin1String(OrderJournal::KindRefund);
            row->Line.Reprint = !e.Receipt.isEmpty() && FromReceiptRecord(e.Receipt, row->Line.Trade);
        }
        m_rows.push_back(std::move(row));
    }
    // The orders whose customer may still be at the counter are asked about first.
    std::stable_partition(m_rows.begin(), m_rows.end(), [](const std::unique_ptr<Row>& r) { return Recent(*r); });
    m_recentOpen = HoldsRecentOrders();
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

QList<TRecoveredLine> JournalRecovery::StillToTell(const QList<TRecoveredLine>& lines) const
{
    OrderJournal journal;
    if (!journal.open(m_path))
        return lines;
    QList<TRecoveredLine> told;
    for (const TRecoveredLine& line : lines) {
        // A settled row that is final already was closed by another window, which told the cashier.
        if (line.Settled && OrderJournal::IsFinal(journal.entry(line.OutNo).State))
            continue;
        told.append(line);
    }
    return told;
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
    TSignedRequest request;
    if (refund) {
        // A refund is told by the trade it refunds.
        request = RecoveryRules::RefundQuery(e);
        if (request.Url.isEmpty()) {
            // Nothing names the refunded trade: no query can tell, the cashier checks the list.
            Settle(row, QString::fromLatin1(OrderJournal::StateReferred), RefundLine(e, Unconfirmed));
            return;
        }
    } else {
        TTradeData q;
        q.OrigOutTradeNo = e.OutNo;
        request = BuildQueryRequest(TQueryForm::FromList, q);
    }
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
    // The reader keeps what it read before a member it could not read, so a state it gives was
    // read whole.
    TTradeData q;
    const TReplyResult r = ReadQueryReply(reply, refund ? RecoveryRules::RefundQueryForm(e) : TQueryForm::FromList, q);
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    const TRecoveryStep step
        = RecoveryRules::DecideRecovered(e, r, q, RecoveryRules::AgeNow(e), row.Clock.elapsed(), row.LastQueryAt,
                                         info.PayQueryInterval, info.PayQueryTimeout);
    switch (step.Step) {
    case TRecoveryStep::Settle:
        // Set before the row settles, since the last row's settling shows the box.
        if (step.Reprint) {
            row.Line.Reprint = true;
            row.Line.Refund = step.Refund;
            row.Line.Trade = step.Receipt;
        }
        Settle(row, step.State, step.Line);
        return;
    case TRecoveryStep::LeaveOpen:
        LeaveOpen(row, step.Line);
        return;
    case TRecoveryStep::AskAgain:
        row.Timer->start(int(step.NextQueryInMs));
        return;
    }
}

// The outcome is known: the row is settled with its final state, taken once the cashier has seen
// the line.
void JournalRecovery::Settle(Row& row, const QString& state, const QString& line)
{
    row.Line.Text = line;
    row.Line.Settled = true;
    row.Line.NoMoneyTaken = RecoveryRules::NoMoneyTaken(state);
    QString error;
    // The receipt first: a till that stops before the cashier is told offers it at the next login.
    if (row.Line.Reprint && !m_journal.keepReceipt(row.Entry.OutNo, ReceiptRecord(row.Line.Trade), &error))
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
    if (!m_journal.settle(row.Entry.OutNo, state, line, &error)) {
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
        ForgetIfClosed(row);
    }
    Done(row);
}

// A row another window closed while it was asked about (a reconciliation found the order paid):
// that window told the cashier and printed what was owed, so there is nothing to say.
void JournalRecovery::ForgetIfClosed(Row& row)
{
    if (OrderJournal::IsFinal(m_journal.entry(row.Entry.OutNo).State)) {
        row.Line = TRecoveredLine();
        row.Line.OutNo = row.Entry.OutNo;
        row.Line.Recent = row.Recent;
    }
}

// Nothing certain was learnt: the row stays open, as unknown, for the next login. A row that has
// stayed open for a week is referred to the list once and closed. A line already said less than
// a minute ago is not said again.
void JournalRecovery::LeaveOpen(Row& row, const QString& line)
{
    const JournalEntry& e = row.Entry;
    const qint64 nowMs = Clock::UtcMillis();
    if (RecoveryRules::AgeNow(e) > ReferAfterMs) {
        const bool refund = e.Kind == QLatin1String(OrderJournal::KindRefund);
        Settle(row, QString::fromLatin1(OrderJournal::StateReferred),
               refund ? RefundLine(e, Referred) : OrderLine(e, Referred));
        return;
    }
    QString error;
    if (!m_journal.updateState(e.OutNo, QString::fromLatin1(OrderJournal::StateUnknown), &error)) {
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
        ForgetIfClosed(row);
        if (row.Line.Text.isEmpty()) {
            Done(row);
            return;
        }
    }
    // A clock set back since the line was said makes that moment lie ahead: said long enough ago.
    const qint64 sinceTold = nowMs - e.ToldAtMs;
    const bool toldJustNow = e.Report == line && e.ToldAtMs > 0 && sinceTold >= 0 && sinceTold < RepeatAfterMs;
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
    const bool recentSettled = m_recentOpen && !HoldsRecentOrders();
    if (recentSettled)
        m_recentOpen = false;
    if (recentSettled && !AllDone()) {
        // The recent orders are told at once, before the rest: their customer may be waiting.
        QList<TRecoveredLine> lines;
        for (const auto& r : m_rows) {
            if (r->Recent && !r->Delivered && !r->Line.Text.isEmpty()) {
                r->Delivered = true;
                lines.append(r->Line);
            }
        }
        emit RecentOrdersSettled(lines);
    }
    FinishIfDone();
    if (recentSettled && !m_running)
        emit RecentOrdersSettled({});
}

bool JournalRecovery::AllDone() const
{
    for (const auto& row : m_rows) {
        if (!row->Done)
            return false;
    }
    return true;
}

void JournalRecovery::FinishIfDone()
{
    if (!m_running || !AllDone())
        return;
    // In the order the rows were sent.
    std::vector<const Row*> sent;
    for (const auto& row : m_rows)
        sent.push_back(row.get());
    std::stable_sort(sent.begin(), sent.end(),
                     [](const Row* a, const Row* b) { return a->Entry.SentAtMs < b->Entry.SentAtMs; });
    QList<TRecoveredLine> lines;
    for (const Row* row : sent) {
        if (!row->Line.Text.isEmpty() && !row->Delivered)
            lines.append(row->Line);
    }
    m_running = false;
    m_recentOpen = false;
    m_journal.close();
    emit Finished(lines);
}
