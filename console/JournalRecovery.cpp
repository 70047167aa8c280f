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

// An order the gateway still does not know this long after it was sent never reached it.
constexpr qint64 NeverArrivedAfterMs = 10 * 60 * 1000;

const QString Unconfirmed = QStringLiteral("仍未确认，请在流水中对帐");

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
    QString Line;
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

void JournalRecovery::Start(const QString& path)
{
    if (m_running)
        return;
    m_running = true;
    m_rows.clear();
    m_next = 0;
    m_active = 0;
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
        auto row = std::make_unique<Row>();
        row->Entry = e;
        m_rows.push_back(std::move(row));
    }
    if (m_rows.empty()) {
        QTimer::singleShot(0, this, &JournalRecovery::FinishIfDone);
        return;
    }
    while (m_next < int(m_rows.size()) && m_active < MaxActiveRows)
        Launch(*m_rows[m_next++]);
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
        Settle(row, QString(), refund ? RefundLine(e, Unconfirmed) : OrderLine(e, Unconfirmed));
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
    // read whole. An order the gateway does not know may still be on its way (a slow gateway
    // takes it late); one it does not know long after it was sent never reached it.
    const bool unknownTrade = r.Code == TReplyResult::ResultFailed && r.ReturnMsg == QLatin1String("CHARGE_NONEXISTENT")
        && QDateTime::currentMSecsSinceEpoch() - e.SentAtMs > NeverArrivedAfterMs;
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    const qint64 now = row.Clock.elapsed();

    if (refund) {
        const TRefundCheck check = CheckRefundTook(e.TradeState, e.WholeRemainder, q.State);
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
            Settle(row, QString(), RefundLine(e, Unconfirmed));
        else
            row.Timer->start(int(next.NextQueryInMs));
        return;
    }

    if (unknownTrade) {
        Settle(row, QString::fromLatin1(OrderJournal::StateFailed), OrderLine(e, QStringLiteral("交易失败")));
        return;
    }
    const TSettleDecision next
        = DecideSettling(q.State, now, row.LastQueryAt, info.PayQueryInterval, info.PayQueryTimeout);
    switch (next.Step) {
    case TSettleStep::Paid:
        Settle(row, QString::fromLatin1(OrderJournal::StatePaid), OrderLine(e, QStringLiteral("交易成功")));
        return;
    case TSettleStep::Failed:
        Settle(
            row,
            QString::fromLatin1(q.State == QLatin1String("6") ? OrderJournal::StateClosed : OrderJournal::StateFailed),
            OrderLine(e, QStringLiteral("交易失败")));
        return;
    case TSettleStep::GiveUp:
        Settle(row, QString(), OrderLine(e, Unconfirmed));
        return;
    case TSettleStep::AskAgain:
        row.Timer->start(int(next.NextQueryInMs));
        return;
    }
}

// state empty: the row stays open, as unknown, for the next login.
void JournalRecovery::Settle(Row& row, const QString& state, const QString& line)
{
    row.Done = true;
    row.Line = line;
    if (row.Timer)
        row.Timer->stop();
    QString error;
    if (!m_journal.updateState(row.Entry.OutNo,
                               state.isEmpty() ? QString::fromLatin1(OrderJournal::StateUnknown) : state, &error))
        WriteTradeLog(QStringLiteral("订单日志: ") + error);
    --m_active;
    if (m_next < int(m_rows.size()))
        Launch(*m_rows[m_next++]);
    FinishIfDone();
}

void JournalRecovery::FinishIfDone()
{
    if (!m_running)
        return;
    QStringList lines;
    for (const auto& row : m_rows) {
        if (!row->Done)
            return;
        lines.append(row->Line);
    }
    m_running = false;
    m_journal.close();
    emit Finished(lines);
}
